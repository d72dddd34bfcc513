#pragma once

#include "exchange/exchangecommon.h"
#include "exchange/formatregistry.h"

#include <QObject>

#include <functional>
#include <optional>

class DatasetHost;
class QMenu;

// The Export / Import commands of the formats: asks for the path (and the options a format
// names), runs the format's function on the host's dataset and shows its report.
class FormatsController : public QObject
{
    Q_OBJECT

public:
    FormatsController(
        DatasetHost &host, ExportImport::FormatRegistry formats, QObject *parent = nullptr);
    // The files kept for Undo Import go with the window.
    ~FormatsController() override;

    const ExportImport::FormatRegistry &formats() const { return m_formats; }

    // For each section of the registry: addSection(menu, heading), then the entries of its
    // exports followed by those of its imports, in registry order. Formats without a menu
    // text are left out. "Undo Import" follows the last section.
    using SectionAdder = std::function<void(QMenu *menu, const QString &heading)>;
    void addMenuEntries(QMenu *menu, const SectionAdder &addSection);

    // The menu commands; a name the registry lacks, or a direction the format lacks, does
    // nothing.
    void exportFormat(const QString &name);
    void importFormat(const QString &name);
    // Puts back every file the last import in this window changed, byte for byte, and reads
    // the records again.
    void undoImport();
    // Whether the last import into the loaded dataset can be undone.
    bool canUndoImport() const;
    // Discards what Undo Import would put back: the dataset it belongs to is being closed.
    void forgetImport();

private:
    // What comes before the path is asked for: the dataset check and the canvas's shapes
    // taken in, or the options step the format names in their place. False when the export
    // stops there.
    bool prepareExport(const ExportImport::Format &format, ExportImport::ExportOptions *options);
    bool askPoseKeypoints(ExportImport::ExportOptions *options);
    // The file or folder; empty when the dialog was cancelled.
    QString askPath(const ExportImport::Format &format, bool exporting);
    void showResult(const ExportImport::ResultTitles &titles, const ExportImport::Result &result);
    // The import of a format that changes records: read, merged by the user's choice, and
    // written at once as one batch whose earlier bytes the journal keeps.
    void importRecords(const ExportImport::Format &format, const QString &path);
    // Replace or keep for images that have shapes; nullopt when the user cancelled.
    std::optional<ExportImport::ImportChoice> askChoice(
        const ExportImport::Format &format, int imagesWithShapes);

    DatasetHost &m_host;
    const ExportImport::FormatRegistry m_formats;
    // The annotations folder whose journal holds the last import; empty when none does.
    QString m_importedInto;
};
