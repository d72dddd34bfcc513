/*
 * Runs the menu commands of a registry of formats. An export collects its options, then a path,
 * and hands the session's records to the format's exporter. An import either grows the label list
 * alone or goes through a longer route: read into memory, ask replace or keep, lock the folder,
 * merge, and write the batch under a journal. That journal is what Undo Import later reverts, and
 * m_importedInto ties it to the folder it belongs to. The steps of the record import depend on
 * their order, because reading, merging and writing must happen under one lock.
 */
#include "exchange/ui/formatscontroller.h"

#include "exchange/exchangecommon.h"
#include "exchange/ui/trainingexportdialog.h"
#include "exchange/ui/yoloposeexportdialog.h"
#include "model/changejournal.h"
#include "model/datasetsession.h"
#include "model/folderlock.h"
#include "model/labelconfig.h"
#include "model/recentfolders.h"
#include "ui/confirmloss.h"
#include "ui/datasethost.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>

using ExportImport::Format;
using ExportImport::PathKind;

FormatsController::FormatsController(
    DatasetHost &host, ExportImport::FormatRegistry formats, QObject *parent)
    : QObject(parent), m_host(host), m_formats(std::move(formats))
{ }

FormatsController::~FormatsController()
{
    // Needs nothing from m_host, just the remembered folder, so it works even while the window
    // that owns the dataset is being torn down.
    forgetImport();
}

namespace {

// How long the window waits for another writer of the annotations folder before it says so.
constexpr int kLockWaitMs = 2000;

} // namespace

// Makes two passes over the formats of a section, exports first. With A offering both directions
// and B exporting only, the entries come out as A export, B export, A import.
void FormatsController::addMenuEntries(QMenu *menu, const SectionAdder &addSection)
{
    for (const QString &section : m_formats.sections()) {
        addSection(menu, section);
        for (const bool exporting : {true, false}) {
            for (const Format &format : m_formats.formats()) {
                const QString &text
                    = exporting ? format.exportCommand.menuText : format.importCommand.menuText;
                // A menu text alone is not enough: the entry also needs the function for its
                // direction, so no entry leads to a command that would return at once.
                if (format.section != section || text.isEmpty()
                    || (exporting ? !format.exporter : !format.importer))
                    continue;
                const QString name = format.name;
                // The action keeps the name and the direction by value, since the loop variables
                // are gone when it fires. The format is looked up again at that point.
                menu->addAction(text, this, [this, name, exporting] {
                    if (exporting)
                        exportFormat(name);
                    else
                        importFormat(name);
                });
            }
        }
    }
    QAction *undo = menu->addAction(QStringLiteral("Undo Import"), this, [this] { undoImport(); });
    undo->setObjectName(QStringLiteral("undoImportAction"));
    // The state is worked out each time the menu opens, because an import, an undo or a change of
    // dataset can alter it between two openings.
    connect(menu, &QMenu::aboutToShow, undo, [this, undo] { undo->setEnabled(canUndoImport()); });
}

// The options come before the path, so cancelling either step leaves nothing written and no folder
// remembered.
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
    // Asked before the exporter runs: a path that is refused for this dataset ends the export with
    // the format's failure title and nothing is written there.
    if (const std::optional<ExportImport::Result> refused = ExportImport::datasetFileRefusal(
            m_host.session().records(), m_host.session().annotationsFolder(), path)) {
        showResult(format->exportTitles, *refused);
        return;
    }
    // The path is remembered before the exporter runs, so a failed export still sets where the
    // next dialog starts.
    RecentFolders::rememberExport(path, format->pathKind == PathKind::Folder);
    showResult(format->exportTitles,
        format->exporter(m_host.session().records(), m_host.labelList(), path, options));
}

void FormatsController::importFormat(const QString &name)
{
    const Format *format = m_formats.find(name);
    if (!format || !format->importer)
        return;
    // An import that leaves the records alone, such as one of labels, may run without a loaded
    // dataset.
    if (format->importChangesRecords && !m_host.requireDataLoaded())
        return;
    const QString path = askPath(*format, false);
    if (path.isEmpty())
        return;
    if (format->importChangesRecords) {
        importRecords(*format, path);
        return;
    }
    // The import appends to a copy; the window takes the new labels with their colours.
    QList<LabelDef> labels = m_host.labelList();
    const qsizetype known = labels.size();
    const ExportImport::Result result = format->importer(m_host.session().records(), labels, path);
    // The importer appends, so everything from index known on is new. With 3 labels before and 5
    // after, mid(3) gives the 2 added ones; with none added it gives an empty list.
    if (result.ok)
        m_host.addLabelDefs(labels.mid(known));
    showResult(format->importTitles, result);
}

// Nothing on disk or in the records changes until the user has answered and the lock is held. From
// there the records are altered in memory first and written second, which is why a copy of each is
// kept for the way back. New labels are handed to the host last, so a cancelled or failed import
// adds none.
void FormatsController::importRecords(const ExportImport::Format &format, const QString &path)
{
    // Shapes drawn on the canvas must be in the records before the import is compared with them,
    // or the count and the merge would miss them.
    m_host.syncCurrentBoxes();
    DatasetSession &session = m_host.session();
    QList<LabelDef> labels = m_host.labelList();
    const qsizetype known = labels.size();
    QList<ImageAnnotations> &records = session.records();
    // Reading the import touches no annotation file, so it needs no lock, and neither does
    // the question: another writer is kept out only while files are read and written.
    const ExportImport::ImportedShapes imported = ExportImport::readImport(records,
        [&](QList<ImageAnnotations> &targets) { return format.importer(targets, labels, path); });
    if (!imported.result.ok) {
        m_host.afterImport(false, imported.result.message);
        return;
    }
    // An image has shapes when they are in memory or it has a file: a file left without
    // shapes is deleted.
    const int withShapes
        = int(std::count_if(imported.found.cbegin(), imported.found.cend(), [&records](int index) {
              return !records.at(index).boxes.isEmpty()
                  || QFileInfo::exists(records.at(index).xmlPath);
          }));
    const std::optional<ExportImport::ImportChoice> choice = askChoice(format, withShapes);
    if (!choice)
        return;
    // Held from the reading of the files to the end of the writing, so that a command-line
    // run on the same folder cannot slip its changes in between and have them overwritten.
    FolderLock lock(session.annotationsFolder());
    QString error;
    // Gives up after kLockWaitMs. The records are still untouched here, so leaving needs no
    // clean-up.
    if (!lock.lock(kLockWaitMs, &error)) {
        m_host.afterImport(false, error);
        return;
    }
    // Shapes in memory that another program has since changed on disk are read again, so
    // that what the import keeps is what the files hold.
    if (session.dropStale())
        m_host.refreshRecords();
    // What the records were, to go back to if the writing does not go through.
    QHash<int, ImageAnnotations> before;
    // Copied after the stale records are dropped and before stored shapes are read in, so a
    // rollback returns to the state the merge started from.
    for (int index : imported.found)
        before.insert(index, records.at(index));
    // Records whose shapes are still on disk need them in memory before the merge; otherwise
    // keeping existing shapes would have nothing to keep for those images.
    ExportImport::readStoredShapes(records, imported);
    QList<int> changed;
    const ExportImport::Result merged
        = ExportImport::mergeImport(records, imported, *choice, &changed);

    // The journal folder holds one import at a time. From this point the previous import can no
    // longer be undone, even if this one is cancelled or fails.
    forgetImport();
    ChangeJournal journal(session.annotationsFolder(), ExportImport::importJournalFolder());
    DatasetSession::BatchOptions options;
    options.journal = &journal;
    // The label file is not among the annotation files of the batch, but addLabelDefs changes it
    // later, so the journal is told to keep its earlier bytes too.
    options.alsoKeep
        = QStringList {QDir(session.annotationsFolder()).filePath(LabelConfig::fileName())};
    QProgressDialog progress(QStringLiteral("Writing the imported annotations..."),
        QStringLiteral("Cancel"), 0, int(changed.size()), m_host.dialogParent());
    progress.setWindowTitle(QStringLiteral("Import"));
    progress.setWindowModality(Qt::WindowModal);
    // Half a second of grace, so that a short batch finishes without a dialog flashing up.
    progress.setMinimumDuration(500);
    // Called by the batch as it goes. For a window-modal dialog setValue also processes events,
    // which is how a click on Cancel gets noticed; returning false asks the batch to stop.
    options.progress = [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        return !progress.wasCanceled();
    };
    DatasetSession::BatchReport report;
    // Without a working journal nothing is written: the batch is skipped and journalError leads
    // into the rollback below.
    if (journal.begin(&report.journalError))
        report = session.storeBatch(changed, options);
    progress.reset();
    if (!report.journalError.isEmpty() || report.cancelled) {
        // All or nothing: what was written is put back, and the records are as they were.
        QString revertError;
        if (report.cancelled && journal.canRevert() && journal.revert(&revertError) < 0)
            report.journalError = revertError;
        // records refers to the session's own list, so assigning here restores the session itself.
        // Only the images the import found were copied, and only those are put back.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            records[it.key()] = it.value();
        session.dropStale();
        m_host.refreshRecords();
        // A cancel that was reverted cleanly ends without a message, as the user asked for it. A
        // journal error, including one from the revert, is reported.
        if (!report.journalError.isEmpty())
            m_host.afterImport(false, report.journalError);
        return;
    }
    // Set only once the batch went through, which is what enables Undo Import. Files that could
    // not be written do not prevent it: the rest can still be put back.
    m_importedInto = session.annotationsFolder();
    // The label file is one of the import's files too.
    m_host.addLabelDefs(labels.mid(known));
    // Everything the import writes is written; an undo later can tell what changed since.
    QString unnoted;
    // Has to follow addLabelDefs. Noted earlier, the import's own change to the label file would
    // look like a later edit and bring up the warning on undo.
    journal.noteRunEnd(&unnoted);
    // Released before the report is put together and shown, so another writer does not wait while
    // the user reads it.
    lock.unlock();
    QString message = merged.message;
    for (const DatasetSession::KeptAside &kept : session.takeKeptAside()) {
        message += QStringLiteral("\nThe annotation file %1 could not be read to its end: %2 "
                                  "object(s) were read. Before the import was written, the "
                                  "original was kept as:\n%3")
                       .arg(kept.xmlPath, QString::number(kept.objectsRead), kept.copyPath);
    }
    if (!report.failedPaths.isEmpty()) {
        message += QStringLiteral("\nCould not write %1 file(s), the first:\n%2")
                       .arg(QString::number(report.failedPaths.size()), report.failedPaths.first());
    }
    // A single unwritten file makes the outcome count as failed, although the other files stay
    // written. The records are then refreshed as well.
    m_host.afterImport(report.failedPaths.isEmpty(), message);
    if (!report.failedPaths.isEmpty())
        m_host.refreshRecords();
}

std::optional<ExportImport::ImportChoice> FormatsController::askChoice(
    const ExportImport::Format &format, int imagesWithShapes)
{
    using ExportImport::ImportChoice;
    // The format decides the default: it is taken without asking when no image has shapes, and is
    // the preselected button otherwise.
    const ImportChoice usual
        = format.importReplaces ? ImportChoice::Replace : ImportChoice::KeepExisting;
    if (imagesWithShapes == 0)
        return usual;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Import"),
        QStringLiteral("%1 image(s) the import has shapes for already have shapes. Replace "
                       "them with the imported shapes, or keep them and add the imported ones "
                       "(shapes identical to one already there are not added again)?")
            .arg(imagesWithShapes),
        QMessageBox::NoButton, m_host.dialogParent());
    // Replace and Keep share the accept role, so the answer is read by comparing clickedButton
    // with the pointers, not from the role or the result of exec.
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("replaceButton"));
    QPushButton *keep = box.addButton(QStringLiteral("Keep and Add"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keepButton"));
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(usual == ImportChoice::Replace ? replace : keep);
    // Escape and closing the box count as Cancel, which falls through to nullopt.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return ImportChoice::Replace;
    if (box.clickedButton() == keep)
        return ImportChoice::KeepExisting;
    return std::nullopt;
}

bool FormatsController::canUndoImport() const
{
    // The folder comparison keeps an undo from reaching a dataset other than the one now loaded.
    // The journal is asked last, and must still hold something to revert.
    return !m_importedInto.isEmpty() && m_importedInto == m_host.session().annotationsFolder()
        && ChangeJournal(m_importedInto, ExportImport::importJournalFolder()).canRevert();
}

// Looks for later edits, asks about them, and takes the lock only after the answer, so the folder
// is not blocked while the question is open.
void FormatsController::undoImport()
{
    QWidget *parent = m_host.dialogParent();
    if (!canUndoImport()) {
        QMessageBox::information(
            parent, QStringLiteral("Undo Import"), QStringLiteral("There is no import to undo."));
        return;
    }
    m_host.syncCurrentBoxes();
    DatasetSession &session = m_host.session();
    ChangeJournal journal(m_importedInto, ExportImport::importJournalFolder());
    // Edits since the import, on disk or still in memory, would go with it.
    QStringList changed = journal.changedSinceRun();
    const QSet<QString> kept(changed.cbegin(), changed.cend());
    for (const ImageAnnotations &record : session.records()) {
        // Adds unsaved edits to files the import touched, without listing a path twice. If a.xml
        // is already listed and a.xml, b.xml and c.xml are dirty, with c.xml not in the journal,
        // only b.xml is added.
        if (record.dirty && !kept.contains(record.xmlPath) && journal.records(record.xmlPath))
            changed.append(record.xmlPath);
    }
    if (!changed.isEmpty()
        && !confirmLosingChanges(parent, QStringLiteral("Undo Import"),
            ChangeJournal::laterChangesText(changed, QStringLiteral("the import"))))
        return;
    FolderLock lock(session.annotationsFolder());
    QString error;
    if (!lock.lock(kLockWaitMs, &error)) {
        QMessageBox::warning(parent, QStringLiteral("Undo Import failed"), error);
        return;
    }
    const int count = journal.revert(&error);
    lock.unlock();
    // A negative count means failure. m_importedInto then stays set, so the undo can be tried
    // again as long as the journal can revert.
    if (count < 0) {
        QMessageBox::warning(parent, QStringLiteral("Undo Import failed"), error);
        return;
    }
    // One import can be undone once; with the folder cleared, the menu entry is disabled the next
    // time the menu opens.
    m_importedInto.clear();
    // Every file put back differs from what the session wrote, so the records holding the
    // imported shapes drop them and the shown one is read again.
    session.dropStale();
    m_host.refreshRecords();
    QMessageBox::information(parent, QStringLiteral("Undo Import"),
        QStringLiteral("Put back %1 file(s) as they were before the import.").arg(count));
}

void FormatsController::forgetImport()
{
    if (m_importedInto.isEmpty())
        return;
    QString ignored;
    // Beginning a new run discards the files kept for the old one. An error is dropped on purpose:
    // the import is forgotten either way.
    ChangeJournal(m_importedInto, ExportImport::importJournalFolder()).begin(&ignored);
    m_importedInto.clear();
}

bool FormatsController::prepareExport(
    const ExportImport::Format &format, ExportImport::ExportOptions *options)
{
    // Each kind of options makes its own dataset check. A value outside the listed kinds ends in
    // the false below and stops the export.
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
    // hasShown is tested first because shownIndex is used as an index into the records.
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
    // Without a start folder the dialogs open in the working directory, which for a program
    // started from a desktop menu is the home folder, far from the dataset.
    const QString datasetFolder = m_host.session().imagesFolder();
    // Exports start from the remembered export folder, with the dataset folder handed in as well;
    // imports start at the images.
    const QString start
        = exporting ? RecentFolders::exportStartFolder(datasetFolder) : datasetFolder;
    if (format.pathKind == PathKind::Folder)
        return QFileDialog::getExistingDirectory(
            parent, command.dialogTitle, start, QFileDialog::ShowDirsOnly);
    // The proposed name is joined to the start folder: /data/out and labels.csv open as
    // /data/out/labels.csv. With no start folder the bare name is used.
    if (exporting)
        return QFileDialog::getSaveFileName(parent, command.dialogTitle,
            start.isEmpty() ? command.proposedName : QDir(start).filePath(command.proposedName),
            command.filter);
    return QFileDialog::getOpenFileName(parent, command.dialogTitle, start, command.filter);
}

// The format picks the titles and, through criticalFailure, whether a failure appears as an error
// or as a warning.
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
