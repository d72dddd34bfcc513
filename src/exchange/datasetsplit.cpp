#include "exchange/datasetsplit.h"

#include "model/batchwriter.h"
#include "model/labelconfig.h"
#include "model/imageinfo.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <utility>

namespace {

struct SubsetFolders
{
    QString images;
    QString annotations;
};

SubsetFolders subsetFolders(const QString &folder, const QString &subset)
{
    const QString root = folder + QLatin1Char('/') + subset;
    return {root + QStringLiteral("/images"), root + QStringLiteral("/annotations")};
}

// Makes the subset's folders, each a folder of its own: a link in their place is replaced,
// so that no copy lands outside the output. A folder that cannot be made shows up as failed
// copies into it.
void makeSubsetFolders(const QString &folder, const QString &subset)
{
    QDir().mkpath(folder);
    const QString root = ToolFiles::ownSubfolder(folder, subset);
    if (root.isEmpty())
        return;
    ToolFiles::ownSubfolder(root, QStringLiteral("images"));
    ToolFiles::ownSubfolder(root, QStringLiteral("annotations"));
}

// Whether path lies inside folder (both made absolute, links resolved where they exist).
bool liesInside(const QString &path, const QString &folder)
{
    const auto resolved = [](const QString &p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    const QString inner = resolved(path);
    const QString outer = resolved(folder);
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

struct Placement
{
    // Copies in the order of the images, made durable together before the first of them
    // replaces anything. A link at a target is replaced, never written through, so that
    // nothing outside the chosen folder changes.
    BatchWriter files {BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace};
    // Names that could not be used at all.
    ToolFiles::Failures failures;
    // Everything this run writes. Two images of one dataset can share an annotation file
    // (photo.jpg and photo.png both use photo.xml); the copy made for the first must not be
    // removed as a leftover when the second goes to the other subset.
    QSet<QString> written;

    // What one image puts in place, and the same-named files of the other subset it then
    // removes. The removals wait for the copies: a record whose copy failed keeps its files in
    // the other subset, so that a failure never leaves an image in neither.
    struct Record
    {
        QStringList placed;
        QStringList removals;
        bool refused = false;
    };
    QList<Record> records;

    void beginRecord() { records.append(Record()); }

    // Removes the file called name from other unless this run puts it there.
    void clear(const QString &other, const QString &name)
    {
        if (other.isEmpty())
            return;
        const QString path = ToolFiles::childPath(other, name);
        if (!path.isEmpty())
            records.last().removals.append(path);
    }

    // Copies source into target under name and clears that name from other.
    void place(
        const QString &source, const QString &name, const QString &target, const QString &other)
    {
        put(name, target, other, [&](const QString &path) { return files.addCopy(source, path); });
    }

    // Writes bytes into target under name and clears that name from other.
    void placeBytes(
        const QByteArray &bytes, const QString &name, const QString &target, const QString &other)
    {
        put(name, target, other, [&](const QString &path) {
            if (!bytes.isEmpty())
                return files.add(path, bytes);
            failures.add(path);
            return false;
        });
    }

    void put(const QString &name, const QString &target, const QString &other,
        const std::function<bool(const QString &)> &add)
    {
        Record &record = records.last();
        const QString path = ToolFiles::childPath(target, name);
        if (path.isEmpty()) {
            failures.add(target + QLatin1Char('/') + name);
            record.refused = true;
            return;
        }
        if (add(path))
            written.insert(path);
        else
            record.refused = true;
        record.placed.append(path);
        clear(other, name);
    }

    // Puts everything in place, then removes the leftovers of the records whose copies all
    // landed. The summary's failures are the names refused, then the files that could not be
    // copied, replaced or removed.
    ToolFiles::Failures commit()
    {
        // Whole or not at all: when any copy fails, nothing is replaced and nothing removed,
        // so that a full disk leaves both subsets as they were.
        const bool refused = std::any_of(
            records.cbegin(), records.cend(), [](const Record &record) { return record.refused; });
        if (refused)
            files.abort();
        else
            files.commitWhole();
        const QStringList &donePaths = files.donePaths();
        const QSet<QString> done(donePaths.cbegin(), donePaths.cend());
        BatchWriter removals {BatchWriter::Links::Replace};
        for (const Record &record : std::as_const(records)) {
            const bool landed = !refused && files.failedPaths().isEmpty()
                && std::all_of(record.placed.cbegin(), record.placed.cend(),
                    [&done](const QString &path) { return done.contains(path); });
            if (!landed)
                continue;
            for (const QString &path : record.removals) {
                const QFileInfo info(path);
                if (!written.contains(path) && (info.exists() || info.isSymLink()))
                    removals.remove(path);
            }
        }
        removals.commit();
        ToolFiles::Failures all = failures;
        for (const QString &path : files.failedPaths())
            all.add(path);
        for (const QString &path : removals.failedPaths())
            all.add(path);
        return all;
    }
};

// A draw from 0 .. bound - 1 without the bias of a plain modulo: draws from the top,
// incomplete stretch of the generator's range are thrown back.
quint32 uniformBelow(std::mt19937 &generator, quint32 bound)
{
    const quint64 range = quint64(std::mt19937::max()) + 1;
    const quint64 limit = range - range % bound;
    for (;;) {
        const quint64 draw = generator();
        if (draw < limit)
            return quint32(draw % bound);
    }
}

// The name that goes into a written annotation file's <folder>: that of the image's folder.
QString imagesFolderName(const ImageAnnotations &record)
{
    return QFileInfo(QFileInfo(record.imagePath).absolutePath()).fileName();
}

// The file a save would write for record: one whose image was never shown holds no size
// yet and takes it from the image header, as the window's save does.
QByteArray annotationText(const ImageAnnotations &record)
{
    ImageAnnotations sized = record;
    ImageInfo::takeSizeFromHeader(sized);
    return VocXml::toXml(sized, imagesFolderName(sized));
}

} // namespace

namespace ExportImport {

QString splitSummaryText(
    const SplitSummary &summary, int trainPercent, int testPercent, const QString &folder)
{
    if (!summary.refusal.isEmpty())
        return summary.refusal;
    if (summary.failures.any())
        return QStringLiteral("Split failed. When a copy fails, no file of the output is "
                              "replaced or removed.\n\n")
            + summary.failures.message(QStringLiteral("copied"));
    return QStringLiteral("Split complete:\n\nTrain: %1 images (%2%)\nTest:  %3 images "
                          "(%4%)\n\nOutput: %5")
        .arg(summary.trainCount)
        .arg(trainPercent)
        .arg(summary.testCount)
        .arg(testPercent)
        .arg(folder);
}

quint32 randomSeed()
{
    std::random_device source;
    return quint32(source());
}

void shuffleIndices(QList<int> &indices, quint32 seed)
{
    std::mt19937 generator(seed);
    for (qsizetype i = indices.size() - 1; i >= 1; --i)
        std::swap(indices[i], indices[uniformBelow(generator, quint32(i + 1))]);
}

int splitTrainCount(int imageCount, int trainPercent)
{
    // The product in integers (64 bits, so no count can overflow it), the division in double.
    const double share = double(qint64(imageCount) * trainPercent) / 100.0;
    return std::max(1, int(std::trunc(share + 0.5)));
}

SplitSummary splitDataset(const QList<ImageAnnotations> &images, int trainPercent,
    const QString &folder, quint32 seed, const QList<LabelDef> &labels)
{
    QList<int> order(images.size());
    std::iota(order.begin(), order.end(), 0);
    shuffleIndices(order, seed);
    return splitDatasetInOrder(
        images, order, splitTrainCount(int(images.size()), trainPercent), folder, labels);
}

SplitSummary splitDataset(const QList<ImageAnnotations> &images, int trainPercent,
    const QString &folder, const QList<LabelDef> &labels)
{
    return splitDataset(images, trainPercent, folder, randomSeed(), labels);
}

QString sourceInsideSplitRefusal(const QList<ImageAnnotations> &images, const QString &folder)
{
    const QString train = folder + QStringLiteral("/Train");
    const QString test = folder + QStringLiteral("/Test");
    for (const ImageAnnotations &record : images) {
        for (const QString &path : {record.imagePath, record.xmlPath}) {
            if (!path.isEmpty() && (liesInside(path, train) || liesInside(path, test)))
                return QStringLiteral("The split was refused: the dataset lies inside the "
                                      "output's Train or Test folder, whose files a split "
                                      "replaces and removes. Choose another output folder.\n")
                    + path;
        }
    }
    return QString();
}

SplitSummary splitDatasetInOrder(const QList<ImageAnnotations> &images, const QList<int> &order,
    int trainCount, const QString &folder, const QList<LabelDef> &labels)
{
    SplitSummary summary;
    summary.refusal = sourceInsideSplitRefusal(images, folder);
    if (!summary.refusal.isEmpty())
        return summary;
    const SubsetFolders train = subsetFolders(folder, QStringLiteral("Train"));
    const SubsetFolders test = subsetFolders(folder, QStringLiteral("Test"));
    makeSubsetFolders(folder, QStringLiteral("Train"));
    makeSubsetFolders(folder, QStringLiteral("Test"));
    Placement placement;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const ImageAnnotations &record = images.at(order.at(k));
        const bool toTrain = k < trainCount;
        const SubsetFolders &target = toTrain ? train : test;
        const SubsetFolders &other = toTrain ? test : train;
        ++(toTrain ? summary.trainCount : summary.testCount);
        placement.beginRecord();
        placement.place(
            record.imagePath, QFileInfo(record.imagePath).fileName(), target.images, other.images);
        const QString xmlName = QFileInfo(record.xmlPath).fileName();
        // A record changed by an import and not written yet: its file on disk is out of date,
        // so the shapes in memory are written in its place.
        if (record.dirty && !record.xmlPath.isEmpty() && !record.boxes.isEmpty())
            placement.placeBytes(
                annotationText(record), xmlName, target.annotations, other.annotations);
        else if (!record.dirty && !record.xmlPath.isEmpty() && QFileInfo(record.xmlPath).isFile())
            placement.place(record.xmlPath, xmlName, target.annotations, other.annotations);
        else
            placement.clear(other.annotations, xmlName);
    }
    // Each half gets the whole label list in the dataset's order, so that an export of
    // either half numbers its classes as an export of the other does.
    if (!labels.isEmpty()) {
        const QByteArray labelFile = LabelConfig::toJson(labels);
        for (const SubsetFolders &subset : {train, test}) {
            placement.beginRecord();
            placement.placeBytes(labelFile, LabelConfig::fileName(), subset.annotations, QString());
        }
    }
    summary.failures = placement.commit();
    return summary;
}

} // namespace ExportImport
