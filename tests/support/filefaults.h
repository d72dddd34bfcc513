#pragma once

#include "model/fileops.h"

#include <QString>

// Failures of the durable write path for a test's scope: step fails for every path that
// ends with suffix (an empty suffix: every path), as a full or failing disk would make it.
namespace FileFaults {

inline FileOps::FaultScope failing(FileOps::Step step, const QString &suffix = QString())
{
    return FileOps::FaultScope([step, suffix](FileOps::Step asked, const QString &path) {
        return asked == step && path.endsWith(suffix);
    });
}

// The step named "sync", "rename", "link", "copy" or "create".
inline FileOps::Step stepNamed(const QString &name)
{
    if (name == QLatin1String("rename"))
        return FileOps::Step::Rename;
    if (name == QLatin1String("link"))
        return FileOps::Step::Link;
    if (name == QLatin1String("copy"))
        return FileOps::Step::Copy;
    if (name == QLatin1String("create"))
        return FileOps::Step::Create;
    return FileOps::Step::Sync;
}

} // namespace FileFaults
