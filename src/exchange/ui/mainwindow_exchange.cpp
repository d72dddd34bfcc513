#include "mainwindow/mainwindow.h"

// The dataset tools and the interchange formats are not built yet; until then their menu
// entries are wired here and do nothing.
void MainWindow::onExportYoloPose() { }
void MainWindow::onImportObjectNames() { }
void MainWindow::onExportYolo() { }
void MainWindow::onImportYolo() { }
void MainWindow::onExportCoco() { }
void MainWindow::onImportCoco() { }
void MainWindow::onImportCocoPerImage() { }
void MainWindow::onExportDota() { }
void MainWindow::onImportDota() { }
void MainWindow::onExportCsv() { }
void MainWindow::onImportCsv() { }
void MainWindow::onExportObjectNames() { }
