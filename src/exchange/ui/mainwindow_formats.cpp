/*
 * Implements the window's export and import commands for YOLO, YOLO Pose, COCO, DOTA, CSV and
 * class name files. Most exports check that data is loaded, take in the canvas's boxes, ask for a
 * path and show the result. Imports that touch records ask for a path, run the importer on the
 * dataset and a copy of the label list, add the grown list to labels, and finish in doAfterImport.
 * An empty path means the dialog was cancelled and ends the command without a message.
 */
#include "mainwindow/mainwindow.h"

#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/ui/yoloposeexportdialog.h"
#include "exchange/yolo.h"
#include "exchange/yolopose.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

// Returns an empty string when the user cancels; every caller tests for that before doing any
// work.
QString askFolder(QWidget *parent, const QString &title)
{
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

// Shared by the exports that report a failure as a warning. The pose export shows its own boxes,
// with a critical one on failure.
void showExportResult(QWidget *parent, const ExportImport::Result &result)
{
    if (result.ok)
        QMessageBox::information(parent, QStringLiteral("Export complete"), result.message);
    else
        QMessageBox::warning(parent, QStringLiteral("Export failed"), result.message);
}

} // namespace

void MainWindow::onExportYolo()
{
    if (!requireDataLoaded())
        return;
    // Boxes on the canvas may be newer than the records, so they are taken in before the records
    // are exported.
    syncCurrentBoxes();
    const QString folder = askFolder(this, QStringLiteral("Select output folder for YOLO files"));
    if (!folder.isEmpty())
        showExportResult(this, ExportImport::exportYolo(dataset.records(), labels.list(), folder));
}

void MainWindow::onImportYolo()
{
    if (!requireDataLoaded())
        return;
    const QString folder
        = askFolder(this, QStringLiteral("Select folder containing YOLO txt files"));
    if (folder.isEmpty())
        return;
    // The importer may append classes it meets, so it gets a copy of the list rather than the one
    // the window holds. The copy goes back through labels.add before doAfterImport runs, so the
    // labels are in place by then.
    QList<LabelDef> grown = labels.list();
    const ExportImport::Result result = ExportImport::importYolo(dataset.records(), grown, folder);
    labels.add(grown);
    doAfterImport(result.ok, result.message);
}

// Differs from the other exports: it works on copies of the records with their annotations read
// in, and asks for keypoint order and classes before the folder.
void MainWindow::onExportYoloPose()
{
    if (dataset.records().isEmpty()) {
        QMessageBox::information(
            this, QStringLiteral("No Data"), QStringLiteral("Load images and annotations first."));
        return;
    }
    // The shown record is saved first when it has unsaved changes. Testing hasShown first keeps
    // shownIndex from being used when no image is shown.
    if (dataset.hasShown() && dataset.records()[dataset.shownIndex()].dirty)
        saveAnnotationsFor(dataset.shownIndex());
    // Filled while the annotations are read, and needed again after the export, when reportDamaged
    // works it into the result the user sees.
    ExportImport::ReadDamage damage;
    const QList<ImageAnnotations> copies
        = ExportImport::withAnnotationsRead(dataset.records(), &damage);
    // The dialog and the export use the same copies, so the names chosen here are those of the
    // shapes that get written.
    YoloPoseExportDialog dialog(copies, labels.list(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString folder
        = askFolder(this, QStringLiteral("Select output folder for YOLO Pose files"));
    if (folder.isEmpty())
        return;
    ExportImport::Result result = ExportImport::exportYoloPose(
        copies, dialog.keypointOrder(), dialog.detectionClasses(), folder);
    // Must come before the message boxes, as it may alter the result they show.
    ExportImport::reportDamaged(damage, result);
    if (result.ok)
        QMessageBox::information(this, QStringLiteral("Export Complete"), result.message);
    else
        QMessageBox::critical(this, QStringLiteral("Export Failed"), result.message);
}

void MainWindow::onExportCoco()
{
    if (!requireDataLoaded())
        return;
    syncCurrentBoxes();
    // The proposed name has no folder, so the dialog opens in the working directory.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save COCO JSON file"),
        QStringLiteral("annotations.json"), QStringLiteral("JSON (*.json)"));
    if (!path.isEmpty())
        showExportResult(this, ExportImport::exportCoco(dataset.records(), labels.list(), path));
}

void MainWindow::onImportCoco()
{
    if (!requireDataLoaded())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open COCO JSON file"), QString(), QStringLiteral("JSON (*.json)"));
    if (path.isEmpty())
        return;
    QList<LabelDef> grown = labels.list();
    const ExportImport::Result result = ExportImport::importCoco(dataset.records(), grown, path);
    labels.add(grown);
    doAfterImport(result.ok, result.message);
}

// Takes a folder with one JSON file per image, where onImportCoco takes a single file; the
// handling of labels and the result is the same.
void MainWindow::onImportCocoPerImage()
{
    if (!requireDataLoaded())
        return;
    const QString folder
        = askFolder(this, QStringLiteral("Select folder containing per-image JSON files"));
    if (folder.isEmpty())
        return;
    QList<LabelDef> grown = labels.list();
    const ExportImport::Result result
        = ExportImport::importCocoPerImage(dataset.records(), grown, folder);
    labels.add(grown);
    doAfterImport(result.ok, result.message);
}

void MainWindow::onExportDota()
{
    if (!requireDataLoaded())
        return;
    syncCurrentBoxes();
    const QString folder = askFolder(this, QStringLiteral("Select output folder for DOTA files"));
    // The DOTA exporter is given no label list, only the records.
    if (!folder.isEmpty())
        showExportResult(this, ExportImport::exportDota(dataset.records(), folder));
}

void MainWindow::onImportDota()
{
    if (!requireDataLoaded())
        return;
    const QString folder
        = askFolder(this, QStringLiteral("Select folder containing DOTA txt files"));
    if (folder.isEmpty())
        return;
    QList<LabelDef> grown = labels.list();
    const ExportImport::Result result = ExportImport::importDota(dataset.records(), grown, folder);
    labels.add(grown);
    doAfterImport(result.ok, result.message);
}

void MainWindow::onExportCsv()
{
    if (!requireDataLoaded())
        return;
    syncCurrentBoxes();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save CSV file"),
        QStringLiteral("annotations.csv"), QStringLiteral("CSV (*.csv)"));
    // As with DOTA, the records alone are enough for this exporter.
    if (!path.isEmpty())
        showExportResult(this, ExportImport::exportCsv(dataset.records(), path));
}

void MainWindow::onImportCsv()
{
    if (!requireDataLoaded())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open CSV file"), QString(), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QList<LabelDef> grown = labels.list();
    const ExportImport::Result result = ExportImport::importCsv(dataset.records(), grown, path);
    labels.add(grown);
    doAfterImport(result.ok, result.message);
}

// Writes the label list and no boxes, so the canvas does not have to be synchronised first.
void MainWindow::onExportObjectNames()
{
    if (!requireDataLoaded())
        return;
    const QString path
        = QFileDialog::getSaveFileName(this, QStringLiteral("Save object names file"),
            QStringLiteral("classes.txt"), QStringLiteral("Text (*.txt)"));
    if (!path.isEmpty())
        showExportResult(this, ExportImport::exportObjectNames(labels.list(), path));
}

// Works without a loaded dataset, since no records are involved. For the same reason it skips
// doAfterImport and applies and saves the labels itself.
void MainWindow::onImportObjectNames()
{
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("Open classes/labels file"), QString(),
            QStringLiteral("Text files (*.txt);;All files (*.*)"));
    if (path.isEmpty())
        return;
    QList<LabelDef> grown = labels.list();
    const ExportImport::Result result = ExportImport::importObjectNames(grown, path);
    labels.add(grown);
    // A failed import stops here, so applyLabels and saveLabelConfig run only after a successful
    // one.
    if (!result.ok) {
        QMessageBox::critical(this, QStringLiteral("Import Failed"), result.message);
        return;
    }
    applyLabels();
    saveLabelConfig();
    QMessageBox::information(this, QStringLiteral("Import Complete"), result.message);
}
