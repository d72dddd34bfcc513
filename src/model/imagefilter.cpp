/*
 * Tells which records hold shapes, under which labels, and which pass a filter. A record's boxes
 * take precedence, and the scanned labels stand in while there are none. The filter's conditions
 * are joined with and, so the first that fails rejects the record.
 */
#include "model/imagefilter.h"

#include <QFileInfo>

namespace ImageFilter {

bool hasShapes(const ImageAnnotations &record)
{
    return !record.boxes.isEmpty() || !record.scannedLabels.isEmpty();
}

void noteScanned(ImageAnnotations &record, const QStringList &labels, ReviewStatus review)
{
    // A scan result that comes after the record has boxes or is dirty is dropped whole, status
    // included.
    if (record.boxes.isEmpty() && !record.dirty) {
        record.scannedLabels = labels;
        record.review = review;
    }
}

QStringList labelsOf(const ImageAnnotations &record)
{
    if (record.boxes.isEmpty())
        return record.scannedLabels;
    QStringList labels;
    labels.reserve(record.boxes.size());
    for (const BoxAnnotation &shape : record.boxes)
        labels.append(shape.label);
    return labels;
}

int annotatedCount(const QList<ImageAnnotations> &records)
{
    int count = 0;
    for (const ImageAnnotations &record : records)
        count += hasShapes(record) ? 1 : 0;
    return count;
}

int nextMatching(const QList<ImageAnnotations> &records, int from,
    const std::function<bool(const ImageAnnotations &)> &matches)
{
    const int count = int(records.size());
    // With 3 records, from 1 tries 2 then 0, and from -1 tries 0, 1, 2. An empty list never
    // reaches the modulo by zero.
    for (int step = 1; step < count + (from < 0 ? 1 : 0); ++step) {
        const int index = ((from < 0 ? -1 : from) + step) % count;
        if (matches(records.at(index)))
            return index;
    }
    return -1;
}

bool Filter::isEmpty() const
{
    // lacksLabel is left out because it has no effect without a label.
    return text.isEmpty() && label.isEmpty() && !status && !problemsOnly;
}

bool Filter::matches(const ImageAnnotations &record, const QStringList &labels) const
{
    const QString name = QFileInfo(record.imagePath).fileName();
    if (!text.isEmpty() && !name.contains(text, Qt::CaseInsensitive))
        return false;
    // Equal means rejected: present though it should be lacking, or absent though wanted.
    if (!label.isEmpty() && labels.contains(label) == lacksLabel)
        return false;
    if (status && record.review != *status)
        return false;
    return !problemsOnly || problemImages.contains(name);
}

} // namespace ImageFilter
