/*
 * Finds a usable Python by running the candidates in turn, and checks or changes its NumPy through
 * child processes judged by exit code alone. These runs share one helper that blocks the calling
 * thread, so a search can last the sum of its time-outs. The other functions build paths, the
 * advice text and the installer's environment.
 */
#include "video/pythonenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    // Starting and finishing each get the full timeoutMs: with 2000 a call can block for about 5
    // seconds, 2 to start, 2 to run and 1 after the kill.
    if (!process.waitForStarted(timeoutMs))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    // After a crash exitCode() is not meaningful, so it must not be taken for success.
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

QStringList interpreterCandidates(const QString &envDir)
{
    QStringList candidates;
    const QString dedicated = envInterpreter(envDir);
    if (!envDir.isEmpty() && QFileInfo(dedicated).isFile())
        candidates << dedicated;
    // Bare names are looked up on the PATH; a candidate that does not exist fails to start and is
    // passed over, so the Windows paths need no platform check.
    candidates << QStringLiteral("python") << QStringLiteral("python3")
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

QString findInterpreter(const QStringList &candidates, int timeoutMs)
{
    for (const QString &candidate : candidates) {
        if (runBounded(candidate, {QStringLiteral("--version")}, timeoutMs) == 0)
            return candidate;
    }
    return QString();
}

bool isDedicated(const QString &interpreter, const QString &envDir)
{
    if (interpreter.isEmpty() || envDir.isEmpty())
        return false;
    // The paths are compared without resolving symbolic links: bin/python is often a link to the
    // system interpreter, and resolving it would make the two look alike.
    return QFileInfo(interpreter).absoluteFilePath()
        == QFileInfo(envInterpreter(envDir)).absoluteFilePath();
}

NumpyCheck checkNumpy(const QString &interpreter, int timeoutMs)
{
    // Only the major version counts: 1.26.4 exits with 0, 2.0.1 with 1. A failed import also exits
    // with 1, so a missing NumPy reads as TooNew.
    const QString probe = QStringLiteral(
        "import numpy;v=numpy.__version__;exit(0 if int(v.split('.')[0])<2 else 1)");
    const int code = runBounded(interpreter, {QStringLiteral("-c"), probe}, timeoutMs);
    if (code == 0)
        return NumpyCheck::Compatible;
    return code > 0 ? NumpyCheck::TooNew : NumpyCheck::Unknown;
}

bool fixNumpy(const QString &interpreter, int timeoutMs)
{
    const QStringList arguments = {QStringLiteral("-m"), QStringLiteral("pip"),
        QStringLiteral("install"), QStringLiteral("numpy<2.0"), QStringLiteral("-q")};
    return runBounded(interpreter, arguments, timeoutMs) == 0;
}

QString numpyAdvice(const QString &interpreter)
{
    return QStringLiteral("NumPy 2 (or no NumPy) found in %1; the YOLO tools need NumPy 1.x. "
                          "Click 'Install AI Dependencies' to set up a separate environment, "
                          "or run: %1 -m pip install \"numpy<2.0\"")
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
    // canonicalFilePath() is empty for a path that does not exist, hence the fallback.
    return (canonical.isEmpty() ? dir : canonical) + QStringLiteral("/install_python_deps_mac.sh");
}

QString envDirVariable()
{
    return QStringLiteral("VELLUMARK_PYTHON_ENV");
}

QProcessEnvironment installerEnvironment(const QString &envDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited value, so envDir wins.
    environment.insert(envDirVariable(), envDir);
    return environment;
}

} // namespace PythonEnv
