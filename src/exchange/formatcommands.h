#pragma once

#include "exchange/commandline.h"

// The "export" and "import" subcommands: every training format, run on a dataset loaded as
// the window loads it.
namespace FormatCommands {

QList<QCommandLineOption> exportOptions();
QList<QCommandLineOption> importOptions();
int runExport(const CommandLine::Invocation &call);
int runImport(const CommandLine::Invocation &call);

} // namespace FormatCommands
