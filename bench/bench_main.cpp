#include <benchmark/benchmark.h>

#include <QApplication>

// Benchmarks that paint or decode need a GUI application; the offscreen platform is set
// by scripts/bench.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
