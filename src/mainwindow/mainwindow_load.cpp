#include "mainwindow/mainwindow.h"

#include "model/labelpalette.h"
#include "mainwindow/imagelistwidget.h"
#include "model/imagefolder.h"
#include "mainwindow/loaddatadialog.h"
#include "model/datasetscan.h"
#include "model/vocxml.h"

#include <QDir>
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
    LoadDataDialog dialog(this, imagesFolder, annotationsFolder);
    if (dialog.exec() != QDialog::Accepted)
        return;
    loadDataset(dialog.imagesFolder(), dialog.annotationsFolder());
}

void MainWindow::loadDataset(const QString &newImagesFolder, const QString &newAnnotationsFolder)
{
    // The records are about to be replaced; whatever an import marked dirty goes to disk first.
    saveAllDirty();
    imagesFolder = newImagesFolder;
    annotationsFolder = newAnnotationsFolder;
    rebuildImageList();
}

void MainWindow::onReloadData()
{
    if (imagesFolder.isEmpty()) {
        onLoadData();
        return;
    }
    saveAllDirty();
    const int remembered = currentIndex;
    rebuildImageList();
    if (remembered >= 0 && remembered < images.size())
        imageList->setCurrentRow(remembered);
}

void MainWindow::rebuildImageList()
{
    scanTimer->stop();
    const QStringList names = ImageFolder::listImageFiles(imagesFolder);
    currentIndex = -1;
    scanIndex = 0;
    images.clear();
    imageList->clear();
    if (names.isEmpty()) {
        statusLabel->setText(QStringLiteral("No images found in: ") + imagesFolder);
        return;
    }
    loadLabelConfig();

    images = DatasetScan::records(imagesFolder, annotationsFolder, names);
    imageList->setUpdatesEnabled(false);
    imageList->addItems(names);
    imageList->setUpdatesEnabled(true);
    imageList->setCurrentRow(0);

    statusLabel->setText(
        QStringLiteral("Loaded %1 images  |  Scanning annotations in background...")
            .arg(images.size()));
    scanTimer->start(firstSliceDelayMs);
}

void MainWindow::scanNextBatch()
{
    // A slice run by hand takes the place of the pending one: there is only ever one chain.
    scanTimer->stop();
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
    if (row < 0 || row >= images.size())
        return;
    setImageListItem(row, QFileInfo::exists(images.at(row).xmlPath));
}

void MainWindow::setImageListItem(int row, bool hasFile)
{
    QListWidgetItem *item = imageList->item(row);
    if (!item)
        return;
    const ImageAnnotations &record = images.at(row);
    const QString name = QFileInfo(record.imagePath).fileName();
    item->setText(hasFile ? name + QStringLiteral("  *") : name);
    item->setToolTip(record.imagePath + QLatin1Char('\n')
        + (hasFile ? QStringLiteral("Annotations: ") + record.xmlPath
                   : QStringLiteral("No annotations yet")));
}

bool MainWindow::requireDataLoaded()
{
    if (!imagesFolder.isEmpty())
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
