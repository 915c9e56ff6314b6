// Waiting in tests while the GUI event loop runs: queued signals, timers and modal boxes go on.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <thread>

// Deadline of a wait for something that must happen: long enough for a loaded two-core machine
// running tests in parallel, and only ever spent by a test that fails anyway (ms).
constexpr int kPatientWaitMs = 20000;

// Runs the GUI event loop until `done` holds or `timeoutMs` passes; false on timeout.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Milliseconds from `from` to `to`.
inline double msSince(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Waits without running the event loop (in a thread other than the screen's, or while the screen's
// thread is held on purpose) until `done` holds or `timeoutMs` passes; false on timeout.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
