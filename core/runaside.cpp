#include "core/runaside.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// runAside calls that have not returned yet, in every thread.
std::atomic<int> g_running{0};
std::atomic<bool> g_stopRequested{false};

// What ends the process once the last aside work has been waited for; under endLock.
std::mutex endLock;
std::function<void()> pendingEnd;

// The pending end, taken once g_running has come down to 0; null when none is pending.
std::function<void()> takeEnd()
{
    const std::lock_guard<std::mutex> hold(endLock);
    if (g_running.load() != 0)
        return nullptr;
    std::function<void()> end = std::move(pendingEnd);
    pendingEnd = nullptr;
    return end;
}

}  // namespace

void runAside(const std::function<void()>& work)
{
    ++g_running;
    {
        std::atomic<bool> done{false};
        std::unique_ptr<QThread> worker(QThread::create([&]() {
            work();
            done = true;
        }));
        worker->setObjectName(QLatin1String(kRunAsideThreadName));
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        if (!done)
            loop.exec();
        worker->wait();
    }
    --g_running;
    // The end of the process waits for the last worker; then it goes on from here, with no
    // worker left beside it, on the screen's thread.
    if (const std::function<void()> end = takeEnd()) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            end();
        else
            QMetaObject::invokeMethod(app, end, Qt::QueuedConnection);
    }
}

bool runningAside()
{
    return g_running.load() > 0;
}

void endAfterWorkAside(std::function<void()> end)
{
    g_stopRequested = true;
    {
        const std::lock_guard<std::mutex> hold(endLock);
        if (g_running.load() != 0) {
            pendingEnd = std::move(end);
            return;
        }
    }
    end();
}

bool asideStopRequested()
{
    return g_stopRequested.load();
}
