#include "app/theme.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow::configureImageReading();
    Theme::install(app);
    auto window = std::make_unique<MainWindow>();
    window->show();
    const int code = app.exec();
    window.reset();
    return code;
}
