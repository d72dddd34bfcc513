/*
 * Declares the built-in interchange formats and keeps them in an ordered list. Each builder
 * function fills one Format with a name, a menu section, dialog texts and pointers to the
 * functions that do the work, wrapping those whose parameters differ from the common signature in
 * a lambda. A direction whose pointer stays nullptr is not offered. standard() adds the formats in
 * a fixed order, which names() and sections() pass on to the command line and the menu. Fields a
 * builder does not set keep the defaults of Format.
 */
#include "exchange/formatregistry.h"

#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/labelme.h"
#include "exchange/yolo.h"

#include <QDir>

namespace ExportImport {

namespace {

// Fits the pose export to the common signature. The shapes are read first because the default
// classes and keypoint order are worked out from them.
Result exportPose(const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
    const QString &out, const ExportOptions &options)
{
    ReadDamage damage;
    const QList<ImageAnnotations> read = withAnnotationsRead(images, &damage);
    // Without the dialog each class takes the slots the dialog opens with.
    const QStringList classes = options.keypointOrder ? options.classes : poseClasses(read);
    const KeypointOrder order
        = options.keypointOrder ? *options.keypointOrder : defaultKeypointOrder(read, labels);
    Result result = exportYoloPose(read, order, classes, out);
    // Damage is found while reading but can be added only now, as the export creates the result it
    // goes into.
    reportDamaged(damage, result);
    return result;
}

Format yolo()
{
    Format f;
    f.name = QStringLiteral("yolo");
    f.section = QStringLiteral("YOLO");
    f.pathKind = PathKind::Folder;
    // The exporter field is a plain function pointer, so a lambda assigned to it must not capture
    // anything; all it needs has to come in as parameters.
    f.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
                     const QString &out, const ExportOptions &) {
        return exportYolo(images, labels, out);
    };
    f.exportCommand = {QStringLiteral("Export YOLO labels text files"),
        QStringLiteral("Select output folder for YOLO files"), {}, {}};
    f.importer = importYolo;
    // Setting this is what makes --min-conf valid for a format; the command line refuses the
    // option where it is nullptr.
    f.confidenceImporter = importYoloWithMinConfidence;
    f.importReplaces = true;
    f.importCommand = {QStringLiteral("Import YOLO labels text files"),
        QStringLiteral("Select folder containing YOLO txt files"), {}, {}};
    return f;
}

// Write only: with no importer set, the name is missing from names(false) and the import
// subcommand refuses it.
Format yoloPose()
{
    Format f;
    f.name = QStringLiteral("yolo-pose");
    f.section = QStringLiteral("YOLO");
    f.pathKind = PathKind::Folder;
    f.exporter = exportPose;
    f.exportCommand = {QStringLiteral("Export YOLO Pose labels..."),
        QStringLiteral("Select output folder for YOLO Pose files"), {}, {}};
    // Names the step in which a dialog fills in the keypoint order. The command line skips it, and
    // exportPose() then falls back to its defaults.
    f.exportOptions = OptionsKind::PoseKeypoints;
    f.exportTitles = {QStringLiteral("Export Complete"), QStringLiteral("Export Failed"), true};
    return f;
}

// pathKind stays File, since all images share one JSON file. importReplaces stays false, so
// imported shapes are added to those an image has unless --replace is given.
Format coco()
{
    Format f;
    f.name = QStringLiteral("coco");
    f.section = QStringLiteral("COCO");
    f.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
                     const QString &out, const ExportOptions &) {
        return exportCoco(images, labels, out);
    };
    f.exportCommand
        = {QStringLiteral("Export COCO JSON file"), QStringLiteral("Save COCO JSON file"),
            QStringLiteral("annotations.json"), QStringLiteral("JSON (*.json)")};
    f.importer = importCoco;
    f.importCommand = {QStringLiteral("Import COCO JSON file"),
        QStringLiteral("Open COCO JSON file"), {}, QStringLiteral("JSON (*.json)")};
    return f;
}

// Read only: it has no exporter and so appears in names(false) alone. The command line can run it
// even though its menu text is empty.
Format cocoPerImage()
{
    Format f;
    f.name = QStringLiteral("coco-per-image");
    f.section = QStringLiteral("COCO");
    f.pathKind = PathKind::Folder;
    f.importer = importCocoPerImage;
    // Not in the menu: the window reaches it through its own slot only.
    f.importCommand = {{}, QStringLiteral("Select folder containing per-image JSON files"), {}, {}};
    return f;
}

Format dota()
{
    Format f;
    f.name = QStringLiteral("dota");
    f.section = QStringLiteral("DOTA");
    f.pathKind = PathKind::Folder;
    f.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &,
                     const QString &out, const ExportOptions &) {
        // A folder dialog hands over a folder that exists; one named on the command line is
        // made here, as the YOLO exports make theirs.
        QDir().mkpath(out);
        return exportDota(images, out);
    };
    f.exportCommand = {QStringLiteral("Export DOTA text files"),
        QStringLiteral("Select output folder for DOTA files"), {}, {}};
    f.importer = importDota;
    // Makes replacing the default for a command-line import; --keep-existing overrides it.
    f.importReplaces = true;
    f.importCommand = {QStringLiteral("Import DOTA text files"),
        QStringLiteral("Select folder containing DOTA txt files"), {}, {}};
    return f;
}

// One file for all images, as with COCO. The exporter needs no label list, so the lambda drops it
// along with the options.
Format csv()
{
    Format f;
    f.name = QStringLiteral("csv");
    f.section = QStringLiteral("CSV");
    f.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &,
                     const QString &out, const ExportOptions &) {
        return exportCsv(images, out);
    };
    f.exportCommand = {QStringLiteral("Export CSV file"), QStringLiteral("Save CSV file"),
        QStringLiteral("annotations.csv"), QStringLiteral("CSV (*.csv)")};
    f.importer = importCsv;
    f.importCommand = {QStringLiteral("Import CSV file"), QStringLiteral("Open CSV file"), {},
        QStringLiteral("CSV (*.csv)")};
    return f;
}

// Works on a folder but leaves importReplaces false, so a command-line import keeps the existing
// shapes unless told to replace them.
Format labelme()
{
    Format f;
    f.name = QStringLiteral("labelme");
    f.section = QStringLiteral("labelme");
    f.pathKind = PathKind::Folder;
    f.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &,
                     const QString &out, const ExportOptions &) {
        return exportLabelme(images, out);
    };
    f.exportCommand = {QStringLiteral("Export labelme JSON files"),
        QStringLiteral("Select output folder for labelme files"), {}, {}};
    f.importer = importLabelme;
    f.importCommand = {QStringLiteral("Import labelme JSON files"),
        QStringLiteral("Select folder containing labelme JSON files"), {}, {}};
    return f;
}

Format ultralytics()
{
    Format f;
    f.name = QStringLiteral("ultralytics");
    f.section = QStringLiteral("YOLO");
    f.pathKind = PathKind::Folder;
    f.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
                     const QString &out, const ExportOptions &options) {
        // training is empty when no dialog or command line filled it in; the defaults then stand
        // in, so the exporter always gets a full set of options.
        return exportUltralytics(images, labels, out, options.training.value_or(TrainingOptions()));
    };
    f.exportCommand = {QStringLiteral("Export Training Dataset\u2026"),
        QStringLiteral("Select output folder for the training dataset"), {}, {}};
    f.exportOptions = OptionsKind::TrainingDataset;
    // Called without a task, so that it is told from the rows; taskImporter below is the variant
    // for a given --task. The two must accept the same input, as the option alone decides which
    // one runs.
    f.importer = [](QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &in) {
        return importUltralytics(images, labels, in);
    };
    f.taskImporter = [](QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &in,
                         UltralyticsTask task) {
        return importUltralytics(images, labels, in, task);
    };
    // One label file per image, as in the YOLO import.
    f.importReplaces = true;
    f.importCommand = {QStringLiteral("Import Training Dataset\u2026"),
        QStringLiteral("Open a training dataset's data.yaml"), {},
        QStringLiteral("Dataset files (*.yaml *.yml);;All files (*)")};
    return f;
}

Format classes()
{
    Format f;
    f.name = QStringLiteral("classes");
    f.section = QStringLiteral("Other");
    f.exporter = [](const QList<ImageAnnotations> &, const QList<LabelDef> &labels,
                     const QString &out, const ExportOptions &) {
        return exportObjectNames(labels, out);
    };
    // Lets the export command load the dataset without reading the shapes up front, as the label
    // list is all that gets written.
    f.exportReadsShapes = false;
    f.exportCommand = {QStringLiteral("Export Classes/Labels text file"),
        QStringLiteral("Save object names file"), QStringLiteral("classes.txt"),
        QStringLiteral("Text (*.txt)")};
    f.importer = [](QList<ImageAnnotations> &, QList<LabelDef> &labels, const QString &in) {
        return importObjectNames(labels, in);
    };
    f.importCommand = {QStringLiteral("Import Classes/Labels text file"),
        QStringLiteral("Open classes/labels file"), {},
        QStringLiteral("Text files (*.txt);;All files (*.*)")};
    // Sends the command-line import past the merging of shapes: the importer ignores the images it
    // is handed and changes the labels alone.
    f.importChangesRecords = false;
    f.importTitles = {QStringLiteral("Import Complete"), QStringLiteral("Import Failed"), true};
    return f;
}

} // namespace

// The order here is the order shown to the user. The nine formats give six sections, as yolo,
// yolo-pose and ultralytics share one and the two COCO formats another. Eight can export, all but
// coco-per-image, and eight can import, all but yolo-pose.
FormatRegistry FormatRegistry::standard()
{
    FormatRegistry registry;
    for (const Format &format : {yolo(), yoloPose(), ultralytics(), coco(), cocoPerImage(), dota(),
             csv(), labelme(), classes()})
        registry.add(format);
    return registry;
}

// Names are not checked for duplicates; find() returns the first match, so a later format of the
// same name could not be reached by it. Appending may move the list's elements, so do not keep a
// pointer from find() across a call.
void FormatRegistry::add(const Format &format)
{
    m_formats.append(format);
}

const Format *FormatRegistry::find(const QString &name) const
{
    // Iterates by reference because the address of the element is returned; with a copy it would
    // dangle. The pointer is good only while the registry lives and stays unchanged. The
    // comparison is case-sensitive, so "YOLO" does not find yolo.
    for (const Format &format : m_formats) {
        if (format.name == name)
            return &format;
    }
    return nullptr;
}

QStringList FormatRegistry::names(bool exporting) const
{
    QStringList result;
    for (const Format &format : m_formats) {
        // The same test as in chosenFormat(), so the names listed in a usage error are exactly
        // those that would be accepted.
        if (exporting ? format.exporter != nullptr : format.importer != nullptr)
            result.append(format.name);
    }
    return result;
}

QStringList FormatRegistry::sections() const
{
    QStringList result;
    for (const Format &format : m_formats) {
        // A section is listed once, where it first appears, even if its formats are not next to
        // each other in the list.
        if (!result.contains(format.section))
            result.append(format.section);
    }
    return result;
}

} // namespace ExportImport
