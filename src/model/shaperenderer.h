#pragma once

#include "model/boxannotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class LabelTextCache;
class QColor;
class QPainter;
class QTransform;

// How a shape of any kind looks, for every picture that shows shapes: the canvas and the
// collage paint through the same function, so a kind looks the same in both.
namespace ShapeRenderer {

// Radius of the drawn rotation handle, in device pixels.
inline constexpr double kRotationHandleRadius = 6.0;

// The line widths, device pixels, which a picture may choose for its size.
struct Look
{
    double outline = 1;
    double selectedOutline = 2;
    // The dashed hidden edges of a cuboid.
    double hiddenEdges = 1;
};

// What a selected shape shows besides itself, device pixels: the picture owns where its
// handles are, since it also hit-tests them.
struct Selection
{
    QList<QPointF> handles;
    bool hasRotationHandle = false;
    QPointF rotationHandle;
    // Where the handle's stem starts: the middle of the turned top edge.
    QPointF rotationAnchor;
};

// Which side of its dot a keypoint's name tag sits on, so that close keypoints' names can
// keep clear of each other.
enum class KeyPointTag { RightAbove, RightBelow, LeftAbove, LeftBelow };

// The radius of a keypoint's dot, device pixels.
double keyPointRadius(const BoxAnnotation &keyPoint);
// The name tag of a keypoint whose dot of radius lies at centre, for a name of textSize.
QRectF keyPointTagRect(
    const QPointF &centre, double radius, const QSizeF &textSize, KeyPointTag side);
// Black or white, whichever reads better on a tag filled with fill.
QColor tagTextColor(const QColor &fill);

// Paints shape mapped by toDevice (a scale and a shift) in color, with its label; selection
// is null for an unselected shape. A shape with too few points for its kind draws nothing,
// except a box, which draws its (empty) pixel rectangle. The painter's font is left as the
// shape's label set it: line and cuboid tags take their weight from it.
// A keypoint's name sits on side.
void draw(QPainter &painter, const BoxAnnotation &shape, const QTransform &toDevice,
    LabelTextCache &texts, const QColor &color, const Look &look, const Selection *selection,
    KeyPointTag side = KeyPointTag::RightAbove);

} // namespace ShapeRenderer
