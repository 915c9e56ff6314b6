// The hourly counts and the result rows of ResStatistics.db while another connection holds the
// file (a read transaction, BEGIN IMMEDIATE, BEGIN EXCLUSIVE): nothing counted is lost to the
// lock, to an orderly exit during it or after it, to a restart, or to a day change; and the
// screen's thread waits for the lock once a round, however many cameras count. Real files, read
// back with the sqlite3 command once the lock is let go.
#include "core/globals.h"
#include "core/wallclock.h"
#include "records/resstatistics.h"
#include "records/temperaturechartdata.h"
#include "tests/core/logcapture.h"
#include "tests/core/paramtestdb.h"
#include "tests/support/eventwait.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/sqlitewatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace {

const QString kFile = QStringLiteral("ResStatistics.db");

using Lock = SqliteLock;
using LockHolder = SqliteLockHolder;

// 24 counts as stored: the given (hour, count) pairs, zeros elsewhere.
std::string hoursText(std::initializer_list<std::pair<int, int>> counts)
{
    int hours[24] = {};
    for (const auto& hc : counts)
        hours[hc.first] = hc.second;
    QString text;
    for (int v : hours)
        text += QStringLiteral("%1 ").arg(v);
    return text.toStdString();
}

std::string hoursWith(int hour, int count)
{
    return hoursText({{hour, count}});
}

std::string okCounts(const QString& file, int camera, int detect)
{
    return sqliteValue(file, QStringLiteral("select value1 from resstatistics where name='C%1_D%2'").arg(camera).arg(detect))
        .toStdString();
}

int rowCount(const QString& file = kFile)
{
    return sqliteValue(file, QStringLiteral("select count(*) from res_report")).toInt();
}

class StoreBusyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SqliteWatch::install();
        cameraCount = 2;
        detectsPerCamera = 2;
        setNow(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
        results = TemperatureChartData::instance();
        results->insertQueue.clear();
        results->round = RoundRecord();
        startProcess();
    }
    void TearDown() override
    {
        endProcess();
        QThreadPool::globalInstance()->waitForDone();
        runEvents();
        WallClock::setForTests(nullptr);
        cameraCount = 0;
    }
    void setNow(const QDateTime& t)
    {
        now = t;
        WallClock::setForTests([this]() { return now; });
    }
    static void runEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // As the program starts: the result store reads today, then the main window makes the hourly
    // store and checks the day.
    void startProcess()
    {
        results->init();
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(waitUntil([this] { return results->loaded == 1; }, kPatientWaitMs));
        hourly = std::make_unique<ResStatistics>();
        hourly->checkDay();
        runEvents();
    }
    // The process is gone: what it held in memory only is lost.
    void endProcess()
    {
        runEvents();
        results->insertQueue.clear();
        hourly.reset();
    }
    // The orderly exit (the main window's FLushAll, on SIGTERM too).
    void exitInOrder(int boundMs = TemperatureChartData::kExitWaitMs)
    {
        results->writeBeforeExit(boundMs);
        endProcess();
    }
    // One machine round started at `start`: per camera the rows of two checks, then the two
    // counted results, as the main window hands them over within one event; then the event ends.
    void round(const QDateTime& start, int cameras = 2)
    {
        for (int c = 0; c < cameras; ++c) {
            for (int d = 0; d < 2; ++d) {
                RoundRecord r;
                r.camera = c;
                r.detect = d;
                r.roundStart = start;
                r.detectStart = start.addMSecs(200 + 100 * d);
                r.result = 1;
                r.roiDetail = {{0, 12, 25, 100, 3}};
                r.roiResult = {1};
                results->setRoundInfo(r);
                results->addRoundToSeries();
                results->insertRound();
            }
            results->settleCheck(CheckCount::Counted);
            hourly->addResult(start, true, c, 0);
            hourly->addResult(start, true, c, 1);
        }
        runEvents();
    }

    QDateTime now;
    TemperatureChartData* results = nullptr;
    std::unique_ptr<ResStatistics> hourly;
};

class LockKindTest : public StoreBusyTest, public ::testing::WithParamInterface<Lock> {};

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second));
}

}  // namespace

// Three rounds under the lock, the lock let go, no round after it, an orderly exit: every count
// and row is in the file; and after a restart and one round, four rounds' counts with four
// rounds' rows.
TEST_P(LockKindTest, RoundsUnderTheLockAreInTheFileAfterTheExitAndTheRestart)
{
    auto holder = std::make_unique<LockHolder>(kFile, GetParam());
    for (int k = 0; k < 3; ++k)
        round(at(10, 0, 10 * k));
    holder.reset();
    exitInOrder();

    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 3));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 3));

    startProcess();
    round(at(10, 5));
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 4));
}

// The exit comes while the lock is still held, and the lock is let go once the exit has waited
// for it longer than one write's wait: the exit writes everything once the file is free.
TEST_P(LockKindTest, ExitWhileTheLockIsHeldWritesOnceItIsLetGo)
{
    round(at(10, 0));
    LockHolder holder(kFile, GetParam());
    round(at(10, 0, 10));
    round(at(10, 0, 20));
    SqliteWatch::resetRequestedSleep();
    holder.letGoWhen([] { return SqliteWatch::requestedSleepMicros() > TemperatureChartData::kBusyTimeoutMs * 1000LL; });
    exitInOrder();

    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 1), hoursWith(10, 3));
    EXPECT_EQ(okCounts(kFile, 1, 0), hoursWith(10, 3));
}

// The lock outlasts the exit's wait: what waits is kept beside the store and written at the next
// start; the log says what waited.
TEST_P(LockKindTest, LockOutlastingTheExitLeavesWhatWaitsForTheNextStart)
{
    round(at(10, 0));
    auto holder = std::make_unique<LockHolder>(kFile, GetParam());
    round(at(10, 0, 10));
    round(at(10, 0, 20));
    {
        LogCapture log;
        exitInOrder(300);
        EXPECT_TRUE(log.contains("wait for the next start")) << "the log does not say what waited";
    }
    holder.reset();

    startProcess();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 3));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 3));
    round(at(10, 5));
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
}

// The day changes while the lock is held and a count waits: the day is closed with that count in
// its file, never zeroed.
TEST_P(LockKindTest, DayChangeUnderTheLockKeepsTheClosedDaysLastCounts)
{
    round(at(22, 0));
    {
        LockHolder holder(kFile, GetParam());
        // A count without rows (the check's camera records no rows), as the evaluation gives it.
        setNow(at(23, 10));
        hourly->addResult(at(23, 10), true, 0, 0);
        runEvents();
        setNow(QDateTime(QDate(2024, 5, 2), QTime(8, 30)));
        hourly->checkDay();
    }
    hourly->checkDay();
    round(QDateTime(QDate(2024, 5, 2), QTime(8, 30, 5)));

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed));
    EXPECT_EQ(okCounts(closed, 0, 0), hoursText({{22, 1}, {23, 1}}));
    EXPECT_EQ(rowCount(closed), 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(8, 1));
    EXPECT_EQ(rowCount(), 4);
}

// However many cameras count, a round asks SQLite to wait for the lock once: the waits it asks
// for add up to the store's bound (what the round holds the screen's thread for at most), not to
// one bound per statement or per camera. The rounds after the lock write what waited.
TEST_P(LockKindTest, ARoundWaitsForTheLockOnceWhateverTheCameras)
{
    for (int cameras : {1, 4, 8}) {
        SCOPED_TRACE(cameras);
        cameraCount = cameras;
        endProcess();
        QFile::remove(kFile);
        startProcess();
        const int before = rowCount();
        {
            LockHolder holder(kFile, GetParam());
            for (int k = 0; k < 2; ++k) {
                SqliteWatch::resetRequestedSleep();
                round(at(11, cameras, k), cameras);
                EXPECT_LE(SqliteWatch::requestedSleepMicros(), (TemperatureChartData::kBusyTimeoutMs + 10) * 1000LL)
                    << "round " << k;
            }
        }
        round(at(11, cameras, 30), cameras);
        EXPECT_EQ(rowCount() - before, 3 * 2 * cameras);
        EXPECT_EQ(okCounts(kFile, cameras - 1, 1), hoursWith(11, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, LockKindTest, ::testing::Values(Lock::Read, Lock::Immediate, Lock::Exclusive),
                         [](const ::testing::TestParamInfo<Lock>& info) { return std::string(sqliteLockName(info.param)); });

// A round that starts at 23:59:57 and is checked at 00:00:02 with two cameras: both cameras'
// counts go to hour 23 of the day it started, in that day's file, whichever camera's count comes
// first; the new day counts nothing.
TEST_F(StoreBusyTest, RoundAcrossMidnightCountsEveryCameraInTheDayItStarted)
{
    round(at(23, 0));
    const QDateTime start = at(23, 59, 57);
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 2)));
    hourly->addResult(start, false, 0, 0);
    hourly->addResult(start, false, 1, 0);
    runEvents();

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed)) << "the round's evaluation closes the day";
    const QString ngOf = QStringLiteral("select value2 from resstatistics where name='C%1_D0'");
    EXPECT_EQ(sqliteValue(closed, ngOf.arg(0)).toStdString(), hoursWith(23, 1));
    EXPECT_EQ(sqliteValue(closed, ngOf.arg(1)).toStdString(), hoursWith(23, 1));
    EXPECT_EQ(sqliteValue(kFile, ngOf.arg(0)).toStdString(), hoursWith(0, 0));
    EXPECT_EQ(sqliteValue(kFile, ngOf.arg(1)).toStdString(), hoursWith(0, 0));
    EXPECT_EQ(hourly->counters[1][0].ng[23], 0) << "the open day counts nothing of the closed one";
}
