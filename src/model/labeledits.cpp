#include "model/labeledits.h"

#include "model/batchwriter.h"
#include "model/imageinfo.h"
#include "model/parallel.h"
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

// A record read and edited away from the calling thread, with what its file becomes.
struct Edited
{
    Staged staged;
    // For a record left with shapes: the record as its new file describes it (the size
    // taken from the image header) and that file's text, empty when it could not be made.
    ImageAnnotations written;
    QByteArray bytes;
    // For a record left without shapes: whether it has a file to delete.
    bool fileExists = false;
};

template<typename Edit>
Edited edited(int index, const ImageAnnotations &record, const Options &options, Edit edit)
{
    Edited e {{index, record, 0, false}, {}, {}, false};
    ImageAnnotations &r = e.staged.record;
    if (index != options.shownIndex)
        readIfNeeded(r);
    e.staged.changed = edit(r.boxes);
    if (e.staged.changed == 0)
        return e;
    if (!r.needsFile()) {
        e.fileExists = QFileInfo::exists(r.xmlPath);
        return e;
    }
    e.written = r;
    ImageInfo::takeSizeFromHeader(e.written);
    e.bytes = VocXml::toXml(e.written, options.folderName);
    return e;
}

// Hands the record's new file, or its deletion, to the writer; false when its text could
// not even be made.
bool stage(BatchWriter &writer, Edited &e)
{
    Staged &s = e.staged;
    if (!s.record.needsFile()) {
        s.handedOver = e.fileExists;
        if (s.handedOver)
            writer.remove(s.record.xmlPath);
        return true;
    }
    s.record = e.written;
    if (e.bytes.isEmpty())
        return false;
    s.handedOver = true;
    writer.add(s.record.xmlPath, e.bytes);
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
    // The files are read, edited and turned into text across the cores; the writer takes
    // them in list order as they come.
    const QList<ImageAnnotations> &records = images;
    const bool finished = Parallel::mapInOrder(
        n, [&](int i) { return edited(i, records[i], options, edit); },
        [&](int i, Edited e) {
            if (!report(i))
                return false;
            Staged &s = e.staged;
            if (s.changed == 0) {
                if (s.record.boxes.size() != records[i].boxes.size())
                    readOnly.append(s);
                return true;
            }
            const bool allowed = !options.mayReplace || options.mayReplace(s.record);
            if (!allowed || !stage(writer, e))
                unwritable.append(s.record.xmlPath);
            staged.append(s);
            return true;
        });
    if (!finished) {
        counts.cancelled = true;
        return counts;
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
