#include "model/labeledits.h"

#include "model/batchwriter.h"
#include "model/imageinfo.h"
#include "model/vocxml.h"

#include <QFileInfo>
#include <QSet>

namespace LabelEdits {

namespace {

// A record whose shapes changed, as it will be once its file is replaced.
struct Staged
{
    int index = -1;
    ImageAnnotations record;
    int changed = 0;
    // Whether the writer was given its new file or its deletion; a record left without
    // shapes and without a file needs neither.
    bool handedOver = false;
};

// Reads a record's shapes when they are not in memory yet. A file that does not read whole
// is not touched: rewriting the part read before the fault would lose the rest.
void readIfNeeded(ImageAnnotations &record)
{
    if (!record.boxes.isEmpty() || !QFileInfo(record.xmlPath).isFile())
        return;
    if (!VocXml::load(record))
        record.boxes.clear();
}

// Hands the record's new file, or its deletion, to the writer; false when its text could
// not even be made.
bool stage(BatchWriter &writer, Staged &s, const QString &folderName)
{
    ImageAnnotations &record = s.record;
    if (record.boxes.isEmpty()) {
        s.handedOver = QFileInfo::exists(record.xmlPath);
        if (s.handedOver)
            writer.remove(record.xmlPath);
        return true;
    }
    ImageInfo::takeSizeFromHeader(record);
    const QByteArray bytes = VocXml::toXml(record, folderName);
    if (bytes.isEmpty())
        return false;
    s.handedOver = true;
    writer.add(record.xmlPath, bytes);
    return true;
}

// Takes the outcome of the commit into the records: replaced files and files that failed
// bring their change into memory, files not reached before a stop leave theirs as it was.
void settle(QList<ImageAnnotations> &images, const QList<Staged> &staged, const BatchWriter &writer,
    const QStringList &unwritable, Counts &counts)
{
    const QStringList failedList = writer.failedPaths() + unwritable;
    const QSet<QString> failed(failedList.cbegin(), failedList.cend());
    const QSet<QString> done(writer.donePaths().cbegin(), writer.donePaths().cend());
    for (const Staged &s : staged) {
        const QString &path = s.record.xmlPath;
        if (failed.contains(path)) {
            counts.failedPaths.append(path);
        } else if (s.handedOver && !done.contains(path)) {
            continue;
        } else {
            counts.shapes += s.changed;
            ++counts.images;
        }
        images[s.index] = s.record;
        images[s.index].dirty = failed.contains(path);
        counts.changed.append(s.index);
    }
    counts.failedPaths.removeDuplicates();
}

template<typename Edit>
Counts editAll(QList<ImageAnnotations> &images, const Options &options, Edit edit)
{
    Counts counts;
    const int n = int(images.size());
    auto report = [&](int done) {
        return !options.progress || options.progress(done, 2 * n);
    };
    BatchWriter writer;
    QList<Staged> staged;
    QList<Staged> readOnly;
    QStringList unwritable;
    for (int i = 0; i < n; ++i) {
        if (!report(i)) {
            counts.cancelled = true;
            return counts;
        }
        Staged s {i, images[i], 0, false};
        if (i != options.shownIndex)
            readIfNeeded(s.record);
        s.changed = edit(s.record.boxes);
        if (s.changed == 0) {
            if (s.record.boxes.size() != images[i].boxes.size())
                readOnly.append(s);
            continue;
        }
        const bool allowed = !options.mayReplace || options.mayReplace(s.record);
        if (!allowed || !stage(writer, s, options.folderName))
            unwritable.append(s.record.xmlPath);
        staged.append(s);
    }
    writer.commit([&](int done, int total) { return report(n + (total ? done * n / total : n)); });
    counts.cancelled = writer.wasStopped();
    // Stopped before the first file was replaced: as if stopped while reading.
    if (counts.cancelled && writer.donePaths().isEmpty())
        return counts;
    counts.partial = counts.cancelled;
    settle(images, staged, writer, unwritable, counts);
    // Shapes read on the way stay in memory, as an image shown would keep them.
    for (const Staged &s : std::as_const(readOnly))
        images[s.index].boxes = s.record.boxes;
    return counts;
}

} // namespace

Counts renameLabel(
    QList<ImageAnnotations> &images, const QString &from, const QString &to, const Options &options)
{
    return editAll(images, options, [&](QList<BoxAnnotation> &boxes) {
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

Counts removeLabel(QList<ImageAnnotations> &images, const QString &name, const Options &options)
{
    return editAll(images, options, [&](QList<BoxAnnotation> &boxes) {
        return int(boxes.removeIf([&](const BoxAnnotation &box) { return box.label == name; }));
    });
}

} // namespace LabelEdits
