#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistwidget.h"
#include "model/imageinfo.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include <utility>

namespace {

constexpr int kHistoryDepth = 10;
constexpr int kAutoZoomBorder = 50;

// Aerial tiles of 20000 x 20000 pixels are common; decoded at 4 bytes per pixel that is
// 1526 MiB, which Qt's default allocation limit (128 MiB) refuses.
constexpr qint64 kMaxImageSide = 20000;
constexpr qint64 kMaxImagePixels = kMaxImageSide * kMaxImageSide;
constexpr int kAllocationLimitMiB = 1600;
static_assert(qint64(kAllocationLimitMiB) * 1024 * 1024 >= kMaxImagePixels * 4,
    "the allocation limit must hold the largest supported image");

void pushBounded(QList<QList<BoxAnnotation>> &stack, const QList<BoxAnnotation> &snapshot)
{
    stack.append(snapshot);
    while (stack.size() > kHistoryDepth)
        stack.removeFirst();
}

// Null when the file cannot be decoded or its header claims more pixels than the program
// supports; the header is checked first so that a small file claiming a huge size is
// refused before any pixel memory is reserved.
QPixmap decodeImage(const QString &path)
{
    QImage image = ImageInfo::readUpright(path, kMaxImagePixels);
    if (image.isNull())
        return {};
    // The rvalue overload converts in place instead of copying the pixels.
    return QPixmap::fromImage(std::move(image));
}

// A record whose image was not shown since the load holds no size, and its file would be
// written with 0 x 0, which training tools divide by. The header gives the size without
// decoding the pixels.
void takeSizeFromImageHeader(ImageAnnotations &record)
{
    if (record.width > 0 && record.height > 0)
        return;
    const QSize size = ImageInfo::uprightSize(record.imagePath);
    if (!size.isValid())
        return;
    record.width = size.width();
    record.height = size.height();
}

QString lastPathComponent(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

} // namespace

void MainWindow::configureImageReading()
{
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
}

void MainWindow::onImageRowChanged(int row)
{
    if (row < 0 || row >= images.size())
        return;
    if (currentIndex >= 0 && currentIndex < images.size()) {
        syncCurrentBoxes();
        if (!images[currentIndex].boxes.isEmpty())
            saveAnnotationsFor(currentIndex);
        else if (images[currentIndex].dirty)
            writeOrDeleteShown();
    }
    loadImageAt(row);
}

void MainWindow::loadImageAt(int index)
{
    if (index < 0 || index >= images.size())
        return;
    undoStack.clear();
    redoStack.clear();
    ImageAnnotations &record = images[index];
    const QPixmap pixmap = decodeImage(record.imagePath);
    if (pixmap.isNull()) {
        QMessageBox::warning(this, QStringLiteral("Load error"),
            QStringLiteral("Could not load image:\n") + record.imagePath);
        return;
    }
    record.width = pixmap.width();
    record.height = pixmap.height();
    // A missing file simply leaves no shapes; a damaged one gives the shapes read before
    // the damage, which the next change writes back whole.
    if (record.boxes.isEmpty())
        VocXml::load(record);
    currentIndex = index;
    canvas->setImage(pixmap);
    canvas->setBoxes(record.boxes);
    canvas->setImageInfo(index + 1, images.size());
    if (QListWidgetItem *item = imageList->item(index))
        imageList->scrollToItem(item);
    if (autoZoom && !record.boxes.isEmpty())
        canvas->zoomToAnnotations(kAutoZoomBorder);
    refreshAnnotationsPanel();
    updateStatusLabel();
}

bool MainWindow::saveAnnotationsFor(int index)
{
    if (index < 0 || index >= images.size())
        return false;
    if (index == currentIndex)
        images[index].boxes = canvas->boxes();
    ImageAnnotations &record = images[index];
    takeSizeFromImageHeader(record);
    if (!VocXml::save(record, lastPathComponent(imagesFolder))) {
        // Still not on disk: marked so that the next attempt, at the latest at close, has
        // it written.
        record.dirty = true;
        QMessageBox::warning(this, QStringLiteral("Save error"),
            QStringLiteral("Could not write:\n") + record.xmlPath);
        return false;
    }
    record.dirty = false;
    updateImageListItem(index);
    return true;
}

bool MainWindow::removeAnnotationFile(int index)
{
    ImageAnnotations &record = images[index];
    // A file left behind would bring the deleted shapes back on the next load, so a failed
    // delete is reported like a failed write.
    if (QFileInfo::exists(record.xmlPath) && !QFile::remove(record.xmlPath)) {
        record.dirty = true;
        QMessageBox::warning(this, QStringLiteral("Save error"),
            QStringLiteral("Could not write:\n") + record.xmlPath);
        return false;
    }
    record.dirty = false;
    return true;
}

void MainWindow::writeOrDeleteShown()
{
    if (currentIndex < 0 || currentIndex >= images.size())
        return;
    images[currentIndex].boxes = canvas->boxes();
    if (images[currentIndex].boxes.isEmpty())
        removeAnnotationFile(currentIndex);
    else
        saveAnnotationsFor(currentIndex);
}

void MainWindow::refreshAfterEdit()
{
    refreshAnnotationsPanel();
    updateImageListItem(currentIndex);
    updateStatusLabel();
}

void MainWindow::onCanvasBoxesChanged()
{
    if (currentIndex < 0)
        return;
    writeOrDeleteShown();
    refreshAfterEdit();
}

void MainWindow::onSaveCurrent()
{
    if (currentIndex >= 0)
        saveAnnotationsFor(currentIndex);
    updateStatusLabel();
}

void MainWindow::syncCurrentBoxes()
{
    if (currentIndex >= 0 && currentIndex < images.size())
        images[currentIndex].boxes = canvas->boxes();
}

void MainWindow::saveAllDirty()
{
    for (int i = 0; i < images.size(); ++i) {
        if (!images[i].dirty)
            continue;
        if (i == currentIndex)
            writeOrDeleteShown();
        else
            saveAnnotationsFor(i);
    }
}

void MainWindow::pushUndo()
{
    if (currentIndex < 0)
        return;
    pushBounded(undoStack, canvas->boxes());
    redoStack.clear();
}

void MainWindow::restoreSnapshot(const QList<BoxAnnotation> &snapshot)
{
    canvas->setBoxes(snapshot);
    images[currentIndex].boxes = snapshot;
    writeOrDeleteShown();
    refreshAfterEdit();
}

void MainWindow::onUndo()
{
    if (undoStack.isEmpty() || currentIndex < 0)
        return;
    pushBounded(redoStack, canvas->boxes());
    restoreSnapshot(undoStack.takeLast());
}

void MainWindow::onRedo()
{
    if (redoStack.isEmpty() || currentIndex < 0)
        return;
    pushBounded(undoStack, canvas->boxes());
    restoreSnapshot(redoStack.takeLast());
}

void MainWindow::copySelection()
{
    if (canvas->isAllSelected())
        clipboard = canvas->boxes();
    else if (canvas->selectedIndex() >= 0)
        clipboard = {canvas->selectedBox()};
}

void MainWindow::pasteClipboard()
{
    if (clipboard.isEmpty() || currentIndex < 0)
        return;
    pushUndo();
    // Pasted shapes keep their image coordinates, so a shape copied from one frame lands on
    // the same spot of the next.
    QList<BoxAnnotation> boxes = canvas->boxes();
    const int firstPasted = boxes.size();
    boxes += clipboard;
    canvas->setBoxes(boxes);
    images[currentIndex].boxes = boxes;
    canvas->setSelectedIndex(firstPasted);
    saveAnnotationsFor(currentIndex);
    refreshAnnotationsPanel();
    annotationsPanel->setSelectedIndex(firstPasted);
    updateImageListItem(currentIndex);
    updateStatusLabel();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (!handleSessionKey(event))
        QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    QMainWindow::keyReleaseEvent(event);
}

bool MainWindow::handleSessionKey(QKeyEvent *event)
{
    // Qt reports the Command key of a Mac keyboard as the control modifier.
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        canvas->zoomIn();
        return true;
    case Qt::Key_Minus:
        canvas->zoomOut();
        return true;
    case Qt::Key_F:
        canvas->zoomFit();
        return true;
    case Qt::Key_D:
        if (ctrl)
            return false;
        onNextImage();
        return true;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        onNextImage();
        return true;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        onPrevImage();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        canvas->deleteSelected();
        return true;
    default:
        return ctrl && handleControlKey(event->key());
    }
}

bool MainWindow::handleControlKey(int key)
{
    switch (key) {
    case Qt::Key_A:
        canvas->selectAll();
        return true;
    case Qt::Key_C:
        copySelection();
        return true;
    case Qt::Key_V:
        pasteClipboard();
        return true;
    case Qt::Key_Z:
        onUndo();
        return true;
    case Qt::Key_Y:
        onRedo();
        return true;
    case Qt::Key_S:
    case Qt::Key_M:
    case Qt::Key_Escape:
        onSaveCurrent();
        return true;
    default:
        return false;
    }
}

void MainWindow::onCanvasSelectionChanged(int index)
{
    annotationsPanel->setSelectedIndex(index);
    updateStatusLabel();
}

void MainWindow::onDrawingCoords(int x1, int y1, int x2, int y2)
{
    if (x1 < 0) {
        updateStatusLabel();
        return;
    }
    statusLabel->setText(
        QStringLiteral("Drawing: (%1, %2) to (%3, %4)  |  Size: %5 x %6 px")
            .arg(QString::number(x1), QString::number(y1), QString::number(x2), QString::number(y2),
                QString::number(x2 - x1 + 1), QString::number(y2 - y1 + 1)));
}

void MainWindow::updateStatusLabel()
{
    if (currentIndex < 0 || currentIndex >= images.size()) {
        statusLabel->setText(QStringLiteral("No data loaded. Click 'Load Data' to begin."));
        return;
    }
    const ImageAnnotations &record = images[currentIndex];
    const int count = canvas->boxes().size();
    // A record still marked dirty has shapes that are not on disk (a failed write or an
    // import not yet written), so the line must not claim they are saved.
    QString summary = QStringLiteral("No annotations");
    if (count > 0) {
        summary = record.dirty ? QStringLiteral("%1 annotation(s) - not saved")
                               : QStringLiteral("%1 annotation(s) - saved");
        summary = summary.arg(count);
    }
    // One multi-argument arg() call, so that a "%1" inside a file name is left alone.
    statusLabel->setText(
        QStringLiteral("Image %1 / %2   |   %3   |   %4 x %5 px   |   %6")
            .arg(QString::number(currentIndex + 1), QString::number(images.size()),
                QFileInfo(record.imagePath).fileName(), QString::number(record.width),
                QString::number(record.height), summary));
}

void MainWindow::doAfterImport(bool ok, const QString &message)
{
    if (!ok) {
        QMessageBox::warning(this, QStringLiteral("Import failed"), message);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Import complete"), message);
    if (currentIndex >= 0 && currentIndex < images.size()) {
        canvas->setBoxes(images[currentIndex].boxes);
        refreshAnnotationsPanel();
    }
    imageList->setUpdatesEnabled(false);
    for (int i = 0; i < images.size(); ++i)
        updateImageListItem(i);
    imageList->setUpdatesEnabled(true);
    syncClassComboFromAnnotations();
    applyLabels();
    updateStatusLabel();
}
