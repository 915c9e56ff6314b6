// Copies of the SQLite stores in a folder that the program writes meanwhile (the operation log, the
// statistics, the parameters), as the USB export and the group backup take them: every copy opens
// sound and holds the store as it stood at one commit, a writer that holds its lock too long makes
// the copy fail instead of tearing it, and a store SQLite cannot read goes into the copy as it is.
#include "core/groupjournal.h"
#include "core/runaside.h"
#include "settings/databasecopy.h"
#include "settings/paragroups.h"
#include "tests/core/logcapture.h"
#include "tests/settings/scratchfiles.h"
#include "tests/support/eventwait.h"
#include "tests/support/forkalone.h"
#include "tests/support/sqlitewatch.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

// Texts in failure messages as their texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The test store: kSeedRows rows of generation 0; transaction k sets every row's generation to k
// and adds one row of generation k, so it changes every page of the file. A store as it stood at
// commit k holds kSeedRows + k rows, all of generation k.
constexpr int kSeedRows = 12000;

QString seedRows()
{
    return QStringLiteral("CREATE TABLE rows(id INTEGER PRIMARY KEY, gen INTEGER NOT NULL, pad BLOB NOT NULL);"
                          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1)"
                          " INSERT INTO rows(gen, pad) SELECT 0, randomblob(200) FROM n;")
        .arg(kSeedRows);
}

QString transaction(int k)
{
    return QStringLiteral("BEGIN; UPDATE rows SET gen = %1; INSERT INTO rows(gen, pad) VALUES(%1, randomblob(200)); COMMIT")
        .arg(k);
}

// A connection of the test's own; it waits for other connections' locks `waitMs` at most.
class Connection {
public:
    explicit Connection(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        int waitMs = kPatientWaitMs)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        sqlite3_busy_timeout(m_db, waitMs);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs `sql`; SQLite's error text, empty when it succeeded.
    QString exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
            return QString();
        const QString text = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(error);
        return text;
    }
    // The first row of `sql` as texts; SQLite's error text alone when it fails.
    QStringList row(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        QStringList columns;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {QString::fromUtf8(sqlite3_errmsg(m_db))};
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
        } else if (rc != SQLITE_DONE) {
            columns << QString::fromUtf8(sqlite3_errmsg(m_db));
        }
        sqlite3_finalize(statement);
        return columns;
    }

private:
    sqlite3* m_db = nullptr;
};

void seedStore(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    Connection store(path);
    ASSERT_EQ(store.exec(seedRows()), QString());
}

// What a copy of the test store holds, opened as the program's readers open it (a hot journal
// beside it is played back): the commit it stands at, or what is wrong with it.
struct StoreState {
    QString fault;
    int generation = -1;
};

StoreState readStore(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {QStringLiteral("no copy"), -1};
    Connection copy(path, SQLITE_OPEN_READWRITE);
    const QStringList check = copy.row("PRAGMA integrity_check");
    if (check != QStringList{QStringLiteral("ok")})
        return {QStringLiteral("integrity_check: ") + check.join(QLatin1Char(' ')).left(200), -1};
    const QStringList counts = copy.row("SELECT count(*), min(gen), max(gen) FROM rows");
    if (counts.size() != 3)
        return {counts.join(QLatin1Char(' ')), -1};
    const int rows = counts[0].toInt();
    const int lowest = counts[1].toInt();
    const int highest = counts[2].toInt();
    if (lowest != highest || rows != kSeedRows + highest)
        return {QStringLiteral("%1 rows of generations %2 to %3: parts of different commits").arg(rows).arg(lowest).arg(highest), -1};
    return {QString(), highest};
}

// Companion files of `database` that stand beside it.
QStringList companionsOf(const QString& database)
{
    const QFileInfo info(database);
    return QDir(info.path()).entryList({info.fileName() + QStringLiteral("-*")}, QDir::Files | QDir::Hidden);
}

// A transaction k = 1 held open on `path` whose changes outgrow the connection's page cache: SQLite
// has written part of them into the file, holds it locked exclusively and keeps the original pages
// in the journal, until commit() or the end of the scope (which rolls back).
class SpilledWriter {
public:
    explicit SpilledWriter(const QString& path)
        : m_connection(path)
    {
        EXPECT_EQ(m_connection.exec(QStringLiteral("PRAGMA cache_size = 10; BEGIN; UPDATE rows SET gen = 1; "
                                                   "INSERT INTO rows(gen, pad) VALUES(1, randomblob(200))")),
                  QString());
        // A reader that does not wait finds the file locked: the changes are in it.
        Connection reader(path, SQLITE_OPEN_READONLY, 0);
        EXPECT_EQ(reader.row("SELECT count(*) FROM rows"), QStringList{"database is locked"});
        EXPECT_TRUE(QFileInfo(path + QStringLiteral("-journal")).isFile());
    }
    ~SpilledWriter() { m_connection.exec(QStringLiteral("ROLLBACK")); }
    QString commit() { return m_connection.exec(QStringLiteral("COMMIT")); }

private:
    Connection m_connection;
};

}  // namespace

TEST(StoreCopy, StoreCommittedMeanwhileIsCopiedAsOneCommitEveryTime)
{
    // A store of the install folder that another connection commits into, transaction after
    // transaction, while the folder is copied again and again; every copy must open sound at one
    // commit between the copy's start and end.
    constexpr int kRounds = 100;
    const QString store = QStringLiteral("install/RECORD.db");
    seedStore(store);
    writeFile(QStringLiteral("install/record/notes.txt"), "beside the store");
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    QString writerFault;  // written by the writer only, read after it has ended
    std::thread writer([&] {
        Connection connection(store);
        connection.exec(QStringLiteral("PRAGMA synchronous = OFF; PRAGMA cache_size = -65536"));
        for (int k = 1; !stop; ++k) {
            writerFault = connection.exec(transaction(k));
            if (!writerFault.isEmpty())
                break;
            committed = k;
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& writer;
        ~Join()
        {
            stop = true;
            writer.join();
        }
    } join{stop, writer};
    ASSERT_TRUE(spinUntil([&] { return committed > 0 || stop; }, kPatientWaitMs));

    QStringList faults;
    int roundsWithCommits = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const int before = committed;
        const QString target = QStringLiteral("disk/%1").arg(round);
        const bool copied = ParaGroups::copyFolderContent(QStringLiteral("install"), target);
        const int after = committed;
        roundsWithCommits += after > before;
        const StoreState copy = readStore(target + QStringLiteral("/RECORD.db"));
        QString fault;
        if (!copied)
            fault = QStringLiteral("the copy failed");
        else if (!copy.fault.isEmpty())
            fault = copy.fault;
        // Commit `after` + 1 may be on the disk before the writer counts it.
        else if (copy.generation < before || copy.generation > after + 1)
            fault = QStringLiteral("commit %1 of a copy taken from commit %2 to %3").arg(copy.generation).arg(before).arg(after);
        else if (fileBytes(target + QStringLiteral("/record/notes.txt")) != "beside the store")
            fault = QStringLiteral("the file beside the store is missing");
        if (!fault.isEmpty())
            faults << QStringLiteral("copy %1: %2").arg(round).arg(fault);
    }
    stop = true;
    EXPECT_EQ(writerFault, QString());
    EXPECT_GT(roundsWithCommits, 0) << "the writer committed during none of the copies";
    EXPECT_EQ(faults, QStringList()) << faults.size() << " of " << kRounds << " copies are not one commit";
    for (int round = 1; round <= kRounds; ++round)
        EXPECT_EQ(companionsOf(QStringLiteral("disk/%1/RECORD.db").arg(round)), QStringList())
            << "the copy is whole without its journal";
}

namespace {

// The writer that holds its transaction while the store is copied, for the step hook.
SpilledWriter* heldWriter = nullptr;

// The writer commits when its journal is about to be copied (in the copying thread): a copy that
// took the file's bytes beforehand holds half a transaction without the journal that undoes it.
bool commitWhenTheJournalIsCopied(const char* what, const QString& path)
{
    if (std::strcmp(what, "copy") == 0 && path.endsWith(QLatin1String("RECORD.db-journal")) && heldWriter) {
        EXPECT_EQ(heldWriter->commit(), QString());
        heldWriter = nullptr;
    }
    return true;
}

}  // namespace

TEST(StoreCopy, WriterHoldingItsLockTooLongMakesTheCopyFailAndSaySo)
{
    const QString store = QStringLiteral("install/RECORD.db");
    seedStore(store);
    writeFile(QStringLiteral("install/notes.txt"), "beside the store");
    SpilledWriter writer(store);
    heldWriter = &writer;
    GroupJournal::setStepHook(commitWhenTheJournalIsCopied);
    LogCapture log;
    const bool copied = ParaGroups::copyFolderContent(QStringLiteral("install"), QStringLiteral("disk"));
    GroupJournal::setStepHook(nullptr);
    heldWriter = nullptr;

    EXPECT_FALSE(copied) << "a copy taken under another connection's open transaction counted as done; the copy: "
                         << readStore(QStringLiteral("disk/RECORD.db")).fault.toStdString();
    EXPECT_TRUE(log.contains("held it locked")) << "the log does not say why";
    EXPECT_EQ(QDir(QStringLiteral("disk")).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"})
        << "no part of the store, nor its journal, stands in the copy; the rest is copied";
}

TEST(StoreCopy, StoresAreKnownByTheirHeaderAndOnesSQLiteCannotReadKeepTheirBytes)
{
    // "hourly": a store in write-ahead-log mode without the usual ending, whose last commits are
    // still in its log while its writer keeps it open.
    seedStore(QStringLiteral("install/hourly"));
    Connection hourly(QStringLiteral("install/hourly"));
    ASSERT_EQ(hourly.exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0")), QString());
    for (int k = 1; k <= 3; ++k)
        ASSERT_EQ(hourly.exec(transaction(k)), QString());
    ASSERT_EQ(companionsOf(QStringLiteral("install/hourly")), (QStringList{"hourly-shm", "hourly-wal"}));
    // "crashed.db": a store and its hot journal as a power cut in the middle of transaction 1 left
    // them; SQLite reads it only by playing the journal back, which a copy does not do to the
    // install folder: both go into the copy byte for byte, and the copy opens at commit 0.
    seedStore(QStringLiteral("scratch/crashed.db"));
    {
        SpilledWriter cut(QStringLiteral("scratch/crashed.db"));
        for (const QString& name : {QStringLiteral("crashed.db"), QStringLiteral("crashed.db-journal")})
            ASSERT_TRUE(QFile::copy(QStringLiteral("scratch/") + name, QStringLiteral("install/") + name));
    }
    // A damaged store (its header names no page size) with a journal, and a text with the ending.
    const QByteArray damaged = QByteArray("SQLite format 3", 16) + QByteArray(4080, '\xA5');
    writeFile(QStringLiteral("install/damaged.db"), damaged);
    writeFile(QStringLiteral("install/damaged.db-journal"), "journal of the damaged store");
    writeFile(QStringLiteral("install/notes.db"), "not a database");
    const QByteArray crashed = fileBytes(QStringLiteral("install/crashed.db"));
    const QByteArray crashedJournal = fileBytes(QStringLiteral("install/crashed.db-journal"));

    LogCapture log;
    ASSERT_TRUE(ParaGroups::copyFolderContent(QStringLiteral("install"), QStringLiteral("disk")));

    const StoreState copiedHourly = readStore(QStringLiteral("disk/hourly"));
    EXPECT_EQ(copiedHourly.fault, QString());
    EXPECT_EQ(copiedHourly.generation, 3) << "the commits still in the log are in the copy";
    EXPECT_EQ(fileBytes(QStringLiteral("disk/crashed.db")), crashed);
    EXPECT_EQ(fileBytes(QStringLiteral("disk/crashed.db-journal")), crashedJournal);
    EXPECT_EQ(fileBytes(QStringLiteral("install/crashed.db-journal")), crashedJournal) << "the copy changed the install folder";
    EXPECT_EQ(fileBytes(QStringLiteral("disk/damaged.db")), damaged);
    EXPECT_EQ(fileBytes(QStringLiteral("disk/damaged.db-journal")), QByteArray("journal of the damaged store"));
    EXPECT_EQ(fileBytes(QStringLiteral("disk/notes.db")), QByteArray("not a database"));
    EXPECT_TRUE(log.contains("damaged.db cannot be read as a database")) << "the log does not say why its bytes were copied";
    EXPECT_EQ(QDir(QStringLiteral("disk")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"crashed.db", "crashed.db-journal", "damaged.db", "damaged.db-journal", "hourly", "notes.db"}))
        << "the log of hourly stays out, and nothing temporary is left";
    const StoreState copiedCrash = readStore(QStringLiteral("disk/crashed.db"));
    EXPECT_EQ(copiedCrash.fault, QString());
    EXPECT_EQ(copiedCrash.generation, 0) << "the cut transaction is undone in the copy";
}

// A read of a store fails while it is copied as a passing disk fault or a shortage of memory
// fails it: SQLite does not say the file is no database it can read, so the copy fails and says
// so; its bytes, which a writer may be changing meanwhile, are not copied in its place.
TEST(StoreCopy, PassingReadErrorFailsTheCopyInsteadOfCopyingTheBytes)
{
    SqliteWatch::install();
    const struct {
        const char* name;
        int code;
    } faults[] = {
        {"disk read error", SQLITE_IOERR_READ},
        {"out of memory", SQLITE_IOERR_NOMEM},
    };
    seedStore(QStringLiteral("install/RECORD.db"));
    writeFile(QStringLiteral("install/notes.txt"), "beside the store");
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        QDir(QStringLiteral("disk")).removeRecursively();
        SqliteWatch::failReads(QStringLiteral("install/RECORD.db"), 10, fault.code);
        LogCapture log;
        const bool copied = ParaGroups::copyFolderContent(QStringLiteral("install"), QStringLiteral("disk"));
        SqliteWatch::clearReadFault();

        EXPECT_FALSE(copied) << "a copy whose store could not be read counted as done";
        EXPECT_TRUE(log.contains("cannot copy the database")) << "the log does not say why";
        EXPECT_FALSE(log.contains("cannot be read as a database")) << "the store was taken as damaged";
        EXPECT_EQ(QDir(QStringLiteral("disk")).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"})
            << "no bytes of the store stand in the copy";
    }
    // Once the reads pass again the store is copied whole.
    QDir(QStringLiteral("disk")).removeRecursively();
    ASSERT_TRUE(ParaGroups::copyFolderContent(QStringLiteral("install"), QStringLiteral("disk")));
    EXPECT_EQ(readStore(QStringLiteral("disk/RECORD.db")).fault, QString());
}

TEST(StoreCopy, JournalOfTheFileACopyReplacesIsNotPlayedIntoTheCopy)
{
    // The copy goes into a folder that holds an earlier file of the same name with its hot
    // journal (a copy cut off by a power cut): that journal belongs to the file it replaces.
    seedStore(QStringLiteral("scratch/PARAM.db"));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("disk")));
    {
        SpilledWriter cut(QStringLiteral("scratch/PARAM.db"));
        for (const QString& name : {QStringLiteral("PARAM.db"), QStringLiteral("PARAM.db-journal")})
            ASSERT_TRUE(QFile::copy(QStringLiteral("scratch/") + name, QStringLiteral("disk/") + name));
    }
    seedStore(QStringLiteral("install/PARAM.db"));
    {
        Connection store(QStringLiteral("install/PARAM.db"));
        for (int k = 1; k <= 2; ++k)
            ASSERT_EQ(store.exec(transaction(k)), QString());
    }
    ASSERT_TRUE(ParaGroups::copyFolderContent(QStringLiteral("install"), QStringLiteral("disk")));
    const StoreState copy = readStore(QStringLiteral("disk/PARAM.db"));
    EXPECT_EQ(copy.fault, QString());
    EXPECT_EQ(copy.generation, 2);
}

namespace {

// The process is asked to end (SIGTERM) as the copy of the store begins.
bool endAtTheStoreCopy(const char* what, const QString& path)
{
    if (std::strcmp(what, "copy") == 0 && path.endsWith(QLatin1String("RECORD.db")))
        endAfterWorkAside([] {});
    return true;
}

}  // namespace

TEST(StoreCopy, CopyOfAStoreStopsWhenTheProgramEnds)
{
    // The request to end cannot be taken back: it is made in a child of its own.
    seedStore(QStringLiteral("install/RECORD.db"));
    const pid_t pid = forkAlone();
    if (pid == 0) {
        GroupJournal::setStepHook(endAtTheStoreCopy);
        const bool copied = ParaGroups::copyFolderContent(QStringLiteral("install"), QStringLiteral("disk"));
        std::fflush(nullptr);
        ::_exit((copied ? 1 : 0) | (QFileInfo::exists(QStringLiteral("disk/RECORD.db")) ? 2 : 0)
                | (QFileInfo::exists(QStringLiteral("disk/RECORD.db.partial")) ? 4 : 0));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    EXPECT_EQ(outcome & 1, 0) << "the stopped copy counted as done";
    EXPECT_EQ(outcome & 2, 0) << "the store was copied to its end after the program was asked to end";
    EXPECT_EQ(outcome & 4, 0) << "the stopped copy left its temporary file";
}
