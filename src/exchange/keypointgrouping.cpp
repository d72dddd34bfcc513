/*
 * Assigns the keypoints of an image to its boxes in two stages. classKeypoints() first settles,
 * over the whole dataset, which keypoint names a box class takes; the constructor then applies
 * that table to one image's shapes and fills m_members and m_boxOf, which answer the lookups. The
 * two hashes mirror each other, so a change to one needs the matching change to the other. Shapes
 * are known by their index in the list given to the constructor, so answers hold only for that
 * list in that order.
 */
#include "exchange/keypointgrouping.h"

#include <QPointF>
#include <QRectF>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

bool isBox(const BoxAnnotation &shape)
{
    return shape.type == ShapeType::BBox && shape.points.size() >= 2;
}

bool isKeypoint(const BoxAnnotation &shape)
{
    return shape.type == ShapeType::KeyPoint && !shape.points.isEmpty();
}

QRectF boxRect(const BoxAnnotation &box)
{
    // The corners may come in either order, while encloses() needs left <= right and top <=
    // bottom. Callers check isBox() first, since two points are read here.
    return QRectF(box.points[0], box.points[1]).normalized();
}

// Edges included: a keypoint on a box's border belongs to it.
bool encloses(const QRectF &rect, const QPointF &p)
{
    return p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top()
        && p.y() <= rect.bottom();
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

KeypointGrouping::ClassKeypoints KeypointGrouping::classKeypoints(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels)
{
    ClassKeypoints result;
    QHash<QString, int> position;
    for (int i = 0; i < labels.size(); ++i) {
        position.insert(labels[i].name, i);
        // Classes with a template enter result before the scan, which then passes over their
        // boxes.
        if (!labels[i].keypoints.isEmpty())
            result.insert(labels[i].name, labels[i].keypoints);
    }
    QHash<QString, QSet<QString>> found;
    for (const ImageAnnotations &record : images) {
        for (const BoxAnnotation &box : record.boxes) {
            if (!isBox(box) || result.contains(box.label))
                continue;
            const QRectF rect = boxRect(box);
            for (const BoxAnnotation &keypoint : record.boxes) {
                if (isKeypoint(keypoint) && encloses(rect, keypoint.points[0]))
                    found[box.label].insert(keypoint.label);
            }
        }
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        QStringList names(it.value().cbegin(), it.value().cend());
        // The order of a set is arbitrary, so names are ranked by label position: with labels
        // person, nose, eye, the set {tail, eye, nose} becomes nose (1), eye (2), tail (3, the
        // size of position).
        std::sort(names.begin(), names.end(), [&position](const QString &a, const QString &b) {
            const int pa = position.value(a, int(position.size()));
            const int pb = position.value(b, int(position.size()));
            return pa != pb ? pa < pb : a < b;
        });
        result.insert(it.key(), names);
    }
    return result;
}

KeypointGrouping::KeypointGrouping(
    const QList<BoxAnnotation> &shapes, const ClassKeypoints &classKeypoints)
{
    QList<int> boxes;
    QHash<QString, QSet<QString>> takes;
    for (int i = 0; i < shapes.size(); ++i) {
        const auto names = classKeypoints.constFind(shapes[i].label);
        if (isBox(shapes[i]) && names != classKeypoints.cend()) {
            boxes.append(i);
            if (!takes.contains(shapes[i].label))
                takes.insert(shapes[i].label, QSet<QString>(names->cbegin(), names->cend()));
        }
    }
    if (boxes.isEmpty())
        return;
    for (int k = 0; k < shapes.size(); ++k) {
        if (!isKeypoint(shapes[k]))
            continue;
        const QPointF p = shapes[k].points[0];
        int best = -1;
        double bestArea = 0.0;
        double bestDistance = 0.0;
        for (const int b : std::as_const(boxes)) {
            const QRectF rect = boxRect(shapes[b]);
            if (!takes.value(shapes[b].label).contains(shapes[k].label) || !encloses(rect, p))
                continue;
            const double area = rect.width() * rect.height();
            const double d = distance(p, rect.center());
            // Strict comparisons leave the earlier box in place on a full tie. A 20x20 box (400)
            // beats a 100x100 one (10000) however far the point is from its centre.
            if (best < 0 || area < bestArea || (area == bestArea && d < bestDistance)) {
                best = b;
                bestArea = area;
                bestDistance = d;
            }
        }
        if (best < 0)
            continue;
        // Of two keypoints of one name in one box, the one nearer the centre stays.
        QHash<QString, int> &members = m_members[best];
        const auto held = members.constFind(shapes[k].label);
        if (held != members.cend()) {
            const QPointF centre = boxRect(shapes[best]).center();
            // The loser gets no second try at a larger box around it.
            if (distance(shapes[held.value()].points[0], centre) <= distance(p, centre))
                continue;
            // Must come before the insert below overwrites the held index, or boxOf() would go on
            // naming this box for the displaced keypoint.
            m_boxOf.remove(held.value());
        }
        members.insert(shapes[k].label, k);
        m_boxOf.insert(k, best);
    }
}

int KeypointGrouping::keypointOf(int box, const QString &name) const
{
    const auto members = m_members.constFind(box);
    return members == m_members.cend() ? -1 : members->value(name, -1);
}
