#include "mainwindow/mainwindow.h"

#include "model/labelpalette.h"
#include "mainwindow/imagelistwidget.h"
#include "model/atomicfile.h"
#include "mainwindow/loaddatadialog.h"
#include "model/datasetscan.h"
#include "model/vocxml.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {

// Images per scan slice, and the pauses that let the event loop run in between.
constexpr int scanBatchSize = 8;
constexpr int firstSliceDelayMs = 50;
constexpr int nextSliceDelayMs = 30;
// The scan's progress text is refreshed only at slice ends that are multiples of this.
constexpr int scanStatusInterval = 150;

} // namespace

void MainWindow::onLoadData()
{
    LoadDataDialog dialog(this, dataset.imagesFolder(), dataset.annotationsFolder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    loadDataset(dialog.imagesFolder(), dialog.annotationsFolder());
}

void MainWindow::loadDataset(const QString &newImagesFolder, const QString &newAnnotationsFolder)
{
    // The records are about to be replaced; whatever an import marked dirty goes to disk first.
    saveAllDirty();
    dataset.setFolders(newImagesFolder, newAnnotationsFolder);
    rebuildImageList();
}

void MainWindow::onReloadData()
{
    if (!dataset.hasDataset()) {
        onLoadData();
        return;
    }
    saveAllDirty();
    const int remembered = dataset.shownIndex();
    rebuildImageList();
    if (dataset.isValidIndex(remembered))
        imageList->setCurrentRow(remembered);
}

void MainWindow::rebuildImageList()
{
    scanTimer->stop();
    const QStringList names = dataset.rebuildRecords();
    scanIndex = 0;
    imageList->clear();
    if (names.isEmpty()) {
        statusLabel->setText(QStringLiteral("No images found in: ") + dataset.imagesFolder());
        return;
    }
    loadLabelConfig();
    AtomicFile::removeStaleTemporaries(dataset.annotationsFolder());

    imageList->setUpdatesEnabled(false);
    imageList->addItems(names);
    imageList->setUpdatesEnabled(true);
    imageList->setCurrentRow(0);

    statusLabel->setText(
        QStringLiteral("Loaded %1 images  |  Scanning annotations in background...")
            .arg(dataset.records().size()));
    scanTimer->start(firstSliceDelayMs);
}

void MainWindow::scanNextBatch()
{
    // A slice run by hand takes the place of the pending one: there is only ever one chain.
    scanTimer->stop();
    const QList<ImageAnnotations> &images = dataset.records();
    const int total = images.size();
    const int end = std::min(scanIndex + scanBatchSize, total);
    for (int i = scanIndex; i < end; ++i) {
        const QString xmlPath = images.at(i).xmlPath;
        if (!QFileInfo::exists(xmlPath))
            continue;
        imageList->setUpdatesEnabled(false);
        setImageListItem(i, true);
        imageList->setUpdatesEnabled(true);
        collectScannedLabels(xmlPath);
    }
    scanIndex = end;

    if (end >= total) {
        applyLabels();
        saveLabelConfig();
        updateStatusLabel();
        return;
    }
    if (end % scanStatusInterval == 0)
        statusLabel->setText(
            QStringLiteral("Scanning annotations: %1 / %2...").arg(end).arg(total));
    scanTimer->start(nextSliceDelayMs);
}

bool MainWindow::isScanning() const
{
    return scanTimer->isActive();
}

// Labels go into the list here and reach the chooser once, when the scan ends.
void MainWindow::collectScannedLabels(const QString &xmlPath)
{
    DatasetScan::collectLabels(xmlPath, &labels);
}

void MainWindow::updateImageListItem(int row)
{
    if (!dataset.isValidIndex(row))
        return;
    setImageListItem(row, QFileInfo::exists(dataset.records().at(row).xmlPath));
}

void MainWindow::setImageListItem(int row, bool hasFile)
{
    QListWidgetItem *item = imageList->item(row);
    if (!item)
        return;
    const ImageAnnotations &record = dataset.records().at(row);
    const QString name = QFileInfo(record.imagePath).fileName();
    item->setText(hasFile ? name + QStringLiteral("  *") : name);
    item->setToolTip(record.imagePath + QLatin1Char('\n')
        + (hasFile ? QStringLiteral("Annotations: ") + record.xmlPath
                   : QStringLiteral("No annotations yet")));
}

bool MainWindow::requireDataLoaded()
{
    if (dataset.hasDataset())
        return true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("No Data Loaded"),
        QStringLiteral("Please click <b>Load Data</b> first and point Vellumark to "
                       "your\nimages directory and annotations directory\n(they can "
                       "be empty folders if you are starting fresh)."),
        QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
    return false;
}
