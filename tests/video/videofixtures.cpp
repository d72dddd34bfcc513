/*
 * Creates fake command-line tools for tests and undoes process-wide environment changes through
 * scope-bound guards.
 */
#include "videofixtures.h"

#include "support/testdata.h"

#include <QDir>
#include <QFile>

namespace VideoFixtures {

bool writeScript(const QString &path, const QByteArray &body)
{
    // The && skips the permission change when the write fails.
    return TestData::writeFile(path, "#!/bin/sh\n" + body + "\n")
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Create the guard before changing either value; it saves whatever is current.
EnvironmentGuard::EnvironmentGuard() : path(qgetenv("PATH")), cwd(QDir::currentPath()) { }

EnvironmentGuard::~EnvironmentGuard()
{
    qputenv("PATH", path);
    QDir::setCurrent(cwd);
}

} // namespace VideoFixtures
