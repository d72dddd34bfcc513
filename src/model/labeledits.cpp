#include "model/labeledits.h"

#include "model/vocxml.h"

#include <QFileInfo>

namespace LabelEdits {

namespace {

// Reads a record's shapes when they are not in memory yet. A file that does not read whole
// is not touched: rewriting the part read before the fault would lose the rest.
void readIfNeeded(ImageAnnotations &record)
{
    if (!record.boxes.isEmpty() || !QFileInfo(record.xmlPath).isFile())
        return;
    if (!VocXml::load(record))
        record.boxes.clear();
}

template<typename Edit>
Counts editAll(QList<ImageAnnotations> &images, int shownIndex, const StoreFn &store, Edit edit)
{
    Counts counts;
    for (int i = 0; i < images.size(); ++i) {
        if (i != shownIndex)
            readIfNeeded(images[i]);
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
    return editAll(images, shownIndex, store, [&](QList<BoxAnnotation> &boxes) {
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
    return editAll(images, shownIndex, store, [&](QList<BoxAnnotation> &boxes) {
        return int(boxes.removeIf([&](const BoxAnnotation &box) { return box.label == name; }));
    });
}

} // namespace LabelEdits
