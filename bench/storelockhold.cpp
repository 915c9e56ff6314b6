// How long the statistics file holds the screen's thread per machine round while another
// connection holds a lock on ResStatistics.db (a search reading today's rows, an export's copy, a
// service engineer's sqlite3): a read transaction, BEGIN IMMEDIATE or BEGIN EXCLUSIVE, and none
// for reference. A round hands over, per camera, the rows of two checks and their two counted
// results, as the main window does within one event, and then lets the event end (the round's
// write). With midnight=1 the lock is taken at 23:59:50 and the rounds run after midnight, each
// after the cycle's day check, as the main window runs them. Figures per case:
//   longest_hold_ms  the longest a round held the GUI thread
//   mean_hold_ms     the mean over the rounds
// The quick run (as CTest runs it) takes 1 and 8 cameras, 3 rounds each; with
// MONITOR_BENCH_ALL_CAMERAS=1 every count from 1 to 8, 20 rounds each:
//   MONITOR_BENCH_ALL_CAMERAS=1 build/bench/bench_storelockhold
#include "bench/benchfolder.h"
#include "core/globals.h"
#include "core/wallclock.h"
#include "records/resstatistics.h"
#include "records/temperaturechartdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

const QDateTime kStart(QDate(2024, 5, 1), QTime(10, 0));
const QDateTime kBeforeMidnight(QDate(2024, 5, 1), QTime(23, 59, 50));
QDateTime g_now;

enum Lock { None, Read, Immediate, Exclusive };

bool allCameras()
{
    return qEnvironmentVariableIntValue("MONITOR_BENCH_ALL_CAMERAS") == 1;
}

// A connection of its own holding `lock` on `file` while it lives.
class LockHolder {
public:
    LockHolder(const char* file, Lock lock)
    {
        if (lock == None)
            return;
        sqlite3_open(file, &m_db);
        const char* begin = lock == Read        ? "BEGIN; SELECT count(*) FROM res_report;"
                            : lock == Immediate ? "BEGIN IMMEDIATE"
                                                : "BEGIN EXCLUSIVE";
        held = sqlite3_exec(m_db, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockHolder()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    bool held = true;

private:
    sqlite3* m_db = nullptr;
};

// One round of `cameras` cameras at `start`, its event ended; the ms it held the GUI thread.
double round(TemperatureChartData* store, ResStatistics* hourly, int cameras, const QDateTime& start)
{
    QElapsedTimer held;
    held.start();
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < 2; ++d) {
            RoundRecord r = store->round;
            r.camera = c;
            r.detect = d;
            r.roundStart = start;
            r.detectStart = start.addMSecs(100 + 50 * d);
            r.result = 1;
            r.roiDetail = {{9, 35, 20, 60, 3}, {0, 12, 25, 100, 3}};
            r.roiResult = {1, 1};
            store->setRoundInfo(r);
            store->addRoundToSeries();
            store->insertRound();
        }
        store->settleCheck(CheckCount::Counted);
        hourly->addResult(start, true, c, 0);
        hourly->addResult(start, true, c, 1);
    }
    // The event ends: the round's rows and counts are written.
    QCoreApplication::processEvents();
    return held.nsecsElapsed() / 1e6;
}

void HoldPerRound(benchmark::State& state)
{
    const Lock lock = Lock(state.range(0));
    const int cameras = int(state.range(1));
    const bool midnight = state.range(2) != 0;
    const QDateTime first = midnight ? kBeforeMidnight : kStart;
    const int rounds = allCameras() ? 20 : 3;
    TemperatureChartData* store = TemperatureChartData::instance();
    for (auto _ : state) {
        // The writer of the last case works in its folder: it ends with it.
        TemperatureChartData::dropInstanceWriter();
        freshFolder(QStringLiteral("lockhold"));
        cameraCount = cameras;
        detectsPerCamera = 2;
        g_now = first;
        WallClock::setForTests([] { return g_now; });
        store->insertQueue.clear();
        store->init();
        QThreadPool::globalInstance()->waitForDone();
        while (!store->loaded)
            QCoreApplication::processEvents();
        auto hourly = std::make_unique<ResStatistics>();
        // A round with the file free, so that the file holds what the lock holder reads.
        round(store, hourly.get(), cameras, first);
        store->writeQueue();

        double longest = 0;
        double total = 0;
        {
            LockHolder holder("ResStatistics.db", lock);
            if (!holder.held) {
                state.SkipWithError("the lock could not be taken");
                break;
            }
            for (int k = 1; k <= rounds; ++k) {
                g_now = first.addSecs(10 * k);
                QElapsedTimer check;
                check.start();
                // The cycle's day check at the round's start holds the thread too.
                hourly->checkDay();
                const double ms = check.nsecsElapsed() / 1e6 + round(store, hourly.get(), cameras, g_now);
                longest = std::max(longest, ms);
                total += ms;
            }
        }
        // What waited goes in once the file is free.
        if (!store->writeBeforeExit(20000))
            state.SkipWithError("the rounds under the lock were not written after it");
        state.counters["longest_hold_ms"] = longest;
        state.counters["mean_hold_ms"] = total / rounds;
        hourly.reset();
        WallClock::setForTests(nullptr);
    }
}

void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"lock", "cameras", "midnight"});
    for (int midnight : {0, 1}) {
        for (int lock : {None, Read, Immediate, Exclusive}) {
            if (allCameras()) {
                for (int cameras = 1; cameras <= 8; ++cameras)
                    b->Args({lock, cameras, midnight});
            } else {
                b->Args({lock, 1, midnight});
                b->Args({lock, 8, midnight});
            }
        }
    }
}

BENCHMARK(HoldPerRound)->Apply(cases)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    WallClock::primeCalendars();
    QApplication app(argc, argv);
    startFolder() = QDir::currentPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
