#include "mainwindow/mainwindow.h"

void MainWindow::loadLabelConfig() {}
void MainWindow::saveLabelConfig() {}
void MainWindow::applyLabels() {}
void MainWindow::syncClassComboFromAnnotations() {}
void MainWindow::onClassComboChanged(const QString &) {}
void MainWindow::onManageLabels() {}
void MainWindow::onRenameLabel() {}
void MainWindow::onRemoveLabel() {}
QColor MainWindow::colorForLabel(const QString &) const { return QColor(0, 220, 220); }
QPixmap MainWindow::labelSwatch(const QColor &) const { return {}; }
