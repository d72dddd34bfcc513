#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistwidget.h"
#include "model/imagefilter.h"
#include "model/imageinfo.h"
#include "model/imageloader.h"
#include "model/shapekinds.h"
#include "video/prelabelcontroller.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <utility>

namespace {

constexpr int kAutoZoomBorder = 50;
// Paths named in a box about many files; the rest are counted.
constexpr int kPathsNamed = 5;

// Aerial tiles of 20000 x 20000 pixels are common; decoded at 4 bytes per pixel that is
// 1526 MiB, which Qt's default allocation limit (128 MiB) refuses.
constexpr int kAllocationLimitMiB = 1600;
static_assert(qint64(kAllocationLimitMiB) * 1024 * 1024 >= ImageLoader::kMaxImagePixels * 4,
    "the allocation limit must hold the largest supported image");

// Screen pixels per image pixel as a percentage; below 10 % whole numbers would show a
// large image at 0 %.
QString zoomText(double scale)
{
    const double percent = scale * 100.0;
    const QString number
        = percent >= 10.0 ? QString::number(qRound(percent)) : QString::number(percent, 'f', 1);
    return number + QStringLiteral(" %");
}

} // namespace

QString MainWindow::pathSummary(const QStringList &paths)
{
    QStringList lines = paths.mid(0, kPathsNamed);
    if (paths.size() > kPathsNamed)
        lines.append(QStringLiteral("... and %1 more").arg(paths.size() - kPathsNamed));
    return lines.join(QLatin1Char('\n'));
}

void MainWindow::configureImageReading()
{
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
}

void MainWindow::onImageRowChanged(int row)
{
    if (!dataset.isValidIndex(row))
        return;
    // Only a record that changed, or is still dirty from a failed write, is written.
    commitShownEdit();
    loadImageAt(row);
}

void MainWindow::loadImageAt(int index)
{
    if (!dataset.isValidIndex(index))
        return;
    // A large image comes first as a frame of the canvas's size; the canvas maps with the
    // image's own size from the start and gets the full resolution in onFullImageDecoded.
    std::optional<ImageLoader::Frame> frame
        = imageLoader->show(dataset.records().at(index).imagePath, canvasPixelSize());
    // Until the frame arrives, the previous image stays shown and takes edits as before;
    // keys that step go on from the list's row.
    pendingShowIndex = frame ? -1 : index;
    if (frame)
        showFirstFrame(index, std::move(*frame));
}

void MainWindow::onFirstFrameDecoded(const QString &imagePath, const ImageLoader::Frame &frame)
{
    const int index = pendingShowIndex;
    pendingShowIndex = -1;
    // The path check covers a record removed or a dataset reloaded since the request.
    if (!dataset.isValidIndex(index) || dataset.records().at(index).imagePath != imagePath)
        return;
    showFirstFrame(index, frame);
}

void MainWindow::showFirstFrame(int index, ImageLoader::Frame frame)
{
    const QString imagePath = dataset.records().at(index).imagePath;
    if (frame.image.isNull()) {
        QMessageBox::warning(this, QStringLiteral("Load error"),
            QStringLiteral("Could not load image:\n") + imagePath);
        return;
    }
    dataset.clearHistory();
    dataset.show(index, frame.imageSize);
    const ImageAnnotations &record = dataset.shownRecord();
    // The rvalue overload converts in place instead of copying the pixels.
    canvas->setImage(QPixmap::fromImage(std::move(frame.image)), frame.imageSize);
    canvas->setBoxes(record.boxes);
    canvas->setImageInfo(index + 1, dataset.records().size());
    prelabel->shownImageChanged();
    imageList->scrollToRow(index);
    if (autoZoom && !record.boxes.isEmpty())
        canvas->zoomToAnnotations(kAutoZoomBorder);
    refreshAnnotationsPanel();
    updateStatusLabel();
    if (dataset.isValidIndex(index + 1))
        imageLoader->prefetch(dataset.records().at(index + 1).imagePath, canvasPixelSize());
}

void MainWindow::onFullImageDecoded(const QString &imagePath, const QImage &image)
{
    // The loader delivers only the last image it was asked to show; the path check also
    // covers a record removed or a dataset reloaded since.
    if (!dataset.hasShown() || dataset.shownRecord().imagePath != imagePath)
        return;
    canvas->setImagePixels(QPixmap::fromImage(image));
}

QSize MainWindow::canvasPixelSize() const
{
    return canvas->size() * canvas->devicePixelRatioF();
}

bool MainWindow::saveAnnotationsFor(int index)
{
    if (!dataset.isValidIndex(index))
        return false;
    if (index == dataset.shownIndex())
        return showEditResult(dataset.saveShown(canvas->boxes()));
    const bool stored = dataset.store(index);
    showKeptAside();
    if (!stored) {
        showSaveError(dataset.records().at(index).xmlPath);
        return false;
    }
    updateImageListItem(index);
    return true;
}

bool MainWindow::showEditResult(const DatasetSession::EditResult &result)
{
    showKeptAside();
    // Another program had changed the file: the canvas shows what it holds with the edit.
    if (result.reloaded) {
        canvas->setBoxes(dataset.shownRecord().boxes);
        refreshAnnotationsPanel();
    }
    if (!result.stored) {
        showSaveError(result.xmlPath);
        return false;
    }
    if (result.attempted || result.reloaded)
        updateImageListItem(dataset.shownIndex());
    return true;
}

// The status line is brought up to date first, so that it says "not saved" while the box
// is open.
void MainWindow::showSaveError(const QString &path)
{
    updateStatusLabel();
    // A record without a file is the namesake of an earlier image (DatasetScan::records).
    QMessageBox::warning(this, QStringLiteral("Save error"),
        path.isEmpty() ? QStringLiteral("This image would share its annotation file with an image "
                                        "listed before it; rename it to save its shapes.")
                       : QStringLiteral("Could not write:\n") + path);
}

// One box for the whole run, however many files failed: a dataset-wide edit on a read-only
// folder must not open one box per file.
void MainWindow::showStoreReport(const DatasetSession::StoreReport &report)
{
    for (int index : report.touched)
        updateImageListItem(index);
    showKeptAside();
    const QStringList &failed = report.failedPaths;
    if (failed.size() == 1) {
        showSaveError(failed.first());
    } else if (failed.size() > 1) {
        updateStatusLabel();
        QMessageBox::warning(this, QStringLiteral("Save error"),
            QStringLiteral("Could not write %1 files:\n").arg(failed.size()) + pathSummary(failed));
    }
}

void MainWindow::showKeptAside()
{
    for (const DatasetSession::KeptAside &kept : dataset.takeKeptAside()) {
        QMessageBox::information(this, QStringLiteral("Damaged annotation file"),
            QStringLiteral("The annotation file\n%1\ncould not be read to its end: %2 "
                           "object(s) were read. Before your change was written, the "
                           "original was kept as:\n%3")
                .arg(kept.xmlPath, QString::number(kept.objectsRead), kept.copyPath));
    }
}

bool MainWindow::writeBeforeClose()
{
    return writeBeforeLeaving(QStringLiteral("Go back to keep them in the window, or close "
                                             "without them."),
        QStringLiteral("Close Without Saving"), QStringLiteral("closeWithoutSavingButton"));
}

bool MainWindow::writeBeforeReplacing()
{
    return writeBeforeLeaving(QStringLiteral("Go back to keep them in the window, or load the "
                                             "folders again without them."),
        QStringLiteral("Load Without Them"), QStringLiteral("loadWithoutSavingButton"));
}

bool MainWindow::writeBeforeLeaving(
    const QString &question, const QString &leaveText, const QString &leaveName)
{
    syncCurrentBoxes();
    const DatasetSession::StoreReport report = dataset.storeAllDirty();
    for (int index : report.touched)
        updateImageListItem(index);
    showKeptAside();
    if (report.failedPaths.isEmpty())
        return true;
    updateStatusLabel();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save error"),
        QStringLiteral("The annotations of %1 image(s) could not be written:\n")
                .arg(report.failedPaths.size())
            + pathSummary(report.failedPaths),
        QMessageBox::NoButton, this);
    box.setInformativeText(question);
    QPushButton *back = box.addButton(QStringLiteral("Back to Window"), QMessageBox::RejectRole);
    QPushButton *discard = box.addButton(leaveText, QMessageBox::DestructiveRole);
    back->setObjectName(QStringLiteral("backButton"));
    discard->setObjectName(leaveName);
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    return box.clickedButton() == discard;
}

void MainWindow::commitShownEdit()
{
    if (dataset.hasShown())
        showEditResult(dataset.commitEdit(canvas->boxes()));
}

void MainWindow::refreshAfterEdit()
{
    refreshAnnotationsPanel();
    updateImageListItem(dataset.shownIndex());
    updateStatusLabel();
}

void MainWindow::onCanvasBoxesChanged()
{
    if (!dataset.hasShown())
        return;
    commitShownEdit();
    refreshAfterEdit();
}

void MainWindow::onSaveCurrent()
{
    if (dataset.hasShown())
        saveAnnotationsFor(dataset.shownIndex());
    updateStatusLabel();
}

// The one place where the canvas's working copy goes back into the shown record without
// being written; a difference leaves the record dirty for the next write.
void MainWindow::syncCurrentBoxes()
{
    dataset.takeShown(canvas->boxes());
}

void MainWindow::saveAllDirty()
{
    syncCurrentBoxes();
    showStoreReport(dataset.storeAllDirty());
}

void MainWindow::pushUndo()
{
    dataset.beginEdit(canvas->boxes());
}

void MainWindow::restoreSnapshot(const QList<BoxAnnotation> &snapshot)
{
    canvas->setBoxes(snapshot);
    commitShownEdit();
    refreshAfterEdit();
}

void MainWindow::onUndo()
{
    if (!dataset.hasShown() || canvas->isShapeDragInProgress())
        return;
    if (const auto snapshot = dataset.undo(canvas->boxes()))
        restoreSnapshot(*snapshot);
}

void MainWindow::onRedo()
{
    if (!dataset.hasShown() || canvas->isShapeDragInProgress())
        return;
    if (const auto snapshot = dataset.redo(canvas->boxes()))
        restoreSnapshot(*snapshot);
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
    if (clipboard.isEmpty() || !dataset.hasShown())
        return;
    pushUndo();
    // Pasted shapes keep their image coordinates, so a shape copied from one frame lands on
    // the same spot of the next.
    QList<BoxAnnotation> boxes = canvas->boxes();
    const int firstPasted = boxes.size();
    boxes += clipboard;
    canvas->setBoxes(boxes);
    canvas->setSelectedIndex(firstPasted);
    commitShownEdit();
    refreshAnnotationsPanel();
    annotationsPanel->setSelectedIndex(firstPasted);
    updateImageListItem(dataset.shownIndex());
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

// The image steps are handled before the focus widget sees them (handleWindowKey); what
// reaches the window here is what the focus widget passed on.
bool MainWindow::handleSessionKey(QKeyEvent *event)
{
    // The desktop's own redo keys (Ctrl+Shift+Z on most) before the Ctrl+letter map, which
    // would read Ctrl+Shift+Z as undo; Ctrl+Shift+Z is redo also where the desktop names
    // only Ctrl+Y.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->matches(QKeySequence::Redo)
        || (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        onRedo();
        return true;
    }
    // Qt reports the Command key of a Mac keyboard as the control modifier.
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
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
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        canvas->deleteSelected();
        return true;
    default:
        return ctrl && handleControlKey(event->key());
    }
}

namespace {

// Widgets in which letters, digits and the paging keys are the user's typing. A chooser that
// cannot be typed into is none: it keeps the focus after a pick with the mouse, and the keys
// must go on working then.
bool isTextField(const QWidget *widget)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

bool MainWindow::handleWindowKey(QWidget *target, QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        showHelp();
        return true;
    }
    if (key == Qt::Key_Q && modifiers == Qt::ControlModifier) {
        close();
        return true;
    }
    // The focus widget when there is one: a key a text field passed on reaches its parents,
    // which are no text fields.
    const QWidget *focus = QApplication::focusWidget();
    if (isTextField(focus ? focus : target))
        return false;
    const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    // The canvas moves a single selected shape with the arrow keys.
    const bool shapeSelected = canvas->selectedIndex() >= 0 && !canvas->isAllSelected();
    switch (key) {
    case Qt::Key_D:
    case Qt::Key_A:
        if (modifiers.testFlag(Qt::ControlModifier))
            return false;
        key == Qt::Key_D ? onNextImage() : onPrevImage();
        return true;
    case Qt::Key_PageDown:
        onNextImage();
        return true;
    case Qt::Key_PageUp:
        onPrevImage();
        return true;
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (shapeSelected)
            return false;
        key == Qt::Key_Right ? onNextImage() : onPrevImage();
        return true;
    default:
        break;
    }
    if (!plain)
        return false;
    if (key == Qt::Key_U) {
        jumpToNextWithoutShapes();
        return true;
    }
    if (key == Qt::Key_V) {
        if (modifiers.testFlag(Qt::ShiftModifier))
            jumpToNextNotVerified();
        else if (dataset.hasShown())
            setReviewAt(dataset.shownIndex(), Review::next(dataset.shownRecord().review));
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return chooseLabelAt(key - Qt::Key_1);
    const auto &kinds = ShapeKinds::all();
    for (std::size_t row = 0; row < kinds.size(); ++row) {
        if (key == kinds[row].chooserKey) {
            createCombo->setCurrentIndex(int(row));
            return true;
        }
    }
    return false;
}

bool MainWindow::chooseLabelAt(int row)
{
    if (row < 0 || row >= classCombo->count())
        return false;
    classCombo->setCurrentIndex(row);
    return true;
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
    case Qt::Key_I:
        prelabel->prelabelImage();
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
    // The same figures follow a box being drawn and one being resized.
    const QString action = canvas->dragMode() == DragMode::Resize ? QStringLiteral("Resizing")
                                                                  : QStringLiteral("Drawing");
    statusLabel->setText(
        QStringLiteral("%1: (%2, %3) to (%4, %5)  |  Size: %6 x %7 px")
            .arg(action, QString::number(x1), QString::number(y1), QString::number(x2),
                QString::number(y2), QString::number(x2 - x1 + 1), QString::number(y2 - y1 + 1)));
}

void MainWindow::updateStatusLabel()
{
    if (!dataset.hasShown()) {
        statusLabel->setText(QStringLiteral("No data loaded. Click 'Load Data' to begin."));
        return;
    }
    const ImageAnnotations &record = dataset.shownRecord();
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
        QStringLiteral("Image %1 / %2   |   %8 of %2 annotated   |   %3   |   %4 x %5 px   |   "
                       "%6   |   %7%9")
            .arg(QString::number(dataset.shownIndex() + 1),
                QString::number(dataset.records().size()), QFileInfo(record.imagePath).fileName(),
                QString::number(record.width), QString::number(record.height),
                zoomText(canvas->scale()), summary,
                QString::number(ImageFilter::annotatedCount(dataset.records())),
                record.review == ReviewStatus::ToDo
                    ? QString()
                    : QStringLiteral("   |   ") + Review::displayName(record.review)));
}

void MainWindow::doAfterImport(bool ok, const QString &message)
{
    if (!ok) {
        QMessageBox::warning(this, QStringLiteral("Import failed"), message);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Import complete"), message);
    refreshRecords();
}

void MainWindow::refreshRecords()
{
    if (dataset.hasShown()) {
        canvas->setBoxes(dataset.shownRecord().boxes);
        refreshAnnotationsPanel();
    }
    imageList->setUpdatesEnabled(false);
    for (int i = 0; i < dataset.records().size(); ++i)
        updateImageListItem(i);
    imageList->setUpdatesEnabled(true);
    syncClassComboFromAnnotations();
    applyLabels();
    updateStatusLabel();
}
