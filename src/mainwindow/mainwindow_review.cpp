/*
 * Handles review statuses, jumps to the next image that needs work, the image list's filter and
 * the statistics window. The filter hides rows without removing them, so a list row and its record
 * keep the same index, which the code here relies on. Jumps only move the list's current row, and
 * loading follows from that. The filter for problems takes its images from statsController, whose
 * finished signal applies the filter again.
 */
#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "mainwindow/imagefilterbar.h"
#include "mainwindow/imagelistwidget.h"
#include "model/imagefilter.h"
#include "stats/datasetstatscontroller.h"

#include <QMenu>

// Creates the controller at the first call and keeps it, so its signals are connected once; later
// calls just open it again.
void MainWindow::onDatasetStatistics()
{
    if (!statsController) {
        statsController = new DatasetStatsController(*this, this);
        connect(statsController, &DatasetStatsController::showImageRequested, this,
            &MainWindow::showImageShape);
        connect(statsController, &DatasetStatsController::finished, this, [this] {
            if (filterBar->filter().problemsOnly)
                applyImageFilter();
        });
    }
    statsController->open();
}

// Goes to an image and selects one shape in it. A negative shape means the first one with the
// given label; if the label is empty too, only the image is shown.
void MainWindow::showImageShape(int index, const QString &label, int shape)
{
    if (!dataset.isValidIndex(index))
        return;
    if (index != dataset.shownIndex())
        imageList->setCurrentRow(index);
    // A large image may still be decoding, or its load may have failed. The canvas then holds
    // another image's shapes, and the index would select the wrong one.
    if (dataset.shownIndex() != index)
        return;
    if (shape < 0 && !label.isEmpty()) {
        const QList<BoxAnnotation> &shapes = canvas->boxes();
        for (int i = 0; i < shapes.size() && shape < 0; ++i) {
            if (shapes[i].label == label)
                shape = i;
        }
    }
    // The index may be older than the latest edits: shape 5 on an image with 3 shapes selects
    // nothing.
    if (shape >= 0 && shape < canvas->boxes().size()) {
        canvas->setSelectedIndex(shape);
        canvas->update();
    }
}

void MainWindow::setReviewAt(int index, ReviewStatus status)
{
    if (!dataset.isValidIndex(index))
        return;
    // The shown record takes the canvas's shapes first, so that the status is written with
    // them and not with the shapes the file held before.
    if (index == dataset.shownIndex())
        commitShownEdit();
    const bool written = dataset.setReview(index, status);
    // Row and filter are brought up to date even after a failed write. A filter by status may now
    // hide this very row.
    updateImageListItem(index);
    if (filterBar->filter().status)
        applyImageFilter();
    // showSaveError updates the status line itself, so only the other branch has to.
    if (!written)
        showSaveError(dataset.records().at(index).xmlPath);
    else
        updateStatusLabel();
}

bool MainWindow::jumpToNextWithoutShapes()
{
    // The search starts at the shown record, not at the list's row, which can be ahead while an
    // image is decoding. Rows hidden by the filter are searched too. A negative result leaves the
    // list as it is.
    const int next = ImageFilter::nextMatching(dataset.records(), dataset.shownIndex(),
        [](const ImageAnnotations &r) { return !ImageFilter::hasShapes(r); });
    if (next >= 0)
        imageList->setCurrentRow(next);
    return next >= 0;
}

bool MainWindow::jumpToNextNotVerified()
{
    const int next = ImageFilter::nextMatching(dataset.records(), dataset.shownIndex(),
        [](const ImageAnnotations &r) { return r.review != ReviewStatus::Verified; });
    if (next >= 0)
        imageList->setCurrentRow(next);
    return next >= 0;
}

// The row must be valid, since it is used unchecked; connectReviewMenu tests it first.
void MainWindow::fillReviewMenu(QMenu *menu, int row)
{
    const ReviewStatus current = dataset.records().at(row).review;
    for (ReviewStatus status : Review::kAll) {
        QAction *action
            = menu->addAction(QStringLiteral("Mark as %1").arg(Review::displayName(status)), this,
                [this, row, status] { setReviewAt(row, status); });
        action->setCheckable(true);
        action->setChecked(status == current);
    }
}

// The image list's right-click menu: the four statuses for the row under the pointer.
void MainWindow::connectReviewMenu()
{
    imageList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imageList, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Below the last row there is no item and the row is -1, which the check refuses.
        const int row = imageList->indexAt(pos).row();
        if (!dataset.isValidIndex(row))
            return;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("reviewMenu"));
        fillReviewMenu(&menu, row);
        menu.exec(imageList->viewport()->mapToGlobal(pos));
    });
}

QWidget *MainWindow::buildFilterBar(QWidget *parent)
{
    // The bar gets a function instead of a list, so each call returns the labels as they are then.
    filterBar = new ImageFilterBar(
        [this] {
            QStringList names;
            for (const LabelDef &label : labels.list())
                names.append(label.name);
            return names;
        },
        parent);
    connect(filterBar, &ImageFilterBar::changed, this, &MainWindow::applyImageFilter);
    return filterBar;
}

void MainWindow::applyImageFilter()
{
    ImageFilter::Filter filter = filterBar->filter();
    // The problems are the statistics window's: a first use reads the dataset for them and
    // the rows follow once it is done.
    if (filter.problemsOnly) {
        // Reading starts only if it is neither done nor under way; otherwise each change of the
        // filter would open the statistics window again.
        if (!statsController || (!statsController->hasRead() && !statsController->isReading()))
            onDatasetStatistics();
        if (statsController)
            filter.problemImages = statsController->problemImages();
    }
    const QList<ImageAnnotations> &records = dataset.records();
    const bool all = filter.isEmpty();
    for (int row = 0; row < records.size(); ++row) {
        const bool shown
            = all || filter.matches(records.at(row), ImageFilter::labelsOf(records.at(row)));
        // Equal values mean the row is in the wrong state (hidden but wanted, or the reverse), so
        // only rows that change are touched.
        if (imageList->isRowHidden(row) == shown)
            imageList->setRowHidden(row, !shown);
    }
}

// An empty filter needs no pass here: clearing it in the bar runs applyImageFilter, which shows
// all rows again.
void MainWindow::reapplyImageFilter()
{
    if (!filterBar->filter().isEmpty())
        applyImageFilter();
}
