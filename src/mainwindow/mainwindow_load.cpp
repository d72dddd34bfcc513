#include "mainwindow/mainwindow.h"

#include "exchange/ui/formatscontroller.h"
#include "mainwindow/imagelistwidget.h"
#include "model/atomicfile.h"
#include "mainwindow/loaddatadialog.h"
#include "model/recentfolders.h"
#include "model/annotationscanner.h"
#include "model/datasetscan.h"
#include "model/imagefilter.h"
#include "model/scanmerge.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The scan's progress text is refreshed only at slice ends that are multiples of this.
constexpr int scanStatusInterval = 150;
// Entries read by the workers are shown at most this often, so that the list repaints a few
// dozen times a second rather than once per chunk...
constexpr int drainIntervalMs = 15;
// ...and one drain keeps the event loop waiting no longer than this.
constexpr int drainBudgetMs = 8;

} // namespace

void MainWindow::onLoadData()
{
    // With no dataset yet, the dialog offers the one opened last.
    RecentFolders::DatasetFolders start {dataset.imagesFolder(), dataset.annotationsFolder()};
    if (!dataset.hasDataset())
        start = RecentFolders::datasets().value(0);
    LoadDataDialog dialog(this, start.images, start.annotations);
    if (dialog.exec() != QDialog::Accepted)
        return;
    loadInBackground(dialog.imagesFolder(), dialog.annotationsFolder(), 0, true);
}

void MainWindow::loadDataset(const QString &newImagesFolder, const QString &newAnnotationsFolder)
{
    // The records are about to be replaced; whatever an import marked dirty goes to disk
    // first, and what cannot be written is only dropped if the user says so.
    if (!writeBeforeReplacing())
        return;
    // A listing still running for an earlier load would replace these records when it ends.
    ++listingTicket;
    listingInFlight = false;
    formats->forgetImport();
    dataset.setFolders(newImagesFolder, newAnnotationsFolder);
    RecentFolders::rememberDataset({newImagesFolder, newAnnotationsFolder});
    rebuildImageList();
}

void MainWindow::loadInBackground(
    const QString &newImagesFolder, const QString &newAnnotationsFolder, int row, bool remember)
{
    if (!writeBeforeReplacing())
        return;
    // The old records go now, after the question and before the listing: nothing can be
    // edited meanwhile that the listing would then drop unasked.
    stopScan();
    scanMerge.reset();
    formats->forgetImport();
    imageList->clear();
    // Freeing a large folder's records takes tens of milliseconds; a worker does it.
    QThreadPool::globalInstance()->start(
        [old = std::exchange(dataset.records(), {})]() mutable { old.clear(); });
    dataset.adoptListing({newImagesFolder, newAnnotationsFolder, {}, {}, {}, {}, {}});
    clearShownImage();
    if (remember)
        RecentFolders::rememberDataset({newImagesFolder, newAnnotationsFolder});
    const quint64 ticket = ++listingTicket;
    listingInFlight = true;
    listingImages = newImagesFolder;
    listingAnnotations = newAnnotationsFolder;
    statusLabel->setText(QStringLiteral("Loading\u2026"));
    auto *watcher = new QFutureWatcher<DatasetSession::Listing>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket, row] {
        watcher->deleteLater();
        // A later load or reload was asked for meanwhile; only its listing is shown.
        if (ticket != listingTicket)
            return;
        listingInFlight = false;
        QStringList names = dataset.adoptListing(watcher->future().takeResult());
        showRecords(names);
        // A large folder's names take tens of milliseconds to free, which the window would
        // otherwise spend before its next turn; the records hold what it needs of them.
        QThreadPool::globalInstance()->start(
            [freed = std::move(names)]() mutable { freed.clear(); });
        if (row > 0 && dataset.isValidIndex(row))
            imageList->setCurrentRow(row);
    });
    watcher->setFuture(
        QtConcurrent::run(&DatasetSession::list, newImagesFolder, newAnnotationsFolder));
}

void MainWindow::onReloadData()
{
    if (listingInFlight) {
        loadInBackground(listingImages, listingAnnotations, 0, false);
        return;
    }
    if (!dataset.hasDataset()) {
        onLoadData();
        return;
    }
    loadInBackground(
        dataset.imagesFolder(), dataset.annotationsFolder(), dataset.shownIndex(), false);
}

void MainWindow::rebuildImageList()
{
    stopScan();
    showRecords(dataset.rebuildRecords());
}

void MainWindow::showRecords(const QStringList &names)
{
    scanMerge.reset();
    imageList->clear();
    // Before the early return: a folder without images must not keep the labels, or the label
    // file, of the dataset before it.
    loadLabelConfig();
    if (names.isEmpty()) {
        // The image shown before must not stay on the canvas, where edits reach no record.
        clearShownImage();
        statusLabel->setText(QStringLiteral("No images found in: ") + dataset.imagesFolder());
        return;
    }
    // A second listing of the annotations folder would hold the window up on every load,
    // mostly to find nothing; a temporary counts as stale only long after its write, so the
    // sweep can run beside the session.
    QThreadPool::globalInstance()->start(
        [folder = dataset.annotationsFolder()] { AtomicFile::removeStaleTemporaries(folder); });

    imageList->setRecords(&dataset.records());
    imageList->setCurrentRow(0);

    statusLabel->setText(
        QStringLiteral("Loaded %1 images  |  Scanning annotations in background...")
            .arg(dataset.records().size()));
    startScan();
    const QList<DatasetScan::Namesake> namesakes = dataset.takeNamesakes();
    if (!namesakes.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Images share an annotation file"),
            DatasetScan::namesakeMessage(namesakes));
    const QStringList unlisted = dataset.takeUnlisted();
    if (!unlisted.isEmpty())
        QMessageBox::warning(
            this, QStringLiteral("Images left out"), DatasetScan::unlistedMessage(unlisted));
}

void MainWindow::startScan()
{
    // A listing made off this thread brings the paths; otherwise they are made here.
    const QStringList prepared = dataset.takeScanPaths();
#if defined(__GLIBC__)
    // The scan's buffers leave tens of megabytes of freed heap that glibc would keep for the
    // rest of the session; they go back to the system once the scan's entries are freed too.
    // Returning them takes longer than a turn of the window may, so the worker that frees
    // the entries does it.
    scanMerge.setAfterEnd([] { malloc_trim(0); });
#endif
    if (!prepared.isEmpty())
        scanMerge.start(*scanner, prepared);
    else
        scanMerge.start(*scanner, dataset.records());
}

void MainWindow::stopScan()
{
    scanMerge.stop();
    scanTimer->stop();
}

void MainWindow::onScanEntriesReady()
{
    if (!scanTimer->isActive())
        scanTimer->start(drainIntervalMs);
}

void MainWindow::drainScan()
{
    QElapsedTimer clock;
    clock.start();
    beginRowBatch();
    while (scanMerge.nextSliceReady(dataset.records()) && clock.elapsed() < drainBudgetMs)
        scanNextBatch();
    endRowBatch();
    // Out of time with entries waiting: carry on after the event loop has had its turn.
    if (scanMerge.nextSliceReady(dataset.records()))
        scanTimer->start(0);
}

void MainWindow::scanNextBatch()
{
    if (!scanMerge.isActive())
        return;
    const bool ownBatch = !rowBatchOpen;
    if (ownBatch)
        beginRowBatch();
    for (const ScanMerge::Row &row : scanMerge.takeSlice(dataset.records())) {
        ImageFilter::noteScanned(dataset.records()[row.index], row.labels, row.review);
        setImageListItem(row.index, true);
        collectScannedLabels(row.labels);
    }
    if (ownBatch)
        endRowBatch();

    const int end = scanMerge.position();
    if (!scanMerge.isActive()) {
        stopScan();
        applyLabels();
        saveLabelConfig();
        updateStatusLabel();
        reapplyImageFilter();
        return;
    }
    if (end % scanStatusInterval == 0)
        statusLabel->setText(QStringLiteral("Scanning annotations: %1 / %2...")
                                 .arg(end)
                                 .arg(dataset.records().size()));
}

bool MainWindow::isScanning() const
{
    return listingInFlight || scanMerge.isActive();
}

// Labels go into the list here and reach the chooser once, when the scan ends.
void MainWindow::collectScannedLabels(const QStringList &found)
{
    labels.mergeFound(found);
}

// Each row's text and tooltip would otherwise be announced on its own, and the list view
// answers every announcement with a repaint; a batch announces its rows once, as one range.
void MainWindow::beginRowBatch()
{
    rowBatchOpen = true;
    rowBatchSignalsWereBlocked = imageList->model()->blockSignals(true);
}

void MainWindow::endRowBatch()
{
    QAbstractItemModel *model = imageList->model();
    model->blockSignals(rowBatchSignalsWereBlocked);
    rowBatchOpen = false;
    if (rowBatchFirst < 0)
        return;
    emit model->dataChanged(model->index(rowBatchFirst, 0), model->index(rowBatchLast, 0),
        {Qt::DisplayRole, Qt::ToolTipRole});
    rowBatchFirst = -1;
    rowBatchLast = -1;
}

void MainWindow::updateImageListItem(int row)
{
    if (!dataset.isValidIndex(row))
        return;
    const QString &xmlPath = dataset.records().at(row).xmlPath;
    scanMerge.touch(xmlPath);
    setImageListItem(row, QFileInfo::exists(xmlPath));
}

void MainWindow::setImageListItem(int row, bool hasFile)
{
    if (row < 0 || row >= imageList->count())
        return;
    if (rowBatchOpen) {
        rowBatchFirst = rowBatchFirst < 0 ? row : std::min(rowBatchFirst, row);
        rowBatchLast = std::max(rowBatchLast, row);
    }
    imageList->setMarked(row, hasFile);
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
