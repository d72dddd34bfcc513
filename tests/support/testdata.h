#pragma once

#include "model/boxannotation.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

// Small fixtures made on the fly in a test's temporary folder.
namespace TestData {

// Saves a width x height image filled with color at path (format from the suffix).
bool writeImage(const QString &path, int width, int height, const QColor &color = Qt::gray);
// Writes bytes to path, creating missing folders.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// An 800 x 600 JPEG, red in its stored top-left quarter and blue elsewhere, carrying the EXIF
// orientation tag given (1 upright, 6 a quarter turn clockwise, ...).
QByteArray orientedJpeg(int orientation);

// A shape of any kind with the given fields; the rest keep their defaults.
BoxAnnotation shape(ShapeType type, const QList<QPointF> &points,
    const QString &label = QStringLiteral("car"), bool visible = true, double angle = 0.0);
// A box from corner (x1, y1) to corner (x2, y2).
BoxAnnotation box(
    double x1, double y1, double x2, double y2, const QString &label = QStringLiteral("car"));

} // namespace TestData
