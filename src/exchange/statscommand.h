#pragma once

#include "exchange/commandline.h"

// The "stats" subcommand: what a dataset holds and what is wrong with it, as a readable
// report or, with --json, one JSON object.
namespace StatsCommand {

QList<QCommandLineOption> options();
int run(const CommandLine::Invocation &call);

} // namespace StatsCommand
