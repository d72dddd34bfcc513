#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistwidget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vellumark (Beta)"));
    resize(1280, 800);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    imageList = new ImageListWidget(splitter);
    canvas = new ImageCanvas(splitter);
    annotationsPanel = new AnnotationsPanel(splitter);
    setCentralWidget(splitter);
    statusLabel = new QLabel(QStringLiteral("No data loaded. Click 'Load Data' to begin."), this);
    statusBar()->addWidget(statusLabel);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildToolBar() {}
void MainWindow::buildPanes() {}
QPixmap MainWindow::padlockIcon(const QColor &) const { return {}; }
void MainWindow::onCreateComboChanged(const QString &) {}
void MainWindow::onToggleAutoZoom() {}
void MainWindow::onPrevImage() {}
void MainWindow::onNextImage() {}
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}
void MainWindow::closeEvent(QCloseEvent *event) { QMainWindow::closeEvent(event); }
