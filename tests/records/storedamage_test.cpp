// What the statistics store's writer meets besides a lock: a damaged page anywhere in the open
// file or an archive (met by the preparation, a write, today's read-back or a search), and a file
// SQLite can open for reading only. A damaged file is set aside once and a fresh one started; a
// file that cannot be written keeps every round waiting, none is crossed off that is not in the
// file; the log says each once. Real files, read back with the sqlite3 command.
#include "records/datathread.h"
#include "records/readablerows.h"
#include "tests/core/logcapture.h"
#include "tests/records/storefixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

using namespace storetest;

namespace {

class StoreDamageTest : public StoreBusyTest {
protected:
    // A statistics search of `from`..`to` as the screen starts it, waited for: the rounds it
    // counted and the notice the screen shows with them.
    std::pair<int, QString> search(const QDateTime& from, const QDateTime& to)
    {
        QObject receiver;
        bool ended = false;
        QObject::connect(results->queryThread, &dataThread::readResFinished, &receiver, [&ended]() { ended = true; });
        QueryFilter f;
        f.from = from;
        f.to = to;
        results->setFilter(f);
        results->startQuery(TemperatureChartData::QueryPass::Statistics);
        EXPECT_TRUE(waitUntil([&ended] { return ended; }, kPatientWaitMs)) << "the search never ended";
        runEvents();
        return {results->roundCount, results->searchNoticeText(TemperatureChartData::QueryPass::Statistics)};
    }
};

int linesWith(LogCapture& log, const std::string& text)
{
    int n = 0;
    for (const std::string& line : log.lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

QStringList damagedCopies(const QString& folder = QStringLiteral("."))
{
    return QDir(folder).entryList({QStringLiteral("*.damaged-*.db")}, QDir::Files);
}

// `rounds` rounds of four rows each from 08:00 of `day` on, ten seconds apart, into `file`.
void seedDay(const QString& file, const QDate& day, int rounds)
{
    QList<SeedRow> rows;
    for (int k = 0; k < rounds; ++k) {
        const QDateTime start = QDateTime(day, QTime(8, 0)).addSecs(10 * k);
        for (int c = 0; c < 2; ++c)
            for (int d = 0; d < 2; ++d)
                rows << SeedRow{start, start.addMSecs(200 + 100 * d), c, d, QStringLiteral("[[0,12,25,100,3]]"),
                                QStringLiteral("[1]")};
    }
    seedRows(file, rows);
}

// The rounds of `day` SQLite can still read in the damaged `file`; with `rows`, their rows (a round
// whose rows a damaged page cut counts the rows left of it).
int readableRounds(const QString& file, const QDate& day, bool rows = false)
{
    const QString memory = QStringLiteral("readable-rounds");
    int rounds = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), memory);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            copyReadableRows(file, db, memory + QStringLiteral("-source"));
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select %1 from res_report where roundstart like '%2%'")
                               .arg(rows ? QStringLiteral("count(*)") : QStringLiteral("count(distinct roundstart)"),
                                    day.toString(Qt::ISODate)))
                && query.next())
                rounds = query.value(0).toInt();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(memory);
    return rounds;
}

// The file's header says it was written by a later SQLite that readers only may open: SQLite
// opens it read-only, as it would a file on a partition remounted read-only.
void setReadOnly(const QString& file, bool readOnly)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(18));
    ASSERT_EQ(f.write(readOnly ? "\x03" : "\x01", 1), 1);
}

}  // namespace

// The root page of the counts' table damaged in the open file before a start: the preparation
// meets it, sets the file aside once and starts a fresh one; the rounds of the run reach it and
// the log says so once, not ten times a second.
TEST_F(StoreDamageTest, DamagedPageMetByThePreparationSetsTheFileAside)
{
    round(at(10, 0));
    settle();
    endProcess();
    damageTablePage(kFile, "resstatistics");
    LogCapture log;
    startProcess();
    for (int k = 1; k <= 5; ++k)
        round(at(10, k));
    ASSERT_TRUE(results->writeQueue()) << "the rounds never reached the file";
    EXPECT_EQ(damagedCopies().size(), 1);
    EXPECT_EQ(rowCount(), 5 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 5));
    EXPECT_EQ(linesWith(log, "is damaged"), 1);
    EXPECT_LE(linesWith(log, "cannot make the tables"), 1);
}

// A damaged page in the middle of today's rows, where no insert goes: the start's read-back is
// never a short day. The file is set aside, a fresh one started, today's figures are the rounds
// of the files (the copy's readable ones included), and the log names the copy.
TEST_F(StoreDamageTest, DamagedPageAmongTodaysRowsIsNeverReadAsAShortDay)
{
    endProcess();
    seedDay(kFile, now.date(), 300);
    damageMiddleRowPage(kFile);
    LogCapture log;
    startProcess();
    round(at(12, 0));
    settle();
    ASSERT_EQ(damagedCopies().size(), 1) << "the damaged file was not set aside";
    EXPECT_EQ(sqliteValue(damagedCopies().first(), QStringLiteral("select count(*) from sqlite_master where name = "
                                                                    "'res_report'")),
              QStringLiteral("1"));
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(12, 1));
    // One region a round: an entry for each readable row of the day, the copy's and the run's (a
    // round whose rows the damaged page cut keeps those left of it); the search counts the same
    // rounds under the day the copy is named by.
    const int searched = search(QDateTime(now.date(), QTime(0, 0)), QDateTime(now.date(), QTime(23, 59, 59, 999))).first;
    const QString copy = damagedCopies().value(0);
    EXPECT_EQ(searched, readableRounds(copy, now.date()) + 1) << "the search does not count the copy's readable rounds";
    EXPECT_EQ(todaysEntries(*results, now.date()), readableRounds(copy, now.date(), true) + 4)
        << "today's figures are not the files' rows of the day";
    EXPECT_EQ(linesWith(log, "is damaged"), 1);
}

// The open day's file is damaged before midnight where no round's write reads (a page in the
// middle of its rows, the root page of its written-rounds list): the close that meets the damage
// sets the file aside instead of archiving it as the day, and says so once; the new day starts in
// a file of its own, and restime.txt names it.
TEST_F(StoreDamageTest, DamagedFileMetByTheCloseIsSetAsideNotArchivedAsItsDay)
{
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"a page of its rows", [] { damageMiddleRowPage(kFile); }},
        {"its written-rounds list", [] { damageTablePage(kFile, "store_rounds"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        for (const QString& copy : damagedCopies())
            QFile::remove(copy);
        seedDay(kFile, now.date(), 300);
        c.damage();
        LogCapture log;
        setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 5)));
        hourly->checkDay();
        round(now);
        settle();

        EXPECT_FALSE(QFile::exists(QStringLiteral("ResStatistics/2024-05-01.db"))) << "the damaged day was archived";
        EXPECT_EQ(damagedCopies().size(), 1);
        EXPECT_EQ(linesWith(log, "closes without its archive"), 1) << "the log does not say the day is not archived";
        EXPECT_EQ(rowCount(), 4);
        EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(0, 1));
        EXPECT_EQ(sqliteValue(kFile, QStringLiteral("select id from store_rounds where id like 'day:%'")),
                  QStringLiteral("day:2024-05-02"));
        EXPECT_TRUE(waitUntil([this] { return todaysEntries(*results, now.date()) == 4; }, kPatientWaitMs))
            << "today's figures hold " << todaysEntries(*results, now.date()) << " entries of 4";
    }
}

// A date search over an archive with a damaged page: the archive is set aside, and the search
// says on the screen that a file could not be read and its rows are left out.
TEST_F(StoreDamageTest, SearchOverADamagedArchiveSetsItAsideAndSaysSo)
{
    const QDate day(2024, 4, 30);
    const QString archive = QStringLiteral("ResStatistics/2024-04-30.db");
    seedDay(archive, day, 300);
    damageMiddleRowPage(archive);
    QObject receiver;
    int ends = 0;
    QObject::connect(results->queryThread, &dataThread::readResFinished, &receiver, [&ends]() { ++ends; });
    QueryFilter f;
    f.from = QDateTime(day, QTime(0, 0));
    f.to = QDateTime(day, QTime(23, 59, 59));
    results->setFilter(f);
    LogCapture log;
    results->startQuery(TemperatureChartData::QueryPass::Statistics);
    ASSERT_TRUE(waitUntil([&ends] { return ends > 0; }, kPatientWaitMs));
    const QString notice = results->searchNoticeText(TemperatureChartData::QueryPass::Statistics);
    EXPECT_TRUE(notice.contains(QStringLiteral("2024-04-30"))) << notice.toStdString();
    EXPECT_TRUE(waitUntil([&log] { return linesWith(log, "is damaged") > 0; }, kPatientWaitMs))
        << "the damaged archive was not set aside";
    EXPECT_EQ(damagedCopies(QStringLiteral("ResStatistics")).size(), 1);
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_EQ(linesWith(log, "is damaged"), 1);
}

// A date search checks each archive whole before it reads its rows: a damaged page the search's
// statement would never read (here the counts' table) sets the archive aside all the same, the
// screen says its rows are left out, and the log says so once; a search after it meets the
// copy no more. A sound archive beside it is read in full.
TEST_F(StoreDamageTest, SearchChecksEachArchiveWholeBeforeReadingIt)
{
    const QDate damagedDay(2024, 4, 29);
    const QDate soundDay(2024, 4, 30);
    const QString archive = QStringLiteral("ResStatistics/2024-04-29.db");
    const QString sound = QStringLiteral("ResStatistics/2024-04-30.db");
    seedDay(archive, damagedDay, 20);
    seedDay(sound, soundDay, 20);
    sqliteValue(archive, QStringLiteral("create table resstatistics(name varchar(32) not null, value1 text, value2 text); "
                                        "insert into resstatistics values('C0_D0', '1 ', '0 ')"));
    damageTablePage(archive, "resstatistics");
    ASSERT_EQ(rowCount(archive), 20 * 4) << "the search's own statement would meet the damage";
    QObject receiver;
    int ends = 0;
    QObject::connect(results->queryThread, &dataThread::readResFinished, &receiver, [&ends]() { ++ends; });
    QueryFilter f;
    f.from = QDateTime(damagedDay, QTime(0, 0));
    f.to = QDateTime(soundDay, QTime(23, 59, 59));
    results->setFilter(f);
    LogCapture log;
    results->startQuery(TemperatureChartData::QueryPass::Statistics);
    ASSERT_TRUE(waitUntil([&ends] { return ends == 1; }, kPatientWaitMs));
    const QString notice = results->searchNoticeText(TemperatureChartData::QueryPass::Statistics);
    EXPECT_TRUE(notice.contains(QStringLiteral("2024-04-29"))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("2024-04-30"))) << notice.toStdString();
    EXPECT_EQ(results->roundCount, 40) << "the damaged page holds none of the rows: every round of both days counts";
    ASSERT_TRUE(waitUntil([&log] { return linesWith(log, "is damaged") > 0; }, kPatientWaitMs))
        << "the damaged archive was not set aside";
    const QStringList copies = damagedCopies(QStringLiteral("ResStatistics"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_EQ(rowCount(QStringLiteral("ResStatistics/") + copies.first()), 20 * 4) << "the copy keeps every row";
    EXPECT_TRUE(QFile::exists(sound));

    results->startQuery(TemperatureChartData::QueryPass::Statistics);
    ASSERT_TRUE(waitUntil([&ends] { return ends == 2; }, kPatientWaitMs));
    EXPECT_EQ(results->roundCount, 40);
    EXPECT_TRUE(results->searchNoticeText(TemperatureChartData::QueryPass::Statistics).contains(QStringLiteral("2024-04-29")))
        << "the day set aside is left unnamed";
    runEvents();
    EXPECT_EQ(linesWith(log, "is damaged"), 1);
    EXPECT_EQ(linesWith(log, "2024-04-29.db"), 1) << "the damaged archive is logged more than once";
    EXPECT_EQ(damagedCopies(QStringLiteral("ResStatistics")).size(), 1);
}

// A round of a closed day meets a damaged page of that day's archive: the archive is set aside
// and a fresh one started for the round. At every step the writer takes (where a cut would leave
// the files as they are), each archive there is a whole store with its tables.
TEST_F(StoreDamageTest, RoundMeetingADamagedArchiveLeavesEveryArchiveAStoreAtEveryStep)
{
    round(at(10, 0));
    settle();
    setNow(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
    hourly->checkDay();
    settle();
    const QString archive = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(archive));
    damageTablePage(archive, "resstatistics");
    std::mutex mutex;
    QStringList notStores;
    StoreWriter::setCutHook([&mutex, &notStores](const char* step) {
        const QDir folder(QStringLiteral("ResStatistics"));
        for (const QString& name : folder.entryList({QStringLiteral("*.db")}, QDir::Files)) {
            if (name.contains(QStringLiteral("damaged")))
                continue;
            const QString file = folder.filePath(name);
            if (sqliteValue(file, QStringLiteral("select count(*) from sqlite_master where name in ('res_report', "
                                                 "'resstatistics', 'store_rounds')"))
                != QLatin1String("3")) {
                std::lock_guard<std::mutex> lock(mutex);
                notStores << QStringLiteral("%1 at %2").arg(name, QLatin1String(step));
            }
        }
    });
    round(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59)));
    settle();
    StoreWriter::setCutHook(nullptr);
    EXPECT_TRUE(notStores.isEmpty()) << notStores.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(damagedCopies(QStringLiteral("ResStatistics")).size(), 1);
    EXPECT_EQ(rowCount(archive), 4);
    EXPECT_EQ(okCounts(archive, 0, 0), hoursWith(23, 1));
}

// Today's read-back waits for a lock with the file open; meanwhile the file is moved away (as a
// close archives it) and a new file under its name is in the middle of a write (its journal
// there). The read-back never plays that journal into the file it holds: the moved file keeps
// its rows.
TEST_F(StoreDamageTest, ReadBackHeldAcrossAMoveNeverPlaysTheNewFilesJournalIntoTheMovedOne)
{
    const QString file = QStringLiteral("readback.db");
    const QString moved = QStringLiteral("moved.db");
    seedDay(file, now.date(), 20);
    LogCapture log;
    auto holder = std::make_unique<LockHolder>(file, Lock::Exclusive);
    results->reloadToday(now.date(), file);
    ASSERT_TRUE(waitUntil([&log] { return linesWith(log, "wait for readback.db to be free") > 0; }, kPatientWaitMs));
    ASSERT_TRUE(QFile::rename(file, moved));
    // The new file's journal as a write in progress leaves it, with the new file as it was then.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA cache_size=1; CREATE TABLE t(x); INSERT INTO t VALUES(1); BEGIN; "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO t SELECT i FROM n; UPDATE t SET x = x + 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QString journal = file + QStringLiteral("-journal");
    ASSERT_TRUE(QFile::copy(journal, QStringLiteral("journal.saved")));
    ASSERT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(QFile::copy(QStringLiteral("journal.saved"), journal));
    holder.reset();
    ASSERT_TRUE(waitUntil([this] { return results->loaded == 1; }, kPatientWaitMs));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(rowCount(moved), 20 * 4) << "the moved file holds the new file's pages";
    EXPECT_EQ(sqliteValue(moved, QStringLiteral("pragma quick_check")), QStringLiteral("ok"));
}

// A file SQLite can open for reading only: no round is crossed off, none dropped row by row;
// they wait and are kept, and once the file can be written again every round is in it, counts
// and rows alike, also after a restart. The log says once that they wait.
TEST_F(StoreDamageTest, FileThatCanOnlyBeReadKeepsEveryRoundWaiting)
{
    round(at(10, 0));
    settle();
    setReadOnly(kFile, true);
    LogCapture log;
    for (int k = 1; k <= 3; ++k)
        round(at(10, k));
    EXPECT_FALSE(results->writeQueue(1500)) << "rounds reported written into a file that cannot be written";
    EXPECT_EQ(results->waitingRounds(), 3);
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(linesWith(log, "dropped"), 0);
    EXPECT_LE(linesWith(log, "wait for ResStatistics.db"), 2);
    setReadOnly(kFile, false);
    settle();
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
    endProcess();
    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(todaysEntries(*results, now.date()), 4 * 4);
}

// A kept file that cannot be written (its name taken by a folder) while a lock holds the store:
// the log says so once, not at every look; the rounds are written once the lock is let go.
TEST_F(StoreDamageTest, KeptFileThatCannotBeWrittenIsLoggedOnce)
{
    round(at(10, 0));
    settle();
    const QString kept = QString::fromLatin1(StoreWriter::kKeptFile);
    ASSERT_TRUE(QDir().mkdir(kept));
    StoreWriter::setKeepAfterMs(0);
    LogCapture log;
    {
        LockHolder holder(kFile, Lock::Immediate);
        round(at(10, 1));
        round(at(10, 2));
        EXPECT_FALSE(results->writeQueue(1500));
    }
    StoreWriter::setKeepAfterMs(StoreWriter::kKeepAfterMs);
    ASSERT_TRUE(QDir().rmdir(kept));
    settle();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(linesWith(log, "could not be kept"), 1);
}

// A 200-round archive damaged, a page in the middle or its header zeroed: every search of its
// day, the first (which meets the damage), the next (the archive set aside by then) and one after
// a restart, counts the rounds SQLite can still read in it, the same each time, and names the day
// on the screen. Only the rounds of the damaged page are missing; the day before is counted whole.
TEST_F(StoreDamageTest, EverySearchOverADamagedDayCountsItsReadableRoundsAndNamesIt)
{
    const QDate day(2024, 4, 30);
    const QString archive = QStringLiteral("ResStatistics/2024-04-30.db");
    const QDateTime from(day.addDays(-1), QTime(0, 0));
    const QDateTime to(day, QTime(23, 59, 59, 999));
    const QString dayName = QStringLiteral("2024-04-30");
    const struct {
        const char* name;
        bool zeroHeader;
        int fewest;  // rounds of both days the searches count at least, and at most
        int most;
    } cases[] = {{"a page in the middle", false, 2 + 150, 2 + 199}, {"the header zeroed", true, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("ResStatistics")).removeRecursively();
        seedDay(QStringLiteral("ResStatistics/2024-04-29.db"), day.addDays(-1), 2);
        seedDay(archive, day, 200);
        if (c.zeroHeader) {
            QFile f(archive);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_EQ(f.write(QByteArray(100, '\0')), 100);
        } else {
            damageMiddleRowPage(archive);
        }

        const auto first = search(from, to);
        EXPECT_GE(first.first, c.fewest) << "the damage cost more than its page";
        EXPECT_LE(first.first, c.most) << "the damaged page was not met";
        EXPECT_TRUE(first.second.contains(dayName)) << first.second.toStdString();
        ASSERT_TRUE(waitUntil([] { return damagedCopies(QStringLiteral("ResStatistics")).size() == 1; }, kPatientWaitMs))
            << "the damaged archive was not set aside";
        EXPECT_FALSE(QFile::exists(archive));

        const auto again = search(from, to);
        EXPECT_EQ(again.first, first.first);
        EXPECT_TRUE(again.second.contains(dayName)) << "a later search leaves the day set aside unnamed";

        endProcess();
        startProcess();
        const auto restarted = search(from, to);
        EXPECT_EQ(restarted.first, first.first);
        EXPECT_TRUE(restarted.second.contains(dayName)) << "after a restart the day set aside is unnamed";
        // The day before alone: all its rounds, and nothing said of a day it does not cover.
        const auto dayBefore = search(from, QDateTime(day.addDays(-1), QTime(23, 59, 59, 999)));
        EXPECT_EQ(dayBefore.first, 2);
        EXPECT_TRUE(dayBefore.second.isEmpty()) << dayBefore.second.toStdString();
        EXPECT_EQ(damagedCopies(QStringLiteral("ResStatistics")).size(), 1);
    }
}

// Reading what a damaged file still holds passes over each damaged page and goes on behind it:
// the first, a middle and the last page of the rows, and the file's root, each damaged alone.
TEST_F(StoreDamageTest, ReadableRowsOfADamagedFileAreThoseOffItsDamagedPages)
{
    const struct {
        const char* name;
        const char* page;  // offset among the leaf pages in row order, or "root"
    } cases[] = {{"first page", "first"}, {"middle page", "middle"}, {"last page", "last"}, {"root page", "root"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QStringLiteral("damaged-%1.db").arg(QLatin1String(c.page));
        seedDay(file, now.date(), 200);
        const int rows = rowCount(file);
        const int leaves = sqliteValue(file, QStringLiteral("select count(*) from dbstat where name='res_report' and "
                                                            "pagetype='leaf'"))
                               .toInt();
        ASSERT_GT(leaves, 4);
        const QString which = QLatin1String(c.page);
        const int offset = which == QLatin1String("first") ? 0 : which == QLatin1String("last") ? leaves - 1 : leaves / 2;
        const int page =
            which == QLatin1String("root")
                ? sqliteValue(file, QStringLiteral("select rootpage from sqlite_master where name='res_report'")).toInt()
                : sqliteValue(file, QStringLiteral("select pageno from dbstat where name='res_report' and pagetype='leaf' "
                                                   "order by path limit 1 offset %1")
                                        .arg(offset))
                      .toInt();
        const int onPage = which == QLatin1String("root")
                               ? rows
                               : sqliteValue(file, QStringLiteral("select ncell from dbstat where pageno = %1").arg(page)).toInt();
        const int pageSize = sqliteValue(file, QStringLiteral("pragma page_size")).toInt();
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(qint64(page - 1) * pageSize));
            ASSERT_EQ(f.write("\x01", 1), 1);
        }
        const QString memory = QStringLiteral("readable-test");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), memory);
            db.setDatabaseName(QStringLiteral(":memory:"));
            ASSERT_TRUE(db.open());
            const ReadableRows copied = copyReadableRows(file, db, QStringLiteral("readable-test-source"));
            EXPECT_TRUE(copied.table);
            EXPECT_EQ(copied.rows, rows - onPage);
            EXPECT_EQ(copied.gaps, 1);
            db.close();
        }
        QSqlDatabase::removeDatabase(memory);
    }
}

// Today's 202 rounds in the open file and a damaged page before a start (the counts' root page,
// or a page among today's rows): the writer sets the file aside and starts a fresh one. Today's
// figures are the rounds the copy still reads and the rounds of the run, each once, before and
// after a restart, and a search of the same hours counts the same.
TEST_F(StoreDamageTest, TodaysFiguresKeepTheReadableRoundsOfTheFileSetAside)
{
    const struct {
        const char* name;
        bool rowPage;  // a page among the rows, else the counts' root page
    } cases[] = {{"the counts' root page", false}, {"a page among today's rows", true}};
    const QDateTime from(now.date(), QTime(0, 0));
    const QDateTime to(now.date(), QTime(23, 59, 59, 999));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store the program made, today's rounds in it.
        endProcess();
        for (const QString& name : damagedCopies())
            QFile::remove(name);
        QFile::remove(kFile);
        startProcess();
        endProcess();
        seedDay(kFile, now.date(), 202);
        if (c.rowPage)
            damageMiddleRowPage(kFile);
        else
            damageTablePage(kFile, "resstatistics");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Last written on its day, as the program leaves it.
        {
            QFile f(kFile);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime(now.date(), QTime(9, 0)), QFileDevice::FileModificationTime));
        }
        const int readable = readableRounds(kFile, now.date());
        if (c.rowPage)
            ASSERT_TRUE(readable > 100 && readable < 202) << readable << " rounds read off the damage";
        else
            ASSERT_EQ(readable, 202);

        startProcess();
        round(at(10, 1));
        settle();
        ASSERT_EQ(damagedCopies().size(), 1) << "the damaged file was not set aside";
        EXPECT_EQ(rowCount(), 4);
        EXPECT_EQ(todaysFigure(*results, now.date()).first, readable + 1)
            << "today's figures lose the readable rounds of the file set aside";
        EXPECT_EQ(search(from, to).first, readable + 1);
        // Live again after the search.
        EXPECT_EQ(todaysFigure(*results, now.date()).first, readable + 1);

        endProcess();
        startProcess();
        settle();
        EXPECT_EQ(todaysFigure(*results, now.date()).first, readable + 1) << "after a restart";
        EXPECT_EQ(search(from, to).first, readable + 1) << "after a restart";
    }
}

namespace {

// Another process writes into `file` in a transaction, so much that SQLite spills it into the
// file before the commit, and is killed before it commits: a hot journal stays beside the file,
// which the next open rolls back (the file's time of change moves to that open).
void leaveHotJournal(const QString& file)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral("sqlite3"), {file});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray script = "PRAGMA cache_size=1;\nBEGIN;\nCREATE TABLE scratch(x TEXT);\n";
    for (int i = 0; i < 300; ++i)
        script += "INSERT INTO scratch VALUES('" + QByteArray(1000, 'u') + "');\n";
    script += ".system touch spilled.mark\n";
    QFile::remove(QStringLiteral("spilled.mark"));
    writer.write(script);
    ASSERT_TRUE(waitUntil([] { return QFile::exists(QStringLiteral("spilled.mark")); }, kPatientWaitMs))
        << "the writer never reached its last row";
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(kPatientWaitMs));
    ASSERT_TRUE(QFile::exists(file + QStringLiteral("-journal")));
}

// The stand-in export program over `from`..`to` of this working directory: its notes (the lines
// before its closing line) and the rows it wrote.
std::pair<QByteArray, int> exportRange(const QDateTime& from, const QDateTime& to)
{
    QDir(QStringLiteral("out")).removeRecursively();
    QDir().mkpath(QStringLiteral("out"));
    QProcess process;
    process.start(QStringLiteral(MONITOR_BINARY_DIR "/relaydir/export_temperature/temperature_export.exe"),
                  {QStringLiteral("-t"), stampOf(from), stampOf(to), QStringLiteral("-c"), QStringLiteral("-1"),
                   QStringLiteral("-d"), QStringLiteral("-1"), QStringLiteral("-dir"), QDir::currentPath() + "/out/",
                   QStringLiteral("-w"), QDir::currentPath() + QLatin1Char('/')});
    EXPECT_TRUE(process.waitForFinished(60000));
    QFile csv(QStringLiteral("out/result.csv"));
    EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
    const int lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size();
    return {process.readAllStandardOutput(), lines - 1};
}

}  // namespace

// Rounds of 1 May in the open file, a damaged page among them and a hot journal beside it; the
// next start is on 2 May, after the journal's rollback moved the file's time of change. The copy
// set aside is named for 1 May, the day its mark names; a search and an export of 1 May count its
// readable rounds and name 1 May, and a search of both days names 1 May only.
TEST_F(StoreDamageTest, OpenFileSetAsideIsNamedAndSearchedByItsOwnDay)
{
    const QDate day = now.date();
    endProcess();
    seedDay(kFile, day, 200);
    damageMiddleRowPage(kFile);
    leaveHotJournal(kFile);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    setNow(QDateTime(day.addDays(1), QTime(9, 0)));
    startProcess();
    round(now.addSecs(5));
    settle();
    ASSERT_EQ(damagedCopies().join(QLatin1Char(' ')).toStdString(), "ResStatistics.damaged-2024-05-01.db");

    const QDateTime from(day, QTime(0, 0));
    const QDateTime endOfDay(day, QTime(23, 59, 59, 999));
    const auto first = search(from, endOfDay);
    EXPECT_GE(first.first, 150) << "the damage cost more than its page";
    EXPECT_LT(first.first, 200) << "the damaged page was not met";
    EXPECT_TRUE(first.second.contains(QStringLiteral("2024-05-01"))) << first.second.toStdString();
    const auto both = search(from, endOfDay.addDays(1));
    EXPECT_EQ(both.first, first.first + 1);
    EXPECT_TRUE(both.second.contains(QStringLiteral("2024-05-01"))) << both.second.toStdString();
    EXPECT_FALSE(both.second.contains(QStringLiteral("2024-05-02"))) << both.second.toStdString();

    const auto exported = exportRange(from, endOfDay);
    EXPECT_EQ(exported.first, "read in part: 2024-05-01\r\nexport finished\r\n");
    // A round may lie on both sides of the damaged page: rows of one round more or less.
    EXPECT_GE(exported.second, (first.first - 1) * 4);
    EXPECT_LE(exported.second, (first.first + 1) * 4);
}
