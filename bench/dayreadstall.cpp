// What reading a large day back costs the screen's thread while the machine goes on: the result
// store reads today's rows on the pool (at start, and after the clock was set back into a day
// already archived) while the GUI thread runs a machine round every 500 ms as the main window
// does (the round's rows into today's maps and the queue, its settling, and the two cameras'
// results counted into the hourly store, which writes ResStatistics.db on this thread). A 10 ms
// timer of the GUI thread notes the longest gap between its ticks. Figures:
//   longest_stall_ms     the screen's longest stall from the read's start to its end
//   first_round_delay_ms how late the first round (due 50 ms after the read's start) ended
//   worst_round_delay_ms how late the latest of the rounds during the read ended
//   read_s               the read's time
//   statistics_count_ms  (at start) counting the whole day for the statistics screen afterwards
// A round takes a few ms; "late" is the time past that.
//
// The quick run (as CTest runs it) reads a day of 3,000 rounds. With MONITOR_BENCH_LARGE_DAYS=1
// it reads days of 100,000 and 200,000 rounds (two rows a round), seeded into its working
// directory:
//   MONITOR_BENCH_LARGE_DAYS=1 build/bench/bench_dayreadstall
#include "bench/benchfolder.h"
#include "core/globals.h"
#include "core/wallclock.h"
#include "records/resstatistics.h"
#include "records/temperaturechartdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

const QDate kToday(2024, 5, 1);
const QDate kLaterDay(2024, 5, 2);
constexpr int kRoundMs = 500;
constexpr int kFirstRoundMs = 50;
constexpr int kRegions = 6;

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// `rounds` rounds of `day` (two cameras, one detect, a temperature region among six) into
// res_report of `file`, with the hourly table as the store makes it.
bool seedDay(const QString& file, QDate day, int rounds)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(file);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral(
            "CREATE TABLE res_report(idx INTEGER PRIMARY KEY,roundstart VARCHAR(32) NOT NULL,detectstart "
            "VARCHAR(32) NOT NULL,idx_camera INT NOT NULL,idx_detect INT NOT NULL,roi_detail TEXT NOT NULL,roi_result "
            "TEXT NOT NULL,result tinyint NOT NULL,description TEXT,left_out TEXT NOT NULL DEFAULT '')"));
        ok = ok && db.transaction();
        ok = ok && q.prepare(QStringLiteral("INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, "
                                            "roi_detail, roi_result, result, description) values (?,?,?,?,?,?,?,?)"));
        // Spread over the day's 86,400 s: the rounds of a fast line with several regions.
        const qint64 stepMs = 86400000LL / rounds;
        for (int n = 0; ok && n < rounds; ++n) {
            const QDateTime round = QDateTime(day, QTime(0, 0)).addMSecs(n * stepMs);
            for (int camera = 0; camera < 2; ++camera) {
                QStringList detail;
                QStringList result;
                for (int r = 0; r < kRegions; ++r) {
                    detail << (r == 0 ? QStringLiteral("[9,%1,20,60,3]").arg(30 + n % 20)
                                      : QStringLiteral("[0,%1,25,100,3]").arg(n % 50));
                    result << ((n + r + camera) % 97 == 0 ? QStringLiteral("0") : QStringLiteral("1"));
                }
                q.addBindValue(stamp(round));
                q.addBindValue(stamp(round.addMSecs(5 + camera * 120)));
                q.addBindValue(camera);
                q.addBindValue(0);
                q.addBindValue(QLatin1Char('[') + detail.join(',') + QLatin1Char(']'));
                q.addBindValue(QLatin1Char('[') + result.join(',') + QLatin1Char(']'));
                q.addBindValue(result.contains(QStringLiteral("0")) ? 0 : 1);
                q.addBindValue(n % 180 == 0 ? QStringLiteral("Regular recording") : QString());
                ok = q.exec();
            }
        }
        ok = ok && db.commit();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    return ok;
}

// The result store of the program, in a fresh working folder: its writer and today's figures
// start again there (the hourly store of each run hands its counts to this store).
TemperatureChartData* freshStore(const QString& folder)
{
    freshFolder(folder);
    TemperatureChartData* store = TemperatureChartData::instance();
    TemperatureChartData::dropInstanceWriter();
    store->clearTodayRounds();
    store->clearTodaySeries();
    // As at the program's start: nothing of today read yet.
    store->loaded = 0;
    return store;
}

void writeDayStart(QDate day)
{
    QFile file(QStringLiteral("restime.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(QDateTime(day, QTime(8, 0)).toSecsSinceEpoch()));
}

// Gaps of a 10 ms timer of the GUI thread and the machine's rounds on it, until the store has
// read its day and one more round has ended.
class CycleMeter {
public:
    CycleMeter(TemperatureChartData* store, ResStatistics* hourly)
        : m_store(store)
        , m_hourly(hourly)
    {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this]() { tick(); });
        m_rounds.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_rounds, &QTimer::timeout, [this]() { round(); });
    }
    // Runs the GUI thread's events until the read has ended and a round after it has run; with
    // `forMs`, for that long and no read looked for (the machine's own figures).
    void run(qint64 forMs = -1)
    {
        m_clock.start();
        m_ticker.start();
        m_nextDueMs = kFirstRoundMs;
        m_rounds.start(kFirstRoundMs);
        auto done = [&]() {
            if (forMs >= 0)
                return m_clock.elapsed() >= forMs;
            return m_readEndMs >= 0 && m_roundsAfterRead > 0;
        };
        m_measureAlone = forMs >= 0;
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_ticker.stop();
        m_rounds.stop();
    }

    qint64 longestStallMs = 0;
    qint64 firstRoundDelayMs = -1;
    qint64 worstRoundDelayMs = 0;
    // The longest a round itself took (its writes included).
    qint64 longestRoundMs = 0;
    qint64 readMs() const { return m_readEndMs; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        if (m_readEndMs < 0)
            longestStallMs = std::max(longestStallMs, now - m_last);
        m_last = now;
        if (m_readEndMs < 0 && m_store->loaded && !m_measureAlone)
            m_readEndMs = now;
    }
    void round()
    {
        const qint64 due = m_nextDueMs;
        const qint64 began = m_clock.elapsed();
        const QDateTime start = WallClock::now();
        for (int camera = 0; camera < 2; ++camera) {
            RoundRecord record = m_store->round;
            record.camera = camera;
            record.detect = 0;
            record.roundStart = start;
            record.detectStart = start.addMSecs(5 + camera * 120);
            record.result = 1;
            record.roiDetail.clear();
            record.roiResult.clear();
            for (int r = 0; r < kRegions; ++r) {
                record.roiDetail << (r == 0 ? QList<int>{9, 35, 20, 60, 3} : QList<int>{0, 12, 25, 100, 3});
                record.roiResult << 1;
            }
            m_store->setRoundInfo(record);
            m_store->addRoundToSeries();
            m_store->insertRound();
        }
        m_store->settleCheck(CheckCount::Counted);
        for (int camera = 0; camera < 2; ++camera)
            m_hourly->addResult(start.time().hour(), true, camera, 0);
        longestRoundMs = std::max(longestRoundMs, m_clock.elapsed() - began);
        const qint64 late = m_clock.elapsed() - due;
        if (firstRoundDelayMs < 0)
            firstRoundDelayMs = late;
        worstRoundDelayMs = std::max(worstRoundDelayMs, late);
        if ((m_readEndMs >= 0 || m_store->loaded) && !m_measureAlone)
            ++m_roundsAfterRead;
        // The next round is due a cycle after this one was due, however late this one ran.
        m_nextDueMs = due + kRoundMs;
        m_rounds.start(int(std::max<qint64>(0, m_nextDueMs - m_clock.elapsed())));
    }

    TemperatureChartData* m_store;
    ResStatistics* m_hourly;
    QTimer m_ticker;
    QTimer m_rounds;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_nextDueMs = 0;
    qint64 m_readEndMs = -1;
    int m_roundsAfterRead = 0;
    bool m_measureAlone = false;
};

void report(benchmark::State& state, const CycleMeter& meter)
{
    state.counters["longest_stall_ms"] = double(meter.longestStallMs);
    state.counters["first_round_delay_ms"] = double(meter.firstRoundDelayMs);
    state.counters["worst_round_delay_ms"] = double(meter.worstRoundDelayMs);
    state.counters["longest_round_ms"] = double(meter.longestRoundMs);
    state.counters["read_s"] = double(meter.readMs()) / 1000.0;
    state.counters["rounds"] = double(state.range(0));
}


// Today's ResStatistics.db holds the day: the program's start.
void DayReadAtStart(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TemperatureChartData* store = freshStore(QStringLiteral("dayread-start"));
        WallClock::setForTests([] { return QDateTime(kToday, QTime(15, 0)); });
        if (!seedDay(QStringLiteral("ResStatistics.db"), kToday, rounds)) {
            state.SkipWithError("no day seeded");
            break;
        }
        writeDayStart(kToday);
        state.ResumeTiming();
        auto hourly = std::make_unique<ResStatistics>();
        CycleMeter meter(store, hourly.get());
        store->init();
        meter.run();
        report(state, meter);
        QThreadPool::globalInstance()->waitForDone();
        store->writeQueue();
        // What opening the statistics screen on the whole day then costs the screen's thread
        // (today's figures counted from the day's region outcomes).
        QElapsedTimer counting;
        counting.start();
        store->buildDayAxis();
        store->computeStatistics();
        state.counters["statistics_count_ms"] = double(counting.elapsed());
    }
}

// The program ran on the later day; the clock is set back into the archived day: the first
// check's day change reopens its file and reads its rows back.
void DayReadAfterSetBack(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TemperatureChartData* store = freshStore(QStringLiteral("dayread-setback"));
        if (!seedDay(QStringLiteral("ResStatistics/2024-05-01.db"), kToday, rounds)
            || !seedDay(QStringLiteral("ResStatistics.db"), kLaterDay, 10)) {
            state.SkipWithError("no days seeded");
            break;
        }
        writeDayStart(kLaterDay);
        WallClock::setForTests([] { return QDateTime(kLaterDay, QTime(15, 0)); });
        store->init();
        QThreadPool::globalInstance()->waitForDone();
        while (!store->loaded)
            QCoreApplication::processEvents();
        auto hourly = std::make_unique<ResStatistics>();
        WallClock::setForTests([] { return QDateTime(kToday, QTime(15, 0)); });
        state.ResumeTiming();
        CycleMeter meter(store, hourly.get());
        // The set-back is met by the next check's day change (checkDay), as in the cycle.
        hourly->checkDay();
        meter.run();
        report(state, meter);
        QThreadPool::globalInstance()->waitForDone();
        store->writeQueue();
        store->clearTodayRounds();
        store->clearTodaySeries();
    }
}

// The same rounds for 5 s on a day already read (a small one): what the machine and its disk
// cost the screen without a read, to set the figures above against.
void RoundsWithoutARead(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TemperatureChartData* store = freshStore(QStringLiteral("dayread-none"));
        WallClock::setForTests([] { return QDateTime(kToday, QTime(15, 0)); });
        if (!seedDay(QStringLiteral("ResStatistics.db"), kToday, 10)) {
            state.SkipWithError("no day seeded");
            break;
        }
        writeDayStart(kToday);
        auto hourly = std::make_unique<ResStatistics>();
        store->init();
        QThreadPool::globalInstance()->waitForDone();
        while (!store->loaded)
            QCoreApplication::processEvents();
        state.ResumeTiming();
        CycleMeter meter(store, hourly.get());
        meter.run(qEnvironmentVariableIntValue("MONITOR_BENCH_LARGE_DAYS") == 1 ? 5000 : 500);
        state.counters["longest_stall_ms"] = double(meter.longestStallMs);
        state.counters["first_round_delay_ms"] = double(meter.firstRoundDelayMs);
        state.counters["worst_round_delay_ms"] = double(meter.worstRoundDelayMs);
        state.counters["longest_round_ms"] = double(meter.longestRoundMs);
        store->writeQueue();
    }
}
BENCHMARK(RoundsWithoutARead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void sizes(benchmark::internal::Benchmark* b)
{
    if (qEnvironmentVariableIntValue("MONITOR_BENCH_LARGE_DAYS") == 1)
        b->Arg(100000)->Arg(200000);
    else
        b->Arg(3000);
}

BENCHMARK(DayReadAtStart)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(DayReadAfterSetBack)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    WallClock::primeCalendars();
    QApplication app(argc, argv);
    startFolder() = QDir::currentPath();
    cameraCount = 2;
    detectsPerCamera = 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
