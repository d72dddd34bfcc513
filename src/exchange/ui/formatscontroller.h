#pragma once

#include "exchange/formatregistry.h"

#include <QObject>

#include <functional>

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

    const ExportImport::FormatRegistry &formats() const { return m_formats; }

    // For each section of the registry: addSection(menu, heading), then the entries of its
    // exports followed by those of its imports, in registry order. Formats without a menu
    // text are left out.
    using SectionAdder = std::function<void(QMenu *menu, const QString &heading)>;
    void addMenuEntries(QMenu *menu, const SectionAdder &addSection);

    // The menu commands; a name the registry lacks, or a direction the format lacks, does
    // nothing.
    void exportFormat(const QString &name);
    void importFormat(const QString &name);

private:
    // What comes before the path is asked for: the dataset check and the canvas's shapes
    // taken in, or the options step the format names in their place. False when the export
    // stops there.
    bool prepareExport(const ExportImport::Format &format, ExportImport::ExportOptions *options);
    bool askPoseKeypoints(ExportImport::ExportOptions *options);
    // The file or folder; empty when the dialog was cancelled.
    QString askPath(const ExportImport::Format &format, bool exporting);
    void showResult(const ExportImport::ResultTitles &titles, const ExportImport::Result &result);

    DatasetHost &m_host;
    const ExportImport::FormatRegistry m_formats;
};
