#include "mainwindow/mainwindow.h"

// The video tools arrive with their own issue; until then their menu entries do nothing.
void MainWindow::onExtractVideoFrames() { }
void MainWindow::onYoloInference() { }
void MainWindow::onYoloAnnotateVideo() { }
