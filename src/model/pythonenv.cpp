/*
 * Finds a Python interpreter for the tools, checks and changes its NumPy, and builds the paths,
 * messages and environment for an installer. Python is run through runBounded and judged by its
 * exit code, so these calls block the calling thread until the process ends or its time-out
 * passes. interpreter puts the candidates through findInterpreter once and keeps the outcome in a
 * cache behind a mutex, until forgetInterpreter or overrideCandidates marks it unknown.
 */
#include "model/pythonenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

namespace PythonEnv {

namespace {

// Runs program with arguments and returns its exit code, or -1 when it did not start, did not
// finish within timeoutMs (it is then killed) or crashed.
int runBounded(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Start and finish each get the full time-out, so a call can take about twice timeoutMs, plus
    // up to a second after a kill.
    if (!process.waitForStarted(timeoutMs))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

QString dedicatedEnvDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/python-env");
}

QString envInterpreter(const QString &envDir)
{
#ifdef Q_OS_WIN
    return envDir + QStringLiteral("/Scripts/python.exe");
#else
    return envDir + QStringLiteral("/bin/python");
#endif
}

// The order is the priority. Only the first two are tested as files here; bare names are looked up
// on the PATH when run, and a path absent on this platform just fails to start and is passed over.
QStringList interpreterCandidates(const QString &envDir, const QString &systemPython)
{
    QStringList candidates;
    const QString dedicated = envInterpreter(envDir);
    if (!envDir.isEmpty() && QFileInfo(dedicated).isFile())
        candidates << dedicated;
    if (!systemPython.isEmpty() && QFileInfo(systemPython).isFile())
        candidates << systemPython;
    candidates << QStringLiteral("python3") << QStringLiteral("python")
               << QStringLiteral("python.exe") << QStringLiteral("C:/Python312/python.exe")
               << QStringLiteral("C:/Python311/python.exe")
               << QStringLiteral("C:/Python310/python.exe");
    const QString home = QDir::homePath();
    for (const char *version : {"312", "311", "310"})
        candidates << home
                + QStringLiteral("/AppData/Local/Programs/Python/Python%1/python.exe")
                      .arg(QLatin1String(version));
    return candidates;
}

bool canImportLibraries(const QString &interpreter, int timeoutMs)
{
    return runBounded(
               interpreter, {QStringLiteral("-c"), QStringLiteral("import numpy, cv2")}, timeoutMs)
        == 0;
}

// A candidate that imports both libraries wins wherever it stands in the list; the first that
// merely runs is the fallback. If python3 lacks cv2 and python has both, python is returned. The
// result is empty when none runs.
QString findInterpreter(const QStringList &candidates, int timeoutMs, bool *hasLibraries)
{
    QString runnable;
    for (const QString &candidate : candidates) {
        if (canImportLibraries(candidate, timeoutMs)) {
            if (hasLibraries)
                *hasLibraries = true;
            return candidate;
        }
        if (runnable.isEmpty()
            && runBounded(candidate, {QStringLiteral("--version")}, qMin(timeoutMs, 2000)) == 0)
            runnable = candidate;
    }
    if (hasLibraries)
        *hasLibraries = false;
    return runnable;
}

namespace {

struct InterpreterCache
{
    QMutex mutex;
    bool known = false;
    QString path;
    bool hasLibraries = false;
    QStringList candidates;
};

InterpreterCache &interpreterCache()
{
    static InterpreterCache cache;
    return cache;
}

} // namespace

QString interpreter(bool *hasLibraries)
{
    InterpreterCache &cache = interpreterCache();
    // Held through the search, so threads asking at the same time wait for one result instead of
    // each starting processes.
    const QMutexLocker lock(&cache.mutex);
    if (!cache.known) {
        const QStringList candidates
            = cache.candidates.isEmpty() ? interpreterCandidates() : cache.candidates;
        cache.path = findInterpreter(candidates, 8000, &cache.hasLibraries);
        // Set for an empty path too: a failed search is not repeated until the cache is forgotten.
        cache.known = true;
    }
    if (hasLibraries)
        *hasLibraries = cache.hasLibraries;
    return cache.path;
}

void forgetInterpreter()
{
    InterpreterCache &cache = interpreterCache();
    const QMutexLocker lock(&cache.mutex);
    cache.known = false;
}

void overrideCandidates(const QStringList &candidates)
{
    InterpreterCache &cache = interpreterCache();
    const QMutexLocker lock(&cache.mutex);
    // An empty list brings back interpreterCandidates.
    cache.candidates = candidates;
    cache.known = false;
}

bool isDedicated(const QString &interpreter, const QString &envDir)
{
    if (interpreter.isEmpty() || envDir.isEmpty())
        return false;
    // absoluteFilePath does not follow symbolic links. A virtual environment's python is often a
    // link to the system's, and resolving it would make the two look the same.
    return QFileInfo(interpreter).absoluteFilePath()
        == QFileInfo(envInterpreter(envDir)).absoluteFilePath();
}

NumpyCheck checkNumpy(const QString &interpreter, int timeoutMs)
{
    // 1.26.4 gives major version 1, exit code 0 and Compatible; 2.1.0 gives 2, exit code 1 and
    // TooNew. The -1 of runBounded is kept apart as Unknown.
    const QString probe = QStringLiteral(
        "import numpy;v=numpy.__version__;exit(0 if int(v.split('.')[0])<2 else 1)");
    const int code = runBounded(interpreter, {QStringLiteral("-c"), probe}, timeoutMs);
    if (code == 0)
        return NumpyCheck::Compatible;
    return code > 0 ? NumpyCheck::TooNew : NumpyCheck::Unknown;
}

bool fixNumpy(const QString &interpreter, int timeoutMs)
{
    // Running pip as a module of this interpreter changes that interpreter's packages. No shell is
    // involved, so the < in numpy<2.0 needs no quoting.
    const QStringList arguments = {QStringLiteral("-m"), QStringLiteral("pip"),
        QStringLiteral("install"), QStringLiteral("numpy<2.0"), QStringLiteral("-q")};
    return runBounded(interpreter, arguments, timeoutMs) == 0;
}

QString numpyAdvice(const QString &interpreter)
{
    return QStringLiteral("NumPy 2 found in %1; the YOLO tools need NumPy 1.x. Click 'Install "
                          "AI Dependencies' to set up Vellumark's own Python environment, which "
                          "leaves the system's Python as it is.")
        .arg(interpreter);
}

QString missingLibrariesAdvice(const QString &interpreter)
{
    return QStringLiteral("%1 cannot import NumPy and OpenCV (cv2). Click 'Install AI "
                          "Dependencies' to set up Vellumark's own Python environment, which "
                          "leaves the system's Python as it is.")
        .arg(interpreter);
}

QString scriptPath(const QString &scriptName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + scriptName;
}

QString installerPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    // canonicalFilePath resolves links but is empty for a path that does not exist; the plain
    // directory is used then.
    return (canonical.isEmpty() ? dir : canonical) + QStringLiteral("/install_python_deps_mac.sh");
}

QString envDirVariable()
{
    return QStringLiteral("VELLUMARK_PYTHON_ENV");
}

QProcessEnvironment installerEnvironment(const QString &envDir)
{
    // A copy: the added variable does not change this process's own environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(envDirVariable(), envDir);
    return environment;
}

} // namespace PythonEnv
