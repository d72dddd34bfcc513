/*
 * Sends a dataset's images to the pre-labelling client a few at a time and turns the answers into
 * annotation files. start() opens the journal and queues askMore(), which tops up the open
 * requests; an answer is matched to its image by id, merged in apply(), batched and written by
 * flush(), and then more is asked. m_asked holds the open requests, and the run ends when it is
 * empty and either no image is left or a stop was called for. Files go to the journal before they
 * are written, which is what makes an undo possible.
 */
#include "exchange/autolabelrun.h"

#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"
#include "model/labelconfig.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Images asked for ahead of the answers: enough that the worker always has the next one
// while an answer is written, few enough that a stop does not wait on a long queue.
const int kAskedAhead = 4;
// Answers written together, paying for one sync instead of one per file.
const int kBatchSize = 16;

} // namespace

namespace Autolabel {

QString journalName()
{
    return QStringLiteral(".vellumark-prelabel-undo");
}

// Names match exactly, case included; on any other name the policy is left as it was.
bool parsePolicy(const QString &name, AutolabelPolicy *policy)
{
    if (name == QLatin1String("skip-labelled"))
        *policy = AutolabelPolicy::SkipLabelled;
    else if (name == QLatin1String("add"))
        *policy = AutolabelPolicy::Add;
    else if (name == QLatin1String("replace"))
        *policy = AutolabelPolicy::Replace;
    else
        return false;
    return true;
}

// Shared area over the area of both together, measured on the extents. Two 10 x 10 rectangles, one
// moved 5 to the right, share 50 of 150, about 0.33; rectangles that do not meet give 0.
double overlap(const BoxAnnotation &a, const BoxAnnotation &b)
{
    const QRect ra = a.extentRect();
    const QRect rb = b.extentRect();
    const QRect common = ra.intersected(rb);
    if (common.isEmpty())
        return 0.0;
    // Widened to double before multiplying, since large sides could overflow an int.
    const double shared = double(common.width()) * common.height();
    const double all = double(ra.width()) * ra.height() + double(rb.width()) * rb.height() - shared;
    return all > 0.0 ? shared / all : 0.0;
}

QList<BoxAnnotation> merge(const QList<BoxAnnotation> &existing,
    const QList<QList<BoxAnnotation>> &groups, AutolabelPolicy policy, int *duplicates)
{
    *duplicates = 0;
    // An image with no new shapes keeps what it has, under Replace too.
    if (groups.isEmpty())
        return existing;
    QList<BoxAnnotation> result
        = policy == AutolabelPolicy::Replace ? QList<BoxAnnotation>() : existing;
    for (const QList<BoxAnnotation> &group : groups) {
        // A group's first shape speaks for the whole, so a group must not be empty, and it is kept
        // or dropped together. Comparison is with the shapes there before, so two new groups never
        // count as duplicates of each other.
        const BoxAnnotation &shape = group.first();
        bool covered = false;
        for (const BoxAnnotation &other : existing) {
            if (policy == AutolabelPolicy::Add && other.label == shape.label
                && overlap(other, shape) >= kDuplicateOverlap) {
                covered = true;
                break;
            }
        }
        if (covered)
            ++*duplicates;
        else
            result += group;
    }
    return result;
}

} // namespace Autolabel

QString AutolabelSummary::text() const
{
    QString text = QStringLiteral("Images processed: %1\nShapes added per label:").arg(processed);
    if (added.isEmpty())
        text += QStringLiteral(" none");
    for (auto it = added.constBegin(); it != added.constEnd(); ++it)
        text += QStringLiteral("\n  %1: %2").arg(it.key()).arg(it.value());
    text += QStringLiteral("\nImages skipped: %1").arg(skipped);
    if (!unlabelled.isEmpty()) {
        QStringList classes;
        for (auto it = unlabelled.constBegin(); it != unlabelled.constEnd(); ++it)
            classes << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
        text += QStringLiteral("\nLeft out, no label of that name (map the class to a label): ")
            + classes.join(QStringLiteral(", "));
    }
    if (duplicates > 0)
        text += QStringLiteral("\nLeft out as covering a shape already there: %1").arg(duplicates);
    return text;
}

AutolabelRun::AutolabelRun(PrelabelClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
    connect(m_client, &PrelabelClient::resultReady, this, &AutolabelRun::onResult);
    connect(m_client, &PrelabelClient::requestFailed, this, &AutolabelRun::onFailed);
}

bool AutolabelRun::start(
    const ExportImport::Dataset &dataset, const AutolabelOptions &options, QString *error)
{
    m_journal
        = std::make_unique<ChangeJournal>(dataset.annotationsFolder, Autolabel::journalName());
    if (!m_journal->begin(error))
        return false;
    m_dataset = dataset;
    m_options = options;
    m_summary = AutolabelSummary();
    m_folderName = QFileInfo(QDir::cleanPath(dataset.imagesFolder)).fileName();
    m_asked.clear();
    m_batch.clear();
    m_newLabels.clear();
    m_next = m_done = 0;
    m_stopping = m_finished = false;
    // Queued, so that start() returns before anything can finish; a dataset without images would
    // otherwise emit finished from inside this call.
    QMetaObject::invokeMethod(this, &AutolabelRun::askMore, Qt::QueuedConnection);
    return true;
}

void AutolabelRun::stop(const QString &reason)
{
    if (m_stopping || m_finished)
        return;
    m_stopping = true;
    m_summary.stopReason = reason;
    for (auto it = m_asked.constBegin(); it != m_asked.constEnd(); ++it)
        m_client->cancel(it.key());
    // With the ids forgotten, late answers are ignored by takeAnswered() and nothing holds
    // finishIfDone() back; answers already batched still go through its flush.
    m_asked.clear();
    finishIfDone();
}

void AutolabelRun::askMore()
{
    const int total = int(m_dataset.images.size());
    // Damaged and skipped images take no place among the open requests, so the loop passes over
    // any number of them until four requests are open or the images run out.
    while (!m_stopping && m_asked.size() < kAskedAhead && m_next < total) {
        ImageAnnotations &record = m_dataset.images[m_next];
        bool damaged = false;
        ExportImport::ensureAnnotationsRead(record, &damaged);
        if (damaged) {
            m_summary.failures << QStringLiteral("%1: the annotation file could not be read "
                                                 "whole and is left as it is")
                                      .arg(record.xmlPath);
            ++m_done;
        } else if (m_options.policy == AutolabelPolicy::SkipLabelled && !record.boxes.isEmpty()) {
            ++m_summary.skipped;
            ++m_done;
        } else {
            PrelabelRequest request = m_options.request;
            request.imagePath = record.imagePath;
            // The id leads an answer back to its image, in whatever order answers come.
            m_asked.insert(m_client->request(request), m_next);
        }
        ++m_next;
    }
    emit progress(m_done, total);
    finishIfDone();
}

bool AutolabelRun::takeAnswered(int id, int *index)
{
    const auto it = m_asked.constFind(id);
    // An id not listed is no longer awaited, or never was this run's.
    if (it == m_asked.constEnd())
        return false;
    *index = *it;
    // The index is copied out first, because erasing invalidates the iterator.
    m_asked.erase(it);
    ++m_done;
    return true;
}

void AutolabelRun::onResult(int id, const Proposals::ProposalSet &result)
{
    int index = 0;
    if (!takeAnswered(id, &index))
        return;
    if (apply(index, result))
        ++m_summary.processed;
    if (m_batch.size() >= kBatchSize)
        flush();
    askMore();
}

void AutolabelRun::onFailed(int id, const QString &message, bool fatal)
{
    int index = 0;
    if (!takeAnswered(id, &index))
        return;
    // A fatal failure becomes the stop reason and is not listed against the image; any other costs
    // just this image.
    if (fatal) {
        stop(message);
        return;
    }
    m_summary.failures << QStringLiteral("%1: %2").arg(m_dataset.images[index].imagePath, message);
    askMore();
}

bool AutolabelRun::apply(int index, const Proposals::ProposalSet &result)
{
    ImageAnnotations &record = m_dataset.images[index];
    const QSize size = ExportImport::effectiveImageSize(record);
    // Coordinates from an image decoded differently (another orientation, another frame)
    // would land in the wrong place.
    if (size != QSize(result.width, result.height)) {
        m_summary.failures << QStringLiteral("%1: the model saw %2 x %3 pixels, the program "
                                             "reads %4 x %5; left as it is")
                                  .arg(record.imagePath)
                                  .arg(result.width)
                                  .arg(result.height)
                                  .arg(size.width())
                                  .arg(size.height());
        return false;
    }
    QList<QList<BoxAnnotation>> groups;
    for (const Proposals::Proposal &proposal : Proposals::accepted(result, m_options.rules)) {
        const QString label = m_options.mapping.labelFor(proposal.className, m_dataset.labels);
        if (label.isEmpty()) {
            // A class mapped to an empty label is ignored on purpose; only a class with no mapping
            // is counted for the summary.
            if (!m_options.mapping.isMapped(proposal.className))
                ++m_summary.unlabelled[proposal.className];
            continue;
        }
        // A label new to the dataset joins its list at once, so later images see it; the labels
        // file follows at the end of the run.
        if (LabelConfig::addWithPaletteColor(&m_dataset.labels, label))
            m_newLabels << label;
        groups << Proposals::shapesOf(proposal, label, m_options.rules);
    }
    int duplicates = 0;
    const QList<BoxAnnotation> merged
        = Autolabel::merge(record.boxes, groups, m_options.policy, &duplicates);
    m_summary.duplicates += duplicates;
    // Nothing to write, yet the image counts as processed.
    if (merged == record.boxes)
        return true;
    // merge() puts the existing shapes first, so the new ones start at this index. With 3 there
    // and 2 added, indexes 3 and 4 are counted; under Replace counting starts at 0.
    const int kept = m_options.policy == AutolabelPolicy::Replace ? 0 : int(record.boxes.size());
    record.boxes = merged;
    record.width = size.width();
    record.height = size.height();
    const QByteArray bytes = VocXml::toXml(record, m_folderName);
    if (bytes.isEmpty()) {
        m_summary.failures << QStringLiteral("Could not write:\n%1").arg(record.xmlPath);
        return false;
    }
    Written written {record.xmlPath, bytes, {}};
    for (qsizetype i = kept; i < merged.size(); ++i)
        ++written.added[merged[i].label];
    m_batch.append(written);
    return true;
}

void AutolabelRun::flush()
{
    if (m_batch.isEmpty())
        return;
    QStringList paths;
    for (const Written &written : std::as_const(m_batch))
        paths << written.path;
    QString error;
    if (!m_journal->keep(paths, &error)) {
        // Without the earlier bytes kept nothing may change.
        m_batch.clear();
        stop(error);
        return;
    }
    BatchWriter writer;
    for (const Written &written : std::as_const(m_batch))
        writer.add(written.path, written.bytes);
    writer.commit();
    const QStringList &done = writer.donePaths();
    for (const Written &written : std::as_const(m_batch)) {
        // Shapes are counted only once their file is written, so a failed file adds nothing to the
        // totals.
        if (!done.contains(written.path))
            continue;
        for (auto it = written.added.constBegin(); it != written.added.constEnd(); ++it)
            m_summary.added[it.key()] += it.value();
    }
    for (const QString &path : writer.failedPaths())
        m_summary.failures << QStringLiteral("Could not write:\n%1").arg(path);
    m_batch.clear();
}

void AutolabelRun::finishIfDone()
{
    if (m_finished || !m_asked.isEmpty())
        return;
    // Without a stop, the run goes on while images remain to be asked for.
    if (!m_stopping && m_next < m_dataset.images.size())
        return;
    m_finished = true;
    // Writes the remainder: 40 changed images make two batches of 16 and a last one of 8.
    flush();
    if (!m_newLabels.isEmpty()) {
        const QString path = QDir(m_dataset.annotationsFolder).filePath(LabelConfig::fileName());
        QString error;
        // The labels file is journalled as well, so that an undo also takes back the labels added.
        if (!m_journal->keep({path}, &error))
            m_summary.failures << error;
        else if (!LabelConfig::write(path, m_dataset.labels))
            m_summary.failures << QStringLiteral("Could not write:\n%1").arg(path);
    }
    m_summary.revertible = m_journal->canRevert();
    // Everything the run writes is written; an undo later can tell what changed since.
    QString unnoted;
    if (m_summary.revertible)
        m_journal->noteRunEnd(&unnoted);
    // Progress ends at the total even when a stop left images unasked.
    emit progress(int(m_dataset.images.size()), int(m_dataset.images.size()));
    emit finished(m_summary);
}
