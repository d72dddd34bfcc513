#include "canvas/imagecanvas.h"
#include "model/shapekinds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

// A dense image: a 1920 x 1080 picture with 1,000 (or 10,000) shapes of every kind, shown in
// a 1280 x 800 canvas, as a user labelling a crowded scene sees it.
namespace {

constexpr int kShapes = 1000;
constexpr int kMoves = 50;
const QRectF kDragBand(560, 380, 300, 100);

QList<BoxAnnotation> denseShapes(int count)
{
    QRandomGenerator rng(1234);
    const QStringList labels {"car", "person", "bike", "sign"};
    QList<BoxAnnotation> shapes;
    for (int i = 0; i < count; ++i) {
        BoxAnnotation s;
        s.label = labels.at(i % labels.size());
        const double w = 10 + rng.bounded(110);
        const double h = 10 + rng.bounded(70);
        double x = 0;
        double y = 0;
        // The dragged box travels through this band; nothing smaller may sit on it.
        do {
            x = rng.bounded(1800);
            y = rng.bounded(1000);
        } while (QRectF(x - 10, y - 10, w + 20, h + 20).intersects(kDragBand));
        switch (i % 10) {
        case 0:
            s.type = ShapeType::Polygon;
            s.points = {{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x, y + h / 2}};
            break;
        case 1:
            s.type = ShapeType::KeyPoint;
            s.points = {{x, y}};
            break;
        case 2:
            s.type = ShapeType::Ellipse;
            s.points = {{x + w / 2, y + h / 2}, {w / 2, h / 2}};
            s.angle = 20;
            break;
        case 3:
            s.type = ShapeType::RotatedBox;
            s.points = ShapeKinds::rotatedBoxCorners({x + w / 2, y + h / 2}, w, h, 30);
            s.angle = 30;
            break;
        default:
            s.points = {{x, y}, {x + w, y + h}};
            break;
        }
        shapes.append(s);
    }
    // The dragged shape, known by position, on top of the list's end.
    shapes.append(BoxAnnotation::fromPixelRect(QRect(600, 400, 80, 60), "car"));
    return shapes;
}

void send(ImageCanvas &canvas, QEvent::Type type, const QPointF &pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, canvas.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

void setUpCanvas(ImageCanvas &canvas, int count = kShapes)
{
    canvas.resize(1280, 800);
    canvas.show();
    QPixmap pixmap(1920, 1080);
    pixmap.fill(Qt::darkGray);
    canvas.setImage(pixmap);
    canvas.setLabelColors({{"car", Qt::red}, {"person", Qt::green}, {"bike", Qt::blue}});
    canvas.setBoxes(denseShapes(count));
    QApplication::processEvents();
}

// A press on a shape, 50 moves each painted at once, and the release; the drag goes right
// and comes back on alternate iterations, so the shape stays where the press finds it.
// Argument 0 is the number of other shapes. The floor is the same 50 paints without any
// mouse event; full_paint_ms is one paint of every shape, as each frame cost without the
// cached layers.
void BM_CanvasDragDense(benchmark::State &state)
{
    const int count = int(state.range(0));
    ImageCanvas canvas;
    setUpCanvas(canvas, count);
    const QPointF start = canvas.imageToWidget(QPointF(640, 430));
    const double step = 2.0;
    double direction = 1;
    qint64 dragNs = 0;
    qint64 floorNs = 0;
    QElapsedTimer timer;
    // Only the selected shape moves: a click selects it first.
    send(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, start, Qt::NoButton);
    for (auto _ : state) {
        timer.start();
        const QPointF from = direction > 0 ? start : start + QPointF(step * kMoves, 0);
        send(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= kMoves; ++i) {
            send(
                canvas, QEvent::MouseMove, from + QPointF(direction * step * i, 0), Qt::LeftButton);
            canvas.repaint();
        }
        send(canvas, QEvent::MouseButtonRelease, from + QPointF(direction * step * kMoves, 0),
            Qt::NoButton);
        direction = -direction;
        dragNs += timer.nsecsElapsed();

        state.PauseTiming();
        timer.start();
        for (int i = 0; i < kMoves; ++i)
            canvas.repaint();
        floorNs += timer.nsecsElapsed();
        state.ResumeTiming();
    }
    if (canvas.boxes().size() != count + 1 || canvas.selectedIndex() != count)
        state.SkipWithError("the press did not pick the dragged shape");
    canvas.setLayerCacheEnabled(false);
    timer.start();
    for (int i = 0; i < 4; ++i)
        canvas.repaint();
    const double fullMs = timer.nsecsElapsed() / 1e6 / 4;
    state.SetItemsProcessed(state.iterations() * kMoves);
    const double moves = double(state.iterations()) * kMoves;
    state.counters["ms_per_move"] = dragNs / 1e6 / moves;
    state.counters["paint_only_ms"] = floorNs / 1e6 / moves;
    state.counters["ratio_to_paint"] = floorNs > 0 ? double(dragNs) / double(floorNs) : 0;
    state.counters["full_paint_ms"] = fullMs;
    state.counters["ratio_to_full_paint"] = dragNs / 1e6 / moves / fullMs;
}

// Hit testing alone: a press position tested against all 1,001 shapes.
void BM_CanvasHitTestDense(benchmark::State &state)
{
    ImageCanvas canvas;
    setUpCanvas(canvas);
    QRandomGenerator rng(99);
    for (auto _ : state) {
        const QPointF pos(rng.bounded(1280), rng.bounded(800));
        benchmark::DoNotOptimize(canvas.hitTestBox(pos));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CanvasDragDense)->Arg(kShapes)->Arg(10 * kShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasHitTestDense)->Unit(benchmark::kMicrosecond);
