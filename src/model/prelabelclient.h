#pragma once

#include "model/proposals.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// What to ask the pre-labelling worker about one image.
struct PrelabelRequest
{
    QString imagePath;
    QString modelPath;
    double conf = 0.25;
    double iou = 0.7;
    // Class names wanted (any case); empty for all.
    QStringList classes;
};

// The one pre-labelling worker of a session: a Python process, started on the first
// request and kept alive so that a model is loaded once, spoken to in JSON lines. Nothing
// here waits on it: requests return at once and every answer, failure and end of the worker
// comes back as a signal. Needs only Qt Core, so the window and the command line share it.
//
// At most maxInFlight requests are handed to the worker at a time, the rest wait here, so
// cancelling a request the worker has not seen costs nothing. A request the worker works on
// for longer than the time-out fails, and the worker, being stuck, is ended: every request
// still pending then fails with the same message, and the next request starts a new worker.
class PrelabelClient : public QObject
{
    Q_OBJECT

public:
    explicit PrelabelClient(QObject *parent = nullptr);
    // Closes the worker's input (it ends on its own), waits up to 2000 ms, then kills it.
    ~PrelabelClient() override;

    // The interpreter to run the worker with; empty (the default) finds one with
    // PythonEnv::interpreter on the first start, which blocks for a bounded time once.
    void setInterpreter(const QString &interpreter) { m_interpreter = interpreter; }
    // The worker script; by default prelabel_worker.py next to the program.
    void setWorkerScript(const QString &path) { m_script = path; }
    // Arguments after the script; none by default.
    void setWorkerArguments(const QStringList &arguments) { m_arguments = arguments; }
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    // How long one request may take once the worker has it, loading a model included.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    void setMaxInFlight(int count) { m_maxInFlight = qMax(1, count); }

    // Queues request and returns its id (positive, increasing). Exactly one of resultReady
    // and requestFailed follows for it, unless it is cancelled first.
    int request(const PrelabelRequest &request);
    // Drops a pending request; its answer, should the worker still give one, is ignored.
    void cancel(int id);
    void cancelAll();
    // Ends the worker now; pending requests are dropped without a signal.
    void shutdown();

    bool isWorkerRunning() const;
    // Requests asked and neither answered nor cancelled.
    int pendingCount() const;

signals:
    void resultReady(int id, const Proposals::ProposalSet &result);
    // fatal: no later request can succeed as things are (no Python, no ultralytics, a model
    // that does not load, a dead or stuck worker); otherwise only this image failed.
    void requestFailed(int id, const QString &message, bool fatal);
    // A line the worker wrote on standard error (Python's warnings and tracebacks).
    void workerLog(const QString &line);

private slots:
    void onReadyRead();
    void onReadError();
    void onFinished(int exitCode, int exitStatus);
    void onStartFailed();
    void onTimeout();

private:
    struct Pending
    {
        int id = 0;
        PrelabelRequest request;
        bool cancelled = false;
    };

    bool ensureWorker(QString *error);
    void sendMore();
    void restartTimer();
    void handleReply(const QByteArray &line);
    // Fails every pending request with message and lets the worker go.
    void failAll(const QString &message);
    void releaseWorker();

    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    QString m_interpreter;
    QString m_script;
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    int m_timeoutMs = 120000;
    int m_maxInFlight = 2;
    int m_nextId = 1;
    // Handed to the worker, oldest first; answered in this order.
    QList<Pending> m_sent;
    QList<Pending> m_waiting;
    // The worker's last lines on standard error, for the message when it dies.
    QStringList m_lastErrors;
};
