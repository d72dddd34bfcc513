#include "exchange/dataset.h"

#include "model/datasetscan.h"
#include "model/imagefolder.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace ExportImport {

namespace {

// The label every session starts with.
const QString kDefaultLabel = QStringLiteral("object");

// As the window's save fills it: a record whose image was not shown is written with the
// size in the image header.
void takeSizeFromHeader(ImageAnnotations &record)
{
    if (record.width > 0 && record.height > 0)
        return;
    const QSize size = QImageReader(record.imagePath).size();
    if (!size.isValid())
        return;
    record.width = size.width();
    record.height = size.height();
}

bool storeRecord(ImageAnnotations &record, const QString &folderName)
{
    if (record.boxes.isEmpty()) {
        if (QFile::exists(record.xmlPath) && !QFile::remove(record.xmlPath))
            return false;
    } else {
        takeSizeFromHeader(record);
        if (!VocXml::save(record, folderName))
            return false;
    }
    record.dirty = false;
    return true;
}

} // namespace

Dataset loadDataset(const QString &imagesFolder, const QString &annotationsFolder)
{
    Dataset dataset {imagesFolder, annotationsFolder, {}, {{kDefaultLabel, fallbackLabelColor()}}};
    dataset.images = DatasetScan::records(
        imagesFolder, annotationsFolder, ImageFolder::listImageFiles(imagesFolder));
    if (dataset.images.isEmpty())
        return dataset;
    LabelConfig::merge(QDir(annotationsFolder).filePath(LabelConfig::fileName()), &dataset.labels);
    for (const ImageAnnotations &record : std::as_const(dataset.images)) {
        if (QFileInfo::exists(record.xmlPath))
            DatasetScan::collectLabels(record.xmlPath, &dataset.labels);
    }
    return dataset;
}

Result storeDataset(Dataset &dataset)
{
    const QString folderName = QFileInfo(QDir::cleanPath(dataset.imagesFolder)).fileName();
    int stored = 0;
    int failed = 0;
    QString firstFailed;
    for (ImageAnnotations &record : dataset.images) {
        if (!record.dirty)
            continue;
        if (storeRecord(record, folderName)) {
            ++stored;
        } else if (failed++ == 0) {
            firstFailed = record.xmlPath;
        }
    }
    LabelConfig::removeDuplicates(&dataset.labels);
    LabelConfig::addFromAnnotations(dataset.annotationsFolder, &dataset.labels);
    const QString labelFile = QDir(dataset.annotationsFolder).filePath(LabelConfig::fileName());
    if (!LabelConfig::write(labelFile, dataset.labels) && failed++ == 0)
        firstFailed = labelFile;
    if (failed > 0)
        return {false,
            QStringLiteral("Could not write %1 file(s), the first:\n%2")
                .arg(QString::number(failed), firstFailed),
            stored};
    return {true, QString(), stored};
}

} // namespace ExportImport
