#pragma once

#include "exchange/datasetstats.h"

#include <QDialog>

class BarChart;
class QLabel;
class QTreeWidget;

// The "Dataset Statistics" window: the counts, a bar per label, the kinds and box sizes, and
// the problems, one row each. It only shows; the controller reads the dataset and answers
// its requests.
class DatasetStatsWindow : public QDialog
{
    Q_OBJECT

public:
    explicit DatasetStatsWindow(QWidget *parent = nullptr);

    // Shows stats, read from done of total images.
    void showStatistics(const DatasetStats::DatasetStatistics &stats, int done, int total);

    QString summaryText() const;
    BarChart *chart() const { return m_chart; }
    QTreeWidget *problemList() const { return m_problems; }

signals:
    void labelClicked(const QString &label);
    // A problem row was chosen: its image's file name and its shape (-1 for none).
    void problemChosen(const QString &image, int shape);

private:
    QLabel *m_summary = nullptr;
    QLabel *m_progress = nullptr;
    BarChart *m_chart = nullptr;
    QLabel *m_kinds = nullptr;
    QTreeWidget *m_problems = nullptr;
    int m_shownProblems = -1;
};
