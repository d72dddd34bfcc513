#include "mainwindow/mainwindow.h"

// The video tools are not built yet; until then their menu entries do nothing.
void MainWindow::onYoloInference() { }
void MainWindow::onYoloAnnotateVideo() { }
