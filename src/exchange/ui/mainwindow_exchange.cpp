#include "mainwindow/mainwindow.h"

// The dataset tools and the interchange formats are not built yet; until then their menu
// entries are wired here and do nothing.
void MainWindow::onConvertBBoxesToKeyPoints() { }
void MainWindow::onConvertKeyPointsToBBoxes() { }
void MainWindow::onExportSplit() { }
void MainWindow::onExportCollage() { }
