#include "labels/labeledits.h"

#include "model/vocxml.h"

#include <QFileInfo>
#include <QStringList>

namespace LabelEdits {

namespace {

// Reads a record's shapes when they are not in memory yet and its file may matter. The
// labels-only scan follows the same rule as the full reader, so a file it finds without the
// label cannot hold a shape carrying it, and is skipped without parsing any coordinate.
// A file that does not read whole is not touched: rewriting the part read before the fault
// would lose the rest.
void readIfNeeded(ImageAnnotations &record, const QString &label)
{
    if (!record.boxes.isEmpty() || !QFileInfo(record.xmlPath).isFile())
        return;
    QStringList labels;
    if (!VocXml::readLabels(record.xmlPath, &labels) || !labels.contains(label))
        return;
    if (!VocXml::load(record))
        record.boxes.clear();
}

template<typename Edit>
Counts editAll(QList<ImageAnnotations> &images, const QString &label, int shownIndex,
    const StoreFn &store, Edit edit)
{
    Counts counts;
    for (int i = 0; i < images.size(); ++i) {
        if (i != shownIndex)
            readIfNeeded(images[i], label);
        const int changed = edit(images[i].boxes);
        if (changed == 0)
            continue;
        if (!store(i))
            continue;
        counts.shapes += changed;
        ++counts.images;
    }
    return counts;
}

} // namespace

Counts renameLabel(QList<ImageAnnotations> &images, const QString &from, const QString &to,
    int shownIndex, const StoreFn &store)
{
    return editAll(images, from, shownIndex, store, [&](QList<BoxAnnotation> &boxes) {
        int changed = 0;
        for (BoxAnnotation &box : boxes) {
            if (box.label == from) {
                box.label = to;
                ++changed;
            }
        }
        return changed;
    });
}

Counts removeLabel(
    QList<ImageAnnotations> &images, const QString &name, int shownIndex, const StoreFn &store)
{
    return editAll(images, name, shownIndex, store, [&](QList<BoxAnnotation> &boxes) {
        return int(boxes.removeIf([&](const BoxAnnotation &box) { return box.label == name; }));
    });
}

} // namespace LabelEdits
