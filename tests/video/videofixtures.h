#pragma once

#include <QByteArray>
#include <QString>

// Helpers shared by the video test programs.
namespace VideoFixtures {

// Writes an executable /bin/sh script with body at path: a stand-in for ffmpeg or ffprobe.
bool writeScript(const QString &path, const QByteArray &body);

// Restores the search path and working folder a test changes.
struct EnvironmentGuard
{
    EnvironmentGuard();
    ~EnvironmentGuard();
    QByteArray path;
    QString cwd;
};

} // namespace VideoFixtures
