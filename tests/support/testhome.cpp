// Every test program runs with a home folder of its own, made when the application starts and
// removed when the program ends. What Qt keeps between runs under the home folder (the file
// dialog's recent folders in QtProject.conf, below the test-mode configuration folder, and the
// lock file around it) is then neither shared by programs that ctest runs side by side nor
// carried from one run into the next, and no test writes into the real home folder.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

void useTemporaryHome()
{
    static QTemporaryDir home;
    if (!home.isValid())
        qFatal("could not make a temporary home folder: %s", qPrintable(home.errorString()));
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char *name :
        {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useTemporaryHome)
