#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs one helper script (or the installer) at a time for the YOLO dialogs and turns its two
// output channels into trimmed UTF-8 lines.
//
// The held process is the one the dialog is currently following. Stopping asks it to end and
// keeps it held, so its end is still reported. Starting again while a stopped process has not
// ended yet lets that process go: it goes on ending as asked (killed after the grace time) and
// is disposed of without reporting, so its end never touches the new run.
class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    explicit ScriptRunner(QObject *parent = nullptr);
    // Asks each process still running to end and waits up to 2000 ms for it, then kills it and
    // waits up to 2000 ms more.
    ~ScriptRunner() override;

    // Starts program with arguments and no input; environment empty means inherit. Returns
    // false with the process's error text when it has not started within startTimeoutMs (the
    // process is then disposed of).
    bool start(const QString &program, const QStringList &arguments, int startTimeoutMs,
        QString *errorText, const QProcessEnvironment &environment = QProcessEnvironment());
    bool isHeld() const { return m_process != nullptr; }
    // Asks the held process to end (a signal it may catch) and kills it when it is still
    // running after graceMs. Returns false when no process is held.
    bool stop(int graceMs = 2000);
    // Whether the held process, or the one whose end is being reported, was asked to stop.
    bool wasStopped() const { return m_stopped; }

signals:
    void outputLine(const QString &line);
    void errorLine(const QString &line);
    // The held process ended; every line it wrote has been emitted before this.
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    void onReadOutput();
    void onReadError();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void releaseStale();
    void emitRemaining(QProcess *process);

    QProcess *m_process = nullptr;
    bool m_stopped = false;
    QList<QPointer<QProcess>> m_stale;
};
