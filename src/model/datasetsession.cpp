/*
 * Holds the annotation records of the open dataset and carries changes between memory and the
 * annotation files. Adopting a listing resets the state; show() then loads an image's shapes when
 * needed, and a finished edit is merged with a file changed on disk before it is stored. Single
 * writes, removals and batches ask guardFile() first, which holds back files that are
 * write-protected or could be read only in part. What was learnt of a file is kept by annotation
 * path in m_damaged, m_whole and m_stamps; these must follow each read or write, or later
 * decisions rest on an outdated view.
 */
#include "model/datasetsession.h"

#include "model/atomicfile.h"
#include "model/changejournal.h"
#include "model/datasetscan.h"
#include "model/folderlock.h"
#include "model/imagefolder.h"
#include "model/imageinfo.h"
#include "model/parallel.h"
#include "model/vocxml.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// How long a label edit waits for another writer of the annotations folder.
constexpr int kLabelEditLockWaitMs = 10000;

// The path is cleaned first because a closing slash would leave the file name empty:
// "/data/images/" gives "images" only after cleaning.
QString lastPathComponent(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

// The shapes of from that to lacks, each counted as often as it occurs.
QList<BoxAnnotation> without(const QList<BoxAnnotation> &from, QList<BoxAnnotation> to)
{
    QList<BoxAnnotation> left;
    for (const BoxAnnotation &shape : from) {
        // The list to is a copy, so each match can be used up: from A, A, B and to A, the result
        // is A, B.
        if (!to.removeOne(shape))
            left.append(shape);
    }
    return left;
}

} // namespace

void DatasetSession::setFolders(const QString &imagesFolder, const QString &annotationsFolder)
{
    // The namesakes already reported are forgotten only when a folder differs, so rebuilding the
    // same dataset does not report them again.
    if (imagesFolder != m_imagesFolder || annotationsFolder != m_annotationsFolder)
        m_namedNamesakes.clear();
    m_imagesFolder = imagesFolder;
    m_annotationsFolder = annotationsFolder;
}

QStringList DatasetSession::rebuildRecords()
{
    return adoptListing(list(m_imagesFolder, m_annotationsFolder));
}

// Works from its arguments alone and touches no member, so the session stays as it is until
// adoptListing() takes the result.
DatasetSession::Listing DatasetSession::list(
    const QString &imagesFolder, const QString &annotationsFolder)
{
    Listing listing;
    listing.imagesFolder = imagesFolder;
    listing.annotationsFolder = annotationsFolder;
    ImageFolder::Listing images = ImageFolder::listImages(imagesFolder);
    listing.names = std::move(images.names);
    listing.unlisted = std::move(images.undecodable);
    listing.records
        = DatasetScan::records(imagesFolder, annotationsFolder, listing.names, &listing.namesakes);
    listing.xmlPaths = DatasetScan::xmlPaths(listing.records);
    return listing;
}

QStringList DatasetSession::adoptListing(Listing listing)
{
    setFolders(listing.imagesFolder, listing.annotationsFolder);
    // Indices, undo steps and file notes of the former listing must not be applied to the new
    // records. Changes still held by dirty records go with the old list, so they have to be stored
    // before this call.
    m_shownIndex = -1;
    clearHistory();
    m_damaged.clear();
    m_whole.clear();
    m_stamps.clear();
    m_records = std::move(listing.records);
    m_namesakes = std::move(listing.namesakes);
    m_unlisted = std::move(listing.unlisted);
    m_scanPaths = std::move(listing.xmlPaths);
    return listing.names;
}

QStringList DatasetSession::takeScanPaths()
{
    QStringList paths = std::exchange(m_scanPaths, {});
    // The paths are handed out once, and a second call gets an empty list. A count that differs
    // from the records also gives an empty list, because a path is matched to its record by
    // position.
    if (paths.size() != m_records.size())
        return {};
    return paths;
}

QList<DatasetScan::Namesake> DatasetSession::takeNamesakes()
{
    QList<DatasetScan::Namesake> fresh;
    // The pending list is emptied here, and an image is returned once per pair of folders: after a
    // rebuild of the same folders only images not reported before come back.
    for (const DatasetScan::Namesake &namesake : std::exchange(m_namesakes, {})) {
        if (!m_namedNamesakes.contains(namesake.image)) {
            m_namedNamesakes.insert(namesake.image);
            fresh.append(namesake);
        }
    }
    return fresh;
}

void DatasetSession::removeRecord(int index)
{
    if (!isValidIndex(index))
        return;
    // Records behind the removed one move down, so index 5 becomes 4. What is tied to positions is
    // therefore dropped, while the notes kept by path stay valid. No file is touched.
    m_shownIndex = -1;
    clearHistory();
    m_records.removeAt(index);
    m_scanPaths.clear();
}

void DatasetSession::show(int index, const QSize &imageSize)
{
    if (!isValidIndex(index))
        return;
    // The undo steps belong to the image shown before and would put its shapes on this one.
    clearHistory();
    ImageAnnotations &record = m_records[index];
    record.width = imageSize.width();
    record.height = imageSize.height();
    // A missing file simply leaves no shapes; a damaged one gives the shapes read before
    // the damage, and is remembered so that they are not written over the whole file.
    if (record.boxes.isEmpty() && !record.dirty) {
        VocXml::ReadReport report;
        VocXml::load(record, &report);
        noteRead(record.xmlPath, record.boxes, report);
        noteStamp(record.xmlPath);
    }
    m_shownIndex = index;
}

// Two stamps of a path are compared to see whether its file changed. The device and inode help to
// tell a file renamed into place from the former one even when size and time agree. Times are in
// nanoseconds: 5 s and 20 ns give 5000000020. On other systems milliseconds are scaled to the same
// unit, without gaining precision.
DatasetSession::Stamp DatasetSession::stampOf(const QString &path)
{
    Stamp stamp;
#ifdef Q_OS_UNIX
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(status.st_mode);
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.changedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
#else
    const QFileInfo info(path);
    stamp.exists = info.exists();
    stamp.regular = info.isFile();
    stamp.size = info.size();
    stamp.changedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

bool DatasetSession::changedOnDisk(int index) const
{
    if (!isValidIndex(index))
        return false;
    const QString &path = m_records.at(index).xmlPath;
    const auto known = m_stamps.constFind(path);
    // Without a stamp there is no earlier state to compare with, so the file counts as unchanged.
    if (known == m_stamps.constEnd())
        return false;
    const Stamp now = stampOf(path);
    // Something other than a file in its place holds no shapes to read instead; the write
    // that follows fails and says so, the shapes kept in memory.
    return !(known.value() == now) && (!now.exists || now.regular);
}

void DatasetSession::readShownAgain()
{
    ImageAnnotations &record = shownRecord();
    // The old damage entry has to go before noteRead(), which leaves an existing entry alone and
    // would keep comparing against the shapes of the former reading.
    m_damaged.remove(record.xmlPath);
    m_whole.remove(record.xmlPath);
    record.boxes.clear();
    VocXml::ReadReport report;
    VocXml::load(record, &report);
    noteRead(record.xmlPath, record.boxes, report);
    noteStamp(record.xmlPath);
    record.dirty = false;
    // The undo steps were made on the former shapes and would bring them back over what was just
    // read.
    clearHistory();
}

// Lets go of shapes whose file has changed on disk, and returns whether the shown image was read
// again. Dirty records are passed over because their change exists only in memory.
bool DatasetSession::dropStale()
{
    bool shown = false;
    for (int i = 0; i < m_records.size(); ++i) {
        const ImageAnnotations &record = m_records.at(i);
        // The tests in memory come first, so the disk is asked only about records that hold shapes
        // or are shown.
        if (record.dirty || (record.boxes.isEmpty() && i != m_shownIndex) || !changedOnDisk(i))
            continue;
        if (i == m_shownIndex) {
            readShownAgain();
            shown = true;
            continue;
        }
        // With no shapes, no notes and no change pending, the record is as if never read, so
        // show() or setReview() loads its file afresh.
        m_records[i].boxes.clear();
        m_damaged.remove(record.xmlPath);
        m_whole.remove(record.xmlPath);
        m_stamps.remove(record.xmlPath);
    }
    return shown;
}

// Applies the user's edit to the file's present content. If memory held A, B, the edit gives A, C
// and the file now holds A, B, D, then B was removed and C added, and the result is A, D, C. A
// moved shape counts as one removed and one added.
QList<BoxAnnotation> DatasetSession::onDiskWithEdit(
    const QList<BoxAnnotation> &shapes, bool *reloaded)
{
    // A dirty record holds a change that never reached the file: there is no reading of the
    // file it was made against to apply it to, so it is written as it stands.
    if (shownRecord().dirty || !changedOnDisk(m_shownIndex))
        return shapes;
    // The copy and both differences are taken before readShownAgain(), which replaces the shapes
    // they are measured against.
    const QList<BoxAnnotation> before = shownRecord().boxes;
    const QList<BoxAnnotation> removed = without(before, shapes);
    const QList<BoxAnnotation> added = without(shapes, before);
    readShownAgain();
    QList<BoxAnnotation> merged = shownRecord().boxes;
    for (const BoxAnnotation &shape : removed)
        merged.removeOne(shape);
    merged += added;
    *reloaded = true;
    return merged;
}

void DatasetSession::noteRead(
    const QString &path, const QList<BoxAnnotation> &boxes, const VocXml::ReadReport &report)
{
    if (report.damaged) {
        // An existing entry is kept because it may already name the copy set aside; a fresh one
        // would lose that and lead to a second copy.
        if (!m_damaged.contains(path))
            m_damaged.insert(path, Damage {boxes, report.objectsRead, {}});
    } else if (report.opened) {
        m_whole.insert(path);
    }
}

// Commands outside the session (the imports) read files into records too, so a file the
// session has not read or written itself is read once before it is first replaced.
void DatasetSession::classify(const QString &path)
{
    if (m_whole.contains(path) || m_damaged.contains(path))
        return;
    // Read into a throwaway record, so the shapes about to be stored are not replaced by those of
    // the file.
    ImageAnnotations probe;
    probe.xmlPath = path;
    VocXml::ReadReport report;
    VocXml::load(probe, &report);
    noteRead(path, probe.boxes, report);
}

bool DatasetSession::isDamaged(int index) const
{
    return isValidIndex(index) && m_damaged.contains(m_records.at(index).xmlPath);
}

bool DatasetSession::isProtected(const QString &path)
{
    // On Unix, renaming over a file or deleting it depends on the rights of the folder, so the
    // file's own write bit has to be asked for here. A file that does not exist is not protected
    // and can be created.
    const QFileInfo info(path);
    return info.exists() && !info.permissions().testFlag(QFileDevice::WriteOwner);
}

// Decides whether a file may be replaced or removed. Asking can have effects: it may read the
// file, copy a damaged one aside and queue that copy for takeKeptAside().
DatasetSession::Guard DatasetSession::guardFile(const ImageAnnotations &record)
{
    if (isProtected(record.xmlPath))
        return Guard::Refuse;
    if (QFileInfo::exists(record.xmlPath))
        classify(record.xmlPath);
    const auto found = m_damaged.find(record.xmlPath);
    if (found == m_damaged.end())
        return Guard::Write;
    // A damaged file removed from outside holds nothing more to lose.
    if (!QFileInfo::exists(record.xmlPath)) {
        m_damaged.erase(found);
        return Guard::Write;
    }
    // If 4 shapes were read before the damage and the record still holds just those, writing would
    // gain nothing and lose the rest of the file. Once a fifth is drawn, the file is copied aside
    // and then replaced.
    if (record.boxes == found->readBoxes)
        return Guard::Skip;
    // The copy's path stays in the entry until a write or removal succeeds, so a retry after a
    // failure does not copy again. Without a copy the file is not touched.
    if (found->copyPath.isEmpty()) {
        found->copyPath = AtomicFile::keepAside(record.xmlPath);
        if (found->copyPath.isEmpty())
            return Guard::Refuse;
        m_keptAside.append(KeptAside {record.xmlPath, found->objectsRead, found->copyPath});
    }
    return Guard::Write;
}

QList<DatasetSession::KeptAside> DatasetSession::takeKeptAside()
{
    return std::exchange(m_keptAside, {});
}

bool DatasetSession::writeFile(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    // A namesake of an earlier image has no file of its own to write.
    if (record.xmlPath.isEmpty())
        return false;
    const Guard guard = guardFile(record);
    // A skipped file counts as stored: the record holds nothing beyond what was read from it.
    if (guard == Guard::Skip) {
        record.dirty = false;
        return true;
    }
    ImageInfo::takeSizeFromHeader(record);
    const bool written
        = guard == Guard::Write && VocXml::save(record, lastPathComponent(m_imagesFolder));
    if (written) {
        m_damaged.remove(record.xmlPath);
        m_whole.insert(record.xmlPath);
        // Stamped after the session's own write, which would otherwise look like a change from
        // outside.
        noteStamp(record.xmlPath);
    }
    // A refused or failed write leaves the record dirty, so storeAllDirty() tries it again.
    record.dirty = !written;
    return written;
}

bool DatasetSession::removeFile(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    // Nothing to remove counts as success. The absence is stamped too, so a file that appears
    // later is seen as a change.
    if (record.xmlPath.isEmpty() || !QFileInfo::exists(record.xmlPath)) {
        m_damaged.remove(record.xmlPath);
        noteStamp(record.xmlPath);
        record.dirty = false;
        return true;
    }
    const Guard guard = guardFile(record);
    if (guard == Guard::Skip) {
        record.dirty = false;
        return true;
    }
    const bool gone = guard == Guard::Write && QFile::remove(record.xmlPath);
    if (gone) {
        m_damaged.remove(record.xmlPath);
        noteStamp(record.xmlPath);
    }
    record.dirty = !gone;
    return gone;
}

bool DatasetSession::deleteImageFile(int index)
{
    if (!isValidIndex(index))
        return false;
    const QString path = m_records.at(index).imagePath;
    // An image already gone counts as deleted. The record and the annotation file stay;
    // removeRecord() takes the record out.
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool DatasetSession::store(int index)
{
    if (!isValidIndex(index))
        return false;
    return m_records.at(index).needsFile() ? writeFile(index) : removeFile(index);
}

bool DatasetSession::setReview(int index, ReviewStatus status)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    // A record never shown holds no shapes yet: written as it is, its file would lose them.
    if (index != m_shownIndex && record.boxes.isEmpty() && !record.dirty) {
        VocXml::ReadReport report;
        VocXml::load(record, &report);
        noteRead(record.xmlPath, record.boxes, report);
        noteStamp(record.xmlPath);
    }
    // An unchanged status returns before the record is marked dirty, so no file is written for it.
    if (record.review == status)
        return true;
    record.review = status;
    record.dirty = true;
    return store(index);
}

DatasetSession::StoreReport DatasetSession::storeAllDirty()
{
    StoreReport report;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).dirty)
            report.touched.append(i);
    }
    // However many there are, they cost one batch, not a file and a folder sync each.
    report.failedPaths = storeBatch(report.touched, BatchOptions()).failedPaths;
    return report;
}

void DatasetSession::beginEdit(const QList<BoxAnnotation> &before)
{
    if (hasShown())
        m_history.begin(before);
}

void DatasetSession::takeShown(const QList<BoxAnnotation> &shapes)
{
    if (!hasShown())
        return;
    ImageAnnotations &record = shownRecord();
    // Equal shapes leave the dirty mark as it was, so a mark from an earlier failure survives.
    if (record.boxes == shapes)
        return;
    record.boxes = shapes;
    record.dirty = true;
}

DatasetSession::EditResult DatasetSession::commitEdit(const QList<BoxAnnotation> &shapes)
{
    return applyEdit(shapes, false);
}

DatasetSession::EditResult DatasetSession::saveShown(const QList<BoxAnnotation> &shapes)
{
    return applyEdit(shapes, true);
}

DatasetSession::EditResult DatasetSession::applyEdit(
    const QList<BoxAnnotation> &shapes, bool userSave)
{
    if (!hasShown())
        return {};
    m_history.settle(shapes);
    bool reloaded = false;
    const QList<BoxAnnotation> taken = onDiskWithEdit(shapes, &reloaded);
    // Compared before takeShown(), after which both sides are equal. If the file changed outside
    // and the user edited nothing, the merge equals the fresh reading, so changed is false and
    // nothing is written unless the user asked to save.
    const bool changed = shownRecord().boxes != taken;
    takeShown(taken);
    // A record neither changed nor left dirty by a failure matches its file: a click that
    // only selects, or a step away from an image only viewed, writes nothing. The user's save
    // writes the file all the same, even with no shapes.
    EditResult result = finishEdit(changed, userSave || shownRecord().dirty, userSave);
    result.reloaded = reloaded;
    return result;
}

DatasetSession::EditResult DatasetSession::finishEdit(bool changed, bool write, bool keepEmptyFile)
{
    EditResult result;
    result.changed = changed;
    result.xmlPath = shownRecord().xmlPath;
    if (!write)
        return result;
    result.attempted = true;
    // The user's save goes straight to writeFile(), while store() would remove the file of a
    // record that needs none. When attempted is false, stored says nothing about a failure, as no
    // write was tried.
    result.stored = keepEmptyFile ? writeFile(m_shownIndex) : store(m_shownIndex);
    return result;
}

LabelEdits::Options DatasetSession::labelEditOptions(const LabelEdits::ProgressFn &progress)
{
    LabelEdits::Options options {m_shownIndex, lastPathComponent(m_imagesFolder), progress, {}};
    // The edits replace their files together, but by the same rules as a single save.
    options.mayReplace = [this](const ImageAnnotations &record) {
        // Runs guardFile() with its effects, so a damaged file may be copied aside at this point.
        // The function holds this session by pointer and must not outlive it.
        return guardFile(record) != Guard::Refuse;
    };
    return options;
}

void DatasetSession::noteReplaced(const LabelEdits::Counts &counts)
{
    // These files were written outside writeFile(), so their notes are brought up to date here. A
    // failed path keeps its former notes, since its file was not replaced.
    const QSet<QString> failed(counts.failedPaths.cbegin(), counts.failedPaths.cend());
    for (int index : counts.changed) {
        const QString &path = m_records.at(index).xmlPath;
        if (failed.contains(path))
            continue;
        m_damaged.remove(path);
        m_whole.insert(path);
        noteStamp(path);
    }
}

LabelEdits::Counts DatasetSession::editLabels(const std::function<LabelEdits::Counts()> &edit)
{
    // Another writer of the folder (a command-line import) is let finish first, and the edit
    // starts from what it wrote; one that does not finish in time cancels the edit whole.
    FolderLock lock(m_annotationsFolder);
    QString busy;
    if (!lock.lock(kLabelEditLockWaitMs, &busy)) {
        LabelEdits::Counts counts;
        counts.cancelled = true;
        return counts;
    }
    // Done after the lock is held: checked earlier, a file written during the wait would be missed
    // and then overwritten from old shapes.
    dropStale();
    const LabelEdits::Counts counts = edit();
    noteReplaced(counts);
    return counts;
}

LabelEdits::Counts DatasetSession::renameLabel(
    const QString &from, const QString &to, const LabelEdits::ProgressFn &progress)
{
    return editLabels(
        [&] { return LabelEdits::renameLabel(m_records, from, to, labelEditOptions(progress)); });
}

LabelEdits::Counts DatasetSession::removeLabel(
    const QString &name, const LabelEdits::ProgressFn &progress)
{
    return editLabels(
        [&] { return LabelEdits::removeLabel(m_records, name, labelEditOptions(progress)); });
}

// Stores many records by the rules of store() with one commit. Files are probed in parallel,
// guarded one by one, turned into bytes in parallel, recorded in the journal if there is one, and
// then written. The ways out after the guards pass through finish(), which settles the records by
// what reached the disk.
DatasetSession::BatchReport DatasetSession::storeBatch(
    const QList<int> &indices, const BatchOptions &options)
{
    BatchReport report;
    QList<int> valid;
    QSet<int> seen;
    for (int index : indices) {
        // Repeated and invalid indices are dropped: 3, 3, 99 in a list of 10 records leaves 3. The
        // parallel steps rely on this, since two workers must not change the same record.
        if (isValidIndex(index) && !seen.contains(index)) {
            seen.insert(index);
            valid.append(index);
        }
    }
    const int count = int(valid.size());
    // What the guards and the new files need, read for every record at once: whether a file
    // not yet read by this session is whole, and the size of an image never shown.
    struct Probe
    {
        bool probed = false;
        QList<BoxAnnotation> boxes;
        VocXml::ReadReport read;
    };
    // Taken once before the workers start, because non-const access to a shared Qt list may detach
    // it, which must not happen in several threads at once. The const references to the two
    // containers serve the same end.
    ImageAnnotations *records = m_records.data();
    const QSet<QString> &whole = m_whole;
    const QHash<QString, Damage> &damaged = m_damaged;
    const QList<Probe> probes = Parallel::mapIndices<Probe>(count, [&](int i) {
        ImageAnnotations &record = records[valid[i]];
        Probe probe;
        if (!record.boxes.isEmpty())
            ImageInfo::takeSizeFromHeader(record);
        if (whole.contains(record.xmlPath) || damaged.contains(record.xmlPath)
            || isProtected(record.xmlPath) || !QFileInfo::exists(record.xmlPath))
            return probe;
        ImageAnnotations read;
        read.xmlPath = record.xmlPath;
        VocXml::load(read, &probe.read);
        probe.probed = true;
        probe.boxes = read.boxes;
        return probe;
    });
    // The results are noted here in turn because the containers have no lock. guardFile() then
    // finds these files classified and need not read them one at a time.
    for (int i = 0; i < count; ++i) {
        if (probes[i].probed)
            noteRead(m_records.at(valid[i]).xmlPath, probes[i].boxes, probes[i].read);
    }

    // The policy of store(), record by record; what it lets through goes into one batch.
    enum class Step { Write, Remove, Done, Failed };
    // Starting from Done means that a skipped file, or one to be removed that is already gone,
    // counts as stored without any write.
    QList<Step> steps(count, Step::Done);
    QStringList changing;
    for (int i = 0; i < count; ++i) {
        ImageAnnotations &record = m_records[valid[i]];
        const bool removing = !record.needsFile();
        if (removing && !QFileInfo::exists(record.xmlPath)) {
            m_damaged.remove(record.xmlPath);
            continue;
        }
        const Guard guard = guardFile(record);
        if (guard == Guard::Skip)
            continue;
        steps[i] = guard == Guard::Refuse ? Step::Failed : removing ? Step::Remove : Step::Write;
        if (steps[i] != Step::Failed)
            changing.append(record.xmlPath);
    }
    const QString folderName = lastPathComponent(m_imagesFolder);
    // Entries line up with steps. Those not to be written stay empty, and an empty result for a
    // Write step is later treated as a failure.
    const QList<QByteArray> bytes = Parallel::mapIndices<QByteArray>(count, [&](int i) {
        return steps[i] == Step::Write ? VocXml::toXml(records[valid[i]], folderName)
                                       : QByteArray();
    });

    // With steps Done, Write, Failed and the written path in done, the first two records become
    // clean and the third stays dirty and is listed as failed. After a stop, records merely not
    // reached stay dirty without being listed; refused ones still are.
    auto finish = [&](const QSet<QString> &done) {
        for (int i = 0; i < count; ++i) {
            ImageAnnotations &record = m_records[valid[i]];
            const bool stored = steps[i] == Step::Done || done.contains(record.xmlPath);
            record.dirty = !stored;
            if (!stored) {
                if (!report.cancelled || steps[i] == Step::Failed)
                    report.failedPaths.append(record.xmlPath);
                continue;
            }
            report.stored.append(valid[i]);
            if (steps[i] == Step::Done)
                continue;
            m_damaged.remove(record.xmlPath);
            if (steps[i] == Step::Write)
                m_whole.insert(record.xmlPath);
            noteStamp(record.xmlPath);
        }
    };
    // Before anything is written a stop costs nothing: every record keeps its change, dirty.
    const auto goOn = [&options, count] {
        return !options.progress || options.progress(0, count);
    };
    if (!goOn()) {
        report.cancelled = true;
        finish({});
        return report;
    }
    // The earlier state must be on disk before the first file changes. If it cannot be kept, the
    // pending steps all fail and no file is written. Refused files are not in changing, as they
    // are left alone.
    if (options.journal
        && !options.journal->keep(changing + options.alsoKeep, &report.journalError)) {
        for (Step &step : steps) {
            if (step != Step::Done)
                step = Step::Failed;
        }
        finish({});
        return report;
    }
    BatchWriter writer(BatchWriter::Links::Follow);
    for (int i = 0; i < count; ++i) {
        const QString &path = m_records.at(valid[i]).xmlPath;
        if (steps[i] == Step::Remove)
            writer.remove(path);
        else if (steps[i] == Step::Write && (bytes[i].isEmpty() || !writer.add(path, bytes[i])))
            steps[i] = Step::Failed;
    }
    // Asked once more because queuing the files can take a while; the empty set given to finish()
    // leaves the queued records dirty.
    if (!goOn()) {
        writer.abort();
        report.cancelled = true;
        finish({});
        return report;
    }
    writer.commit(options.progress);
    // Set before finish(), which reads it to tell records not reached from failed ones. A stop may
    // come when some files are already replaced, so donePaths() rather than the planned steps
    // decides which records become clean.
    report.cancelled = writer.wasStopped();
    report.changedPaths = writer.donePaths();
    finish(QSet<QString>(report.changedPaths.cbegin(), report.changedPaths.cend()));
    return report;
}
