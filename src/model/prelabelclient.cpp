/*
 * Runs requests through a child Python process as a queue with a limited number in flight. request
 * puts an entry in m_waiting, sendMore moves entries to m_sent and writes each as one JSON line,
 * and handleReply matches an answer line by id, refills the worker and then emits the signals. One
 * timer watches the oldest entry in m_sent, and a null m_process means that there is no worker. A
 * failed start, the end of the process and a time-out go through failAll, which drops the worker
 * and fails what is pending, so that the next request begins with a fresh process.
 */
#include "model/prelabelclient.h"

#include "model/pythonenv.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

namespace {

const int kEndWaitMs = 2000;
const int kKeptErrorLines = 6;

QString installAdvice()
{
    return QStringLiteral("Click 'Install AI Dependencies' in a YOLO tool to set up the "
                          "Python environment.");
}

// Compact JSON holds no line break, since one inside a string is escaped, so the added '\n' alone
// ends the request. The paths are made absolute so that they do not depend on the worker's working
// directory.
QByteArray requestLine(int id, const PrelabelRequest &request)
{
    const QJsonObject object {{QStringLiteral("id"), id},
        {QStringLiteral("image"), QFileInfo(request.imagePath).absoluteFilePath()},
        {QStringLiteral("model"), QFileInfo(request.modelPath).absoluteFilePath()},
        {QStringLiteral("conf"), request.conf}, {QStringLiteral("iou"), request.iou},
        {QStringLiteral("classes"), QJsonArray::fromStringList(request.classes)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

PrelabelClient::PrelabelClient(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PrelabelClient::onTimeout);
}

PrelabelClient::~PrelabelClient()
{
    if (!m_process)
        return;
    // Waiting below can still emit the process's signals, which must not reach slots of an object
    // being destroyed.
    disconnect(m_process, nullptr, this, nullptr);
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(kEndWaitMs)) {
        m_process->kill();
        m_process->waitForFinished(kEndWaitMs);
    }
}

int PrelabelClient::request(const PrelabelRequest &request)
{
    const int id = m_nextId++;
    m_waiting.append({id, request, false});
    // Sent from the event loop, so that a failure to start is reported after the caller
    // has the id in hand.
    QMetaObject::invokeMethod(this, &PrelabelClient::sendMore, Qt::QueuedConnection);
    return id;
}

void PrelabelClient::cancel(int id)
{
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting[i].id == id) {
            m_waiting.removeAt(i);
            return;
        }
    }
    // An entry already sent is only flagged: it keeps its slot and its place in the order until an
    // answer or a failure removes it.
    for (Pending &pending : m_sent) {
        if (pending.id == id)
            pending.cancelled = true;
    }
}

void PrelabelClient::cancelAll()
{
    m_waiting.clear();
    for (Pending &pending : m_sent)
        pending.cancelled = true;
}

void PrelabelClient::shutdown()
{
    m_waiting.clear();
    m_sent.clear();
    m_timer->stop();
    releaseWorker();
}

bool PrelabelClient::isWorkerRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

int PrelabelClient::pendingCount() const
{
    int count = int(m_waiting.size());
    for (const Pending &pending : m_sent)
        count += pending.cancelled ? 0 : 1;
    return count;
}

bool PrelabelClient::ensureWorker(QString *error)
{
    if (m_process)
        return true;
    const QString script = m_script.isEmpty()
        ? PythonEnv::scriptPath(QStringLiteral("prelabel_worker.py"))
        : m_script;
    if (!QFileInfo(script).isFile()) {
        *error = QStringLiteral("The pre-labelling worker is missing; reinstall Vellumark:\n%1")
                     .arg(script);
        return false;
    }
    QString interpreter = m_interpreter;
    if (interpreter.isEmpty())
        interpreter = PythonEnv::interpreter();
    if (interpreter.isEmpty()) {
        *error = QStringLiteral("No Python interpreter was found. ") + installAdvice();
        return false;
    }
    // Kept for later workers, so this client searches once, and named by onStartFailed in its
    // message.
    m_interpreter = interpreter;
    m_lastErrors.clear();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    if (!m_environment.isEmpty())
        m_process->setProcessEnvironment(m_environment);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PrelabelClient::onReadyRead);
    connect(m_process, &QProcess::readyReadStandardError, this, &PrelabelClient::onReadError);
    connect(m_process, &QProcess::finished, this,
        [this](int code, QProcess::ExitStatus status) { onFinished(code, int(status)); });
    // QProcess emits no finished when the start fails, so that case needs its own path; a crash
    // does emit it and is left to onFinished.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            onStartFailed();
    });
    m_process->start(interpreter, QStringList {script} + m_arguments);
    return true;
}

void PrelabelClient::sendMore()
{
    if (m_waiting.isEmpty() || m_sent.size() >= m_maxInFlight)
        return;
    QString error;
    if (!ensureWorker(&error)) {
        failAll(error);
        return;
    }
    // Only the step from idle to busy starts the timer. With entry 1 sent at 0 s and entry 2 at 60
    // s, a restart would move entry 1's limit from 120 s to 180 s.
    const bool wasIdle = m_sent.isEmpty();
    while (!m_waiting.isEmpty() && m_sent.size() < m_maxInFlight) {
        const Pending next = m_waiting.takeFirst();
        m_process->write(requestLine(next.id, next.request));
        m_sent.append(next);
    }
    if (wasIdle)
        restartTimer();
}

void PrelabelClient::restartTimer()
{
    if (m_sent.isEmpty())
        m_timer->stop();
    else
        m_timer->start(m_timeoutMs);
}

void PrelabelClient::onReadyRead()
{
    if (!m_process)
        return;
    m_process->setReadChannel(QProcess::StandardOutput);
    // canReadLine leaves an unfinished line in the buffer until the rest arrives. m_process is
    // tested again each time because a slot called from handleReply may shut the worker down.
    while (m_process && m_process->canReadLine())
        handleReply(m_process->readLine().trimmed());
}

void PrelabelClient::handleReply(const QByteArray &line)
{
    QJsonParseError parseError {};
    const QJsonObject reply = QJsonDocument::fromJson(line, &parseError).object();
    // A missing id reads as 0, and ids start at 1, so a line that is not an answer matches no
    // entry and goes to workerLog.
    const int id = reply.value(QLatin1String("id")).toInt();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_sent.size() && index < 0; ++i) {
        if (m_sent[i].id == id)
            index = i;
    }
    if (parseError.error != QJsonParseError::NoError || index < 0) {
        if (!line.isEmpty())
            emit workerLog(QString::fromUtf8(line));
        return;
    }
    // The worker answers in order, so anything older than this answer will get none.
    const QList<Pending> done = m_sent.mid(0, index + 1);
    // With 4 and 5 sent, an answer for 5 takes both out: 4 fails as unanswered, 5 gets its result.
    // The lists and the timer are settled before the signals below, so a slot may call request or
    // cancel while this method works on its copy.
    m_sent.remove(0, index + 1);
    restartTimer();
    sendMore();
    for (qsizetype i = 0; i + 1 < done.size(); ++i) {
        if (!done[i].cancelled)
            emit requestFailed(done[i].id,
                QStringLiteral("The pre-labelling worker gave no answer for:\n%1")
                    .arg(done[i].request.imagePath),
                false);
    }
    const Pending &pending = done.last();
    if (pending.cancelled)
        return;
    if (!reply.value(QLatin1String("ok")).toBool()) {
        emit requestFailed(id, reply.value(QLatin1String("error")).toString(),
            reply.value(QLatin1String("fatal")).toBool());
        return;
    }
    Proposals::ProposalSet result;
    result.task = reply.value(QLatin1String("task")).toString();
    result.width = reply.value(QLatin1String("width")).toInt();
    result.height = reply.value(QLatin1String("height")).toInt();
    // Taken from the request, not from the reply, since ProposalSet::covers compares later
    // thresholds with it.
    result.requestedConf = pending.request.conf;
    QString error;
    if (!Proposals::fromJson(
            reply.value(QLatin1String("shapes")).toArray(), &result.proposals, &error)) {
        emit requestFailed(id, error, false);
        return;
    }
    emit resultReady(id, result);
}

void PrelabelClient::onReadError()
{
    if (!m_process)
        return;
    // canReadLine and readLine work on the current read channel only, so it is switched here and
    // set back to standard output at the end.
    m_process->setReadChannel(QProcess::StandardError);
    while (m_process->canReadLine()) {
        const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
        if (line.isEmpty())
            continue;
        m_lastErrors.append(line);
        if (m_lastErrors.size() > kKeptErrorLines)
            m_lastErrors.removeFirst();
        emit workerLog(line);
    }
    m_process->setReadChannel(QProcess::StandardOutput);
}

void PrelabelClient::onFinished(int exitCode, int exitStatus)
{
    // Answers written just before the end are still taken.
    onReadyRead();
    onReadError();
    // A slot run by the two calls above may have shut the worker down; there is then nothing left
    // to fail.
    if (!m_process)
        return;
    const QString how = exitStatus == QProcess::NormalExit
        ? QStringLiteral("ended with exit code %1").arg(exitCode)
        : QStringLiteral("crashed");
    QString message = QStringLiteral("The pre-labelling worker %1.").arg(how);
    if (!m_lastErrors.isEmpty())
        message += QStringLiteral(" Its last words:\n") + m_lastErrors.join(QLatin1Char('\n'));
    failAll(message);
}

void PrelabelClient::onStartFailed()
{
    const QString reason = m_process ? m_process->errorString() : QString();
    failAll(QStringLiteral("Could not start the Python interpreter %1 (%2). ")
                .arg(m_interpreter, reason)
        + installAdvice());
}

void PrelabelClient::onTimeout()
{
    if (m_sent.isEmpty())
        return;
    failAll(QStringLiteral("The pre-labelling worker did not answer within %1 s for:\n%2")
                .arg(m_timeoutMs / 1000.0)
                .arg(m_sent.first().request.imagePath));
}

void PrelabelClient::failAll(const QString &message)
{
    m_timer->stop();
    releaseWorker();
    // Copied and cleared before the signals, so a request made from a slot lands in an empty queue
    // and is not failed with the old ones. m_sent comes first, which keeps the order of asking.
    QList<Pending> pending = m_sent + m_waiting;
    m_sent.clear();
    m_waiting.clear();
    for (const Pending &request : std::as_const(pending)) {
        if (!request.cancelled)
            emit requestFailed(request.id, message, true);
    }
}

void PrelabelClient::releaseWorker()
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    disconnect(process, nullptr, this, nullptr);
    // A killed process ends at once; waiting for that keeps a zombie from outliving it.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(kEndWaitMs);
    }
    // The call may come from one of the process's own signals, where deleting it outright would
    // destroy the sender in mid-emission.
    process->deleteLater();
}
