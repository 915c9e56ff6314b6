// Days of the statistics store close in date order whatever waited: a close kept at an exit, the
// start's own close days later, closes handed under a lock, a close the kept file lost, a full
// disk at midnight. Each archive holds its own day's rounds and counts, restime.txt names the
// open day, and today's figures are rebuilt from the files after a close, with today's kept
// rounds in them. Real files, read back with sqlite3.
#include "tests/core/logcapture.h"
#include "tests/records/storefixture.h"
#include "tests/support/filesizelimit.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

class StoreDayCloseTest : public StoreBusyTest {
protected:
    static QDate restimeDay()
    {
        QFile file(QStringLiteral("restime.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return QDate();
        return QDateTime::fromSecsSinceEpoch(file.readAll().trimmed().toLongLong()).date();
    }
    // Rounds after midnight of 1 May under a lock, kept by the exit with the close of 1 May.
    void keepRoundsAfterMidnight(int rounds)
    {
        round(at(23, 0));
        settle();
        LockHolder holder(kFile, Lock::Immediate);
        setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 10)));
        hourly->checkDay();
        for (int k = 0; k < rounds; ++k)
            round(now.addSecs(10 * k));
        exitInOrder(300);
    }
    // A bit of the kept close's record flipped, its frame left whole: the record no longer reads.
    static void damageKeptClose()
    {
        QFile kept(QString::fromLatin1(StoreWriter::kKeptFile));
        ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
        QByteArray data = kept.readAll();
        const int at = data.indexOf("\"kind\":\"close\"");
        ASSERT_GE(at, 0) << "no close kept";
        ASSERT_EQ(data.indexOf("\"kind\":\"close\"", at + 1), -1) << "more than one close kept";
        data[at + 2] = char(data.at(at + 2) ^ 0x01);
        ASSERT_TRUE(kept.seek(0));
        ASSERT_EQ(kept.write(data), data.size());
    }
    // The hourly count of today's cell (0, 0) in `hour`, as the screen shows it.
    int todaysCount(int hour) const { return hourly->counters[0][0].ok[hour]; }
};

const QString kFirst = QStringLiteral("ResStatistics/2024-05-01.db");
const QString kSecond = QStringLiteral("ResStatistics/2024-05-02.db");
const QString kThird = QStringLiteral("ResStatistics/2024-05-03.db");
const QString kFirstAgain = QStringLiteral("ResStatistics/2024-05-01_2.db");

}  // namespace

// The close of 1 May and two rounds of 2 May kept at an exit; the next start is on 3 May. Each
// day is archived with its own rounds, the open file holds 3 May only, restime.txt names 3 May,
// and the next midnight archives 3 May.
TEST_F(StoreDayCloseTest, StartDaysAfterAKeptCloseClosesEveryDayInOrder)
{
    keepRoundsAfterMidnight(2);
    setNow(QDateTime(QDate(2024, 5, 3), QTime(9, 0)));
    startProcess();
    round(now.addSecs(5));
    settle();
    ASSERT_TRUE(QFile::exists(kFirst));
    ASSERT_TRUE(QFile::exists(kSecond)) << "2 May was never closed";
    EXPECT_EQ(rowCount(kFirst), 4);
    EXPECT_EQ(okCounts(kFirst, 0, 0), hoursWith(23, 1));
    EXPECT_EQ(rowCount(kSecond), 2 * 4);
    EXPECT_EQ(okCounts(kSecond, 0, 0), hoursWith(0, 2));
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(9, 1));
    EXPECT_EQ(restimeDay(), QDate(2024, 5, 3));

    setNow(QDateTime(QDate(2024, 5, 4), QTime(0, 5)));
    hourly->checkDay();
    round(now);
    settle();
    ASSERT_TRUE(QFile::exists(kThird)) << "3 May was not closed at midnight";
    EXPECT_EQ(rowCount(kThird), 4);
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(restimeDay(), QDate(2024, 5, 4));
}

// Three rounds of 2 May kept at an exit with the close of 1 May; the start on 2 May closes 1 May
// once more (restime.txt still names it): today's figures hold the kept rounds with the two made
// since, as the file does.
TEST_F(StoreDayCloseTest, TodaysFiguresHoldTheKeptRoundsAfterTheStartsClose)
{
    keepRoundsAfterMidnight(3);
    setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
    startProcess();
    round(now.addSecs(5));
    round(now.addSecs(15));
    settle();
    EXPECT_EQ(rowCount(), 5 * 4);
    EXPECT_EQ(rowCount(kFirst), 4);
    ASSERT_TRUE(waitUntil([this] { return todaysEntries(*results, now.date()) == 5 * 4; }, kPatientWaitMs))
        << "today's figures hold " << todaysEntries(*results, now.date()) / 4 << " rounds of 5";
}

// The clock set back across midnight and midnight passing again, both while another connection
// holds the file: once it lets go, today's figures hold every round of the new day the files
// hold, and each day's rounds are in that day's file.
TEST_F(StoreDayCloseTest, TodaysFiguresAfterASetBackAndMidnightAgainUnderOneLock)
{
    round(at(10, 0));
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 10)));
    hourly->checkDay();
    round(now);
    settle();
    {
        LockHolder holder(kFile, Lock::Immediate);
        setNow(at(23, 59, 0));
        hourly->checkDay();
        round(now);
        setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 20)));
        hourly->checkDay();
        round(now);
        round(now.addSecs(10));
    }
    settle();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(rowCount(kFirst), 2 * 4);
    EXPECT_EQ(restimeDay(), QDate(2024, 5, 2));
    ASSERT_TRUE(waitUntil([this] { return todaysEntries(*results, now.date()) == 3 * 4; }, kPatientWaitMs))
        << "today's figures hold " << todaysEntries(*results, now.date()) / 4 << " rounds of 3";
}

// The disk is full at midnight: the new day's file cannot be made nor restime.txt written, so the
// day does not close yet and the rounds of the new day wait. The disk is freed, two more rounds
// are made, the program is cut and started again: 1 May's archive holds its two rounds, the
// open file the six of 2 May (none in a second archive of 1 May), and today's figures show six.
TEST_F(StoreDayCloseTest, FullDiskAtMidnightLeavesTheNewDaysRoundsInTheNewDaysFile)
{
    round(at(23, 58, 30));
    round(at(23, 58, 40));
    settle();
    {
        LogCapture log;
        FullDiskHere full;
        ASSERT_TRUE(full.filled());
        setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 20)));
        hourly->checkDay();
        for (int k = 0; k < 4; ++k)
            round(now.addSecs(10 * k));
        // What waits could not even be kept beside the store: the writer has met the full disk.
        ASSERT_TRUE(waitUntil([&log] { return log.contains("could not be kept"); }, kPatientWaitMs));
    }
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 1)));
    round(now);
    round(now.addSecs(10));
    settle();
    // Cut: nothing of this run's memory survives.
    endProcess();
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 10)));
    startProcess();
    settle();

    EXPECT_FALSE(QFile::exists(kFirstAgain)) << "2 May was filed as a second archive of 1 May";
    EXPECT_EQ(rowCount(kFirst), 2 * 4);
    EXPECT_EQ(okCounts(kFirst, 0, 0), hoursWith(23, 2));
    EXPECT_EQ(rowCount(), 6 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(0, 6));
    EXPECT_EQ(restimeDay(), QDate(2024, 5, 2));
    EXPECT_TRUE(waitUntil([this] { return todaysEntries(*results, now.date()) == 6 * 4; }, kPatientWaitMs))
        << "today's figures hold " << todaysEntries(*results, now.date()) / 4 << " rounds of 6";
    EXPECT_TRUE(waitUntil([this] { return todaysCount(0) == 6; }, kPatientWaitMs))
        << "today's hourly count is " << todaysCount(0) << " of 6";
}

// Two rounds of 1 May, the close of 1 May and two rounds of 2 May kept at an exit under a lock;
// the close's record is damaged on the disk. The start on 2 May closes 1 May with its own three
// rounds only: the kept rounds of 2 May wait for the start's close and are today's, in the open
// file and in today's figures.
TEST_F(StoreDayCloseTest, KeptRoundsOfTheNextDayWaitForTheStartsCloseWhenTheKeptCloseIsLost)
{
    round(at(23, 0));
    settle();
    {
        LockHolder holder(kFile, Lock::Immediate);
        round(at(23, 30));
        round(at(23, 30, 10));
        setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 1)));
        hourly->checkDay();
        round(now);
        round(now.addSecs(10));
        exitInOrder(300);
    }
    damageKeptClose();
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 5)));
    startProcess();
    settle();

    EXPECT_EQ(rowCount(kFirst), 3 * 4);
    EXPECT_EQ(okCounts(kFirst, 0, 0), hoursWith(23, 3));
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(0, 2));
    EXPECT_EQ(restimeDay(), QDate(2024, 5, 2));
    EXPECT_TRUE(waitUntil([this] { return todaysEntries(*results, now.date()) == 2 * 4; }, kPatientWaitMs))
        << "today's figures hold " << todaysEntries(*results, now.date()) / 4 << " rounds of 2";
    EXPECT_TRUE(waitUntil([this] { return todaysCount(0) == 2; }, kPatientWaitMs))
        << "today's hourly count is " << todaysCount(0) << " of 2";
}

// restime.txt emptied (or lost to a cut, as a file written without its flush) after two rounds
// of 1 May; the next start is on 2 May at 09:00. The open file's day mark says it holds 1 May:
// the start closes 1 May into its own archive, and 2 May's rounds, up to its last ones before
// midnight, are filed in 2 May's own file when 3 May starts. The screen counts 2 May only.
TEST_F(StoreDayCloseTest, DayStartFileEmptiedOrLostNeverFilesTheNextDayIntoTheOpenFilesDay)
{
    const struct {
        const char* name;
        bool removed;
    } cases[] = {{"restime.txt emptied", false}, {"restime.txt removed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        round(now);
        round(now.addSecs(10));
        exitInOrder();
        QFile::remove(QStringLiteral("restime.txt"));
        if (!c.removed) {
            QFile empty(QStringLiteral("restime.txt"));
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }

        setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
        startProcess();
        round(now.addSecs(5));
        round(now.addSecs(15));
        settle();
        EXPECT_EQ(restimeDay().toString(Qt::ISODate).toStdString(), "2024-05-02");
        EXPECT_TRUE(waitUntil([this] { return hourly->countsRead() && todaysCount(9) == 2; }, kPatientWaitMs))
            << "today's hourly count at 09:00 is " << todaysCount(9) << " of 2";
        EXPECT_EQ(todaysCount(22), 0) << "1 May's rounds are counted as today's";

        setNow(QDateTime(QDate(2024, 5, 2), QTime(23, 59, 40)));
        hourly->checkDay();
        round(now);
        round(now.addSecs(5));
        setNow(QDateTime(QDate(2024, 5, 3), QTime(0, 0, 10)));
        hourly->checkDay();
        round(now);
        round(now.addSecs(5));
        settle();

        ASSERT_TRUE(QFile::exists(kFirst));
        EXPECT_EQ(rowCount(kFirst), 2 * 4);
        EXPECT_EQ(okCounts(kFirst, 0, 0), hoursWith(22, 2));
        ASSERT_TRUE(QFile::exists(kSecond)) << "2 May has no file of its own";
        EXPECT_EQ(rowCount(kSecond), 4 * 4);
        EXPECT_EQ(okCounts(kSecond, 0, 0), hoursText({{9, 2}, {23, 2}}));
        EXPECT_FALSE(QFile::exists(kFirstAgain));
        EXPECT_EQ(rowCount(), 2 * 4);
        EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(0, 2));
        EXPECT_EQ(restimeDay().toString(Qt::ISODate).toStdString(), "2024-05-03");
    }
}

// A cut between a close that put the new day's file in place and the write of restime.txt:
// restime.txt still names the closed day. The next start reads the open file's mark and writes
// restime.txt anew to name the day the file holds, whether or not a close is handed.
TEST_F(StoreDayCloseTest, DayStartFileLeftNamingTheClosedDayIsRewrittenFromTheMark)
{
    round(at(23, 0));
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 10)));
    hourly->checkDay();
    round(now);
    settle();
    ASSERT_EQ(restimeDay().toString(Qt::ISODate).toStdString(), "2024-05-02");
    exitInOrder();
    // As the cut left it.
    {
        QFile dayStart(QStringLiteral("restime.txt"));
        ASSERT_TRUE(dayStart.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dayStart.write(QByteArray::number(ResStatistics::dayStartOf(QDate(2024, 5, 1))));
    }
    setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
    startProcess();
    round(now.addSecs(5));
    settle();
    EXPECT_EQ(restimeDay().toString(Qt::ISODate).toStdString(), "2024-05-02");
    EXPECT_EQ(rowCount(kFirst), 4);
    EXPECT_FALSE(QFile::exists(kFirstAgain));
    EXPECT_EQ(rowCount(), 2 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursText({{0, 1}, {9, 1}}));
}
