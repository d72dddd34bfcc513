#pragma once

#include "model/proposals.h"
#include "video/prelabeldialog.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class AutolabelRun;
class DatasetHost;
class ImageCanvas;
class PrelabelClient;
class QProgressDialog;
class QStatusBar;

// The pre-labelling commands of the window: the model's proposals on the shown image, taken
// or rejected one by one or all at once, and the run over the whole dataset with its undo.
// Nothing here waits on the worker: requests and answers travel by signals, and what goes
// wrong is said in the status line (one image) or a message (the model cannot run at all).
class PrelabelController : public QObject
{
    Q_OBJECT

public:
    // Watches window for Enter and Delete on a selected proposal and canvas for clicks on one.
    PrelabelController(DatasetHost &host, ImageCanvas *canvas, QStatusBar *status, QWidget *window,
        QObject *parent = nullptr);
    ~PrelabelController() override;

    PrelabelClient *client() const { return m_client; }
    const PrelabelOptions &options() const { return m_options; }
    void setOptions(const PrelabelOptions &options);

    // "Pre-label Image": asks for the shown image's proposals; those it had are replaced
    // when the answer comes.
    void prelabelImage();
    // "Pre-label Settings...".
    void showSettings();
    // "Pre-label Dataset...".
    void prelabelDataset();
    // "Undo Pre-labelling": the files of the last dataset run as they were before it.
    void undoPrelabelling();

    void acceptAll();
    void rejectAll();
    // The selected proposal; false when none is selected.
    bool acceptSelected();
    bool rejectSelected();
    void setThreshold(double threshold);
    double threshold() const;
    // Shows the proposals kept for the image now on the canvas.
    void shownImageChanged();
    bool isRunning() const { return m_run != nullptr; }

signals:
    void runFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onResult(int id, const Proposals::ProposalSet &result);
    void onFailed(int id, const QString &message, bool fatal);

private:
    struct Kept
    {
        Proposals::ProposalSet set;
        // Accepted or rejected, by the set's order.
        QList<bool> done;
    };
    QString shownPath() const;
    // Asks for the settings when no model is chosen; false when the user gave none.
    bool ensureModel();
    const LabelMapping &loadMapping();
    Proposals::Rules rules() const;
    // The proposals of the shown image at the threshold, for the canvas and m_onCanvas.
    void refreshCanvas();
    // Takes the proposals at positions (of the canvas's list) as shapes, in one change.
    void take(const QList<int> &positions);
    void reject(const QList<int> &positions);
    // Reads the files the run wrote near image done into their records and shows them.
    void showWritten(int done);
    void finishRun();

    DatasetHost &m_host;
    ImageCanvas *m_canvas;
    QStatusBar *m_status;
    QWidget *m_window;
    PrelabelClient *m_client;
    ProposalPanel *m_panel;
    PrelabelOptions m_options;
    // Image path to its proposals; kept until the image is pre-labelled again.
    QHash<QString, Kept> m_kept;
    LabelMapping m_mapping;
    // The annotations folder and model m_mapping was read for.
    QString m_mappingKey;
    // Request id to image path.
    QHash<int, QString> m_asked;
    // Canvas proposal position to the index in the shown image's set.
    QList<int> m_onCanvas;
    AutolabelRun *m_run = nullptr;
    QDateTime m_runStart;
    // Image index to the time of its file when it was last read in during the run.
    QHash<int, QDateTime> m_written;
    QPointer<QProgressDialog> m_progress;
};
