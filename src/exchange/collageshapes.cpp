#include "exchange/collageshapes.h"

#include "model/labeltextcache.h"
#include "model/shaperenderer.h"

#include <QColor>
#include <QPainter>
#include <QTransform>

namespace CollageShapes {

void draw(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    // A crop is scaled down to its cell, where the canvas's one-pixel lines would fade.
    ShapeRenderer::Look look;
    look.outline = 2;
    look.selectedOutline = 2;
    look.hiddenEdges = 2;
    LabelTextCache texts;
    ShapeRenderer::draw(painter, shape, toCrop, texts, color, look, nullptr);
}

} // namespace CollageShapes
