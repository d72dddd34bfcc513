#pragma once

#include "exchange/datasetstats.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QPointer>

#include <atomic>
#include <memory>

class DatasetHost;
class DatasetStatsWindow;

// Opens the "Dataset Statistics" window and fills it while a worker thread reads the
// dataset in slices, so the window shows the counts growing and stays responsive. Its
// jumps go to the main window through showImageRequested.
class DatasetStatsController : public QObject
{
    Q_OBJECT

public:
    DatasetStatsController(DatasetHost &host, QObject *parent = nullptr);
    ~DatasetStatsController() override;

    // Shows the window (made on first use) and reads the dataset anew.
    void open();
    DatasetStatsWindow *window() const;
    bool isReading() const { return m_future.isRunning(); }
    // Whether a reading has run to its end, and the images it found problems on.
    bool hasRead() const { return m_read; }
    QSet<QString> problemImages() const;

signals:
    // The main window shows the image at index and selects shape there, or with shape -1 the
    // first shape carrying label (none for an empty label).
    void showImageRequested(int index, const QString &label, int shape);
    // A reading has taken its last part.
    void finished();

private:
    void stop();
    void takePart(const DatasetStats::DatasetStatistics &part, int done, int total);
    void onLabelClicked(const QString &label);
    void onProblemChosen(const QString &image, int shape);

    DatasetHost &m_host;
    QPointer<DatasetStatsWindow> m_window;
    DatasetStats::DatasetStatistics m_stats;
    QHash<QString, int> m_indexByName;
    QFuture<void> m_future;
    std::shared_ptr<std::atomic_bool> m_cancel;
    // Tells the parts of an earlier reading, still queued, from this one's.
    int m_generation = 0;
    bool m_read = false;
};
