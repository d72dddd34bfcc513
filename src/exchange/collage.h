#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

// One PNG picture of annotated crops laid out in a grid of equal cells.
namespace ExportImport {

// The cells of a collage of n images: ceil(sqrt(n)) columns and as many rows as needed.
struct CollageGrid
{
    int columns = 0;
    int rows = 0;

    // (columns x 1288 + 8) x (rows x 1032 + 8): 1280 x 1024 cells 8 pixels apart and from
    // the border.
    QSize pictureSize() const;
    // Top-left corner of the cell of the image at position (row-major).
    QPoint cellOrigin(int position) const;
};

CollageGrid collageGrid(int imageCount);

// Bytes of pixel memory the picture of a collage of imageCount images takes.
qint64 collageBytes(int imageCount);

// The largest image count up to count whose picture takes at most limitBytes; 0 when not
// even one fits.
int largestCollageWithin(int count, qint64 limitBytes);

// The part of an image of imageSize that shows its shapes: the union of their extents,
// padded by 15 % of its width and height (at least 10 pixels more than 10), cut at the image
// border. A keypoint-only image gives a 20 x 20 square around its last keypoint.
QRect collageCrop(const QList<BoxAnnotation> &shapes, const QSize &imageSize);

// Indices, in list order, of the images that have shapes in memory or an annotation file.
QList<int> collageCandidates(const QList<ImageAnnotations> &images);

// How a collage picks its images: top to bottom, or at random from seed (the same seed picks
// the same images from the same candidates).
struct CollageOrder
{
    bool randomize = false;
    quint32 seed = 0;
};

// The first count candidates (top to bottom), or, when randomize, the first count after
// shuffleIndices() with the order's seed.
QList<int> collagePick(const QList<int> &candidates, int count, const CollageOrder &order);
// The same with a seed of randomSeed(), so that two random collages differ.
QList<int> collagePick(const QList<int> &candidates, int count, bool randomize);

// Draws the collage and saves it as PNG at path, replacing a previous file only when the
// whole picture was written. progress(drawn, total) is called after each drawn image;
// returning false cancels ("Export cancelled by user.", nothing saved). It is called once
// more with drawn = -1 before the file is written (its result is then ignored). A picture
// larger than QImageReader::allocationLimit() or than memory allows is refused before
// anything is drawn, naming the largest count that fits. count of the result: images drawn.
Result exportCollage(const QList<ImageAnnotations> &images, const QMap<QString, QColor> &colors,
    int count, const CollageOrder &order, const QString &path,
    std::function<bool(int, int)> progress = {});
// The same picking at random with a seed of randomSeed() when randomize.
Result exportCollage(const QList<ImageAnnotations> &images, const QMap<QString, QColor> &colors,
    int count, bool randomize, const QString &path, std::function<bool(int, int)> progress = {});

} // namespace ExportImport
