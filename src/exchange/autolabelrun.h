#pragma once

#include "exchange/dataset.h"
#include "model/changejournal.h"
#include "model/labelmapping.h"
#include "model/proposals.h"
#include "model/prelabelclient.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>

// What a run does to an image that already has shapes.
enum class AutolabelPolicy {
    // The image is left as it is.
    SkipLabelled,
    // Proposals are added, except those that cover a shape of the same label with an
    // intersection over union of at least kDuplicateOverlap.
    Add,
    // The image's shapes become the proposals; an image with no proposal keeps its shapes.
    Replace,
};

struct AutolabelOptions
{
    // The model, thresholds and classes; the image is filled in per request.
    PrelabelRequest request;
    Proposals::Rules rules;
    LabelMapping mapping;
    AutolabelPolicy policy = AutolabelPolicy::SkipLabelled;
};

struct AutolabelSummary
{
    int processed = 0;
    int skipped = 0;
    // Shapes written, per label (keypoints under their names).
    QMap<QString, int> added;
    // Proposals left out because their class has no label, per class.
    QMap<QString, int> unlabelled;
    int duplicates = 0;
    // Images that could not be done, each with its reason.
    QStringList failures;
    // Why the run ended before its last image; empty when it did not.
    QString stopReason;
    // The earlier files are kept: the run can be undone.
    bool revertible = false;

    QString text() const;
};

namespace Autolabel {

inline constexpr double kDuplicateOverlap = 0.5;
// The hidden folder of the annotations folder that keeps the files as they were before the
// last run.
QString journalName();
bool parsePolicy(const QString &name, AutolabelPolicy *policy);
// Intersection over union of the rectangles two shapes cover (extentRect).
double overlap(const BoxAnnotation &a, const BoxAnnotation &b);
// The image's shapes after a run adds groups (each a proposal's shape, then its keypoints)
// under policy; *duplicates counts the groups left out as covering a shape already there.
QList<BoxAnnotation> merge(const QList<BoxAnnotation> &existing,
    const QList<QList<BoxAnnotation>> &groups, AutolabelPolicy policy, int *duplicates);

} // namespace Autolabel

// Runs the pre-labelling model over every image of a dataset and writes the accepted shapes
// into the annotation files, keeping every file it changes as it was (ChangeJournal) so
// that the run can be undone. The worker is kept busy: the next images are asked for while
// an answer is written. Writes go in small batches through BatchWriter.
class AutolabelRun : public QObject
{
    Q_OBJECT

public:
    AutolabelRun(PrelabelClient *client, QObject *parent = nullptr);

    // Starts on dataset (copied). False with *error when the journal cannot be started;
    // nothing has changed then. finished() follows a true return.
    bool start(
        const ExportImport::Dataset &dataset, const AutolabelOptions &options, QString *error);
    // Ends after the answers already in; what was written stays, and can be undone.
    void stop(const QString &reason);
    const AutolabelSummary &summary() const { return m_summary; }

signals:
    void progress(int done, int total);
    void finished(const AutolabelSummary &summary);

private slots:
    void onResult(int id, const Proposals::ProposalSet &result);
    void onFailed(int id, const QString &message, bool fatal);

private:
    void askMore();
    // The image of a request of this run, no longer asked; false for another's request.
    bool takeAnswered(int id, int *index);
    // The shapes the answer gives the image, labels resolved; false when the image is left.
    bool apply(int index, const Proposals::ProposalSet &result);
    void flush();
    void finishIfDone();

    PrelabelClient *m_client;
    ExportImport::Dataset m_dataset;
    AutolabelOptions m_options;
    AutolabelSummary m_summary;
    std::unique_ptr<ChangeJournal> m_journal;
    QString m_folderName;
    // Request id to image index.
    QHash<int, int> m_asked;
    int m_next = 0;
    int m_done = 0;
    bool m_stopping = false;
    bool m_finished = false;
    // An annotation file waiting to be written, and the shapes it adds per label.
    struct Written
    {
        QString path;
        QByteArray bytes;
        QMap<QString, int> added;
    };
    QList<Written> m_batch;
    QStringList m_newLabels;
};
