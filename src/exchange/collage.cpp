/*
 * Draws annotated crops of a dataset's images into the cells of one large picture and saves it as
 * PNG. exportCollage drives it: it filters and picks the images, allocates the whole picture, then
 * reads, crops, annotates and places one image after another before writing the file. Grid size
 * and memory need follow from the image count alone, so a count that is too large is refused
 * before the first image is read. An image that yields no crop leaves its cell showing the
 * background.
 */
#include "exchange/collage.h"

#include "exchange/collageshapes.h"
#include "exchange/datasetsplit.h"
#include "exchange/exchangecommon.h"
#include "model/atomicfile.h"
#include "model/imageinfo.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kCellWidth = 1280;
constexpr int kCellHeight = 1024;
// Lies between cells and also along all four borders, hence the extra kGap in pictureSize and
// cellOrigin.
constexpr int kGap = 8;
constexpr int kMinPadding = 10;
constexpr double kPaddingShare = 0.15;
// collageBytes counts 24 bits per pixel, so a change of format has to be made there too, or the
// limit check measures the wrong size.
constexpr QImage::Format kPictureFormat = QImage::Format_RGB888;
const QColor kBackground(0x1e, 0x1e, 0x1e);
// Used for shapes whose label has no entry in the colour map given to the export.
const QColor kUnknownLabelColor(0x00, 0xdc, 0xdc);

// The share is cut to whole pixels before it is compared: 66 gives 9 and so 10, 100 gives 15. An
// empty extent also gets 10, which is what gives a lone keypoint an area to show.
int padding(int extent)
{
    const int pad = int(kPaddingShare * extent);
    return pad <= kMinPadding ? kMinPadding : pad;
}

// Integer union in which an empty rectangle counts for nothing; when all are empty the last
// one is kept, so a keypoint-only image still has a place to crop around.
QRect shapesArea(const QList<BoxAnnotation> &shapes)
{
    QRect area;
    bool any = false;
    for (const BoxAnnotation &shape : shapes) {
        const QRect r = shape.extentRect();
        // A non-empty rectangle replaces any empty one kept so far instead of being united with
        // it, so a stray keypoint does not stretch the crop.
        if (!r.isEmpty()) {
            area = any ? area.united(r) : r;
            any = true;
        } else if (!any) {
            area = r;
        }
    }
    return area;
}

// The megabytes are rounded down: 5 images make 3872 x 2072 pixels, 24068352 bytes, shown as 22
// MB.
QString picturePhrase(int count)
{
    const QSize size = ExportImport::collageGrid(count).pictureSize();
    return QStringLiteral("A collage of %1 images would be %2 x %3 pixels (%4 MB)")
        .arg(count)
        .arg(size.width())
        .arg(size.height())
        .arg(ExportImport::collageBytes(count) / (1024 * 1024));
}

QString choiceAdvice(int fits)
{
    // Both searches return 0 when even a single cell is too much.
    if (fits < 1)
        return QStringLiteral("\nNot even a collage of one image fits.");
    return QStringLiteral("\nChoose at most %1 images.").arg(fits);
}

// The largest count below count whose picture can be allocated now; memory is only
// reserved, never touched, so each try is cheap.
int largestAllocatable(int count)
{
    // Binary search that relies on the picture never shrinking as the count grows. low is the
    // largest count known to fit, with 0 standing for none; count itself has just failed, so the
    // search ends at count - 1.
    int low = 0, high = count - 1;
    while (low < high) {
        // Rounded up so that mid is above low: with low 3 and high 4 it tries 4, where rounding
        // down would try 3 again and never end.
        const int mid = low + (high - low + 1) / 2;
        if (QImage(ExportImport::collageGrid(mid).pictureSize(), kPictureFormat).isNull())
            high = mid - 1;
        else
            low = mid;
    }
    return low;
}

// The picture for n images, filled with the background; null when it is over the
// allocation limit or cannot be allocated, with *message saying why and what would fit.
QImage createPicture(int n, QString *message)
{
    // The limit is given in megabytes and 0 means no limit, hence the test for a positive value
    // below.
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limitBytes > 0 && ExportImport::collageBytes(n) > limitBytes) {
        *message = picturePhrase(n)
            + QStringLiteral(", more than the %1 MB allowed for one picture.")
                  .arg(limitBytes / (1024 * 1024))
            + choiceAdvice(ExportImport::largestCollageWithin(n, limitBytes));
        return {};
    }
    QImage picture(ExportImport::collageGrid(n).pictureSize(), kPictureFormat);
    if (picture.isNull()) {
        *message = picturePhrase(n) + QStringLiteral(", and there is not enough memory for it.")
            + choiceAdvice(largestAllocatable(n));
        return {};
    }
    // A new QImage holds undefined pixels, and the gaps and unused cells are not painted later.
    picture.fill(kBackground);
    return picture;
}

// The image's crop, scaled into a cell and annotated; null when the image is left out.
QImage annotatedCrop(const ImageAnnotations &source, const QMap<QString, QColor> &colors)
{
    // Works on a copy because the caller's list is const; shapes read here are dropped with it
    // when the crop is done.
    ImageAnnotations record = source;
    ExportImport::ensureAnnotationsRead(record);
    // collageCandidates accepts an annotation file without opening it, so there may be no shapes
    // even now.
    if (record.boxes.isEmpty())
        return {};
    // Shapes are stored in the upright frame, so the crop is taken from the upright image.
    const QImage image = ImageInfo::readUpright(record.imagePath);
    if (image.isNull())
        return {};
    const QRect crop = ExportImport::collageCrop(record.boxes, image.size());
    if (crop.isEmpty())
        return {};
    // Converted first because QPainter cannot paint on indexed images. The aspect ratio is kept,
    // so one side may stay shorter than the cell: a 200 x 100 crop becomes 1280 x 640.
    QImage scaled
        = image.copy(crop)
              .convertToFormat(QImage::Format_ARGB32_Premultiplied)
              .scaled(kCellWidth, kCellHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Taken from the real result, as rounding to whole pixels can make the two factors differ
    // slightly.
    const double sx = double(scaled.width()) / crop.width();
    const double sy = double(scaled.height()) / crop.height();
    // Moves the crop's corner to the origin and scales: with a crop 200 wide starting at x = 50
    // and sx = 6.4, x = 50 maps to 0 and x = 250 to 1280.
    const QTransform toCrop(sx, 0, 0, sy, -sx * crop.left(), -sy * crop.top());
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const BoxAnnotation &shape : std::as_const(record.boxes))
        CollageShapes::draw(painter, shape, toCrop, colors.value(shape.label, kUnknownLabelColor));
    return scaled;
}

// Streamed into a temporary file that replaces path only once it is whole and on the disk,
// so a failed save leaves any previous file as it was.
// A protected file is refused and a link replaced, as every output is (BatchWriter).
bool savePng(const QImage &picture, const QString &path)
{
    const QFileInfo info(path);
    // The link is tested first because exists() and permissions() answer for its target. Removing
    // it leaves the target untouched.
    if (info.isSymLink() ? !QFile::remove(path)
                         : info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    return AtomicFile::writeStreamed(
        path, [&picture](QIODevice &file) { return picture.save(&file, "PNG"); });
}

ExportImport::Result failure(const QString &message, int count = 0)
{
    return {false, message, count};
}

} // namespace

namespace ExportImport {

QSize CollageGrid::pictureSize() const
{
    return QSize(columns * (kCellWidth + kGap) + kGap, rows * (kCellHeight + kGap) + kGap);
}

QPoint CollageGrid::cellOrigin(int position) const
{
    // A default grid has no columns, and the divisions below would divide by zero.
    if (columns < 1)
        return QPoint(kGap, kGap);
    // In a grid of 3 columns position 4 is column 1, row 1, so its corner is (1296, 1040).
    return QPoint(kGap + (position % columns) * (kCellWidth + kGap),
        kGap + (position / columns) * (kCellHeight + kGap));
}

CollageGrid collageGrid(int imageCount)
{
    if (imageCount < 1)
        return {};
    // 5 images give 3 columns and 2 rows; 7 give 3 by 3 with two cells unused.
    const int columns = int(std::ceil(std::sqrt(double(imageCount))));
    const int rows = int(std::ceil(double(imageCount) / double(columns)));
    return {columns, rows};
}

// Computed in 64 bits because large collages outgrow an int: 600 images, 25 by 24 cells, take
// about 2.39 billion bytes.
qint64 collageBytes(int imageCount)
{
    const QSize size = collageGrid(imageCount).pictureSize();
    // Rows of 24-bit pixels are padded to whole 32-bit words.
    const qint64 bytesPerLine = (qint64(size.width()) * 24 + 31) / 32 * 4;
    return bytesPerLine * size.height();
}

int largestCollageWithin(int count, qint64 limitBytes)
{
    // Goes down from count, so the first hit is the largest: with a limit of 20000000 bytes and
    // count 6, both 6 and 5 need 24068352, and 4 fits with 16062144.
    for (int n = count; n >= 1; --n) {
        if (collageBytes(n) <= limitBytes)
            return n;
    }
    return 0;
}

QRect collageCrop(const QList<BoxAnnotation> &shapes, const QSize &imageSize)
{
    const QRect area = shapesArea(shapes);
    const int padX = padding(area.width());
    const int padY = padding(area.height());
    // Built from corners because right() and bottom() are the last pixels inside. An area of 210 x
    // 40 gets 31 pixels at each side and 10 above and below, a crop of 272 x 60.
    const QRect crop(QPoint(area.left() - padX, area.top() - padY),
        QPoint(area.right() + padX, area.bottom() + padY));
    // Shapes wholly outside the image leave an empty rectangle, on which annotatedCrop gives up.
    return crop.intersected(QRect(QPoint(0, 0), imageSize));
}

QList<int> collageCandidates(const QList<ImageAnnotations> &images)
{
    QList<int> candidates;
    for (int i = 0; i < images.size(); ++i) {
        const ImageAnnotations &record = images.at(i);
        if (!record.boxes.isEmpty()
            || (!record.xmlPath.isEmpty() && QFileInfo(record.xmlPath).isFile()))
            candidates.append(i);
    }
    return candidates;
}

QList<int> collagePick(const QList<int> &candidates, int count, const CollageOrder &order)
{
    QList<int> picked = candidates;
    if (order.randomize)
        shuffleIndices(picked, order.seed);
    // The clamp matters for a negative count, which mid() would take as the whole list; a count
    // beyond the candidates gives them all.
    return picked.mid(0, std::clamp<qsizetype>(count, 0, picked.size()));
}

QList<int> collagePick(const QList<int> &candidates, int count, bool randomize)
{
    return collagePick(candidates, count, CollageOrder {randomize, randomSeed()});
}

Result exportCollage(const QList<ImageAnnotations> &images, const QMap<QString, QColor> &colors,
    int count, bool randomize, const QString &path, std::function<bool(int, int)> progress)
{
    return exportCollage(
        images, colors, count, CollageOrder {randomize, randomSeed()}, path, std::move(progress));
}

Result exportCollage(const QList<ImageAnnotations> &images, const QMap<QString, QColor> &colors,
    int count, const CollageOrder &order, const QString &path,
    std::function<bool(int, int)> progress)
{
    const QList<int> candidates = collageCandidates(images);
    if (candidates.isEmpty())
        return failure(QStringLiteral("No annotated images found in the dataset."));
    if (count < 1)
        return failure(QStringLiteral("A collage needs at least one image."));
    const QList<int> chosen = collagePick(candidates, count, order);
    // The grid is sized by what was picked, not by what was asked: count 50 with 5 candidates
    // gives 3 by 2 cells.
    const int n = int(chosen.size());
    QString message;
    QImage picture = createPicture(n, &message);
    if (picture.isNull())
        return failure(message);
    const CollageGrid grid = collageGrid(n);
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    int drawn = 0;
    for (int k = 0; k < n; ++k) {
        const QImage crop = annotatedCrop(images.at(chosen.at(k)), colors);
        if (crop.isNull())
            continue;
        // The cell follows k, not drawn, so a skipped image does not shift the ones after it. The
        // crop is centred: one of 1280 x 640 starts 192 pixels below the cell's top.
        const QPoint cell = grid.cellOrigin(k);
        painter.drawImage(QPoint(cell.x() + (kCellWidth - crop.width()) / 2,
                              cell.y() + (kCellHeight - crop.height()) / 2),
            crop);
        ++drawn;
        // drawn leaves out skipped images and may therefore end below n. Cancelling returns before
        // savePng, so path is not touched.
        if (progress && !progress(drawn, n))
            return failure(QStringLiteral("Export cancelled by user."), drawn);
    }
    painter.end();
    if (progress)
        progress(-1, n);
    if (!savePng(picture, path))
        return failure(QStringLiteral("Could not save collage to:\n") + path);
    return {
        true, QStringLiteral("Collage saved with %1 image(s):\n%2").arg(drawn).arg(path), drawn};
}

} // namespace ExportImport
