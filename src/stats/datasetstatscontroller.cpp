/*
 * Reads the dataset's statistics on a worker thread and answers the window's clicks with requests
 * to show an image. Opening ends the earlier reading, takes a snapshot of the records and starts a
 * worker that summarizes them slice by slice. Each slice is queued back and merged on the
 * controller's thread, so the worker never writes m_stats. A shared flag cancels the worker, and a
 * generation number rejects parts still queued from an earlier reading.
 */
#include "stats/datasetstatscontroller.h"

#include "model/datasetsession.h"
#include "stats/datasetstatswindow.h"
#include "ui/datasethost.h"

#include <QFileInfo>
#include <QtConcurrent>

using namespace DatasetStats;

namespace {

// Images read before the window is told: small enough that the counts move often, large
// enough that the window's repaint costs little beside the reading.
constexpr int kSlice = 64;

} // namespace

DatasetStatsController::DatasetStatsController(DatasetHost &host, QObject *parent)
    : QObject(parent), m_host(host)
{ }

DatasetStatsController::~DatasetStatsController()
{
    stop();
}

DatasetStatsWindow *DatasetStatsController::window() const
{
    return m_window.data();
}

void DatasetStatsController::stop()
{
    if (m_cancel)
        m_cancel->store(true);
    // Blocks until the worker has seen the flag, at the latest after the image it is on. Parts it
    // has already queued are not withdrawn.
    m_future.waitForFinished();
    m_cancel.reset();
}

void DatasetStatsController::open()
{
    if (!m_host.requireDataLoaded())
        return;
    if (!m_window) {
        m_window = new DatasetStatsWindow(m_host.dialogParent());
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_window, &DatasetStatsWindow::labelClicked, this,
            &DatasetStatsController::onLabelClicked);
        connect(m_window, &DatasetStatsWindow::problemChosen, this,
            &DatasetStatsController::onProblemChosen);
        // Closing the window deletes it, which also ends a reading still under way.
        connect(m_window, &QObject::destroyed, this, [this] { stop(); });
    }
    stop();
    // Must come before the records are copied, or the shown image would be counted without its
    // latest shapes.
    m_host.syncCurrentBoxes();
    const DatasetSession &session = m_host.session();
    const QList<ImageAnnotations> records = session.records();
    m_indexByName.clear();
    // Statistics name images by file name alone, so this maps them back to record indexes; for a
    // repeated name the last index wins.
    for (int i = 0; i < records.size(); ++i)
        m_indexByName.insert(QFileInfo(records[i].imagePath).fileName(), i);
    bool labelFileValid = false;
    const QList<LabelDef> labels = readLabelFile(session.annotationsFolder(), &labelFileValid);
    m_stats = DatasetStatistics();
    m_read = false;
    if (labelFileValid) {
        QStringList names;
        for (const LabelDef &label : labels)
            names.append(label.name);
        m_stats.setLabelList(names);
    }
    const int total = int(records.size());
    m_window->showStatistics(m_stats, 0, total);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();

    const int generation = ++m_generation;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    const DatasetStatistics empty = m_stats;
    QPointer<DatasetStatsController> self(this);
    m_future = QtConcurrent::run([records, labels, empty, cancel, generation, self, total] {
        const QStringList sharers = earlierSharers(records);
        for (int start = 0; start < total && !cancel->load(); start += kSlice) {
            // Each slice starts from the empty statistics, which already carry the label list, so
            // merging it adds only its own images.
            DatasetStatistics part = empty;
            const int end = std::min(total, start + kSlice);
            for (int i = start; i < end && !cancel->load(); ++i) {
                ImageFacts facts = readImageFacts(records[i]);
                facts.sharesFileWith = sharers[i];
                part.add(summarizeImage(facts, labels));
            }
            // A slice cut short is dropped whole rather than reported as complete.
            if (cancel->load())
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, part, end, total, generation] {
                    if (self && self->m_generation == generation)
                        self->takePart(part, end, total);
                },
                Qt::QueuedConnection);
        }
    });
}

void DatasetStatsController::takePart(const DatasetStatistics &part, int done, int total)
{
    m_stats.merge(part);
    if (m_window)
        m_window->showStatistics(m_stats, done, total);
    // Only the last slice reaches the total: 150 images arrive as 64, 128 and 150.
    if (done == total) {
        m_read = true;
        emit finished();
    }
}

QSet<QString> DatasetStatsController::problemImages() const
{
    QSet<QString> images;
    for (const Problem &problem : m_stats.problems())
        images.insert(problem.image);
    return images;
}

void DatasetStatsController::onLabelClicked(const QString &label)
{
    // Each click goes on to the next image holding the label, after the one shown.
    const int shown = m_host.session().shownIndex();
    // One pass finds both the lowest index and the lowest one after the shown image, whatever
    // order the names come in. With the label in images 2, 5 and 9, a click at 5 goes to 9, and a
    // click at 9 wraps round to 2.
    int first = -1;
    int next = -1;
    for (const QString &name : m_stats.imagesWith(label)) {
        const int index = m_indexByName.value(name, -1);
        if (index < 0)
            continue;
        if (first < 0 || index < first)
            first = index;
        if (index > shown && (next < 0 || index < next))
            next = index;
    }
    const int target = next >= 0 ? next : first;
    if (target >= 0)
        emit showImageRequested(target, label, -1);
}

void DatasetStatsController::onProblemChosen(const QString &image, int shape)
{
    const int index = m_indexByName.value(image, -1);
    if (index >= 0)
        emit showImageRequested(index, QString(), shape);
}
