#pragma once

#include <QColor>
#include <QString>

// Small fixtures made on the fly in a test's temporary folder.
namespace TestData {

// Saves a width x height image filled with color at path (format from the suffix).
bool writeImage(const QString &path, int width, int height, const QColor &color = Qt::gray);
// Writes bytes to path, creating missing folders.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace TestData
