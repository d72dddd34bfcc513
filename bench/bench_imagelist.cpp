#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistdelegate.h"
#include "mainwindow/imagelistwidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

constexpr int kImageRows = 100000;
constexpr int kShapes = 500;

QStringList imageNames()
{
    QStringList names;
    names.reserve(kImageRows);
    for (int i = 0; i < kImageRows; ++i)
        names.append(QStringLiteral("IMG_2024%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
    return names;
}

void prepare(QListView &list, const QStringList &names)
{
    list.setUniformItemSizes(true);
    if (auto *images = qobject_cast<ImageListWidget *>(&list))
        images->setTexts(names);
    else
        static_cast<QListWidget &>(list).addItems(names);
    list.setFixedSize(240, 800);
    list.show();
}

// Renders the viewport after scrolling one page; returns the nanoseconds spent.
double paintPage(QListView &list, QImage &target, int page)
{
    QScrollBar *bar = list.verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    bar->setValue((page * list.viewport()->height()) % qMax(1, bar->maximum()));
    QPainter painter(&target);
    list.viewport()->render(&painter);
    return static_cast<double>(timer.nsecsElapsed());
}

// Scrolling through 100,000 images page by page with the remove-button delegate, against the
// same list painted by the standard delegate (the floor), in the same run. Items are the rows
// visible per page.
void BM_ImageListPagePaint(benchmark::State &state)
{
    const QStringList names = imageNames();
    ImageListWidget list;
    QListWidget plain;
    prepare(list, names);
    prepare(plain, names);
    // A hovered button is the expensive case: a filled rounded square and a white cross.
    const QPoint button
        = list.delegate->xButtonRect(list.visualRect(list.model()->index(0, 0))).center();
    QMouseEvent move(QEvent::MouseMove, button, list.viewport()->mapToGlobal(button), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);

    QImage target(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // The rows are taller than the standard ones (at least 30 px), so a page holds fewer of
    // them: the ratio compares the cost per painted row.
    const auto rowsPerPage = [](QListView &l) {
        return l.viewport()->height() / l.sizeHintForRow(0) + 1;
    };
    double floorNs = 0;
    double paintNs = 0;
    int page = 0;
    for (auto _ : state) {
        floorNs += paintPage(plain, target, page);
        const double ns = paintPage(list, target, page);
        paintNs += ns;
        state.SetIterationTime(ns / 1e9);
        ++page;
    }
    state.counters["row_paint_per_floor"]
        = (paintNs / rowsPerPage(list)) / (floorNs / rowsPerPage(plain));
    state.SetItemsProcessed(state.iterations() * rowsPerPage(list));
}
BENCHMARK(BM_ImageListPagePaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Rebuilding the annotations pane for an image with 500 shapes, against filling a plain list
// with the same labels (the floor). Items are shapes.
void BM_AnnotationsPaneRebuild(benchmark::State &state)
{
    QList<BoxAnnotation> boxes;
    QStringList labels;
    for (int i = 0; i < kShapes; ++i) {
        BoxAnnotation box;
        box.label = QStringLiteral("label%1").arg(i % 20);
        box.points = {QPointF(i, i * 0.5), QPointF(i + 40.5, i * 0.5 + 30.25)};
        boxes.append(box);
        labels.append(box.label);
    }
    AnnotationsPanel pane;
    QListWidget plain;
    QElapsedTimer timer;
    double floorNs = 0;
    double rebuildNs = 0;
    for (auto _ : state) {
        timer.start();
        plain.clear();
        plain.addItems(labels);
        floorNs += static_cast<double>(timer.nsecsElapsed());
        timer.start();
        pane.setBoxes(boxes);
        const double ns = static_cast<double>(timer.nsecsElapsed());
        rebuildNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    state.counters["rebuild_per_floor"] = rebuildNs / floorNs;
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_AnnotationsPaneRebuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
