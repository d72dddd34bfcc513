#include "mainwindow/mainwindow.h"

#include <QKeyEvent>

void MainWindow::onSaveCurrent() {}
void MainWindow::onImageRowChanged(int) {}
void MainWindow::onCanvasBoxesChanged() {}
void MainWindow::onCanvasSelectionChanged(int) {}
void MainWindow::onDrawingCoords(int, int, int, int) {}
void MainWindow::onUndo() {}
void MainWindow::onRedo() {}
void MainWindow::syncCurrentBoxes() {}
void MainWindow::pushUndo() {}
void MainWindow::loadImageAt(int) {}
bool MainWindow::saveAnnotationsFor(int) { return false; }
void MainWindow::updateStatusLabel() {}
void MainWindow::doAfterImport(bool, const QString &) {}
void MainWindow::saveAllDirty() {}
void MainWindow::configureImageReading() {}
void MainWindow::copySelection() {}
void MainWindow::pasteClipboard() {}
void MainWindow::writeOrDeleteShown() {}
void MainWindow::keyPressEvent(QKeyEvent *event) { QMainWindow::keyPressEvent(event); }
void MainWindow::keyReleaseEvent(QKeyEvent *event) { QMainWindow::keyReleaseEvent(event); }
