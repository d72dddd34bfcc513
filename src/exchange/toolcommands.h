#pragma once

#include "exchange/commandline.h"

// The dataset-tool subcommands: "split", "to-keypoints", "to-boxes" and "collage", run on a
// dataset loaded as the window loads it, with the same functions the menu commands call.
namespace ToolCommands {

QList<QCommandLineOption> splitOptions();
QList<QCommandLineOption> toKeyPointsOptions();
QList<QCommandLineOption> toBoxesOptions();
QList<QCommandLineOption> collageOptions();
int runSplit(const CommandLine::Invocation &call);
int runToKeyPoints(const CommandLine::Invocation &call);
int runToBoxes(const CommandLine::Invocation &call);
// Draws text, so it needs a QGuiApplication (the offscreen platform is enough).
int runCollage(const CommandLine::Invocation &call);

} // namespace ToolCommands
