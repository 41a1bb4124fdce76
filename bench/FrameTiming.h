/*
 * Measures scrolling frames of an item view. scrollThrough steps the vertical scroll bar and
 * repaints the viewport synchronously at each step. It records the wall time of each frame and the
 * thread's CPU time over the whole scroll. report prints the mean, median, 99th percentile and
 * maximum of the frame times, plus the mean CPU time per frame.
 */
#pragma once

// Frame timing shared by the list benchmarks.

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

// CPU time of this thread: the frame's own work, whatever else the machine is doing.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct FrameTimes
{
    std::vector<double> ms;
    double cpuMs = 0;

    double percentile(double share)
    {
        std::sort(ms.begin(), ms.end());
        // Sorts in place, then indexes at share times the count, clamped to the last element. With
        // 200 frames, 0.5 gives index 100, 0.99 gives 198, and 1.0 gives 199, the maximum.
        return ms[std::min(ms.size() - 1, size_t(share * double(ms.size())))];
    }
    double mean() const
    {
        double sum = 0;
        for (double m : ms)
            sum += m;
        return sum / double(ms.size());
    }
};

inline FrameTimes scrollThrough(QAbstractItemView &table, int step)
{
    FrameTimes frames;
    QScrollBar *bar = table.verticalScrollBar();
    QElapsedTimer frame;
    const double cpuStart = threadCpuMs();
    // The loop stops once the value passes the maximum. With maximum 100 and step 30 it draws 0,
    // 30, 60 and 90, and never 100.
    for (int value = 0; value <= bar->maximum(); value += step) {
        frame.start();
        bar->setValue(value);
        // repaint paints at once, unlike update, so the timer covers the whole frame's drawing.
        table.viewport()->repaint();
        frames.ms.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    frames.cpuMs = threadCpuMs() - cpuStart;
    // Returns the view to the top so the next measurement starts from the same place.
    bar->setValue(0);
    return frames;
}

// A negative rowQueries: not counted.
inline void report(const char *what, FrameTimes frames, int rowQueries = -1)
{
    std::printf("%-28s %6zu frames  wall: mean %.2f ms  p50 %.2f ms  p99 %.2f ms  max %.2f ms;"
                "  CPU: mean %.2f ms",
        what, frames.ms.size(), frames.mean(), frames.percentile(0.5), frames.percentile(0.99),
        frames.percentile(1.0), frames.cpuMs / double(frames.ms.size()));
    if (rowQueries >= 0)
        std::printf("  (%d rows asked)", rowQueries);
    std::printf("\n");
}
