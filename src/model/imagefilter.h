#pragma once

#include "model/imageannotations.h"
#include "model/reviewstatus.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the image list filters on and the jumps look for, over records and without a widget.
namespace ImageFilter {

// Whether the record is known to hold shapes: its own once read or changed, otherwise what
// the background scan found in its file. A record neither read nor scanned holds none.
bool hasShapes(const ImageAnnotations &record);
// Takes the labels the scan found in the record's file and its status, for a record not read
// yet.
void noteScanned(ImageAnnotations &record, const QStringList &labels, ReviewStatus review);
// The record's label names: its shapes' once read, otherwise the scan's.
QStringList labelsOf(const ImageAnnotations &record);
// The records known to hold shapes.
int annotatedCount(const QList<ImageAnnotations> &records);

// The first record after from, going round past the end, that matches; -1 when none other
// than from does.
int nextMatching(const QList<ImageAnnotations> &records, int from,
    const std::function<bool(const ImageAnnotations &)> &matches);

// A filter of the image list; an empty field lets every record through.
struct Filter
{
    // Part of the image's file name, in any case.
    QString text;
    // A label the image holds, or with lacksLabel one it does not.
    QString label;
    bool lacksLabel = false;
    std::optional<ReviewStatus> status;
    // Only images with a problem: their file names in problemImages.
    bool problemsOnly = false;
    QSet<QString> problemImages;

    bool isEmpty() const;
    // labels are the record's label names (labelsOf).
    bool matches(const ImageAnnotations &record, const QStringList &labels) const;
};

} // namespace ImageFilter
