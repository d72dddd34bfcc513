/*
 * Measures the cost of converting one fixed two-point box to a pixel rectangle.
 */
#include "model/boxannotation.h"

#include <benchmark/benchmark.h>

static void BM_PixelRect(benchmark::State &state)
{
    BoxAnnotation box;
    box.points = {QPointF(10.5, 20.25), QPointF(300.75, 400.5)};
    // The result is otherwise unused, so without DoNotOptimize the compiler could drop the call.
    for (auto _ : state)
        benchmark::DoNotOptimize(box.pixelRect());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixelRect);
