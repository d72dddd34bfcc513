#include "exchange/dataset.h"

#include "exchange/exchangecommon.h"
#include "model/annotationscanner.h"
#include "model/atomicfile.h"
#include "model/changejournal.h"
#include "model/datasetscan.h"
#include "model/datasetsession.h"
#include "model/imagefolder.h"
#include "model/imageinfo.h"
#include "model/labelset.h"
#include "model/parallel.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>

namespace ExportImport {

Dataset loadDataset(const QString &imagesFolder, const QString &annotationsFolder, Shapes shapes)
{
    LabelSet labels;
    Dataset dataset {imagesFolder, annotationsFolder, {}, labels.list(), {}};
    dataset.images = DatasetScan::records(imagesFolder, annotationsFolder,
        ImageFolder::listImageFiles(imagesFolder), &dataset.namesakes);
    if (dataset.images.isEmpty())
        return dataset;
    labels.load(annotationsFolder);
    // The files are read across the cores, their names taken in file order, so the list and
    // its colours are the ones the window's scan gives.
    QList<QStringList> found;
    if (shapes == Shapes::Read) {
        // Taken once here: data() detaches, which the threads must not do.
        ImageAnnotations *records = dataset.images.data();
        found = Parallel::mapIndices<QStringList>(int(dataset.images.size()), [records](int i) {
            ImageAnnotations &record = records[i];
            QStringList names;
            VocXml::ReadReport report;
            VocXml::loadWithLabels(record, &names, &report);
            if (report.damaged) {
                record.boxes.clear();
                record.voc.reset();
                record.review = ReviewStatus::ToDo;
            }
            // On the same thread as the file: the work that reads every shape needs every
            // size too, and one pass over the cores costs less than two.
            ImageInfo::takeSizeFromHeader(record);
            return names;
        });
    } else {
        const QList<ImageAnnotations> &images = dataset.images;
        found = Parallel::mapIndices<QStringList>(int(images.size()),
            [&images](int i) { return AnnotationScanner::read(images[i].xmlPath).labels; });
    }
    for (const QStringList &names : std::as_const(found))
        labels.mergeFound(names);
    dataset.labels = labels.list();
    return dataset;
}

Result storeDataset(Dataset &dataset, ChangeJournal *journal)
{
    // A killed run left its temporary files here, as the window's load would find them.
    AtomicFile::removeStaleTemporaries(dataset.annotationsFolder);
    // The window's session writes and deletes the files, so both follow one policy.
    DatasetSession session;
    session.setFolders(dataset.imagesFolder, dataset.annotationsFolder);
    session.records() = std::move(dataset.images);
    QList<int> dirty;
    for (int i = 0; i < session.records().size(); ++i) {
        if (session.records().at(i).dirty)
            dirty.append(i);
    }
    const QString labelFile = QDir(dataset.annotationsFolder).filePath(LabelConfig::fileName());
    DatasetSession::BatchOptions options;
    options.journal = journal;
    options.alsoKeep = {labelFile};
    const DatasetSession::BatchReport stored = session.storeBatch(dirty, options);
    dataset.images = std::move(session.records());
    if (!stored.journalError.isEmpty())
        return {false, stored.journalError, 0};
    QString keptAside;
    for (const DatasetSession::KeptAside &kept : session.takeKeptAside()) {
        keptAside += QStringLiteral("The annotation file %1 could not be read to its end: %2 "
                                    "object(s) were read. Before the import was written, the "
                                    "original was kept as:\n%3\n")
                         .arg(kept.xmlPath, QString::number(kept.objectsRead), kept.copyPath);
    }
    int failed = int(stored.failedPaths.size());
    QString firstFailed = stored.failedPaths.value(0);
    // Read again for its damage: a label file that does not read whole is kept aside before
    // it is written over, and is left alone when no copy can be made. The list holds the
    // labels of every annotation file since the load; only the shapes in memory can bring
    // new ones, so the files need not be read again.
    LabelSet labels;
    labels.load(dataset.annotationsFolder);
    labels.replace(dataset.labels);
    QStringList shapeLabels;
    for (const ImageAnnotations &record : std::as_const(dataset.images)) {
        for (const BoxAnnotation &shape : record.boxes) {
            if (!shape.label.isEmpty())
                shapeLabels.append(shape.label);
        }
    }
    labels.add(shapeLabels);
    dataset.labels = labels.list();
    const LabelSet::SaveResult saved = labels.save();
    if (!saved.keptAside.isEmpty())
        keptAside += QStringLiteral("The label file %1 could not be read, so its labels and "
                                    "colours were not loaded. Before it was written again, the "
                                    "original was kept as:\n%2\n")
                         .arg(labels.filePath(), saved.keptAside);
    if (!saved.written && failed++ == 0)
        firstFailed = labels.filePath();
    // Everything the import writes is written: how it left the files tells an undo later
    // which of them were changed since. Without the note the undo only cannot warn.
    QString unnoted;
    if (journal)
        journal->noteRunEnd(&unnoted);
    if (failed > 0)
        return {false,
            keptAside
                + QStringLiteral("Could not write %1 file(s), the first:\n%2")
                      .arg(QString::number(failed), firstFailed),
            int(stored.stored.size())};
    return {true, keptAside.trimmed(), int(stored.stored.size())};
}

} // namespace ExportImport
