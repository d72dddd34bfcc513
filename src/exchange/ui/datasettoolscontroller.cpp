/*
 * Leads the user through the dataset tools in the window: each action checks that data is loaded,
 * asks for its settings, calls an ExportImport function and shows the outcome in a message box.
 * Leaving one of the dialogs before the work starts ends the action without a message. The
 * conversions and the collage report through a callback that updates a progress dialog and lets
 * events run, so both work on a copy of the records. The split has no such callback and reads the
 * session's records directly.
 */
#include "exchange/ui/datasettoolscontroller.h"

#include "exchange/collage.h"
#include "exchange/datasetsplit.h"
#include "exchange/shapeconversion.h"
#include "exchange/ui/collagedialog.h"
#include "exchange/ui/splitdialog.h"
#include "model/datasetsession.h"
#include "model/recentfolders.h"
#include "ui/datasethost.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>

using ExportImport::ShapeConversion;

namespace {

// question still holds placeholders that askConversion() fills in: %1 for the number of images
// and, for key points to boxes only, %2 for the side of the box.
struct ConversionTexts
{
    QString title;
    QString question;
    QString progressLabel;
};

ConversionTexts conversionTexts(ShapeConversion conversion)
{
    switch (conversion) {
    case ShapeConversion::BoxesToKeyPoints:
        return {QStringLiteral("Convert BBoxes to Key Points"),
            QStringLiteral("This will process %1 annotated image(s).\n\nFor each bounding box a "
                           "keypoint is placed at its center with the same label.\n\nOutput "
                           "saved to a 'key_points' folder next to your annotations "
                           "folder.\n\nContinue?"),
            QStringLiteral("Converting bounding boxes to key points...")};
    case ShapeConversion::KeyPointsToBoxes:
        return {QStringLiteral("Convert Key Points to BBoxes"),
            QStringLiteral("This will process %1 annotated image(s).\n\nEach key point becomes "
                           "a %2x%2 px bounding box centered on it with the same "
                           "label.\n\nOutput saved to a 'bounding_boxes' folder next to your "
                           "annotations folder.\n\nContinue?"),
            QStringLiteral("Converting key points to bounding boxes...")};
    }
    // Reached only by a value that is none of the enumerators; the texts are then empty.
    return {};
}

// Radius and confirmation; false when the user stops there.
bool askConversion(QWidget *parent, ShapeConversion conversion, int annotated, int *radius)
{
    const ConversionTexts texts = conversionTexts(conversion);
    QString question = texts.question.arg(annotated);
    // The other direction asks for no radius and leaves *radius as the caller set it.
    if (conversion == ShapeConversion::KeyPointsToBoxes) {
        bool ok = false;
        *radius = QInputDialog::getInt(parent, QStringLiteral("Bounding Box Radius"),
            QStringLiteral("Radius around each key point in pixels:\n(Box will be radius*2 x "
                           "radius*2 centered on the key point)"),
            20, 1, 9999, 1, &ok);
        if (!ok)
            return false;
        // arg() replaces the lowest-numbered placeholder left, in all its places. The image count
        // has already taken %1, so this fills both %2: a radius of 20 reads "40x40 px". Swapping
        // the two calls would swap the numbers.
        question = question.arg(*radius * 2);
    }
    // Anything but Yes stops the conversion, closing the box included.
    return QMessageBox::question(parent, texts.title, question, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// The returned function keeps a reference to the dialog, so the dialog must outlive it. The total
// is ignored because the dialog's range is set when it is created.
std::function<bool(int, int)> conversionProgress(QProgressDialog &progress)
{
    return [&progress](int done, int) {
        progress.setValue(done);
        // Checked before the events below are run, so a click on Cancel handled there takes effect
        // at the next call, after one more image.
        if (progress.wasCanceled())
            return false;
        QApplication::processEvents();
        return true;
    };
}

// Everything that can stop the conversion, from missing data to a folder that cannot be made, is
// settled before the progress dialog appears. The radius stays 0 unless askConversion() sets it.
void runConversion(DatasetHost &host, ShapeConversion conversion)
{
    QWidget *window = host.dialogParent();
    const DatasetSession &session = host.session();
    if (session.imagesFolder().isEmpty()) {
        QMessageBox::information(
            window, QStringLiteral("No Data"), QStringLiteral("Please click 'Load Data' first."));
        return;
    }
    // A copy: the loop lets events run, and nothing they do may change the list under it.
    const QList<ImageAnnotations> images = session.records();
    const int annotated = ExportImport::countAnnotationFiles(images);
    if (annotated == 0) {
        QMessageBox::information(window, QStringLiteral("No Annotations"),
            QStringLiteral("No annotation files found for the loaded images."));
        return;
    }
    int radius = 0;
    if (!askConversion(window, conversion, annotated, &radius))
        return;
    // Chosen only after the user has agreed. When key_points already holds files this is
    // key_points_2 or a later number, and the closing message names the folder used.
    const QString folder
        = ExportImport::conversionFolderToWrite(session.annotationsFolder(), conversion);
    // An annotations folder itself called key_points or bounding_boxes is its own output folder.
    if (ExportImport::holdsAnnotationFilesOf(images, folder)) {
        QMessageBox::critical(
            window, QStringLiteral("Error"), ExportImport::annotationsFolderRefusal(folder));
        return;
    }
    if (!QDir().mkpath(folder)) {
        QMessageBox::critical(window, QStringLiteral("Error"),
            QStringLiteral("Could not create output directory:\n") + folder);
        return;
    }
    const ConversionTexts texts = conversionTexts(conversion);
    // The range covers the whole list rather than the annotated images, because the callback
    // receives positions in that list.
    QProgressDialog progress(
        texts.progressLabel, QStringLiteral("Cancel"), 0, int(images.size()), window);
    // Blocks input to the parent window, so the events run by the callback cannot start another
    // action from it.
    progress.setWindowModality(Qt::WindowModal);
    // Shows the dialog without the usual delay of a few seconds, even for a short run.
    progress.setMinimumDuration(0);
    const ExportImport::ConversionSummary summary = ExportImport::convertDataset(images, conversion,
        radius, folder, QFileInfo(QDir::cleanPath(session.imagesFolder())).fileName(),
        conversionProgress(progress));
    // The callback is called before an image, so its last value is at most one below the maximum.
    // Reaching the maximum here lets the dialog reset and hide itself before the message box
    // opens.
    progress.setValue(int(images.size()));
    const QString text = ExportImport::conversionSummaryText(conversion, summary, folder);
    if (summary.ok())
        QMessageBox::information(window, QStringLiteral("Conversion Complete"), text);
    else
        QMessageBox::warning(window, QStringLiteral("Conversion incomplete"), text);
}

// Colours are looked up by name, so the order of the labels matters only when a name is repeated:
// the last one replaces those before it.
QMap<QString, QColor> labelColors(const QList<LabelDef> &labels)
{
    QMap<QString, QColor> colors;
    for (const LabelDef &label : labels)
        colors.insert(label.name, label.color);
    return colors;
}

// The callback of the collage's progress dialog: counts up, then turns busy while the PNG
// is written.
std::function<bool(int, int)> collageProgress(QProgressDialog &progress)
{
    return [&progress](int done, int total) {
        // A negative count announces the writing of the file. A range of 0 to 0 makes the bar show
        // activity without a percentage, and with the button removed the user can no longer click
        // Cancel.
        if (done < 0) {
            progress.setRange(0, 0);
            progress.setLabelText(QStringLiteral(
                "Saving PNG file to disk...\nThis may take a moment for large collages."));
            progress.setCancelButton(nullptr);
        } else {
            progress.setValue(done);
            progress.setLabelText(
                QStringLiteral("Processing image %1 of %2...").arg(done).arg(total));
        }
        QApplication::processEvents();
        // Asked after the events have run, so a click handled just now already ends the drawing
        // with this call.
        return !progress.wasCanceled();
    };
}

} // namespace

DatasetToolsController::DatasetToolsController(DatasetHost &host, QObject *parent)
    : QObject(parent), m_host(host)
{ }

void DatasetToolsController::exportSplit()
{
    if (!m_host.requireDataLoaded())
        return;
    m_host.syncCurrentBoxes();
    QWidget *parent = m_host.dialogParent();
    SplitDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int trainPercent = dialog.trainPercent();
    const int testPercent = dialog.testPercent();
    const QString folder = QFileDialog::getExistingDirectory(parent,
        QStringLiteral("Select output folder for Train/Test split"),
        RecentFolders::exportStartFolder(m_host.session().imagesFolder()),
        QFileDialog::ShowDirsOnly);
    // An empty path means the folder dialog was cancelled; the remembered export folder then stays
    // as it was.
    if (folder.isEmpty())
        return;
    // The flag is true here, where a folder is passed, and false in exportCollage(), where it is a
    // file path.
    RecentFolders::rememberExport(folder, true);
    const ExportImport::SplitSummary summary = ExportImport::splitDataset(
        m_host.session().records(), trainPercent, folder, m_host.labelList());
    const QString text = ExportImport::splitSummaryText(summary, trainPercent, testPercent, folder);
    if (summary.ok())
        QMessageBox::information(parent, QStringLiteral("Split complete"), text);
    else
        QMessageBox::warning(parent, QStringLiteral("Split incomplete"), text);
}

void DatasetToolsController::convertBoxesToKeyPoints()
{
    runConversion(m_host, ShapeConversion::BoxesToKeyPoints);
}

void DatasetToolsController::convertKeyPointsToBoxes()
{
    runConversion(m_host, ShapeConversion::KeyPointsToBoxes);
}

void DatasetToolsController::exportCollage()
{
    if (!m_host.requireDataLoaded())
        return;
    m_host.syncCurrentBoxes();
    QWidget *parent = m_host.dialogParent();
    // Becomes the upper limit of the dialog. Zero has to be caught before that, because
    // CollageDialog takes a maximum below 1 as 1000.
    const int annotated = int(ExportImport::collageCandidates(m_host.session().records()).size());
    if (annotated == 0) {
        QMessageBox::information(parent, QStringLiteral("Export Collage"),
            QStringLiteral("No annotated images found. Please annotate some images first."));
        return;
    }
    CollageDialog dialog(annotated, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString start = RecentFolders::exportStartFolder(m_host.session().imagesFolder());
    const QString proposed = QStringLiteral("collage.png");
    // The proposed name is joined to the start folder, so "/data" gives "/data/collage.png";
    // without a start folder the bare name is offered.
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Collage PNG"),
        start.isEmpty() ? proposed : QDir(start).filePath(proposed),
        QStringLiteral("PNG Image (*.png)"));
    if (path.isEmpty())
        return;
    RecentFolders::rememberExport(path, false);
    // At least 1, as the dialog bounds it, so the progress range below never becomes 0 to 0, which
    // would show a busy bar from the start.
    const int count = dialog.imageCount();
    QProgressDialog progress(
        QStringLiteral("Processing images for collage...\n%1 images total").arg(count),
        QStringLiteral("Cancel"), 0, count, parent);
    progress.setWindowTitle(QStringLiteral("Exporting Collage"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setMinimumWidth(360);
    // Brings the dialog up before the work begins instead of at the first callback.
    progress.setValue(0);
    QApplication::processEvents();
    // A copy, as the progress callback lets events run during the drawing.
    const QList<ImageAnnotations> records = m_host.session().records();
    const ExportImport::Result result
        = ExportImport::exportCollage(records, labelColors(m_host.labelList()), count,
            dialog.randomize(), path, collageProgress(progress));
    // Closed explicitly, since in the busy state there is no maximum whose reaching would hide the
    // dialog, and it would stay open behind the message box.
    progress.close();
    // A cancelled export is told from a failed one by its exact message and passes in silence.
    // Rewording that message in exportCollage() means changing it here as well, or cancelling
    // would bring up the failure warning.
    if (result.ok)
        QMessageBox::information(parent, QStringLiteral("Export Collage"), result.message);
    else if (result.message != QStringLiteral("Export cancelled by user."))
        QMessageBox::warning(parent, QStringLiteral("Export Collage failed"), result.message);
}
