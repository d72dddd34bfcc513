/*
 * Turns the window's parameterless commands into controller calls: a format slot passes a fixed
 * string id, the only thing here that tells one format from another, while each dataset tool has
 * its own method. Both controller pointers start out null and are used unchecked, so they must be
 * set before a slot can run.
 */
#include "mainwindow/mainwindow.h"

#include "exchange/ui/datasettoolscontroller.h"
#include "exchange/ui/formatscontroller.h"

// The format and dataset-tool commands belong to their controllers; the window keeps its
// slots by these names for the menus and the tests.

void MainWindow::onExportYolo()
{
    formats->exportFormat(QStringLiteral("yolo"));
}

void MainWindow::onImportYolo()
{
    formats->importFormat(QStringLiteral("yolo"));
}

void MainWindow::onExportYoloPose()
{
    formats->exportFormat(QStringLiteral("yolo-pose"));
}

void MainWindow::onExportCoco()
{
    formats->exportFormat(QStringLiteral("coco"));
}

void MainWindow::onImportCoco()
{
    formats->importFormat(QStringLiteral("coco"));
}

void MainWindow::onImportCocoPerImage()
{
    // An id apart from "coco" keeps the two COCO imports distinct; no export slot here uses it.
    formats->importFormat(QStringLiteral("coco-per-image"));
}

void MainWindow::onExportDota()
{
    formats->exportFormat(QStringLiteral("dota"));
}

void MainWindow::onImportDota()
{
    formats->importFormat(QStringLiteral("dota"));
}

void MainWindow::onExportCsv()
{
    formats->exportFormat(QStringLiteral("csv"));
}

void MainWindow::onImportCsv()
{
    formats->importFormat(QStringLiteral("csv"));
}

void MainWindow::onExportObjectNames()
{
    // Class names travel the same path as the annotation formats, under the id "classes", not
    // through the LabelsController.
    formats->exportFormat(QStringLiteral("classes"));
}

void MainWindow::onImportObjectNames()
{
    formats->importFormat(QStringLiteral("classes"));
}

void MainWindow::onExportSplit()
{
    // Despite the export name, this takes no format id and bypasses the FormatsController.
    datasetTools->exportSplit();
}

void MainWindow::onConvertBBoxesToKeyPoints()
{
    datasetTools->convertBoxesToKeyPoints();
}

void MainWindow::onConvertKeyPointsToBBoxes()
{
    datasetTools->convertKeyPointsToBoxes();
}

void MainWindow::onExportCollage()
{
    datasetTools->exportCollage();
}
