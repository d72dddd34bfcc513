#pragma once

#include "model/reviewstatus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>

// Reads, off the GUI thread, whether each annotation file of a dataset exists and which label
// names it holds, so that the window only has to show the results. The files are read a chunk
// at a time on several threads, roughly in list order; the window takes the entries in order
// as they become ready.
//
// There is one scan at a time: start() abandons the previous one, whose workers stop at their
// next chunk and whose entries are never reported, however late they finish.
class AnnotationScanner : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        bool exists = false;
        // Label names in file order, as VocXml::readLabels gives them.
        QStringList labels;
        ReviewStatus review = ReviewStatus::ToDo;
    };

    explicit AnnotationScanner(QObject *parent = nullptr);
    // Abandons the scan and waits for the workers, which finish their current file.
    ~AnnotationScanner() override;

    // Starts reading xmlPaths; the entry for xmlPaths[i] has index i.
    void start(const QStringList &xmlPaths);
    // afterFree, when given, runs on a worker once the scan's entries are freed.
    void cancel(std::function<void()> afterFree = {});
    int generation() const { return m_generation; }

    int size() const;
    // The index j >= from whose path is xmlPath, or -1.
    int find(const QString &xmlPath, int from) const;
    bool isReady(int index) const;
    // Only once isReady(index).
    const Entry &entryAt(int index) const;

    // Reads one file as the workers do.
    static Entry read(const QString &xmlPath);
    // Blocks until every worker of every scan has stopped; for tests and benchmarks.
    void waitForWorkers();

signals:
    // Queued to the scanner's thread when further entries of the current scan are ready;
    // several chunks may be behind one signal.
    void entriesReady();

private:
    struct State;
    void runWorker(const std::shared_ptr<State> &state);
    void notify(int generation);

    QThreadPool m_pool;
    std::shared_ptr<State> m_state;
    int m_generation = 0;
};
