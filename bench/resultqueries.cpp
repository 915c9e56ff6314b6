// Time and peak memory of the result store's two date-range passes (statistics counts and
// temperature series) over 1, 31 and 365 days of a plant's rows: 2 cameras, 2 detects, a cycle
// every 10 s, 10 regions a detect of which 2 measure temperature (34,560 rows, 69,120 points a
// day; one archive file a day).
//
// The quick run (as CTest runs it) seeds and reads one day in its working directory. With
// MONITOR_BENCH_YEAR=<folder> all three sizes run on a year seeded once into that folder and
// kept there for the next run:
//   MONITOR_BENCH_YEAR=/tmp/monitor-result-year build/bench/bench_resultqueries
#include "core/wallclock.h"
#include "records/datathread.h"
#include "records/temperaturechartdata.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTime>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The range of N days ends on this day and starts N-1 days before it, so the year run's 365 day
// files reach back from here and the 1- and 31-day runs reuse the newest of them.
const QDate kLastDay(2023, 12, 31);
constexpr int kCycleSeconds = 10;
constexpr int kRegions = 10;

// Every field is zero-padded and fixed-width, from year down to milliseconds, so these strings
// sort in the same order as the times they hold.
QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// One archive file with a day of rows; skipped when it is there already.
bool seedDay(const QDate& day)
{
    // The file name comes from the day in ISO form, so seeding the same day again finds the same
    // file.
    const QString file = QStringLiteral("ResStatistics/%1.db").arg(day.toString(Qt::ISODate));
    if (QFile::exists(file))
        return true;
    QDir().mkpath(QStringLiteral("ResStatistics"));
    // Rows go into a .part file that is renamed only after the commit, so an interrupted seed
    // never leaves a half-filled day file that the exists check would take as done.
    const QString partial = file + QStringLiteral(".part");
    // Drops a .part left by an earlier interrupted run before the database is opened on that name.
    QFile::remove(partial);
    bool ok = false;
    {
        // The connection lives inside this block so that the database and query are gone before
        // removeDatabase releases the name "seed".
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(partial);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS res_report(idx INTEGER PRIMARY KEY,roundstart VARCHAR(32) NOT NULL,detectstart "
            "VARCHAR(32) NOT NULL,idx_camera INT NOT NULL,idx_detect INT NOT NULL,roi_detail TEXT NOT NULL,roi_result "
            "TEXT NOT NULL,result tinyint NOT NULL,description TEXT)"));
        // A single transaction covers the whole day: 8,640 cycles of 4 rows make 34,560 inserts
        // with one commit.
        ok = ok && db.transaction();
        ok = ok && q.prepare(QStringLiteral("INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, "
                                            "roi_detail, roi_result, result, description) values (?,?,?,?,?,?,?,?)"));
        int n = 0;
        // The variable s steps 10 s through 86,400 s, giving 8,640 cycles, and n counts them.
        for (int s = 0; ok && s < 86400; s += kCycleSeconds, ++n) {
            // Adding n % 1000 ms gives each cycle's stamp its own millisecond part.
            const QDateTime round(day, QTime(0, 0).addSecs(s).addMSecs(n % 1000));
            for (int detect = 0; detect < 2; ++detect)
                for (int camera = 0; camera < 2; ++camera) {
                    QStringList detail;
                    QStringList result;
                    for (int r = 0; r < kRegions; ++r) {
                        // The first two of the kRegions regions take the form that begins with 9,
                        // with a value cycling through 30 to 49. Two per row gives 69,120 such
                        // entries a day.
                        detail << (r < 2 ? QStringLiteral("[9,%1,20,60,3]").arg(30 + (n + r) % 20)
                                         : QStringLiteral("[0,%1,25,100,3]").arg(n % 50));
                        // A region fails ("0") when (n + r + camera) is a multiple of 97. For
                        // example n = 97, r = 0, camera = 0 fails.
                        result << ((n + r + camera) % 97 == 0 ? QStringLiteral("0") : QStringLiteral("1"));
                    }
                    q.addBindValue(stamp(round));
                    // The detect start is the round plus 3000 ms per detect, 120 ms per camera and
                    // 5 ms.
                    q.addBindValue(stamp(round.addMSecs(detect * 3000 + camera * 120 + 5)));
                    q.addBindValue(camera);
                    q.addBindValue(detect);
                    q.addBindValue(QLatin1Char('[') + detail.join(',') + QLatin1Char(']'));
                    q.addBindValue(QLatin1Char('[') + result.join(',') + QLatin1Char(']'));
                    // A row's result is 0 as soon as any one of its regions failed.
                    q.addBindValue(result.contains(QStringLiteral("0")) ? 0 : 1);
                    // Every 180th cycle carries a description, which is once in 30 minutes at 10 s
                    // a cycle.
                    q.addBindValue(n % 180 == 0 ? QStringLiteral("Regular recording") : QString());
                    ok = q.exec();
                }
        }
        ok = ok && db.commit();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    return ok && QFile::rename(partial, file);
}

// Peak resident memory since the last reset, in MiB.
double peakMiB()
{
    // Reads VmHWM from Linux's /proc/self/status in kB and divides by 1024 for MiB. It returns 0
    // when the file or line cannot be read.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void resetPeak()
{
    // On Linux, writing 5 here resets the peak resident size to the current one, so the next
    // peakMiB covers only what follows.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void runPass(benchmark::State& state, TemperatureChartData::QueryPass pass)
{
    // The day count comes from the Arg that main registers for each size.
    const int days = int(state.range(0));
    // Seeding runs before the timed loop, and days already on disk are skipped, so the timings
    // hold only the query.
    for (int d = 0; d < days; ++d)
        if (!seedDay(kLastDay.addDays(-d))) {
            state.SkipWithError("cannot seed the day files");
            return;
        }
    QueryFilter f;
    // The filter runs from midnight of the first day to the last millisecond of kLastDay; days = 1
    // covers kLastDay alone.
    f.from = QDateTime(kLastDay.addDays(1 - days), QTime(0, 0));
    f.to = QDateTime(kLastDay, QTime(23, 59, 59, 999));
    double peak = 0;
    double before = 0;
    qint64 found = 0;
    for (auto _ : state) {
        TemperatureChartData store;
        store.setFilter(f);
        before = residentMiB();
        resetPeak();
        store.startQuery(pass);
        // The pass runs on the store's query thread; waiting for it makes the iteration's time and
        // the memory peak cover the whole pass.
        store.queryThread->wait();
        // The growth is the peak since the reset less the resident size just before the pass, and
        // the largest growth over the iterations is kept.
        peak = qMax(peak, peakMiB() - before);
        if (pass == TemperatureChartData::QueryPass::Statistics) {
            found = store.roundCount;
        } else {
            found = 0;
            // The points counter is the sum of every series' size.
            for (const auto& series : store.rangeSeries)
                found += series.size();
        }
    }
    state.counters["peak_growth_MiB"] = peak;
    state.counters[pass == TemperatureChartData::QueryPass::Statistics ? "rounds" : "points"] = double(found);
}

void BM_StatisticsPass(benchmark::State& state)
{
    runPass(state, TemperatureChartData::QueryPass::Statistics);
}

void BM_TemperaturePass(benchmark::State& state)
{
    runPass(state, TemperatureChartData::QueryPass::Temperature);
}

// Today's rows read back into the outcomes and series in memory, as after the clock returned to
// a day already archived (on the thread that rolls the day over).
void BM_TodayReload(benchmark::State& state)
{
    if (!seedDay(kLastDay)) {
        state.SkipWithError("cannot seed the day file");
        return;
    }
    const QString file = QStringLiteral("ResStatistics/%1.db").arg(kLastDay.toString(Qt::ISODate));
    qint64 rounds = 0;
    for (auto _ : state) {
        TemperatureChartData store;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reload"));
            db.setDatabaseName(file);
            db.open();
            store.loadToday(db, kLastDay);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reload"));
        // The outcomes counter is the number of today's rounds loaded from the single day file.
        rounds = store.todayRounds.size();
    }
    state.counters["outcomes"] = double(rounds);
}

}  // namespace

int main(int argc, char** argv)
{
    WallClock::primeCalendars();
    QCoreApplication app(argc, argv);
    const QByteArray year = qgetenv("MONITOR_BENCH_YEAR");
    QList<int> sizes{1};
    // With a folder given, the run moves into it, so the seeded year stays there and later runs
    // skip seeding.
    if (!year.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(year));
        QDir::setCurrent(QString::fromLocal8Bit(year));
        sizes = {1, 31, 365};
    }
    benchmark::RegisterBenchmark("TodayReload", BM_TodayReload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    // Each size registers both passes with its day count as the argument read back by
    // state.range(0).
    for (int days : sizes) {
        benchmark::RegisterBenchmark("StatisticsPass", BM_StatisticsPass)->Arg(days)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark("TemperaturePass", BM_TemperaturePass)->Arg(days)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
