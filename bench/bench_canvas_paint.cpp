#include "canvas/imagecanvas.h"
#include "model/shapekinds.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <chrono>

// Painting the canvas as a mouse move does (mouse tracking repaints on every move): a
// 1600 x 1000 canvas rendered into an image. The shapes and images are made in memory; no
// file is involved in painting.

namespace {

constexpr int kCanvasWidth = 1600;
constexpr int kCanvasHeight = 1000;

QPixmap plainPixmap(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 44, 48));
    return QPixmap::fromImage(image);
}

// count shapes of all seven kinds in turn, at random places on a w x h image, each from
// 2 x (maxHalf / 4) to 2 x maxHalf pixels across.
QList<BoxAnnotation> mixedShapes(int count, int maxHalf, int w, int h)
{
    QRandomGenerator random(42);
    const QStringList labels = {"car", "person", "dog", "unlisted"};
    QList<BoxAnnotation> boxes;
    for (int i = 0; i < count; ++i) {
        const QPointF c(random.bounded(w - 200) + 100, random.bounded(h - 200) + 100);
        const double sx = random.bounded(maxHalf / 4, maxHalf);
        const double sy = random.bounded(maxHalf / 4, maxHalf);
        BoxAnnotation box;
        box.label = labels[i % labels.size()];
        box.type = static_cast<ShapeType>(i % 7);
        switch (box.type) {
        case ShapeType::BBox:
            box.points = {c - QPointF(sx, sy), c + QPointF(sx, sy)};
            break;
        case ShapeType::Polygon:
            box.points = {c - QPointF(sx, sy), c + QPointF(sx, -sy), c + QPointF(sx / 2, sy),
                c + QPointF(-sx, sy / 2), c - QPointF(sx / 2, 0)};
            break;
        case ShapeType::Line:
            box.points = {c - QPointF(sx, sy), c + QPointF(sx, sy)};
            break;
        case ShapeType::KeyPoint:
            box.points = {c};
            box.visible = i % 2 == 0;
            break;
        case ShapeType::RotatedBox:
            box.angle = random.bounded(90);
            box.points = ShapeKinds::rotatedBoxCorners(c, 2 * sx, 2 * sy, box.angle);
            break;
        case ShapeType::Cuboid:
            box.points = {c + QPointF(-sx, -sy), c + QPointF(sx, -sy), c + QPointF(sx, sy),
                c + QPointF(-sx, sy), c + QPointF(-sx / 2, -2 * sy), c + QPointF(1.5 * sx, -2 * sy),
                c + QPointF(1.5 * sx, 0), c + QPointF(-sx / 2, 0)};
            break;
        case ShapeType::Ellipse:
            box.angle = random.bounded(90);
            box.points = {c, QPointF(sx, sy)};
            break;
        }
        boxes.append(box);
    }
    return boxes;
}

double paintMilliseconds(ImageCanvas &canvas, QImage &target, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        canvas.render(&target);
    const std::chrono::duration<double, std::milli> elapsed
        = std::chrono::steady_clock::now() - start;
    return elapsed.count() / frames;
}

struct CanvasFixture
{
    CanvasFixture(const QPixmap &pixmap, const QList<BoxAnnotation> &boxes)
        : target(kCanvasWidth, kCanvasHeight, QImage::Format_ARGB32_Premultiplied)
    {
        canvas.resize(kCanvasWidth, kCanvasHeight);
        canvas.setImage(pixmap);
        canvas.setBoxes(boxes);
        canvas.setLabelColors({{"car", QColor(255, 80, 80)}, {"person", QColor(80, 200, 80)},
            {"dog", QColor(255, 200, 0)}});
        canvas.setImageInfo(12, 3400);
        if (!boxes.isEmpty())
            canvas.setSelectedIndex(0);
    }
    ImageCanvas canvas;
    QImage target;
};

// Milliseconds per frame with the given number of shapes (argument 0) of the given largest
// half size (argument 1, image pixels at scale 1), painted from the cached layers as every
// mouse move without a change does; full_ms_per_frame paints every shape on every frame, the
// way the canvas paints without layers, and ratio_to_empty compares a frame of the same
// canvas painting no shapes (image, counter and hint only).
void BM_CanvasPaintShapes(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const int maxHalf = static_cast<int>(state.range(1));
    const QPixmap pixmap = plainPixmap(kCanvasWidth, kCanvasHeight);
    CanvasFixture shapes(pixmap, mixedShapes(count, maxHalf, kCanvasWidth, kCanvasHeight));
    CanvasFixture empty(pixmap, {});
    for (auto _ : state)
        shapes.canvas.render(&shapes.target);
    state.SetItemsProcessed(state.iterations());
    const double shapeMs = paintMilliseconds(shapes.canvas, shapes.target, 20);
    const double emptyMs = paintMilliseconds(empty.canvas, empty.target, 20);
    shapes.canvas.setLayerCacheEnabled(false);
    const double fullMs = paintMilliseconds(shapes.canvas, shapes.target, count > 1000 ? 4 : 20);
    state.counters["ms_per_frame"] = shapeMs;
    state.counters["full_ms_per_frame"] = fullMs;
    state.counters["ratio_to_full"] = shapeMs / fullMs;
    state.counters["empty_ms_per_frame"] = emptyMs;
    state.counters["ratio_to_empty"] = shapeMs / emptyMs;
}
// Large shapes (up to 180 px across) for 10 and 100; for 1,000 both the crowded size of a
// dense image (up to 60 px) and the large one; 10,000 large ones for a crowded scene.
BENCHMARK(BM_CanvasPaintShapes)
    ->Args({10, 90})
    ->Args({100, 90})
    ->Args({1000, 30})
    ->Args({1000, 90})
    ->Args({10000, 90})
    ->Unit(benchmark::kMillisecond);

void sendMouse(ImageCanvas &canvas, QEvent::Type type, const QPointF &pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, canvas.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

// The first shape from index from on that a press picks, and where.
int pickableShape(const ImageCanvas &canvas, int from, QPointF *press)
{
    const int count = int(canvas.boxes().size());
    for (int i = from; i < count; ++i) {
        const QRect r = canvas.boxes()[i].boundsRect();
        for (const QPointF &p : {QPointF(r.center()), QPointF(r.topLeft()) + QPointF(2, 2)}) {
            if (canvas.hitTestBox(canvas.imageToWidget(p)) == i) {
                *press = canvas.imageToWidget(p);
                return i;
            }
        }
    }
    return -1;
}

// The first shape from the middle of the list on that a press picks, and where.
int middleShape(const ImageCanvas &canvas, QPointF *press)
{
    return pickableShape(canvas, int(canvas.boxes().size()) / 2, press);
}

// Frames of a drag of one shape from the middle of the list (so that half the shapes lie
// above it), one painted frame per mouse move, going right and back so that it stays near
// where it began. full_ms_per_frame is the same drag with every shape painted per frame.
void BM_CanvasPaintDrag(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    CanvasFixture fixture(plainPixmap(kCanvasWidth, kCanvasHeight),
        mixedShapes(count, 90, kCanvasWidth, kCanvasHeight));
    ImageCanvas &canvas = fixture.canvas;
    QPointF press;
    const int dragged = middleShape(canvas, &press);
    if (dragged < 0) {
        state.SkipWithError("no shape in the middle of the list can be picked");
        return;
    }
    // Only the selected shape moves: a click selects it first.
    sendMouse(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, press, Qt::NoButton);
    sendMouse(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton);
    canvas.render(&fixture.target);
    int frame = 0;
    auto step = [&] {
        ++frame;
        const double dx = (frame % 40 < 20 ? frame % 20 : 20 - frame % 20) * 3.0;
        sendMouse(canvas, QEvent::MouseMove, press + QPointF(dx, dx / 2), Qt::LeftButton);
        canvas.render(&fixture.target);
    };
    for (auto _ : state)
        step();
    state.SetItemsProcessed(state.iterations());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        step();
    const std::chrono::duration<double, std::milli> layered
        = (std::chrono::steady_clock::now() - start) / 20;
    canvas.setLayerCacheEnabled(false);
    const int fullFrames = count > 1000 ? 4 : 20;
    const auto fullStart = std::chrono::steady_clock::now();
    for (int i = 0; i < fullFrames; ++i)
        step();
    const std::chrono::duration<double, std::milli> full
        = (std::chrono::steady_clock::now() - fullStart) / fullFrames;
    sendMouse(canvas, QEvent::MouseButtonRelease, press, Qt::NoButton);
    if (canvas.selectedIndex() != dragged)
        state.SkipWithError("the press did not pick the dragged shape");
    state.counters["dragged_index"] = dragged;
    state.counters["ms_per_frame"] = layered.count();
    state.counters["fps"] = 1000.0 / layered.count();
    state.counters["full_ms_per_frame"] = full.count();
    state.counters["ratio_to_full"] = layered.count() / full.count();
}
BENCHMARK(BM_CanvasPaintDrag)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void sendWheel(ImageCanvas &canvas, const QPointF &pos, int delta)
{
    QWheelEvent event(pos, canvas.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &event);
}

// Milliseconds of one painted frame with nothing changed, from the layers: the floor the
// other frames are compared with.
double plainRepaintMs(ImageCanvas &canvas, QImage &target)
{
    canvas.render(&target);
    return paintMilliseconds(canvas, target, 20);
}

// One wheel step, in and out in turn about the canvas's centre, and the frame it paints.
void BM_CanvasWheelZoom(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    CanvasFixture fixture(plainPixmap(kCanvasWidth, kCanvasHeight),
        mixedShapes(count, 90, kCanvasWidth, kCanvasHeight));
    ImageCanvas &canvas = fixture.canvas;
    const double plainMs = plainRepaintMs(canvas, fixture.target);
    const QPointF centre(kCanvasWidth / 2.0, kCanvasHeight / 2.0);
    int step = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sendWheel(canvas, centre, step++ % 2 == 0 ? 120 : -120);
        canvas.render(&fixture.target);
    }
    const std::chrono::duration<double, std::milli> elapsed
        = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations());
    const double stepMs = elapsed.count() / double(state.iterations());
    state.counters["ms_per_step"] = stepMs;
    state.counters["plain_repaint_ms"] = plainMs;
    state.counters["ratio_to_plain"] = stepMs / plainMs;
}
BENCHMARK(BM_CanvasWheelZoom)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first move of a drag and its frame, after a click has selected the shape; two shapes
// are dragged in turn, so that every drag begins on layers made for another.
void BM_CanvasFirstDragMove(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    CanvasFixture fixture(plainPixmap(kCanvasWidth, kCanvasHeight),
        mixedShapes(count, 90, kCanvasWidth, kCanvasHeight));
    ImageCanvas &canvas = fixture.canvas;
    QPointF presses[2];
    const int first = pickableShape(canvas, count / 2, &presses[0]);
    const int second = first < 0 ? -1 : pickableShape(canvas, first + count / 4, &presses[1]);
    if (second < 0) {
        state.SkipWithError("no two shapes in the list can be picked");
        return;
    }
    const double plainMs = plainRepaintMs(canvas, fixture.target);
    double movesMs = 0;
    int drag = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QPointF press = presses[drag++ % 2];
        sendMouse(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, press, Qt::NoButton);
        canvas.render(&fixture.target);
        sendMouse(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sendMouse(canvas, QEvent::MouseMove, press + QPointF(3, 2), Qt::LeftButton);
        canvas.render(&fixture.target);
        const std::chrono::duration<double, std::milli> moved
            = std::chrono::steady_clock::now() - start;
        movesMs += moved.count();
        state.PauseTiming();
        // Back where it was, so that the next press finds it again.
        sendMouse(canvas, QEvent::MouseMove, press, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, press, Qt::NoButton);
        canvas.render(&fixture.target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    const double moveMs = movesMs / double(state.iterations());
    state.counters["ms_per_first_move"] = moveMs;
    state.counters["plain_repaint_ms"] = plainMs;
    state.counters["ratio_to_plain"] = moveMs / plainMs;
}
BENCHMARK(BM_CanvasFirstDragMove)->Arg(10000)->Unit(benchmark::kMillisecond);

// A 6000 x 4000 image scaled into the canvas, at the fit (argument 0) and zoomed in four
// steps (argument 4). The floor is a plain, unscaled copy of a canvas-sized pixmap.
void BM_CanvasPaintBigImage(benchmark::State &state)
{
    CanvasFixture big(plainPixmap(6000, 4000), {});
    for (int i = 0; i < state.range(0); ++i)
        big.canvas.zoomIn();
    for (auto _ : state)
        big.canvas.render(&big.target);
    state.SetItemsProcessed(state.iterations());

    const QPixmap floorPixmap = plainPixmap(kCanvasWidth, kCanvasHeight);
    QImage floorTarget(kCanvasWidth, kCanvasHeight, QImage::Format_ARGB32_Premultiplied);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        QPainter painter(&floorTarget);
        painter.drawPixmap(0, 0, floorPixmap);
    }
    const std::chrono::duration<double, std::milli> floorMs
        = (std::chrono::steady_clock::now() - start) / 20;
    const double bigMs = paintMilliseconds(big.canvas, big.target, 20);
    state.counters["ms_per_frame"] = bigMs;
    state.counters["plain_copy_ms"] = floorMs.count();
    state.counters["ratio_to_plain_copy"] = bigMs / floorMs.count();
}
BENCHMARK(BM_CanvasPaintBigImage)->Arg(0)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
