#include "model/annotationscanner.h"

#include "model/vocxml.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// Files per unit of work: large enough that taking a chunk costs nothing next to reading it,
// small enough that the first rows are marked within a few milliseconds.
constexpr int kChunkFiles = 64;
// Reading is mostly the file system's work now that plain files are scanned without an XML
// reader; it still scales past eight threads on a warm cache.
constexpr int kMaxWorkers = 16;

} // namespace

struct AnnotationScanner::State
{
    int generation = 0;
    QStringList paths;
    // Room for every entry, taken at the start without making any: each is made by the worker
    // that reads its chunk, since a million entries made at once would hold the window's
    // thread for tens of milliseconds. One block, so that it goes back to the system whole
    // when it is freed instead of leaving holes among what the scan keeps.
    Entry *entries = nullptr;
    // A chunk's entries are written by one worker and published by its flag (release), so the
    // GUI thread may read them once it sees the flag set (acquire).
    std::unique_ptr<std::atomic<bool>[]> chunkDone;
    int chunkCount = 0;
    std::atomic<int> nextChunk {0};
    std::atomic<bool> cancelled {false};
    // One queued notification at a time, however many chunks finish before it is handled.
    std::atomic<bool> notifyPending {false};

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    // Runs once no worker holds the state: every chunk begun is then done.
    ~State()
    {
        for (int chunk = 0; chunk < chunkCount; ++chunk) {
            if (!chunkDone[size_t(chunk)].load(std::memory_order_acquire))
                continue;
            const int end = std::min(int(paths.size()), (chunk + 1) * kChunkFiles);
            for (int i = chunk * kChunkFiles; i < end; ++i)
                entries[i].~Entry();
        }
        ::operator delete(entries);
    }
};

AnnotationScanner::AnnotationScanner(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxWorkers));
}

AnnotationScanner::~AnnotationScanner()
{
    cancel();
    m_pool.waitForDone();
}

void AnnotationScanner::start(const QStringList &xmlPaths)
{
    cancel();
    auto state = std::make_shared<State>();
    state->generation = ++m_generation;
    state->paths = xmlPaths;
    state->chunkCount = int((xmlPaths.size() + kChunkFiles - 1) / kChunkFiles);
    state->entries = static_cast<Entry *>(::operator new(sizeof(Entry) * size_t(xmlPaths.size())));
    state->chunkDone = std::make_unique<std::atomic<bool>[]>(size_t(state->chunkCount));
    m_state = state;
    const int workers = std::min(m_pool.maxThreadCount(), state->chunkCount);
    for (int i = 0; i < workers; ++i)
        m_pool.start([this, state] { runWorker(state); });
}

void AnnotationScanner::cancel(std::function<void()> afterFree)
{
    if (!m_state) {
        if (afterFree)
            m_pool.start(std::move(afterFree));
        return;
    }
    m_state->cancelled.store(true);
    // A hundred thousand paths and entries take longer to free than the window may stall.
    m_pool.start([old = std::move(m_state), afterFree = std::move(afterFree)]() mutable {
        old.reset();
        if (afterFree)
            afterFree();
    });
    m_state.reset();
}

void AnnotationScanner::runWorker(const std::shared_ptr<State> &state)
{
    for (;;) {
        const int chunk = state->nextChunk.fetch_add(1);
        if (chunk >= state->chunkCount || state->cancelled.load())
            return;
        const int end = std::min(int(state->paths.size()), (chunk + 1) * kChunkFiles);
        for (int i = chunk * kChunkFiles; i < end; ++i)
            new (&state->entries[i]) Entry(read(state->paths.at(i)));
        state->chunkDone[size_t(chunk)].store(true, std::memory_order_release);
        if (!state->notifyPending.exchange(true)) {
            const int generation = state->generation;
            QMetaObject::invokeMethod(
                this, [this, generation] { notify(generation); }, Qt::QueuedConnection);
        }
    }
}

void AnnotationScanner::notify(int generation)
{
    // A notification of an abandoned scan can still be queued; it carries nothing to show.
    if (!m_state || generation != m_generation)
        return;
    m_state->notifyPending.store(false);
    emit entriesReady();
}

int AnnotationScanner::size() const
{
    return m_state ? int(m_state->paths.size()) : 0;
}

int AnnotationScanner::find(const QString &xmlPath, int from) const
{
    if (!m_state)
        return -1;
    const QStringList &paths = m_state->paths;
    for (int j = std::max(from, 0); j < paths.size(); ++j) {
        if (paths.at(j) == xmlPath)
            return j;
    }
    return -1;
}

bool AnnotationScanner::isReady(int index) const
{
    return m_state && index >= 0 && index < m_state->paths.size()
        && m_state->chunkDone[size_t(index / kChunkFiles)].load(std::memory_order_acquire);
}

const AnnotationScanner::Entry &AnnotationScanner::entryAt(int index) const
{
    return m_state->entries[index];
}

AnnotationScanner::Entry AnnotationScanner::read(const QString &xmlPath)
{
    Entry entry;
    VocXml::ReadReport report;
    VocXml::readLabels(xmlPath, &entry.labels, &report);
    entry.review = report.review;
    // Only a file that did not open is looked at again: the read itself is the test for the
    // ones that do, one system call fewer for each.
    entry.exists = report.opened || QFileInfo::exists(xmlPath);
    return entry;
}

void AnnotationScanner::waitForWorkers()
{
    m_pool.waitForDone();
}
