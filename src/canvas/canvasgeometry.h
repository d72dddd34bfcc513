#pragma once

#include "model/boxannotation.h"
#include "model/shaperenderer.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <Qt>

#include <functional>

// The canvas's geometry without the widget: how image pixels land on the screen, what lies
// under a widget position, where a selected shape's handles are and how a drag on them
// reshapes it. Positions named widget are widget pixels; the rest are image pixels.
namespace CanvasGeometry {

// The mapping between image and widget pixels, and the image the shapes are held inside.
struct ViewTransform
{
    double scale = 1.0;
    QPointF offset;
    // Invalid while there is no image: nothing is clamped then.
    QSize imageSize;

    QPointF toWidget(const QPointF &p) const { return p * scale + offset; }
    QPointF toImage(const QPointF &w) const { return (w - offset) / scale; }
    // The far corner is one past the last column and row, so the result covers them.
    QRectF rectToWidget(const QRect &r) const;
    // Normalised and cut to the image's pixels.
    QRect clampRect(const QRect &r) const;
    // Inside the image, at most its last column and row.
    QPointF clampPoint(const QPointF &p) const;
};

// The view at zoom times the fit of image in widget (both not empty), its offset centring
// the image. No margin: at zoom 1 the image touches two opposite edges of the widget.
ViewTransform fitView(const QSize &widget, const QSize &image, double zoom);
// The pan that brings imagePoint to the centre of widget, the image placed as by fit.
QPointF centringPan(const QSize &widget, const ViewTransform &fit, const QPointF &imagePoint);
// The zoom, relative to the fit of image, at which area just fits widget.
double zoomShowing(const QSize &widget, const QSize &image, const QRect &area);
// The pixels the shape covers (BoxAnnotation::extentRect()); a shape of zero width or height
// (a keypoint, a straight line) still covers its own column or row.
QRect shapeCell(const BoxAnnotation &shape);
// The smallest rectangle holding every shape's cell; null when no shape has points.
QRect shapesUnion(const QList<BoxAnnotation> &shapes);

// Whether widget lies on shape: its body or its tag strip (edges count). area is the shape's
// widget area, by which the smallest shape under the mouse wins.
bool shapeUnder(
    const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget, double *area);
// Shapes a hit test passes over (hidden or locked ones), by index; null passes over none.
using ShapeFilter = std::function<bool(int)>;
// The smallest shape under widget, the first of equal ones; -1 for none.
int shapeAt(const ViewTransform &view, const QList<BoxAnnotation> &shapes, const QPointF &widget,
    const ShapeFilter &skip = nullptr);
// The same among the shapes of one point (keypoints) only.
int pointShapeAt(const ViewTransform &view, const QList<BoxAnnotation> &shapes,
    const QPointF &widget, const ShapeFilter &skip = nullptr);

// The shape's resize handles in handle index order, widget pixels: the hit tests and the
// painting both use them, so a handle is grabbed where it is drawn.
QList<QPointF> handlePositions(const ViewTransform &view, const BoxAnnotation &shape);
// The first handle within reach of widget; -1 for none.
int handleAt(const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget);
// For each shape, the side of its dot a keypoint's name tag takes: the first side, in the
// order of KeyPointTag, that keeps clear of the dots and of the tags of the keypoints before
// it, else the side that overlaps least. Other kinds get RightAbove. textSize gives the size
// of a name's text, widget pixels.
QList<ShapeRenderer::KeyPointTag> keyPointTagSides(const ViewTransform &view,
    const QList<BoxAnnotation> &shapes, const std::function<QSizeF(const QString &)> &textSize);
// The side for the name of keypoint index alone, the others' names staying on sides: the
// first that keeps clear of every other dot and name, else the one that overlaps least.
ShapeRenderer::KeyPointTag keyPointTagSide(const ViewTransform &view,
    const QList<BoxAnnotation> &shapes, const QList<ShapeRenderer::KeyPointTag> &sides, int index,
    const std::function<QSizeF(const QString &)> &textSize);

// The rotation handle's centre, standing out from the middle of the turned top edge (anchor,
// where its stem starts); false for kinds without one or too few points.
bool rotationHandlePosition(const ViewTransform &view, const BoxAnnotation &shape, QPointF *centre,
    QPointF *anchor = nullptr);
bool onRotationHandle(const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget);
// The cursor over handle of shape.
Qt::CursorShape handleCursor(const BoxAnnotation &shape, int handle);

// Pulls handle of shape to image position pos; origRect is the shape's pixel rectangle when
// the drag began.
void resize(BoxAnnotation &shape, int handle, const QRect &origRect, const QPointF &pos,
    const ViewTransform &view);
// The point a shape turns about, image pixels.
QPointF turnCentre(const BoxAnnotation &shape);
// The angle, degrees in [0, 360), of a shape that had startAngle when the pointer grabbed it
// at grab and that follows the pointer round centre to pos; snap keeps it to 15 degree steps.
double turnedAngle(
    double startAngle, const QPointF &centre, const QPointF &grab, const QPointF &pos, bool snap);
// Turns shape to angle degrees about its turn centre; kinds that do not turn stay.
void setAngle(BoxAnnotation &shape, double angle);
// Sets the shape's positions to orig shifted by delta; its radii stay.
void moveTo(BoxAnnotation &shape, const QList<QPointF> &orig, const QPointF &delta);
// Snaps a box to whole pixels inside the image; true when it is then below its kind's
// minimum size.
bool snapBox(BoxAnnotation &box, const ViewTransform &view);
// Whether a just-drawn shape is below its kind's minimum size; a box is snapped first.
bool belowMinimumSize(BoxAnnotation &shape, const ViewTransform &view);

} // namespace CanvasGeometry
