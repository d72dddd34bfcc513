#pragma once

#include "model/boxannotation.h"

#include <QList>
#include <QPointF>
#include <QString>

class QJsonArray;

// What a detection model proposes for one image, and the rules that turn proposals into
// shapes: a detect model's boxes, a segment model's outlines as polygons, a pose model's
// boxes with their keypoints, an obb model's rotated boxes. No user interface.
namespace Proposals {

struct Keypoint
{
    QString name;
    QPointF position;
    double score = 0.0;
};

// One object the model found, its geometry already in the form of its shape kind: a box's
// two corners, a polygon simplified to kSimplifyTolerance, a rotated box's four corners in
// the order ShapeKinds::rotatedBoxCorners gives them and the angle they were made with.
struct Proposal
{
    QString className;
    double score = 0.0;
    ShapeType type = ShapeType::BBox;
    QList<QPointF> points;
    double angle = 0.0;
    // A pose model's keypoints of this box, in the model's order.
    QList<Keypoint> keypoints;
};

// A worker's answer for one image, kept so that a changed threshold filters it again
// without asking the model anew.
struct ProposalSet
{
    QString task;
    int width = 0;
    int height = 0;
    // The confidence the model was asked with: no proposal below it is known.
    double requestedConf = 0.0;
    QList<Proposal> proposals;

    // Whether filtering at conf gives what a new request at conf would.
    bool covers(double conf) const { return conf >= requestedConf; }
};

// Which proposals become shapes.
struct Rules
{
    // Proposals scoring below it are left out.
    double conf = 0.25;
    // A keypoint scoring at least this is visible; one scoring at least keypointKept but
    // less is kept as occluded; one below keypointKept is left out.
    double keypointVisible = 0.5;
    double keypointKept = 0.2;
};

// Outlines are simplified to within one pixel: a mask traced pixel by pixel has a vertex per
// pixel of its border, which would make an outline of hundreds of handles.
inline constexpr double kSimplifyTolerance = 1.0;

// Douglas–Peucker on a closed outline: the vertices kept lie within tolerance of every
// vertex left out. Keeps at least three vertices of an outline that has them; an outline
// of fewer is returned as it is.
QList<QPointF> simplifyOutline(const QList<QPointF> &outline, double tolerance);

// A rotated box from four corners in either turning order, named as rotatedBoxCorners
// names them, with its angle in (-90, 90].
Proposal rotatedBoxFrom(const QList<QPointF> &corners);

// The worker's shape list of one image: each element an object with "class", "score",
// "kind" ("box", "polygon", "rotatedbox"), "points" ([[x, y], ...]) and, on pose boxes,
// "keypoints" ([{"name", "x", "y", "score"}]). False (with *error naming the element) when
// an element is malformed: an unknown kind, too few points, a coordinate that is not a
// finite number; the proposals before it are kept in *out.
bool fromJson(const QJsonArray &shapes, QList<Proposal> *out, QString *error);

// The shapes of one proposal under rules, labelled label: its shape first, then its kept
// keypoints labelled with their names. Empty when it scores below rules.conf.
QList<BoxAnnotation> shapesOf(const Proposal &proposal, const QString &label, const Rules &rules);

// The proposals of set at or above rules.conf, in the model's order.
QList<Proposal> accepted(const ProposalSet &set, const Rules &rules);

} // namespace Proposals
