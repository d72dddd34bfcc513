#include "exchange/ui/formatscontroller.h"

#include "exchange/exchangecommon.h"
#include "exchange/ui/trainingexportdialog.h"
#include "exchange/ui/yoloposeexportdialog.h"
#include "model/datasetsession.h"
#include "ui/datasethost.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

using ExportImport::Format;
using ExportImport::PathKind;

FormatsController::FormatsController(
    DatasetHost &host, ExportImport::FormatRegistry formats, QObject *parent)
    : QObject(parent), m_host(host), m_formats(std::move(formats))
{ }

void FormatsController::addMenuEntries(QMenu *menu, const SectionAdder &addSection)
{
    for (const QString &section : m_formats.sections()) {
        addSection(menu, section);
        for (const bool exporting : {true, false}) {
            for (const Format &format : m_formats.formats()) {
                const QString &text
                    = exporting ? format.exportCommand.menuText : format.importCommand.menuText;
                if (format.section != section || text.isEmpty()
                    || (exporting ? !format.exporter : !format.importer))
                    continue;
                const QString name = format.name;
                menu->addAction(text, this, [this, name, exporting] {
                    if (exporting)
                        exportFormat(name);
                    else
                        importFormat(name);
                });
            }
        }
    }
}

void FormatsController::exportFormat(const QString &name)
{
    const Format *format = m_formats.find(name);
    if (!format || !format->exporter)
        return;
    ExportImport::ExportOptions options;
    if (!prepareExport(*format, &options))
        return;
    const QString path = askPath(*format, true);
    if (path.isEmpty())
        return;
    showResult(format->exportTitles,
        format->exporter(m_host.session().records(), m_host.labelList(), path, options));
}

void FormatsController::importFormat(const QString &name)
{
    const Format *format = m_formats.find(name);
    if (!format || !format->importer)
        return;
    if (format->importChangesRecords && !m_host.requireDataLoaded())
        return;
    const QString path = askPath(*format, false);
    if (path.isEmpty())
        return;
    // The import appends to a copy; the window takes the new labels with their colours.
    QList<LabelDef> labels = m_host.labelList();
    const qsizetype known = labels.size();
    const ExportImport::Result result = format->importer(m_host.session().records(), labels, path);
    if (result.ok)
        m_host.addLabelDefs(labels.mid(known));
    if (format->importChangesRecords)
        m_host.afterImport(result.ok, result.message);
    else
        showResult(format->importTitles, result);
}

bool FormatsController::prepareExport(
    const ExportImport::Format &format, ExportImport::ExportOptions *options)
{
    switch (format.exportOptions) {
    case ExportImport::OptionsKind::None:
        if (!m_host.requireDataLoaded())
            return false;
        m_host.syncCurrentBoxes();
        return true;
    case ExportImport::OptionsKind::PoseKeypoints:
        return askPoseKeypoints(options);
    case ExportImport::OptionsKind::TrainingDataset: {
        if (!m_host.requireDataLoaded())
            return false;
        m_host.syncCurrentBoxes();
        TrainingExportDialog dialog(ExportImport::withAnnotationsRead(m_host.session().records()),
            m_host.labelList(), m_host.dialogParent());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        options->training = dialog.options();
        return true;
    }
    }
    return false;
}

bool FormatsController::askPoseKeypoints(ExportImport::ExportOptions *options)
{
    QWidget *parent = m_host.dialogParent();
    const DatasetSession &session = m_host.session();
    if (session.records().isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("No Data"),
            QStringLiteral("Load images and annotations first."));
        return false;
    }
    if (session.hasShown() && session.records()[session.shownIndex()].dirty)
        m_host.saveAnnotationsFor(session.shownIndex());
    // The dialog lists the names of images not shown yet too.
    YoloPoseExportDialog dialog(
        ExportImport::withAnnotationsRead(session.records()), m_host.labelList(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options->keypointOrder = dialog.keypointOrder();
    options->classes = dialog.detectionClasses();
    return true;
}

QString FormatsController::askPath(const ExportImport::Format &format, bool exporting)
{
    QWidget *parent = m_host.dialogParent();
    const ExportImport::FormatCommand &command
        = exporting ? format.exportCommand : format.importCommand;
    if (format.pathKind == PathKind::Folder)
        return QFileDialog::getExistingDirectory(
            parent, command.dialogTitle, QString(), QFileDialog::ShowDirsOnly);
    if (exporting)
        return QFileDialog::getSaveFileName(
            parent, command.dialogTitle, command.proposedName, command.filter);
    return QFileDialog::getOpenFileName(parent, command.dialogTitle, QString(), command.filter);
}

void FormatsController::showResult(
    const ExportImport::ResultTitles &titles, const ExportImport::Result &result)
{
    QWidget *parent = m_host.dialogParent();
    if (result.ok)
        QMessageBox::information(parent, titles.done, result.message);
    else if (titles.criticalFailure)
        QMessageBox::critical(parent, titles.failed, result.message);
    else
        QMessageBox::warning(parent, titles.failed, result.message);
}
