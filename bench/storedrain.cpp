// How long the statistics store's writer takes to drain the rounds a long lock left in the kept
// file (ResStatistics.kept-rows.txt) at the next start, and how many bytes it writes meanwhile.
// The rounds are made while another connection holds BEGIN IMMEDIATE on ResStatistics.db and kept
// by the exit; the next start with the file free writes them all. Figures:
//   kept_mb      the kept file's size before the start
//   drain_s      from the start until every kept round is in the file
//   written_mb   bytes the process wrote meanwhile (wchar of /proc/self/io)
// The quick run (as CTest runs it) drains 2,000 rounds; MONITOR_BENCH_DRAIN_ROUNDS=40000 the
// figure of a long lock:
//   MONITOR_BENCH_DRAIN_ROUNDS=40000 build/bench/bench_storedrain
#include "bench/benchfolder.h"
#include "core/globals.h"
#include "core/wallclock.h"
#include "records/resstatistics.h"
#include "records/storewriter.h"
#include "records/temperaturechartdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

namespace {

const QDateTime kStart(QDate(2024, 5, 1), QTime(8, 0));
QDateTime g_now;

int keptRounds()
{
    const int rounds = qEnvironmentVariableIntValue("MONITOR_BENCH_DRAIN_ROUNDS");
    return rounds > 0 ? rounds : 2000;
}

// Bytes written by this process so far (write calls), or -1 where the kernel does not say.
qint64 writtenBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

void startStore(TemperatureChartData* store)
{
    store->insertQueue.clear();
    store->init();
    QThreadPool::globalInstance()->waitForDone();
    while (!store->loaded)
        QCoreApplication::processEvents();
}

// A round of two cameras with two checks each, its event ended.
void round(TemperatureChartData* store, ResStatistics* hourly, const QDateTime& start)
{
    for (int c = 0; c < 2; ++c) {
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
    QCoreApplication::processEvents();
}

void DrainKeptRounds(benchmark::State& state)
{
    const int rounds = keptRounds();
    TemperatureChartData* store = TemperatureChartData::instance();
    for (auto _ : state) {
        TemperatureChartData::dropInstanceWriter();
        freshFolder(QStringLiteral("storedrain"));
        cameraCount = 2;
        detectsPerCamera = 2;
        g_now = kStart;
        WallClock::setForTests([] { return g_now; });
        startStore(store);
        auto hourly = std::make_unique<ResStatistics>();
        round(store, hourly.get(), kStart);
        store->writeQueue();
        {
            sqlite3* holder = nullptr;
            sqlite3_open("ResStatistics.db", &holder);
            sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int k = 1; k <= rounds; ++k) {
                g_now = kStart.addMSecs(500LL * k);
                round(store, hourly.get(), g_now);
            }
            store->writeBeforeExit(300);
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        hourly.reset();
        TemperatureChartData::dropInstanceWriter();
        store->insertQueue.clear();
        store->clearTodayRounds();
        store->clearTodaySeries();
        const double keptMb = QFileInfo(QString::fromLatin1(StoreWriter::kKeptFile)).size() / 1e6;

        const qint64 before = writtenBytes();
        QElapsedTimer drain;
        drain.start();
        startStore(store);
        hourly = std::make_unique<ResStatistics>();
        if (!store->writeQueue(900000))
            state.SkipWithError("the kept rounds were not written");
        state.counters["kept_mb"] = keptMb;
        state.counters["drain_s"] = drain.nsecsElapsed() / 1e9;
        state.counters["written_mb"] = before < 0 ? -1 : (writtenBytes() - before) / 1e6;
        state.counters["rounds"] = rounds;
        hourly.reset();
        WallClock::setForTests(nullptr);
    }
}

BENCHMARK(DrainKeptRounds)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
