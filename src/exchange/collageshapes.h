#pragma once

#include "model/boxannotation.h"

class QColor;
class QPainter;
class QRect;
class QTransform;

// How one shape appears on a collage crop: outlined the way the canvas draws its kind,
// mapped into the crop, with its label.
namespace CollageShapes {

// Draws shape onto the crop; toCrop maps image pixels to crop pixels (a scale and a shift).
// A box is its mapped pixel rectangle with a 2-pixel outline and a tag above it; the other
// kinds keep their canvas look at the same line width. A shape with too few points for its
// kind draws nothing.
void draw(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color);

} // namespace CollageShapes
