#include "mainwindow/mainwindow.h"

void MainWindow::onLoadData() {}
void MainWindow::onReloadData() {}
void MainWindow::rebuildImageList() {}
void MainWindow::scanNextBatch() {}
void MainWindow::updateImageListItem(int) {}
bool MainWindow::requireDataLoaded() { return !imagesFolder.isEmpty(); }
