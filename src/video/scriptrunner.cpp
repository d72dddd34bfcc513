#include "video/scriptrunner.h"

#include <QTimer>

namespace {

const int kDestroyWaitMs = 2000;

void killAndWait(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(kDestroyWaitMs);
}

// A script killed outright leaves a half-written output behind (an MP4 without its index
// does not play), so it is first asked to end, which the scripts answer by closing their
// files within a frame.
void endAndWait(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(kDestroyWaitMs))
        killAndWait(process);
}

// Sends the signal a script may catch to close its files, and kills it after graceMs.
void askToEnd(QProcess *process, int graceMs)
{
    process->terminate();
    QTimer::singleShot(graceMs, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

} // namespace

ScriptRunner::ScriptRunner(QObject *parent) : QObject(parent) { }

ScriptRunner::~ScriptRunner()
{
    if (m_process) {
        disconnect(m_process, nullptr, this, nullptr);
        endAndWait(m_process);
    }
    for (const QPointer<QProcess> &process : std::as_const(m_stale)) {
        if (process)
            endAndWait(process);
    }
}

bool ScriptRunner::start(const QString &program, const QStringList &arguments, int startTimeoutMs,
    QString *errorText, const QProcessEnvironment &environment)
{
    releaseStale();
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!environment.isEmpty())
        process->setProcessEnvironment(environment);
    connect(process, &QProcess::readyReadStandardOutput, this, &ScriptRunner::onReadOutput);
    connect(process, &QProcess::readyReadStandardError, this, &ScriptRunner::onReadError);
    connect(process, &QProcess::finished, this, &ScriptRunner::onProcessFinished);
    process->start(program, arguments);
    if (!process->waitForStarted(startTimeoutMs)) {
        if (errorText)
            *errorText = process->errorString();
        disconnect(process, nullptr, this, nullptr);
        killAndWait(process);
        process->deleteLater();
        return false;
    }
    m_process = process;
    m_stopped = false;
    return true;
}

bool ScriptRunner::stop(int graceMs)
{
    if (!m_process)
        return false;
    askToEnd(m_process, graceMs);
    m_stopped = true;
    return true;
}

// A stopped process that has not ended yet is not followed any more once a new one starts.
// It is left to end as asked (killed after the grace time), so a Run right after Stop does not
// cut short the file it is closing.
void ScriptRunner::releaseStale()
{
    if (!m_process)
        return;
    QProcess *old = m_process;
    m_process = nullptr;
    disconnect(old, nullptr, this, nullptr);
    connect(old, &QProcess::finished, old, &QObject::deleteLater);
    if (old->state() == QProcess::NotRunning) {
        old->deleteLater();
        return;
    }
    askToEnd(old, kDestroyWaitMs);
    m_stale.append(old);
}

void ScriptRunner::onReadOutput()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process || process != m_process)
        return;
    process->setReadChannel(QProcess::StandardOutput);
    while (process->canReadLine())
        emit outputLine(QString::fromUtf8(process->readLine()).trimmed());
}

void ScriptRunner::onReadError()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process || process != m_process)
        return;
    process->setReadChannel(QProcess::StandardError);
    while (process->canReadLine())
        emit errorLine(QString::fromUtf8(process->readLine()).trimmed());
    process->setReadChannel(QProcess::StandardOutput);
}

void ScriptRunner::emitRemaining(QProcess *process)
{
    const QList<QByteArray> out = process->readAllStandardOutput().split('\n');
    for (const QByteArray &raw : out) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty())
            emit outputLine(line);
    }
    const QList<QByteArray> err = process->readAllStandardError().split('\n');
    for (const QByteArray &raw : err) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty())
            emit errorLine(line);
    }
}

void ScriptRunner::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    if (process != m_process) {
        process->deleteLater();
        return;
    }
    emitRemaining(process);
    m_process = nullptr;
    process->deleteLater();
    emit finished(exitCode, exitStatus);
}
