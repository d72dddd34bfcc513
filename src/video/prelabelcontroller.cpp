#include "video/prelabelcontroller.h"

#include "canvas/imagecanvas.h"
#include "exchange/autolabelrun.h"
#include "model/changejournal.h"
#include "model/datasetsession.h"
#include "model/vocxml.h"
#include "ui/confirmloss.h"
#include "ui/datasethost.h"
#include "model/prelabelclient.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>

namespace {

const int kStatusMs = 8000;
const QString kTitle = QStringLiteral("Pre-labelling");

QString policyKey(AutolabelPolicy policy)
{
    switch (policy) {
    case AutolabelPolicy::SkipLabelled:
        return QStringLiteral("skip-labelled");
    case AutolabelPolicy::Add:
        return QStringLiteral("add");
    case AutolabelPolicy::Replace:
        return QStringLiteral("replace");
    }
    return QStringLiteral("skip-labelled");
}

// The file the other remembered choices live in, whatever the application object was told.
QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vellumark"),
        QStringLiteral("Vellumark"));
}

bool hasLabel(const QList<LabelDef> &labels, const QString &name)
{
    return std::any_of(labels.cbegin(), labels.cend(), [&name](const LabelDef &label) {
        return label.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

PrelabelController::PrelabelController(
    DatasetHost &host, ImageCanvas *canvas, QStatusBar *status, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_canvas(canvas)
    , m_status(status)
    , m_window(window)
    , m_client(new PrelabelClient(this))
    , m_panel(new ProposalPanel(window))
{
    QSettings settings = ::settings();
    m_options.modelPath = settings.value(QStringLiteral("prelabel/model")).toString();
    m_options.conf = settings.value(QStringLiteral("prelabel/conf"), m_options.conf).toDouble();
    m_options.iou = settings.value(QStringLiteral("prelabel/iou"), m_options.iou).toDouble();
    Autolabel::parsePolicy(
        settings.value(QStringLiteral("prelabel/policy")).toString(), &m_options.policy);
    m_panel->setThreshold(m_options.conf);
    connect(m_client, &PrelabelClient::resultReady, this, &PrelabelController::onResult);
    connect(m_client, &PrelabelClient::requestFailed, this, &PrelabelController::onFailed);
    connect(m_panel, &ProposalPanel::thresholdChanged, this, [this] { refreshCanvas(); });
    connect(m_panel, &ProposalPanel::acceptAllRequested, this, &PrelabelController::acceptAll);
    connect(m_panel, &ProposalPanel::rejectAllRequested, this, &PrelabelController::rejectAll);
    m_canvas->installEventFilter(this);
    m_window->installEventFilter(this);
}

PrelabelController::~PrelabelController() = default;

void PrelabelController::setOptions(const PrelabelOptions &options)
{
    m_options = options;
    QSettings settings = ::settings();
    settings.setValue(QStringLiteral("prelabel/model"), options.modelPath);
    settings.setValue(QStringLiteral("prelabel/conf"), options.conf);
    settings.setValue(QStringLiteral("prelabel/iou"), options.iou);
    settings.setValue(QStringLiteral("prelabel/policy"), policyKey(options.policy));
    m_panel->setThreshold(options.conf);
}

QString PrelabelController::shownPath() const
{
    const DatasetSession &session = m_host.session();
    return session.hasShown() ? session.records().at(session.shownIndex()).imagePath : QString();
}

const LabelMapping &PrelabelController::loadMapping()
{
    // Read once per folder and model: the slider filters again on every step.
    const QString key
        = m_host.session().annotationsFolder() + QLatin1Char('\n') + m_options.modelPath;
    if (key != m_mappingKey) {
        m_mapping = LabelMapping();
        LabelMapping::load(m_host.session().annotationsFolder(), m_options.modelPath, &m_mapping);
        m_mappingKey = key;
    }
    return m_mapping;
}

Proposals::Rules PrelabelController::rules() const
{
    Proposals::Rules rules;
    rules.conf = threshold();
    return rules;
}

double PrelabelController::threshold() const
{
    return m_panel->threshold();
}

void PrelabelController::setThreshold(double threshold)
{
    m_panel->setThreshold(threshold);
}

bool PrelabelController::ensureModel()
{
    if (m_options.modelPath.isEmpty())
        showSettings();
    if (m_options.modelPath.isEmpty())
        return false;
    // A name that is not a file would be fetched from the internet by ultralytics.
    if (!QFileInfo(m_options.modelPath).isFile()) {
        QMessageBox::warning(m_host.dialogParent(), kTitle,
            QStringLiteral("Model file not found:\n%1\n\nChoose the model file in Tools > "
                           "Pre-label Settings.")
                .arg(m_options.modelPath));
        return false;
    }
    return true;
}

void PrelabelController::showSettings()
{
    QStringList classes;
    QSet<QString> folded;
    const LabelMapping mapping = m_host.session().hasDataset() ? loadMapping() : LabelMapping();
    const QString folder = m_host.session().annotationsFolder();
    auto addClass = [&](const QString &name) {
        if (!folded.contains(name.toCaseFolded())) {
            folded.insert(name.toCaseFolded());
            classes << name;
        }
    };
    for (const Kept &kept : std::as_const(m_kept))
        for (const Proposals::Proposal &proposal : kept.set.proposals)
            addClass(proposal.className);
    for (auto it = mapping.choices().constBegin(); it != mapping.choices().constEnd(); ++it)
        addClass(it.key());
    std::sort(classes.begin(), classes.end());
    PrelabelDialog dialog(m_options, classes, mapping, m_host.labelList(), m_host.dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return;
    setOptions(dialog.options());
    if (m_host.session().hasDataset()) {
        const LabelMapping changed = dialog.mapping();
        m_mappingKey.clear();
        if (!(changed == mapping) && !LabelMapping::save(folder, m_options.modelPath, changed))
            QMessageBox::warning(m_host.dialogParent(), kTitle,
                QStringLiteral("Could not write:\n")
                    + QDir(folder).filePath(LabelMapping::fileName()));
    }
    refreshCanvas();
}

void PrelabelController::prelabelImage()
{
    if (!m_host.requireDataLoaded() || !m_host.session().hasShown() || !ensureModel())
        return;
    const QString path = shownPath();
    for (auto it = m_asked.begin(); it != m_asked.end();) {
        if (it.value() == path) {
            m_client->cancel(it.key());
            it = m_asked.erase(it);
        } else {
            ++it;
        }
    }
    PrelabelRequest request;
    request.imagePath = path;
    request.modelPath = m_options.modelPath;
    request.conf = qMin(m_options.conf, ProposalPanel::kFloor);
    request.iou = m_options.iou;
    m_asked.insert(m_client->request(request), path);
    m_status->showMessage(
        QStringLiteral("Pre-labelling %1...").arg(QFileInfo(path).fileName()), kStatusMs);
}

void PrelabelController::onResult(int id, const Proposals::ProposalSet &result)
{
    const auto it = m_asked.constFind(id);
    if (it == m_asked.constEnd())
        return;
    const QString path = it.value();
    m_asked.erase(it);
    m_kept.insert(path, {result, QList<bool>(result.proposals.size(), false)});
    if (path != shownPath())
        return;
    m_status->showMessage(QStringLiteral("%1 proposal(s) for %2")
                              .arg(result.proposals.size())
                              .arg(QFileInfo(path).fileName()),
        kStatusMs);
    refreshCanvas();
    if (!m_panel->isVisible()) {
        // In the canvas's bottom right corner, where it hides the least of the image.
        m_panel->adjustSize();
        const QPoint corner = m_canvas->mapToGlobal(m_canvas->rect().bottomRight());
        m_panel->move(corner - QPoint(m_panel->width() + 16, m_panel->height() + 40));
        m_panel->show();
    }
}

void PrelabelController::onFailed(int id, const QString &message, bool fatal)
{
    if (!m_asked.remove(id))
        return;
    m_status->showMessage(QStringLiteral("Pre-labelling failed: ") + message, kStatusMs);
    if (fatal)
        QMessageBox::warning(m_host.dialogParent(), kTitle, message);
}

void PrelabelController::shownImageChanged()
{
    refreshCanvas();
}

void PrelabelController::refreshCanvas()
{
    m_onCanvas.clear();
    QList<ImageCanvas::Proposal> shown;
    const auto kept = m_kept.constFind(shownPath());
    if (kept == m_kept.constEnd() || shownPath().isEmpty()) {
        m_canvas->setProposals(shown);
        m_panel->setCounts(0, 0);
        return;
    }
    const Proposals::Rules rules = this->rules();
    const LabelMapping &mapping = loadMapping();
    int open = 0;
    QStringList unlabelled;
    for (int i = 0; i < kept->set.proposals.size(); ++i) {
        if (kept->done[i])
            continue;
        ++open;
        const Proposals::Proposal &proposal = kept->set.proposals[i];
        const QString label = mapping.labelFor(proposal.className, m_host.labelList());
        if (label.isEmpty()) {
            if (!mapping.isMapped(proposal.className) && !unlabelled.contains(proposal.className))
                unlabelled << proposal.className;
            continue;
        }
        const QList<BoxAnnotation> shapes = Proposals::shapesOf(proposal, label, rules);
        if (shapes.isEmpty())
            continue;
        shown.append({shapes, proposal.score});
        m_onCanvas << i;
    }
    m_canvas->setProposals(shown);
    m_panel->setCounts(int(shown.size()), open);
    if (!unlabelled.isEmpty())
        m_status->showMessage(QStringLiteral("No label for the model's class(es) %1: map them "
                                             "in Tools > Pre-label Settings.")
                                  .arg(unlabelled.join(QStringLiteral(", "))),
            kStatusMs);
}

void PrelabelController::take(const QList<int> &positions)
{
    const auto kept = m_kept.find(shownPath());
    if (kept == m_kept.end() || positions.isEmpty())
        return;
    QList<BoxAnnotation> shapes;
    QStringList labels;
    for (int position : positions) {
        const ImageCanvas::Proposal &proposal = m_canvas->proposals().at(position);
        shapes += proposal.shapes;
        for (const BoxAnnotation &shape : proposal.shapes)
            if (!labels.contains(shape.label))
                labels << shape.label;
        kept->done[m_onCanvas[position]] = true;
    }
    // A label the user mapped to by a new name joins the list before its first shape.
    m_host.addLabels(labels);
    m_canvas->addShapes(shapes);
    refreshCanvas();
}

void PrelabelController::reject(const QList<int> &positions)
{
    const auto kept = m_kept.find(shownPath());
    if (kept == m_kept.end() || positions.isEmpty())
        return;
    for (int position : positions)
        kept->done[m_onCanvas[position]] = true;
    refreshCanvas();
}

void PrelabelController::acceptAll()
{
    QList<int> all;
    for (int i = 0; i < m_onCanvas.size(); ++i)
        all << i;
    take(all);
}

void PrelabelController::rejectAll()
{
    QList<int> all;
    for (int i = 0; i < m_onCanvas.size(); ++i)
        all << i;
    reject(all);
}

bool PrelabelController::acceptSelected()
{
    const int selected = m_canvas->selectedProposal();
    if (selected < 0)
        return false;
    take({selected});
    return true;
}

bool PrelabelController::rejectSelected()
{
    const int selected = m_canvas->selectedProposal();
    if (selected < 0)
        return false;
    reject({selected});
    return true;
}

bool PrelabelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || m_canvas->proposals().isEmpty())
            return false;
        const int hit = m_canvas->hitTestProposal(mouse->position());
        m_canvas->setSelectedProposal(hit);
        // A click on a proposal chooses it; anywhere else the tools have it as before.
        if (hit >= 0) {
            m_canvas->deselect();
            m_canvas->setFocus();
        }
        return hit >= 0;
    }
    if ((watched == m_window || watched == m_canvas) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return acceptSelected();
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            return rejectSelected();
        case Qt::Key_Escape:
            if (m_canvas->selectedProposal() < 0)
                return false;
            m_canvas->setSelectedProposal(-1);
            return true;
        default:
            return false;
        }
    }
    return false;
}

void PrelabelController::prelabelDataset()
{
    if (m_run || !m_host.requireDataLoaded() || !ensureModel())
        return;
    QWidget *parent = m_host.dialogParent();
    if (m_options.policy == AutolabelPolicy::Replace
        && QMessageBox::question(parent, kTitle,
               QStringLiteral("Replace the shapes of every image the model finds something "
                              "in? Undo Pre-labelling puts them back."))
            != QMessageBox::Yes)
        return;
    // The run reads the files: what the window holds unsaved goes to disk first.
    m_host.syncCurrentBoxes();
    DatasetSession &session = m_host.session();
    const DatasetSession::StoreReport report = session.storeAllDirty();
    if (!report.failedPaths.isEmpty()) {
        QMessageBox::warning(parent, kTitle,
            QStringLiteral("Could not write, so nothing was pre-labelled:\n")
                + report.failedPaths.join(QLatin1Char('\n')));
        return;
    }
    ExportImport::Dataset dataset;
    dataset.imagesFolder = session.imagesFolder();
    dataset.annotationsFolder = session.annotationsFolder();
    dataset.images = session.records();
    dataset.labels = m_host.labelList();
    AutolabelOptions options;
    options.request.modelPath = m_options.modelPath;
    options.request.conf = m_options.conf;
    options.request.iou = m_options.iou;
    options.rules.conf = m_options.conf;
    options.mapping = loadMapping();
    options.policy = m_options.policy;
    // The labels the user mapped to by new names join the list now, as the window keeps
    // it, so that the run finds them there and leaves the label file alone.
    QStringList mappedTo;
    for (const QString &label : options.mapping.choices())
        if (!label.isEmpty() && !hasLabel(dataset.labels, label))
            mappedTo << label;
    if (!mappedTo.isEmpty()) {
        m_host.addLabels(mappedTo);
        dataset.labels = m_host.labelList();
    }
    m_run = new AutolabelRun(m_client, this);
    QString error;
    if (!m_run->start(dataset, options, &error)) {
        delete m_run;
        m_run = nullptr;
        QMessageBox::warning(parent, kTitle, error);
        return;
    }
    // The run pre-labels every image again: what was proposed before is gone.
    m_kept.clear();
    refreshCanvas();
    m_progress = new QProgressDialog(QStringLiteral("Pre-labelling the dataset..."),
        QStringLiteral("Cancel"), 0, int(dataset.images.size()), parent);
    m_progress->setWindowTitle(kTitle);
    m_progress->setObjectName(QStringLiteral("prelabelProgress"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, m_run,
        [this] { m_run->stop(QStringLiteral("Cancelled")); });
    connect(m_run, &AutolabelRun::progress, m_progress, &QProgressDialog::setValue);
    m_runStart = QDateTime::currentDateTime().addSecs(-1);
    m_written.clear();
    connect(m_run, &AutolabelRun::progress, this, &PrelabelController::showWritten);
    connect(
        m_run, &AutolabelRun::finished, this, &PrelabelController::finishRun, Qt::QueuedConnection);
    m_progress->show();
}

void PrelabelController::showWritten(int done)
{
    // The run goes through the images in list order and writes an answer within a batch
    // (16) of answers of it, so only the files about done can have been written since the
    // last look.
    const int kReach = 40;
    DatasetSession &session = m_host.session();
    LabelEdits::Counts counts;
    const int last = qMin(int(session.records().size()), done + 8);
    for (int i = qMax(0, done - kReach); i < last; ++i) {
        ImageAnnotations &record = session.records()[i];
        const QDateTime modified = QFileInfo(record.xmlPath).lastModified();
        if (!modified.isValid() || modified < m_runStart || m_written.value(i) == modified)
            continue;
        m_written.insert(i, modified);
        // The run wrote the dirty records' files before it began, so nothing unsaved is lost.
        if (record.dirty || !VocXml::load(record))
            continue;
        counts.changed << i;
    }
    if (!counts.changed.isEmpty())
        m_host.afterLabelEdit(counts);
}

void PrelabelController::finishRun()
{
    const AutolabelSummary summary = m_run->summary();
    m_run->deleteLater();
    m_run = nullptr;
    if (m_progress)
        m_progress->deleteLater();
    // The run wrote the files behind the records; the list reads them again. Nothing is
    // dirty since the start, so nothing is written over them.
    m_host.reloadImageList();
    QString text = summary.text();
    if (!summary.stopReason.isEmpty())
        text += QStringLiteral("\n\nStopped: ") + summary.stopReason;
    if (!summary.failures.isEmpty())
        text += QStringLiteral("\n\n") + summary.failures.join(QLatin1Char('\n'));
    if (summary.revertible)
        text += QStringLiteral("\n\nTools > Undo Pre-labelling puts the files back.");
    m_status->showMessage(
        QStringLiteral("Pre-labelling done: %1 image(s)").arg(summary.processed), kStatusMs);
    const bool ok = summary.stopReason.isEmpty() && summary.failures.isEmpty();
    ok ? QMessageBox::information(m_host.dialogParent(), kTitle, text)
       : QMessageBox::warning(m_host.dialogParent(), kTitle, text);
    emit runFinished();
}

void PrelabelController::undoPrelabelling()
{
    if (m_run || !m_host.requireDataLoaded())
        return;
    QWidget *parent = m_host.dialogParent();
    DatasetSession &session = m_host.session();
    ChangeJournal journal(session.annotationsFolder(), Autolabel::journalName());
    if (!journal.canRevert()) {
        QMessageBox::information(parent, kTitle, QStringLiteral("No pre-labelling run to undo."));
        return;
    }
    // Edits made since the run are written first, so that the list read afterwards has
    // nothing unsaved to write over the files put back.
    m_host.syncCurrentBoxes();
    const DatasetSession::StoreReport report = session.storeAllDirty();
    if (!report.failedPaths.isEmpty()) {
        QMessageBox::warning(parent, kTitle,
            QStringLiteral("Could not write, so nothing was undone:\n")
                + report.failedPaths.join(QLatin1Char('\n')));
        return;
    }
    const QStringList changed = journal.changedSinceRun();
    if (!changed.isEmpty()
        && !confirmLosingChanges(parent, QStringLiteral("Undo Pre-labelling"),
            ChangeJournal::laterChangesText(changed, QStringLiteral("pre-labelling"))))
        return;
    QString error;
    const int restored = journal.revert(&error);
    m_host.reloadImageList();
    if (restored < 0)
        QMessageBox::warning(parent, kTitle, error);
    else
        m_status->showMessage(
            QStringLiteral("Restored %1 file(s) as they were before pre-labelling.").arg(restored),
            kStatusMs);
}
