#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Finding the Python interpreter, the helper scripts and the dependency installer, and the
// one virtual environment the installer prepares. No widgets; every child process is waited
// for with a time limit.
namespace PythonEnv {

// Where the installer creates (or reuses) the dedicated environment: "python-env" in the
// program's local data folder.
QString dedicatedEnvDir();
// The environment's interpreter inside envDir (bin/python, or Scripts/python.exe on Windows).
QString envInterpreter(const QString &envDir);

// The candidates in the order they are tried: the dedicated environment's interpreter when it
// exists, then the system's python3 by its full path (a "python3" or "python" found first on
// the search path may be a version manager's, without NumPy), then python3 and python by name,
// then the common Windows install locations.
QStringList interpreterCandidates(const QString &envDir = dedicatedEnvDir(),
    const QString &systemPython = QStringLiteral("/usr/bin/python3"));
// True when interpreter imports numpy and cv2 within timeoutMs.
bool canImportLibraries(const QString &interpreter, int timeoutMs = 8000);
// The first candidate that imports numpy and cv2; when none does, the first that answers
// "--version" with exit code 0, and hasLibraries is set false so the caller can say what is
// missing; empty when none runs. Every probe has timeoutMs.
QString findInterpreter(const QStringList &candidates = interpreterCandidates(),
    int timeoutMs = 8000, bool *hasLibraries = nullptr);
// findInterpreter() for the default candidates, asked once per run of the program: the probe
// imports OpenCV, which takes a moment, and the answer does not change until something is
// installed.
QString interpreter(bool *hasLibraries = nullptr);
// Drops the cached answer, after the installer ran.
void forgetInterpreter();
// Makes interpreter() choose among candidates instead of the default list (empty restores
// it), and drops the cached answer.
void overrideCandidates(const QStringList &candidates);
// True when interpreter is the dedicated environment's own interpreter.
bool isDedicated(const QString &interpreter, const QString &envDir = dedicatedEnvDir());

enum class NumpyCheck { Compatible, TooNew, Unknown };
// Asks the interpreter whether its NumPy is older than 2 (Unknown on a time-out or crash).
NumpyCheck checkNumpy(const QString &interpreter, int timeoutMs = 5000);
// Installs "numpy<2.0" with the interpreter's pip. Only for the dedicated environment, which
// the program owns; returns whether pip reported success.
bool fixNumpy(const QString &interpreter, int timeoutMs = 60000);
// What to tell the user when another interpreter carries NumPy 2, or lacks NumPy or OpenCV.
// Both point to the dedicated environment: a system Python is managed by its package manager
// (Debian's refuses pip), and pip into it could break the system's own tools.
QString numpyAdvice(const QString &interpreter);
QString missingLibrariesAdvice(const QString &interpreter);

// The script scriptName in the folder of the running executable.
QString scriptPath(const QString &scriptName);
// The installer in the executable's folder with symbolic links resolved.
QString installerPath();
// The environment the installer runs with: the caller's, plus the dedicated folder's path
// so the installer and the discovery above agree on it.
QProcessEnvironment installerEnvironment(const QString &envDir = dedicatedEnvDir());
// Name of the variable that carries the environment folder to the installer.
QString envDirVariable();

} // namespace PythonEnv
