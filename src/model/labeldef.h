#pragma once

#include <QColor>
#include <QString>

// One label (class) name with the colour its shapes and swatches are drawn in.
struct LabelDef
{
    QString name;
    QColor color;
    // The category id of the COCO file the label came from, kept so that an export gives
    // the label the id it had; 0 when it has none.
    qint64 categoryId = 0;
};
