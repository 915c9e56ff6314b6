// The hourly counts and the result rows of ResStatistics.db while another connection holds the
// file (a read transaction, BEGIN IMMEDIATE, BEGIN EXCLUSIVE): nothing counted is lost to the
// lock, to an orderly exit during it or after it, to a restart, or to a day change; and the
// screen's thread waits for the lock once a round, however many cameras count. Real files, read
// back with the sqlite3 command once the lock is let go.
#include "core/globals.h"
#include "core/wallclock.h"
#include "records/resstatistics.h"
#include "records/storewriter.h"
#include "records/temperaturechartdata.h"
#include "tests/core/logcapture.h"
#include "tests/core/paramtestdb.h"
#include "tests/records/resultrows.h"
#include "tests/records/storefixture.h"
#include "tests/support/eventwait.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/sqlitewatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <thread>
#include <memory>
#include <string>
#include <utility>

using namespace storetest;

// Three rounds under the lock, the lock let go, no round after it, an orderly exit: every count
// and row is in the file; and after a restart and one round, four rounds' counts with four
// rounds' rows.
TEST_P(LockKindTest, RoundsUnderTheLockAreInTheFileAfterTheExitAndTheRestart)
{
    settle();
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
    settle();
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 4));
}

// The exit comes while the lock is still held, and the lock is let go once the exit has waited
// for it longer than one write's wait: the exit writes everything once the file is free.
TEST_P(LockKindTest, ExitWhileTheLockIsHeldWritesOnceItIsLetGo)
{
    round(at(10, 0));
    settle();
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
    settle();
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
    settle();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 3));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 3));
    round(at(10, 5));
    settle();
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
}

// The day changes while the lock is held and a count waits: the day is closed with that count in
// its file, never zeroed.
TEST_P(LockKindTest, DayChangeUnderTheLockKeepsTheClosedDaysLastCounts)
{
    round(at(22, 0));
    settle();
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
    settle();

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed));
    EXPECT_EQ(okCounts(closed, 0, 0), hoursText({{22, 1}, {23, 1}}));
    EXPECT_EQ(rowCount(closed), 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(8, 1));
    EXPECT_EQ(rowCount(), 4);
}

// However many cameras count, and across midnight too, the screen's thread neither opens the
// file nor waits for its lock while another connection holds it; the rounds reach the file
// once it is let go, each day's in that day's file.
TEST_P(LockKindTest, UnderTheLockTheScreensThreadNeverWaitsForTheFile)
{
    for (int cameras : {1, 4, 8}) {
        SCOPED_TRACE(cameras);
        cameraCount = cameras;
        endProcess();
        QFile::remove(kFile);
        QDir(QStringLiteral("ResStatistics")).removeRecursively();
        setNow(at(23, 59));
        startProcess();
        round(at(23, 59), cameras);
        settle();
        {
            LockHolder holder(kFile, GetParam());
            SqliteWatch::resetHere();
            round(at(23, 59, 30), cameras);
            for (int k = 0; k < 3; ++k) {
                setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 10 * k)));
                hourly->checkDay();
                round(now, cameras);
            }
            EXPECT_EQ(SqliteWatch::requestedSleepMicrosHere(), 0) << "the screen's thread waited for the lock";
            EXPECT_EQ(SqliteWatch::opensHere(), 0) << "the screen's thread opened the file";
        }
        settle();
        const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
        EXPECT_EQ(rowCount(closed), 2 * 2 * cameras);
        EXPECT_EQ(okCounts(closed, cameras - 1, 1), hoursWith(23, 2));
        EXPECT_EQ(rowCount(), 3 * 2 * cameras);
        EXPECT_EQ(okCounts(kFile, cameras - 1, 1), hoursWith(0, 3));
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
    settle();

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed)) << "the round's evaluation closes the day";
    const QString ngOf = QStringLiteral("select value2 from resstatistics where name='C%1_D0'");
    EXPECT_EQ(sqliteValue(closed, ngOf.arg(0)).toStdString(), hoursWith(23, 1));
    EXPECT_EQ(sqliteValue(closed, ngOf.arg(1)).toStdString(), hoursWith(23, 1));
    EXPECT_EQ(sqliteValue(kFile, ngOf.arg(0)).toStdString(), hoursWith(0, 0));
    EXPECT_EQ(sqliteValue(kFile, ngOf.arg(1)).toStdString(), hoursWith(0, 0));
    EXPECT_EQ(hourly->counters[1][0].ng[23], 0) << "the open day counts nothing of the closed one";
}


// A damaged page of the counts' table: the statement that meets it sets the file aside, a fresh
// file takes the rows and counts from then on, the log names the copy and the rounds of the day
// in it, and the day closes at midnight as usual.
TEST_F(StoreBusyTest, DamagedCountsPageSetsTheFileAsideAndTheRowsGoOn)
{
    round(at(10, 0));
    settle();
    damageTablePage(kFile, "resstatistics");
    {
        LogCapture log;
        for (int k = 1; k <= 3; ++k)
            round(at(10, k));
        settle();
        EXPECT_TRUE(log.contains("is damaged")) << "the log does not say the file is damaged";
        EXPECT_TRUE(log.contains("1 rounds of 2024-05-01")) << "the log does not say what the damaged copy holds";
    }
    EXPECT_EQ(QDir().entryList({QStringLiteral("ResStatistics.damaged-*.db")}, QDir::Files).size(), 1);
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 3));

    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 5)));
    hourly->checkDay();
    round(now);
    settle();
    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed)) << "the day was not closed";
    EXPECT_EQ(rowCount(closed), 3 * 4);
    EXPECT_EQ(okCounts(closed, 1, 1), hoursWith(10, 3));
    EXPECT_EQ(rowCount(), 4);
}

// An exit under a lock keeps a round of 1 May; the next start is on 2 May: the kept round goes
// into 1 May's file before it is closed, counts and rows alike, and nothing is left kept.
TEST_F(StoreBusyTest, KeptRoundOfTheDayBeforeGoesIntoThatDaysArchive)
{
    round(at(10, 0));
    settle();
    {
        LockHolder holder(kFile, Lock::Immediate);
        round(at(10, 0, 10));
        exitInOrder(300);
    }
    setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
    startProcess();
    round(QDateTime(QDate(2024, 5, 2), QTime(9, 0, 5)));
    settle();

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed));
    EXPECT_EQ(rowCount(closed), 2 * 4);
    EXPECT_EQ(okCounts(closed, 0, 0), hoursWith(10, 2));
    EXPECT_EQ(okCounts(closed, 1, 1), hoursWith(10, 2));
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(9, 1));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(TemperatureChartData::kKeptRowsFile)));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(ResStatistics::kKeptCountsFile)));
}

// An exit under a lock late on 1 May keeps the day's last round; at the next start, on 2 May,
// restime.txt no longer names 1 May (lost, or set by hand). The open file's mark still says 1 May:
// the kept round is counted with its rows in 1 May's file, which the start closes into its
// archive, before anything kept is removed; 2 May's round is in a file of its own; and the log
// says the kept rounds are written only once they are.
TEST_F(StoreBusyTest, KeptRoundOfAnotherDayThanTheOpenOneIsCountedWithItsRows)
{
    const QDateTime nextMorning(QDate(2024, 5, 2), QTime(9, 0));
    const struct {
        const char* name;
        QByteArray dayStart;  // restime.txt at the start; empty: missing
    } starts[] = {
        {"day start lost", QByteArray()},
        {"day start set to 2 May", QByteArray::number(QDateTime(QDate(2024, 5, 2), QTime(8, 0)).toSecsSinceEpoch())},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        startAfresh();

        round(at(23, 0));
        settle();
        {
            LockHolder holder(kFile, Lock::Immediate);
            setNow(at(23, 50));
            round(now);
            exitInOrder(300);
        }
        QFile::remove(QStringLiteral("restime.txt"));
        if (!start.dayStart.isEmpty()) {
            QFile dayStart(QStringLiteral("restime.txt"));
            ASSERT_TRUE(dayStart.open(QIODevice::WriteOnly));
            dayStart.write(start.dayStart);
        }
        setNow(nextMorning);
        LogCapture log;
        startProcess();
        round(nextMorning.addSecs(5));
        settle();

        // The kept round's rows went into 1 May's file, now its archive: its counts too.
        const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
        ASSERT_TRUE(QFile::exists(closed)) << "1 May was not closed";
        EXPECT_EQ(sqliteValue(closed, QStringLiteral("select count(*) from res_report where roundstart like '2024-05-01 23%'")),
                  QStringLiteral("8"));
        EXPECT_EQ(rowCount(closed), 8);
        EXPECT_EQ(okCounts(closed, 0, 0), hoursWith(23, 2)) << "the kept round's counts are lost";
        EXPECT_EQ(okCounts(closed, 1, 1), hoursWith(23, 2));
        EXPECT_EQ(rowCount(), 4);
        EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(9, 1));
        EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(9, 1));
        EXPECT_FALSE(QFile::exists(QString::fromLatin1(TemperatureChartData::kKeptRowsFile)));
        EXPECT_FALSE(QFile::exists(QString::fromLatin1(ResStatistics::kKeptCountsFile)));
        EXPECT_TRUE(log.contains("kept beside ResStatistics.db are written"));
    }
}

// An exit under a lock late on 1 May, and the next start on 2 May while the file is still held:
// 1 May closes with its kept round, and 2 May's rounds, the one under the lock too, count in 2 May
// in its own file.
TEST_F(StoreBusyTest, StartOnTheNextDayUnderTheLockClosesTheKeptDayWithItsOwnRoundsOnly)
{
    round(at(23, 0));
    settle();
    {
        LockHolder holder(kFile, Lock::Exclusive);
        setNow(at(23, 50));
        round(now);
        exitInOrder(300);
        setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
        startProcess(false);
        round(now.addSecs(5));
    }
    setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 10)));
    hourly->checkDay();
    round(now.addSecs(5));
    settle();

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(waitUntil([&closed] { return QFile::exists(closed); }, kPatientWaitMs)) << "1 May was not closed";
    EXPECT_EQ(rowCount(closed), 2 * 4);
    EXPECT_EQ(okCounts(closed, 0, 0), hoursWith(23, 2));
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(9, 2));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(9, 2));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(TemperatureChartData::kKeptRowsFile)));
}

// An earlier version's exit under a lock left 1 May's last round behind: its rows one a line, and
// the whole day's grid of counts in a file of its own. The first start of this version on 2 May
// that can write the file writes both into 1 May's file before the day closes, and removes the
// counts' file only then: a run that never gets the file (held from start to exit) keeps it.
TEST_F(StoreBusyTest, CountsAnEarlierVersionKeptGoIntoTheirDaysArchiveWithTheirRows)
{
    for (const bool heldThroughAFirstRun : {false, true}) {
        SCOPED_TRACE(heldThroughAFirstRun ? "file held through a first run" : "file free");
        startAfresh();
        round(at(23, 0));
        settle();
        exitInOrder();

        const QDateTime kept = at(23, 50);
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
        QByteArray rows;
        for (int c = 0; c < 2; ++c) {
            for (int d = 0; d < 2; ++d) {
                rows += QStringLiteral("{\"roundstart\":\"%1\",\"detectstart\":\"%2\",\"camera\":%3,\"detect\":%4,"
                                       "\"roi_detail\":\"[[0,12,25,100,3]]\",\"roi_result\":\"[1]\",\"result\":1,"
                                       "\"description\":\"\",\"left_out\":\"\",\"manual\":false}\n")
                            .arg(kept.toString(format), kept.addMSecs(200 + 100 * d).toString(format))
                            .arg(c)
                            .arg(d)
                            .toUtf8();
            }
        }
        // The grid as that version kept it: the day's date, then every cell's counts from the day's
        // start (the round written before the exit and the kept one).
        QByteArray grid = "2024-05-01\n";
        for (int c = 0; c < ResStatistics::kCells; ++c)
            for (int d = 0; d < ResStatistics::kCells; ++d)
                grid += ResStatistics::rowKey(c, d).toLatin1() + '\t'
                        + QByteArray::fromStdString(c < 2 && d < 2 ? hoursWith(23, 2) : hoursText({})) + '\t'
                        + QByteArray::fromStdString(hoursText({})) + '\n';
        for (const auto& file : {std::make_pair(QString::fromLatin1(TemperatureChartData::kKeptRowsFile), rows),
                                 std::make_pair(QString::fromLatin1(ResStatistics::kKeptCountsFile), grid)}) {
            QFile out(file.first);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.second);
        }

        setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
        if (heldThroughAFirstRun) {
            LockHolder holder(kFile, Lock::Exclusive);
            startProcess(false);
            exitInOrder(300);
            EXPECT_TRUE(QFile::exists(QString::fromLatin1(ResStatistics::kKeptCountsFile)))
                << "the kept counts went before they were written";
        }
        LogCapture log;
        startProcess();
        round(now.addSecs(5));
        settle();

        const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
        ASSERT_TRUE(waitUntil([&closed] { return QFile::exists(closed); }, kPatientWaitMs)) << "1 May was not closed";
        EXPECT_EQ(rowCount(closed), 2 * 4);
        EXPECT_EQ(okCounts(closed, 0, 0), hoursWith(23, 2)) << "the counts an earlier version kept are lost";
        EXPECT_EQ(okCounts(closed, 1, 1), hoursWith(23, 2));
        EXPECT_EQ(rowCount(), 4);
        EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(9, 1));
        EXPECT_FALSE(QFile::exists(QString::fromLatin1(TemperatureChartData::kKeptRowsFile)));
        EXPECT_FALSE(QFile::exists(QString::fromLatin1(ResStatistics::kKeptCountsFile)));
        EXPECT_TRUE(log.contains("hourly counts an earlier version kept beside ResStatistics.db are written"));
    }
}

// Rounds after midnight while another connection holds the file: they count in the new day's
// file at hour 0 and in today's figures, the closed day keeps only its own.
TEST_P(LockKindTest, RoundsAfterMidnightUnderTheLockCountInTheNewDay)
{
    round(at(23, 0));
    settle();
    {
        LockHolder holder(kFile, GetParam());
        // The day's last round waits for the file, then midnight passes.
        setNow(at(23, 59, 50));
        round(now);
        for (const QTime& t : {QTime(0, 0, 5), QTime(0, 10)}) {
            setNow(QDateTime(QDate(2024, 5, 2), t));
            hourly->checkDay();
            round(now);
        }
    }
    settle();
    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed));
    EXPECT_EQ(rowCount(closed), 2 * 4);
    EXPECT_EQ(okCounts(closed, 0, 0), hoursWith(23, 2));
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(0, 2));
    EXPECT_EQ(todaysEntries(*results, QDate(2024, 5, 2)), 2 * 4);
    endProcess();
    startProcess();
    EXPECT_EQ(todaysEntries(*results, QDate(2024, 5, 2)), 2 * 4) << "after a restart";
}

// Rounds an exit kept count in today's figures at the next start, before and after they reach
// the file.
TEST_P(LockKindTest, KeptRoundsCountInTodaysFigures)
{
    round(at(10, 0));
    settle();
    {
        LockHolder holder(kFile, GetParam());
        round(at(10, 0, 10));
        round(at(10, 0, 20));
        exitInOrder(300);
    }
    startProcess();
    EXPECT_EQ(todaysFigure(*results, now.date()).first, 3);
    round(at(10, 5));
    settle();
    EXPECT_EQ(todaysFigure(*results, now.date()).first, 4);
    EXPECT_EQ(rowCount(), 4 * 4);
}

// A start while another connection holds the file exclusively: the day's counts are read once
// it lets go, never overwritten with zeros; today's rows are read back then too.
TEST_F(StoreBusyTest, StartUnderAnExclusiveLockKeepsTheDaysCounts)
{
    for (int k = 0; k < 3; ++k)
        round(at(10, k));
    exitInOrder();
    {
        LockHolder holder(kFile, Lock::Exclusive);
        startProcess(false);
        round(at(10, 3));
        runEvents();
    }
    settle();
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 4));
    EXPECT_EQ(rowCount(), 4 * 4);
    ASSERT_TRUE(waitUntil([this] { return hourly->counters[0][0].ok[10] == 4; }, kPatientWaitMs))
        << "the counters show " << hourly->counters[0][0].ok[10];
    EXPECT_EQ(todaysFigure(*results, now.date()).first, 4);
}

// A cut between writing the kept rounds and removing the kept file: the next start takes the
// file in again and writes nothing twice.
TEST_F(StoreBusyTest, KeptRoundsTakenInAgainAfterACutAreWrittenOnce)
{
    round(at(10, 0));
    settle();
    {
        LockHolder holder(kFile, Lock::Immediate);
        round(at(10, 0, 10));
        exitInOrder(300);
    }
    QFile keptFile(QString::fromLatin1(TemperatureChartData::kKeptRowsFile));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    const QByteArray kept = keptFile.readAll();
    keptFile.close();

    startProcess();
    settle();
    ASSERT_EQ(rowCount(), 2 * 4);
    endProcess();
    // As the cut left it: written, and still kept.
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
    keptFile.write(kept);
    keptFile.close();

    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 2));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(TemperatureChartData::kKeptRowsFile)));
}

namespace {

// Rounds whose checks each hold one temperature region, as the temperature curve shows them.
class KeptTemperatureTest : public StoreBusyTest {
protected:
    // One round started at `start` whose checks each read `celsius` in a temperature region.
    void temperatureRound(const QDateTime& start, int celsius) { round(start, 2, {{9, celsius, 20, 60, 3}}); }
    // A round of 36 degrees written; one of 37 kept behind another connection's write at an
    // orderly exit; the next start writes it and is cut as it is about to cross it off the kept
    // file, which is left as it was at that moment.
    void keptRoundWrittenAndCutBeforeItsCrossOff()
    {
        temperatureRound(at(10, 0), 36);
        settle();
        {
            LockHolder holder(kFile, Lock::Immediate);
            temperatureRound(at(10, 0, 10), 37);
            exitInOrder(300);
        }
        const QString keptFile = QString::fromLatin1(TemperatureChartData::kKeptRowsFile);
        ASSERT_TRUE(QFile::exists(keptFile)) << "nothing was kept";
        QByteArray keptAtTheCut;
        StoreWriter::setCutHook([&keptAtTheCut, &keptFile](const char* step) {
            if (std::string(step) != "unkeep" || !keptAtTheCut.isEmpty())
                return;
            QFile file(keptFile);
            if (file.open(QIODevice::ReadOnly))
                keptAtTheCut = file.readAll();
        });
        startProcess();
        settle();
        StoreWriter::setCutHook(nullptr);
        ASSERT_FALSE(keptAtTheCut.isEmpty()) << "the kept round was not crossed off";
        endProcess();
        {
            QFile file(keptFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(keptAtTheCut);
        }
    }
    // Today's curve as "series: temperature@seconds after 10:00 ..." per series.
    std::string curve()
    {
        const qint64 base = at(10, 0).toSecsSinceEpoch();
        std::string text;
        const QMap<QString, TemperatureChartData::Series> series = results->getSeries();
        for (auto it = series.cbegin(); it != series.cend(); ++it) {
            text += it.key().toStdString() + ":";
            for (const QPointF& p : it.value())
                text += " " + std::to_string(int(p.y())) + "@" + std::to_string(qint64(p.x()) - base);
            text += "\n";
        }
        return text;
    }
};

}  // namespace

// A cut between writing kept rounds of today into the file and crossing them off the kept file:
// the next start takes them in again. The file holds each round's rows once, and today's curve
// shows each round's temperatures once, today's statistics count each round once and the hourly
// counters each result once: while the kept round waits for the file behind another connection's
// write, and once it is written.
TEST_F(KeptTemperatureTest, KeptRoundsWrittenBeforeACutShowTheirTemperaturesOnce)
{
    keptRoundWrittenAndCutBeforeItsCrossOff();
    ASSERT_FALSE(HasFatalFailure());
    const QString keptFile = QString::fromLatin1(TemperatureChartData::kKeptRowsFile);

    // Each check's point at its detect start (10:00:00 and 10:00:10 in whole seconds).
    const std::string expected = "C:0_D:0_F:0: 36@0 37@10\n"
                                 "C:0_D:1_F:0: 36@0 37@10\n"
                                 "C:1_D:0_F:0: 36@0 37@10\n"
                                 "C:1_D:1_F:0: 36@0 37@10\n";
    {
        // Another connection is writing: the kept round, in the file already, waits.
        LockHolder holder(kFile, Lock::Immediate);
        startProcess();
        ASSERT_TRUE(waitUntil([this] { return hourly->countsRead(); }, kPatientWaitMs)) << "the counts were not read";
        runEvents();
        EXPECT_EQ(curve(), expected) << "while the kept round waits";
        EXPECT_EQ(todaysFigure(*results, now.date()).first, 2) << "while the kept round waits";
        EXPECT_EQ(hourly->counters[0][0].ok[10], 2) << "while the kept round waits";
        EXPECT_EQ(hourly->counters[1][1].ok[10], 2) << "while the kept round waits";
        // A search of today reads it from the file: no notice says it was left out.
        QueryFilter today;
        today.from = QDateTime(now.date(), QTime(0, 0));
        today.to = QDateTime(now.date(), QTime(23, 59, 59, 999));
        EXPECT_EQ(results->waitingRoundsIn(today, false), 0) << "the kept round, in the file, is named as waiting";
    }
    settle();
    EXPECT_EQ(curve(), expected);
    EXPECT_EQ(todaysFigure(*results, now.date()).first, 2);
    EXPECT_EQ(hourly->counters[0][0].ok[10], 2);
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_EQ(sqliteValue(kFile, QStringLiteral("select group_concat(roi_detail, ' ') from (select roi_detail from "
                                                 "res_report where idx_camera = 0 and idx_detect = 0 order by idx)")),
              QStringLiteral("[[9,36,20,60,3]] [[9,37,20,60,3]]"));
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 2));
    EXPECT_FALSE(QFile::exists(keptFile));

    // And at the start after.
    endProcess();
    startProcess();
    EXPECT_EQ(curve(), expected) << "at the start after";
}

// The same cut, as a starved machine may run the next start: the writer has prepared the file
// before the start hands it the kept round, and it wakes to the round only once today's read has
// ended. The round is still looked up in the file before it is written: today's curve shows its
// temperatures once, then and at the start after.
TEST_F(KeptTemperatureTest, KeptRoundWrittenBeforeACutIsLookedUpHoweverLateTheWriterWakesToIt)
{
    keptRoundWrittenAndCutBeforeItsCrossOff();
    ASSERT_FALSE(HasFatalFailure());
    const QString keptFile = QString::fromLatin1(TemperatureChartData::kKeptRowsFile);

    // The writer idles with the file prepared; the read of today has ended by the time the
    // kept round reaches it.
    ASSERT_TRUE(results->startWriter()->flush(kPatientWaitMs));
    results->loaded = 1;
    startProcess();
    settle();
    const std::string expected = "C:0_D:0_F:0: 36@0 37@10\n"
                                 "C:0_D:1_F:0: 36@0 37@10\n"
                                 "C:1_D:0_F:0: 36@0 37@10\n"
                                 "C:1_D:1_F:0: 36@0 37@10\n";
    EXPECT_EQ(curve(), expected);
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_FALSE(QFile::exists(keptFile));
    endProcess();
    startProcess();
    EXPECT_EQ(curve(), expected) << "at the start after";
}

// A start asked for while the writer is preparing the file (another start's preparation, just
// before it makes the tables) is one more preparation, not folded into the running one; and
// whoever waits for the writer waits for it too. Here the file is swapped for one that is not a
// database at that moment: the preparation asked for sees it and sets it aside.
TEST_F(StoreBusyTest, StartAskedWhileTheFileIsPreparedIsNotLost)
{
    round(at(10, 0));
    settle();
    StoreWriter* writer = results->startWriter();
    std::atomic<bool> armed{true};
    StoreWriter::setCutHook([&armed, writer](const char* step) {
        if (std::string(step) != "tables" || !armed.exchange(false))
            return;
        QFile other(QStringLiteral("ResStatistics.other"));
        if (other.open(QIODevice::WriteOnly))
            other.write(QByteArray(4096, 'x'));
        other.close();
        ::rename("ResStatistics.other", "ResStatistics.db");
        writer->prepareAgain();
    });
    hourly.reset();
    hourly = std::make_unique<ResStatistics>();
    ASSERT_TRUE(waitUntil([&armed] { return !armed; }, kPatientWaitMs)) << "the file was not prepared";
    const bool drained = results->writeQueue();
    StoreWriter::setCutHook(nullptr);
    EXPECT_TRUE(drained);
    EXPECT_EQ(QDir().entryList({QStringLiteral("ResStatistics.damaged-*.db")}, QDir::Files).size(), 1)
        << "the file swapped in during the preparation was not looked at";
    round(at(10, 1));
    settle();
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 1));
}

// Work taken from a kept file while the writer is writing a batch (its commit about to be made)
// goes after that batch: each is written once, the batch and the kept round.
TEST_F(StoreBusyTest, KeptWorkHandedWhileABatchIsWrittenIsWrittenAfterIt)
{
    StoreWork kept;
    kept.id = QStringLiteral("kept-while-writing");
    kept.day = QDate(2024, 5, 1);
    for (int d = 0; d < 2; ++d) {
        RoundRecord r;
        r.detect = d;
        r.roundStart = at(10, 1);
        r.detectStart = r.roundStart.addMSecs(200 + 100 * d);
        r.result = 1;
        r.roiDetail = {{0, 12, 25, 100, 3}};
        r.roiResult = {1};
        r.description = r.leftOut = QStringLiteral("");  // as read from a kept file
        kept.rows << r;
        kept.counts << CountDelta{0, qint8(d), 10, true};
    }
    StoreWriter* writer = results->startWriter();
    std::atomic<bool> armed{true};
    StoreWriter::setCutHook([&armed, writer, kept](const char* step) {
        if (std::string(step) == "commit" && armed.exchange(false))
            writer->handKept({kept});
    });
    round(at(10, 0));
    const bool drained = waitUntil([&armed] { return !armed; }, kPatientWaitMs) && results->writeQueue();
    StoreWriter::setCutHook(nullptr);
    ASSERT_TRUE(drained);
    EXPECT_EQ(sqliteValue(kFile, QStringLiteral("select count(*) from res_report where roundstart like '2024-05-01 10:00%'")),
              QStringLiteral("4"));
    EXPECT_EQ(sqliteValue(kFile, QStringLiteral("select count(*) from res_report where roundstart like '2024-05-01 10:01%'")),
              QStringLiteral("2"))
        << "the kept round was lost";
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 2));
    EXPECT_EQ(okCounts(kFile, 1, 1), hoursWith(10, 1));
}

// The exit keeps what waits (on the screen's thread) just as the writer crosses written rounds
// off the kept file: the round the exit kept is still kept when the process ends, and written
// at the next start.
TEST_F(StoreBusyTest, RoundKeptAtTheExitWhileTheWriterCrossesOffIsNotLost)
{
    round(at(10, 0));
    settle();
    const QString keptFile = QString::fromLatin1(TemperatureChartData::kKeptRowsFile);
    const QDateTime nextDay(QDate(2024, 5, 2), QTime(0, 0, 5));
    std::atomic<bool> reached{false};
    std::atomic<bool> go{false};
    {
        auto first = std::make_unique<LockHolder>(kFile, Lock::Immediate);
        StoreWriter::setKeepAfterMs(0);
        round(at(10, 1));
        ASSERT_TRUE(waitUntil([&keptFile] { return QFile::exists(keptFile); }, kPatientWaitMs)) << "nothing was kept";
        // The next round (a round of the next day, a work of its own) is not kept by the writer.
        StoreWriter::setKeepAfterMs(3600000);
        round(nextDay);
        StoreWriter::setCutHook([&reached, &go](const char* step) {
            if (std::string(step) != "unkeep" || reached)
                return;
            reached = true;
            // Held until the exit below has kept what waits, or as long as it may not (it waits
            // for this rewrite to end).
            spinUntil([&go] { return go.load(); }, 3000);
        });
        first.reset();
        ASSERT_TRUE(spinUntil([&reached] { return reached.load(); }, kPatientWaitMs)) << "the kept round was not written";
        // Another connection holds the file again: the next day's round cannot be written.
        LockHolder second(kFile, Lock::Immediate);
        std::thread exiting([this, &go] {
            results->startWriter()->keepNow();
            go = true;
        });
        exiting.join();
        StoreWriter::setCutHook(nullptr);
        StoreWriter::setKeepAfterMs(StoreWriter::kKeepAfterMs);
        endProcess();
    }
    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(sqliteValue(kFile, QStringLiteral("select count(*) from res_report where roundstart like '2024-05-02%'")),
              QStringLiteral("4"))
        << "the round kept at the exit was lost";
    EXPECT_FALSE(QFile::exists(keptFile));
}

// The disk is full just as a written round is crossed off the kept file while other kept work
// (the day's close and a round of the next day) still waits: the log says the round could not be
// crossed off, and it is crossed off as soon as the file takes a record again, before the writer
// goes on. A cut at that moment and a start after it write every round once, each in its day's
// file.
TEST_F(StoreBusyTest, RoundNotCrossedOffOnAFullDiskIsCrossedOffOnceTheDiskIsFree)
{
    round(at(10, 0));
    settle();
    const QString keptFile = QString::fromLatin1(TemperatureChartData::kKeptRowsFile);
    const QDateTime nextDay(QDate(2024, 5, 2), QTime(0, 0, 5));
    // Stages on the writer's thread: 1 the disk full at the cross-off, 2 free at the next step,
    // 3 held at the step after that until `go`.
    std::atomic<int> stage{0};
    std::atomic<bool> go{false};
    std::unique_ptr<FullDiskHere> full;
    QByteArray keptAtTheCut;
    LogCapture log;
    {
        auto lock = std::make_unique<LockHolder>(kFile, Lock::Immediate);
        StoreWriter::setKeepAfterMs(0);
        round(at(10, 1));
        setNow(nextDay);
        round(nextDay);
        // The round of 1 May, the close and the round of 2 May (handed in two works around the close).
        ASSERT_TRUE(waitUntil([] { return StoreWriter::readKept().size() == 4; }, kPatientWaitMs))
            << "the rounds and the close were not kept";
        StoreWriter::setCutHook([&](const char* step) {
            // Halfway through a cross-off's append is no step of its own here.
            if (std::string(step) == "unkeep-torn")
                return;
            if (stage == 0 && std::string(step) == "unkeep") {
                full = std::make_unique<FullDiskHere>();
                stage = 1;
            } else if (stage == 1) {
                full.reset();
                stage = 2;
            } else if (stage == 2) {
                stage = 3;
                spinUntil([&go] { return go.load(); }, kPatientWaitMs);
            }
        });
        lock.reset();
        ASSERT_TRUE(spinUntil([&stage] { return stage == 3; }, kPatientWaitMs)) << "the writer did not go on";
        QFile file(keptFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        keptAtTheCut = file.readAll();
    }
    int ofFirstDay = 0;
    for (const StoreWork& work : StoreWriter::readKept())
        ofFirstDay += work.day == QDate(2024, 5, 1) && work.kind == StoreWork::Kind::Round ? 1 : 0;
    go = true;
    settle();
    StoreWriter::setCutHook(nullptr);
    StoreWriter::setKeepAfterMs(StoreWriter::kKeepAfterMs);
    EXPECT_EQ(ofFirstDay, 0) << "the kept file still names the written round of 1 May as waiting";
    EXPECT_TRUE(log.contains("cannot be crossed off")) << "the failed cross-off is not said";
    EXPECT_TRUE(log.contains("are crossed off ResStatistics.kept-rows.txt again")) << "the cross-off done later is not said";

    // The cut left the kept file as it was then; the next start is on 2 May.
    endProcess();
    QFile file(keptFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(keptAtTheCut);
    file.close();
    setNow(nextDay.addSecs(60));
    startProcess();
    settle();
    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    EXPECT_EQ(rowCount(closed), 2 * 4) << "the rounds of 1 May, each once";
    EXPECT_EQ(okCounts(closed, 0, 0), hoursWith(10, 2));
    EXPECT_EQ(rowCount(), 4) << "the round of 2 May, once";
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(0, 1));
    EXPECT_EQ(todaysEntries(*results, nextDay.date()), 4);
    EXPECT_FALSE(QFile::exists(keptFile));
}
