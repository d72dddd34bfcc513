#pragma once

#include "mainwindow/mainwindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace BenchWindow {

struct Turns
{
    // From the clock's start (the user's OK) to the first turn of the event loop: the load
    // and what it posted (the list's layout, the first paint of the new list).
    double firstTurnMs = -1;
    // The longest wait between two later turns while the scan runs.
    double longestGapMs = 0;
};

// Turns the event loop, a timer firing on every turn, until window's scan has ended.
inline Turns turnUntilScanned(MainWindow &window, QElapsedTimer &clock)
{
    Turns turns;
    QElapsedTimer gap = clock;
    QEventLoop loop;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        const double ms = double(gap.nsecsElapsed()) / 1e6;
        if (turns.firstTurnMs < 0)
            turns.firstTurnMs = ms;
        else
            turns.longestGapMs = std::max(turns.longestGapMs, ms);
        gap.restart();
        if (!window.isScanning())
            loop.quit();
    });
    turn.start(0);
    loop.exec();
    return turns;
}

} // namespace BenchWindow
