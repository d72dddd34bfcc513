#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistwidget.h"
#include "model/imageloader.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

enum class RemoveChoice { Cancel, KeepFile, DeleteFile };

// The name is escaped because the box renders rich text. Enter keeps the file, and Escape cancels
// the removal.
RemoveChoice askRemoveImage(QWidget *parent, const QString &fileName)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Remove Image"),
        QStringLiteral("Remove <b>%1</b> from this session?").arg(fileName.toHtmlEscaped()),
        QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::RichText);
    box.setInformativeText(
        QStringLiteral("Would you also like to delete the image file from disk?"));
    QPushButton *deleteButton
        = box.addButton(QStringLiteral("Yes, delete file"), QMessageBox::DestructiveRole);
    QPushButton *keepButton
        = box.addButton(QStringLiteral("No, keep file"), QMessageBox::AcceptRole);
    QPushButton *cancelButton = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(keepButton);
    box.setEscapeButton(cancelButton);
    box.exec();
    if (box.clickedButton() == deleteButton)
        return RemoveChoice::DeleteFile;
    if (box.clickedButton() == keepButton)
        return RemoveChoice::KeepFile;
    return RemoveChoice::Cancel;
}

} // namespace

void MainWindow::onRemoveImageRequested(int index)
{
    if (!dataset.isValidIndex(index))
        return;
    const QString imagePath = dataset.records().at(index).imagePath;
    const RemoveChoice choice = askRemoveImage(this, QFileInfo(imagePath).fileName());
    if (choice == RemoveChoice::Cancel)
        return;
    // A failed delete (read-only medium) still removes the row, and is said afterwards.
    const bool deleteFailed = choice == RemoveChoice::DeleteFile && !dataset.deleteImageFile(index);
    const int shownBefore = dataset.shownIndex();
    const bool removingShown = shownBefore == index;
    if (dataset.hasShown() && !removingShown)
        commitShownEdit();

    // The list's own choice of a new current row must not reach onImageRowChanged.
    const QSignalBlocker blocker(imageList);
    dataset.removeRecord(index);
    imageList->removeRow(index);
    scanMerge.recordRemoved(index);

    // Removing another image keeps the shown one on the canvas as it is (zoom, selection),
    // a row higher when it came after; only the shown image's removal shows its neighbour.
    if (shownBefore >= 0 && !removingShown) {
        const int kept = shownBefore - (shownBefore > index ? 1 : 0);
        const ImageAnnotations &record = dataset.records().at(kept);
        dataset.show(kept, QSize(record.width, record.height));
        imageList->setCurrentRow(kept);
        canvas->setImageInfo(kept + 1, dataset.records().size());
        updateStatusLabel();
    } else if (!dataset.records().isEmpty()) {
        const int next = qMin(index, int(dataset.records().size()) - 1);
        imageList->setCurrentRow(next);
        loadImageAt(next);
    }
    // Also after a failed decode of the next image: the removed one must not stay on the
    // canvas, where its edits would reach no record.
    if (!dataset.hasShown())
        clearShownImage();
    if (deleteFailed)
        QMessageBox::warning(this, QStringLiteral("Delete error"),
            QStringLiteral("The image was removed from the session, but its file could not be "
                           "deleted and is still on disk:\n")
                + imagePath);
}

void MainWindow::clearShownImage()
{
    // A first frame still on its way is for the row the list is on now (the image after a
    // removed one): it must still show when it comes. One for records gone since is dropped
    // by its path check.
    if (!imageLoader->isFirstFramePending())
        imageLoader->clearShown();
    canvas->setImage(QPixmap());
    canvas->setBoxes({});
    refreshAnnotationsPanel();
    updateStatusLabel();
}

void MainWindow::refreshAnnotationsPanel()
{
    if (!dataset.hasShown()) {
        annotationsPanel->setBoxes({});
        return;
    }
    annotationsPanel->setBoxes(canvas->boxes());
    annotationsPanel->setSelectedIndex(canvas->selectedIndex());
}

void MainWindow::onAnnotationSelected(int index)
{
    canvas->setSelectedIndex(index);
    canvas->update();
}

// On true, boxes is a copy that the caller edits and must put back on the canvas.
bool MainWindow::beginPaneEdit(int index, QList<BoxAnnotation> *boxes)
{
    if (!dataset.hasShown())
        return false;
    // The snapshot comes first, even for an index that turns out to be no shape.
    pushUndo();
    *boxes = canvas->boxes();
    return index >= 0 && index < boxes->size();
}

void MainWindow::onAnnotationDeleteRequested(int index)
{
    QList<BoxAnnotation> boxes;
    if (!beginPaneEdit(index, &boxes))
        return;
    boxes.removeAt(index);
    canvas->setBoxes(boxes);
    commitShownEdit();
    refreshAfterEdit();
}

void MainWindow::onLabelChangeRequested(int boxIndex, const QString &newLabel)
{
    QList<BoxAnnotation> boxes;
    if (!beginPaneEdit(boxIndex, &boxes))
        return;
    boxes[boxIndex].label = newLabel;
    finishPaneEdit(boxIndex, boxes);
}

void MainWindow::onFlagChangeRequested(int boxIndex, ShapeFlag flag, bool on)
{
    QList<BoxAnnotation> boxes;
    if (!beginPaneEdit(boxIndex, &boxes))
        return;
    boxes[boxIndex].setFlag(flag, on);
    finishPaneEdit(boxIndex, boxes);
}

void MainWindow::finishPaneEdit(int index, const QList<BoxAnnotation> &boxes)
{
    canvas->setBoxes(boxes);
    canvas->setSelectedIndex(index);
    commitShownEdit();
    refreshAnnotationsPanel();
    updateStatusLabel();
}
