#pragma once

#include <QColor>
#include <QString>

// One label (class) name with the colour its shapes and swatches are drawn in.
struct LabelDef
{
    QString name;
    QColor color;
};
