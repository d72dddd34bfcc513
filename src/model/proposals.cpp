/*
 * Turns the worker's JSON shapes into checked proposals, and proposals into annotation shapes.
 * fromJson reads one element after another through readProposal, which checks coordinates and
 * point counts and gives each kind its geometry: polygons pass through simplifyOutline, rotated
 * boxes through rotatedBoxFrom. Thresholds play no part there; accepted and shapesOf apply them
 * later, so a stored ProposalSet can be filtered again with other Rules. The functions share no
 * state and work only on their arguments.
 */
#include "model/proposals.h"

#include "model/shapekinds.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Proposals {

namespace {

// Distance from p to the nearest point of the segment from a to b, with t as the clamped position
// along it. From (0,0) to (10,0), the point (5,3) gives t = 0.5 and distance 3, while (14,3) gives
// 1.4, clamped to 1, and so distance 5 to the end point.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double lengthSquared = QPointF::dotProduct(d, d);
    // Repeated vertices can make a and b equal, and dividing by the zero length would give no
    // usable t.
    if (lengthSquared <= 0.0)
        return QLineF(p, a).length();
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / lengthSquared, 0.0, 1.0);
    return QLineF(p, a + t * d).length();
}

// Marks the vertices of the open run first..last that the simplified run keeps. Iterative,
// so that an outline of a hundred thousand vertices cannot exhaust the stack.
void markKept(
    const QList<QPointF> &points, int first, int last, double tolerance, QList<bool> *keep)
{
    QList<std::pair<int, int>> runs {{first, last}};
    while (!runs.isEmpty()) {
        const auto [from, to] = runs.takeLast();
        double farthest = -1.0;
        int index = -1;
        for (int i = from + 1; i < to; ++i) {
            const double d = distanceToSegment(points[i], points[from], points[to]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        // index stays -1 when no vertex lies between the ends. Otherwise the run is split at its
        // farthest vertex; both parts are shorter, so the loop ends, and their order does not
        // matter since each marks only its own vertices.
        if (index < 0 || farthest <= tolerance)
            continue;
        (*keep)[index] = true;
        runs.append({from, index});
        runs.append({index, to});
    }
}

bool readPoint(const QJsonValue &value, QPointF *point)
{
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
        return false;
    const double x = pair[0].toDouble();
    const double y = pair[1].toDouble();
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    *point = QPointF(x, y);
    return true;
}

// A missing or non-array value reads as no points and returns true; the point counts in
// readProposal then reject it.
bool readPoints(const QJsonValue &value, QList<QPointF> *points)
{
    const QJsonArray array = value.toArray();
    points->reserve(array.size());
    for (const QJsonValue &element : array) {
        QPointF point;
        if (!readPoint(element, &point))
            return false;
        points->append(point);
    }
    return true;
}

// An absent list is fine and leaves keypoints empty, as for boxes without a pose. A keypoint
// without a score counts as 1.0, but one without a name is refused, because shapesOf uses the name
// as the label.
bool readKeypoints(const QJsonValue &value, QList<Keypoint> *keypoints)
{
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject object = element.toObject();
        Keypoint keypoint {object.value(QLatin1String("name")).toString(), {},
            object.value(QLatin1String("score")).toDouble(1.0)};
        QPointF position;
        if (!readPoint(
                QJsonArray {object.value(QLatin1String("x")), object.value(QLatin1String("y"))},
                &position)
            || keypoint.name.isEmpty())
            return false;
        keypoint.position = position;
        keypoints->append(keypoint);
    }
    return true;
}

// One element of the worker's list, or an empty message when it cannot be read.
bool readProposal(const QJsonObject &object, Proposal *proposal, QString *error)
{
    const QString kind = object.value(QLatin1String("kind")).toString();
    proposal->className = object.value(QLatin1String("class")).toString();
    const QJsonValue score = object.value(QLatin1String("score"));
    proposal->score = score.toDouble();
    QList<QPointF> points;
    if (!readPoints(object.value(QLatin1String("points")), &points)
        || !readKeypoints(object.value(QLatin1String("keypoints")), &proposal->keypoints)) {
        *error = QStringLiteral("a coordinate that is not a number");
        return false;
    }
    if (proposal->className.trimmed().isEmpty() || !score.isDouble()) {
        *error = QStringLiteral("no class name or score");
        return false;
    }
    if (kind == QLatin1String("box") && points.size() == 2) {
        proposal->type = ShapeType::BBox;
        proposal->points = points;
    } else if (kind == QLatin1String("polygon") && points.size() >= 3) {
        proposal->type = ShapeType::Polygon;
        proposal->points = simplifyOutline(points, kSimplifyTolerance);
    } else if (kind == QLatin1String("rotatedbox") && points.size() == 4) {
        // rotatedBoxFrom returns a new Proposal without class, score or keypoints, so only its
        // geometry is copied over.
        Proposal turned = rotatedBoxFrom(points);
        proposal->type = turned.type;
        proposal->points = turned.points;
        proposal->angle = turned.angle;
    } else {
        *error = QStringLiteral("kind \"%1\" with %2 point(s)").arg(kind).arg(points.size());
        return false;
    }
    return true;
}

} // namespace

QList<QPointF> simplifyOutline(const QList<QPointF> &outline, double tolerance)
{
    const int count = int(outline.size());
    if (count <= 3)
        return outline;
    // A closed outline is split at its first vertex and the vertex farthest from it, the two
    // halves simplified as open runs; both anchors always stay.
    int opposite = 1;
    double farthest = -1.0;
    for (int i = 1; i < count; ++i) {
        const double d = QLineF(outline[0], outline[i]).length();
        if (d > farthest) {
            farthest = d;
            opposite = i;
        }
    }
    // The first vertex is repeated at index count, so the second half can run from opposite back
    // to the start. The result loop stops before that copy, or the first vertex would appear
    // twice.
    QList<QPointF> closed = outline;
    closed.append(outline[0]);
    QList<bool> keep(count + 1, false);
    keep[0] = keep[opposite] = keep[count] = true;
    markKept(closed, 0, opposite, tolerance, &keep);
    markKept(closed, opposite, count, tolerance, &keep);
    QList<QPointF> result;
    for (int i = 0; i < count; ++i) {
        if (keep[i])
            result.append(outline[i]);
    }
    // Nearly straight outlines keep at least a triangle: the vertex farthest from the line
    // through the two anchors.
    if (result.size() < 3) {
        // For (0,0), (5,0.4), (10,0), (5,-0.2) at tolerance 1, only the anchors 0 and 2 survive;
        // vertex 1 is farther off than vertex 3 (0.4 against 0.2) and becomes the third. With at
        // least four vertices here, there is one to find.
        int third = -1;
        double distance = -1.0;
        for (int i = 1; i < count; ++i) {
            const double d = distanceToSegment(outline[i], outline[0], outline[opposite]);
            if (i != opposite && d > distance) {
                distance = d;
                third = i;
            }
        }
        // The third vertex goes before or after opposite by its index, which keeps the outline's
        // own order.
        result = third < opposite ? QList<QPointF> {outline[0], outline[third], outline[opposite]}
                                  : QList<QPointF> {outline[0], outline[opposite], outline[third]};
    }
    return result;
}

Proposal rotatedBoxFrom(const QList<QPointF> &corners)
{
    Proposal proposal;
    proposal.type = ShapeType::RotatedBox;
    if (corners.size() != 4)
        return proposal;
    const QPointF centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
    const QPointF along = corners[1] - corners[0];
    double w = QLineF(corners[0], corners[1]).length();
    double h = QLineF(corners[1], corners[2]).length();
    double angle = std::atan2(along.y(), along.x()) * 180.0 / kPi;
    // A turn past a quarter is the same rectangle a quarter back with its sides exchanged,
    // so every box gets the smaller turn the rotate handle would show.
    while (angle > 90.0)
        angle -= 180.0;
    while (angle <= -90.0)
        angle += 180.0;
    // Leaves the angle in (-45, 45]. A first side at 100 degrees with w = 40 and h = 20 becomes
    // -80 above, then 10 here with w = 20 and h = 40.
    if (angle > 45.0 || angle <= -45.0) {
        std::swap(w, h);
        angle += angle > 0 ? -90.0 : 90.0;
    }
    proposal.points = ShapeKinds::rotatedBoxCorners(centre, w, h, angle);
    proposal.angle = angle;
    return proposal;
}

// Stops at the first malformed element. *out is appended to, not cleared, and PrelabelClient drops
// the whole result on false.
bool fromJson(const QJsonArray &shapes, QList<Proposal> *out, QString *error)
{
    for (int i = 0; i < shapes.size(); ++i) {
        Proposal proposal;
        QString why;
        if (!readProposal(shapes[i].toObject(), &proposal, &why)) {
            *error = QStringLiteral("Shape %1 of the reply is malformed: %2.").arg(i + 1).arg(why);
            return false;
        }
        out->append(proposal);
    }
    return true;
}

QList<BoxAnnotation> shapesOf(const Proposal &proposal, const QString &label, const Rules &rules)
{
    if (proposal.score < rules.conf)
        return {};
    BoxAnnotation shape;
    shape.label = label;
    shape.type = proposal.type;
    shape.points = proposal.points;
    shape.angle = proposal.angle;
    QList<BoxAnnotation> shapes {shape};
    // With the default rules a keypoint at 0.1 is dropped, one at 0.3 is kept with visible false,
    // and one at 0.5 is visible.
    for (const Keypoint &keypoint : proposal.keypoints) {
        if (keypoint.score < rules.keypointKept)
            continue;
        BoxAnnotation point;
        point.label = keypoint.name;
        point.type = ShapeType::KeyPoint;
        point.points = {keypoint.position};
        point.visible = keypoint.score >= rules.keypointVisible;
        shapes.append(point);
    }
    return shapes;
}

// Uses the same test as shapesOf, so a proposal kept here gives at least its own shape under the
// same rules.
QList<Proposal> accepted(const ProposalSet &set, const Rules &rules)
{
    QList<Proposal> result;
    for (const Proposal &proposal : set.proposals) {
        if (proposal.score >= rules.conf)
            result.append(proposal);
    }
    return result;
}

} // namespace Proposals
