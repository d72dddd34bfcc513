#pragma once

#include "exchange/exportimport.h"
#include "exchange/ultralytics.h"
#include "exchange/yolopose.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ExportImport {

// What the user is asked for: a file or a folder.
enum class PathKind { File, Folder };

// A step between asking for the path and writing that a dialog fills in. The registry only
// names the step, so that this layer links no widgets; exchange/ui maps each kind to its
// dialog.
enum class OptionsKind { None, PoseKeypoints, TrainingDataset };

// What an options dialog chose; each format reads its own part. A part left empty means
// what the command line does without a dialog.
struct ExportOptions
{
    // The YOLO pose export's keypoint slots per class, and the classes written.
    std::optional<KeypointOrder> keypointOrder;
    QStringList classes;
    // A training dataset's task, split and way of placing images.
    std::optional<TrainingOptions> training;
};

// An export reads images and labels, which it never changes; an import changes the records
// it finds data for (marking them dirty) and appends the labels it meets.
using Exporter = Result (*)(const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
    const QString &path, const ExportOptions &options);
using Importer
    = Result (*)(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path);
// An import of a format whose files give each shape a confidence: the shapes below
// minConfidence are left out.
using ConfidenceImporter = Result (*)(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &path, double minConfidence);
// An import told which task its rows are for, instead of telling it from them.
using TaskImporter = Result (*)(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &path, UltralyticsTask task);

// One direction of a format as the window offers it.
struct FormatCommand
{
    // The menu entry; empty for a command the menu does not offer.
    QString menuText;
    // The title of the file or folder dialog.
    QString dialogTitle;
    // A save dialog's proposed file name.
    QString proposedName;
    // A file dialog's filter.
    QString filter;
};

// The boxes that show a command's result: their titles, and whether a failure is shown as
// critical rather than as a warning.
struct ResultTitles
{
    QString done;
    QString failed;
    bool criticalFailure = false;
};

// One interchange format, declared once: the command line and the Export / Import menu are
// both made from it.
struct Format
{
    // Its name on the command line.
    QString name;
    // The menu section its entries are listed under.
    QString section;
    PathKind pathKind = PathKind::File;

    // nullptr when the format is read only.
    Exporter exporter = nullptr;
    FormatCommand exportCommand;
    OptionsKind exportOptions = OptionsKind::None;
    ResultTitles exportTitles {
        QStringLiteral("Export complete"), QStringLiteral("Export failed"), false};
    // Whether the exporter reads the shapes of every image, so that a load for it reads them
    // with the labels instead of reading every file twice; false when it needs the label list
    // alone.
    bool exportReadsShapes = true;

    // nullptr when the format is written only.
    Importer importer = nullptr;
    // The import with a minimum confidence (--min-conf); nullptr when the files hold none.
    ConfidenceImporter confidenceImporter = nullptr;
    FormatCommand importCommand;
    // False for an import that changes the label list alone: it needs no dataset, and its
    // result is shown without the refresh of the image list.
    bool importChangesRecords = true;
    // Whether the format's own rule is that an image's imported shapes replace the ones it
    // has (one label file per image) rather than being added to them.
    bool importReplaces = false;
    // Set when the command line's --task picks the rows' task; importer then tells it from
    // the rows.
    TaskImporter taskImporter = nullptr;
    ResultTitles importTitles {
        QStringLiteral("Import complete"), QStringLiteral("Import failed"), false};
};

// The formats in menu order.
class FormatRegistry
{
public:
    // The program's own formats.
    static FormatRegistry standard();

    // Appends format; its section is listed after the sections already known unless it
    // names one of them.
    void add(const Format &format);
    const QList<Format> &formats() const { return m_formats; }
    // The format called name, or nullptr.
    const Format *find(const QString &name) const;
    // The names of the formats that export (or import), in order.
    QStringList names(bool exporting) const;
    // The section headings in the order the formats first name them.
    QStringList sections() const;

private:
    QList<Format> m_formats;
};

} // namespace ExportImport
