#include "ui/theme.h"
#include "exchange/commandline.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char *argv[])
{
    // Decided before any application object exists: the command line needs no display, so
    // it runs on a plain core application, never on one that connects to a screen.
    if (CommandLine::wanted(argc, argv))
        CommandLine::tuneAllocator();
    if (CommandLine::wanted(argc, argv) && CommandLine::needsFonts(argc, argv)) {
        // Label text needs fonts, which only a GUI application has; the offscreen platform
        // gives them without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        MainWindow::configureImageReading();
        return CommandLine::run(QCoreApplication::arguments());
    }
    if (CommandLine::wanted(argc, argv)) {
        QCoreApplication app(argc, argv);
        MainWindow::configureImageReading();
        return CommandLine::run(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    MainWindow::configureImageReading();
    Theme::install(app);
    auto window = std::make_unique<MainWindow>();
    window->show();
    const int code = app.exec();
    window.reset();
    return code;
}
