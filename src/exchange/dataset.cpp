#include "exchange/dataset.h"

#include "model/annotationscanner.h"
#include "model/atomicfile.h"
#include "model/datasetscan.h"
#include "model/datasetsession.h"
#include "model/imagefolder.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/parallel.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>

namespace ExportImport {

namespace {

// The label every session starts with.
const QString kDefaultLabel = QStringLiteral("object");

} // namespace

Dataset loadDataset(const QString &imagesFolder, const QString &annotationsFolder)
{
    Dataset dataset {
        imagesFolder, annotationsFolder, {}, {{kDefaultLabel, fallbackLabelColor()}}, {}};
    dataset.images = DatasetScan::records(imagesFolder, annotationsFolder,
        ImageFolder::listImageFiles(imagesFolder), &dataset.namesakes);
    if (dataset.images.isEmpty())
        return dataset;
    LabelConfig::merge(QDir(annotationsFolder).filePath(LabelConfig::fileName()), &dataset.labels);
    // The files are read across the cores, their names taken in file order, so the list and
    // its colours are the ones the window's scan gives.
    const QList<ImageAnnotations> &images = dataset.images;
    const QList<AnnotationScanner::Entry> entries
        = Parallel::mapIndices<AnnotationScanner::Entry>(int(images.size()),
            [&images](int i) { return AnnotationScanner::read(images[i].xmlPath); });
    for (const AnnotationScanner::Entry &entry : entries)
        DatasetScan::addLabels(entry.labels, &dataset.labels);
    return dataset;
}

Result storeDataset(Dataset &dataset)
{
    // A killed run left its temporary files here, as the window's load would find them.
    AtomicFile::removeStaleTemporaries(dataset.annotationsFolder);
    // The window's session writes and deletes the files, so both follow one policy.
    DatasetSession session;
    session.setFolders(dataset.imagesFolder, dataset.annotationsFolder);
    session.records() = std::move(dataset.images);
    int stored = 0;
    int failed = 0;
    QString firstFailed;
    for (int i = 0; i < session.records().size(); ++i) {
        if (!session.records().at(i).dirty)
            continue;
        if (session.store(i)) {
            ++stored;
        } else if (failed++ == 0) {
            firstFailed = session.records().at(i).xmlPath;
        }
    }
    dataset.images = std::move(session.records());
    QString keptAside;
    for (const DatasetSession::KeptAside &kept : session.takeKeptAside()) {
        keptAside += QStringLiteral("The annotation file %1 could not be read to its end: %2 "
                                    "object(s) were read. Before the import was written, the "
                                    "original was kept as:\n%3\n")
                         .arg(kept.xmlPath, QString::number(kept.objectsRead), kept.copyPath);
    }
    LabelConfig::removeDuplicates(&dataset.labels);
    LabelConfig::addFromAnnotations(dataset.annotationsFolder, &dataset.labels);
    const QString labelFile = QDir(dataset.annotationsFolder).filePath(LabelConfig::fileName());
    // A label file its owner protected is refused as a protected annotation file is.
    if ((DatasetSession::isProtected(labelFile) || !LabelConfig::write(labelFile, dataset.labels))
        && failed++ == 0)
        firstFailed = labelFile;
    if (failed > 0)
        return {false,
            keptAside
                + QStringLiteral("Could not write %1 file(s), the first:\n%2")
                      .arg(QString::number(failed), firstFailed),
            stored};
    return {true, keptAside.trimmed(), stored};
}

} // namespace ExportImport
