#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>

// Benchmarks that paint or decode need a GUI application; the offscreen platform is set
// by scripts/bench.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The window remembers the datasets it opens in the user's settings; the benchmarks'
    // temporary datasets go to the test-mode settings instead.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
