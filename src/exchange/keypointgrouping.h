#pragma once

#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Which box each keypoint of one image belongs to, for the exports that write a box's
// keypoints with it (YOLO pose, COCO). A keypoint belongs to at most one box: the smallest
// bounding box (edges included) that contains it and whose class takes the keypoint's name;
// between boxes of equal area the one whose centre is nearest, then the earlier one. A box
// takes at most one keypoint of each name: of several, the one nearest its centre, then the
// earlier one; the others belong to no box. Widget-free and cheap to build per image.
class KeypointGrouping
{
public:
    // Box class name -> the keypoint names its boxes take, in slot order.
    using ClassKeypoints = QMap<QString, QStringList>;

    // The names each class takes by default: its keypoint template in labels; for a class
    // without one, the names of the keypoints lying inside any of its boxes in images, in
    // label-list order (names the list lacks follow, sorted). Classes without names are not
    // in the map.
    static ClassKeypoints classKeypoints(
        const QList<ImageAnnotations> &images, const QList<LabelDef> &labels);

    // Groups the keypoints among shapes (one image's annotations, in their order) into its
    // boxes. Classes not in classKeypoints take no keypoint.
    KeypointGrouping(const QList<BoxAnnotation> &shapes, const ClassKeypoints &classKeypoints);

    // The index in shapes of the keypoint called name that belongs to the box at index box;
    // -1 when there is none.
    int keypointOf(int box, const QString &name) const;
    // The index in shapes of the box the keypoint at index keypoint belongs to; -1 when none.
    int boxOf(int keypoint) const { return m_boxOf.value(keypoint, -1); }

private:
    // Box index -> keypoint name -> keypoint index.
    QHash<int, QHash<QString, int>> m_members;
    QHash<int, int> m_boxOf;
};
