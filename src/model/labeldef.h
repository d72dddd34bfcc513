#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// One label (class) name with the colour its shapes and swatches are drawn in.
struct LabelDef
{
    QString name;
    QColor color;
    // The category id of the COCO file the label came from, kept so that an export gives
    // the label the id it had; 0 when it has none.
    qint64 categoryId = 0;
    // The keypoint template of the class: the names of its keypoints (themselves labels) in
    // the order they are clicked and exported. Empty for a class without one.
    QStringList keypoints = {};
    // Every shape of the label is kept from being selected or moved on the canvas.
    bool locked = false;
};
