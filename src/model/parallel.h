#pragma once

#include <QFuture>
#include <QList>
#include <QtConcurrent/QtConcurrentMap>

#include <numeric>

// Per-file work over a whole dataset (reading annotation files, image headers) spread over
// the processor's cores. The results keep the list order, so what is written from them is
// the same as from a loop.
namespace Parallel {

// Calls work(i) for every i in 0 .. count - 1 and returns when all calls are done. work is
// called from several threads at once: it may only read shared data and write to what
// belongs to its own i.
template<typename Work> void forEachIndex(int count, const Work &work)
{
    if (count <= 0)
        return;
    QList<int> indices(count);
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(indices, [&work](int i) { work(i); });
}

// work(i) for every i in 0 .. count - 1, in index order.
template<typename T, typename Work> QList<T> mapIndices(int count, const Work &work)
{
    QList<T> results(qMax(count, 0));
    // Taken once here: data() detaches, which the threads must not do.
    T *out = results.data();
    forEachIndex(count, [&](int i) { out[i] = work(i); });
    return results;
}

// work(i) for every i in 0 .. count - 1 across the cores, while the calling thread hands
// each result to take(i, result) in index order as soon as it is done, so that what take does
// (writing files, which cannot be spread) overlaps the work instead of waiting for all of it.
// work runs on other threads under the rules of forEachIndex; take runs on the calling thread.
// take returning false stops: no further work starts, and mapInOrder returns false once the
// calls already running are done.
template<typename Work, typename Take>
bool mapInOrder(int count, const Work &work, const Take &take)
{
    if (count <= 0)
        return true;
    QList<int> indices(count);
    std::iota(indices.begin(), indices.end(), 0);
    auto future = QtConcurrent::mapped(std::move(indices), [&work](int i) { return work(i); });
    for (int i = 0; i < count; ++i) {
        if (!take(i, future.resultAt(i))) {
            future.cancel();
            future.waitForFinished();
            return false;
        }
    }
    return true;
}

} // namespace Parallel
