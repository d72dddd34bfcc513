#pragma once

#include "exchange/commandline.h"

// The "autolabel" subcommand: runs a detection model over a dataset through the
// pre-labelling worker and writes the accepted shapes, or undoes the last such run.
namespace AutolabelCommand {

QList<QCommandLineOption> options();
int run(const CommandLine::Invocation &call);

} // namespace AutolabelCommand
