#include "mainwindow/mainwindow.h"

void MainWindow::onRemoveImageRequested(int) {}
void MainWindow::refreshAnnotationsPanel() {}
void MainWindow::onAnnotationSelected(int) {}
void MainWindow::onAnnotationDeleteRequested(int) {}
void MainWindow::onLabelChangeRequested(int, const QString &) {}
