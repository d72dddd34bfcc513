#pragma once

#include "model/boxannotation.h"

class QColor;
class QPainter;
class QTransform;

// How one shape appears on a collage crop: drawn by the canvas's renderer, mapped into the
// crop, with its label.
namespace CollageShapes {

// Draws shape onto the crop; toCrop maps image pixels to crop pixels (a scale and a shift).
// Every kind keeps its unselected canvas look, with 2-pixel lines. A shape with too few
// points for its kind draws nothing, except a box.
void draw(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color);

} // namespace CollageShapes
