// The kept file beside the statistics store as a journal: a torn append (a cut, a full disk) is
// cut off before the next and never read as a record, a line an earlier version glued to its
// retry is read back, and a long drain crosses its rounds off without rewriting the file per
// batch. Real files, read back with the sqlite3 command.
#include "records/keptjournal.h"
#include "tests/core/logcapture.h"
#include "tests/records/storefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include <sys/stat.h>

using namespace storetest;

namespace {

class StoreJournalTest : public StoreBusyTest {
protected:
    // `count` rounds from `first` on, ten seconds apart, made under a lock and kept by the exit.
    void keepRounds(const QDateTime& first, int count)
    {
        LockHolder holder(kFile, Lock::Immediate);
        for (int k = 0; k < count; ++k)
            round(first.addSecs(10 * k));
        exitInOrder(300);
    }
    static QByteArray keptBytes()
    {
        QFile kept(QString::fromLatin1(StoreWriter::kKeptFile));
        return kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    }
    static void writeKept(const QByteArray& bytes)
    {
        QFile kept(QString::fromLatin1(StoreWriter::kKeptFile));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        ASSERT_EQ(kept.write(bytes), bytes.size());
    }
    static int roundsOn(const QString& file, const QDateTime& start)
    {
        return sqliteValue(file, QStringLiteral("select count(*) from res_report where roundstart = '%1'")
                                     .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))))
                   .toInt();
    }
};

// The kept line of a round as an earlier version wrote it (one JSON object a line).
QByteArray olderLine(const QString& id, const QDateTime& start)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    QString rows;
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
            rows += QStringLiteral("%1{\"camera\":%2,\"detect\":%3,\"description\":\"\",\"detectstart\":\"%4\","
                                   "\"left_out\":\"\",\"manual\":false,\"result\":1,\"roi_detail\":\"[[0,12,25,100,3]]\","
                                   "\"roi_result\":\"[1]\",\"roundstart\":\"%5\"}")
                        .arg(rows.isEmpty() ? QString() : QStringLiteral(","))
                        .arg(c)
                        .arg(d)
                        .arg(start.addMSecs(200 + 100 * d).toString(format), start.toString(format));
    QString counts;
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
            counts += QStringLiteral("%1[%2,%3,%4,1]").arg(counts.isEmpty() ? QString() : QStringLiteral(",")).arg(c).arg(d).arg(start.time().hour());
    return QStringLiteral("{\"counts\":[%1],\"day\":\"%2\",\"id\":\"%3\",\"kind\":\"round\",\"rows\":[%4]}\n")
        .arg(counts, start.date().toString(Qt::ISODate), id, rows)
        .toUtf8();
}

}  // namespace

// An earlier version met a full disk while it kept two rounds: the first bytes of the batch
// stayed, and its retry appended the whole batch right after them, on the same line. Both rounds
// are read back and written once, and the log says a torn line was met.
TEST_F(StoreJournalTest, TornLineAnEarlierVersionGluedToItsRetryIsReadBack)
{
    round(at(10, 0));
    settle();
    endProcess();
    const QByteArray a = olderLine(QStringLiteral("older-a"), at(10, 1));
    const QByteArray b = olderLine(QStringLiteral("older-b"), at(10, 2));
    const QByteArray c = olderLine(QStringLiteral("older-c"), at(10, 3));
    writeKept(a + (b + c).left(b.size() / 2) + b + c);
    LogCapture log;
    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 4 * 4) << "a kept round was skipped";
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(roundsOn(kFile, at(10, k)), 4) << "round " << k;
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
    EXPECT_TRUE(log.contains("torn")) << "the torn line was passed over without a word";
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));
}

// A cut (or a full disk) tore the last append of the kept file. The next run keeps its own
// rounds after the whole records, not glued to the torn one; the start after it writes every
// whole record once and nothing of the torn one.
TEST_F(StoreJournalTest, TornAppendIsCutOffBeforeTheNextAppend)
{
    round(at(10, 0));
    settle();
    keepRounds(at(10, 1), 2);
    const QByteArray whole = keptBytes();
    ASSERT_FALSE(whole.isEmpty());
    // The first part of a third record, as a cut inside the append leaves it.
    writeKept(whole + whole.left(whole.size() / 3));
    {
        LockHolder holder(kFile, Lock::Immediate);
        startProcess(false);
        round(at(10, 3));
        exitInOrder(300);
    }
    EXPECT_EQ(StoreWriter::readKept().size(), 3) << "the kept file holds more or fewer rounds than were kept";
    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 4 * 4);
    EXPECT_EQ(roundsOn(kFile, at(10, 3)), 4) << "the round kept after the torn append was lost";
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 4));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));
}

// 1,200 kept rounds are written in batches: each batch is crossed off the kept file without
// rewriting it (the file stays the one file it was until it goes).
TEST_F(StoreJournalTest, LongDrainNeverRewritesTheKeptFile)
{
    round(at(10, 0));
    settle();
    keepRounds(at(10, 1), 1200);
    const QByteArray path = QFile::encodeName(QString::fromLatin1(StoreWriter::kKeptFile));
    std::mutex seenLock;
    std::set<ino_t> seen;
    int commits = 0;
    StoreWriter::setCutHook([&](const char* step) {
        struct stat info {};
        if (std::string(step) != "commit" || ::stat(path.constData(), &info) != 0)
            return;
        std::lock_guard<std::mutex> lock(seenLock);
        seen.insert(info.st_ino);
        ++commits;
    });
    startProcess();
    const bool drained = results->writeQueue(60000);
    StoreWriter::setCutHook(nullptr);
    ASSERT_TRUE(drained);
    EXPECT_EQ(rowCount(), 1201 * 4);
    EXPECT_GE(commits, 3);
    EXPECT_EQ(seen.size(), 1u) << "the kept file was rewritten while it drained";
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));
}

// The kept file as its reader finds it after what a disk and a cut can do: each case names the
// records read, where the whole records end, and how many records in the middle cannot be read
// (reported, never passed over without a word).
TEST(KeptJournalRead, WholeRecordsOnlyAndEveryUnreadableOneCounted)
{
    const QByteArray a = KeptJournal::frame("{\"id\":\"a\"}");
    const QByteArray b = KeptJournal::frame("{\"id\":\"b\"}");
    QByteArray damagedB = b;
    damagedB[damagedB.size() - 3] = 'x';  // a byte of its payload changed on the disk
    const struct {
        const char* name;
        QByteArray content;
        QList<QByteArray> payloads;
        qint64 validEnd;
        int unreadable;
    } cases[] = {
        {"whole records", a + b, {"{\"id\":\"a\"}", "{\"id\":\"b\"}"}, a.size() + b.size(), 0},
        {"append torn in its payload", a + b.left(b.size() - 4), {"{\"id\":\"a\"}"}, a.size(), 0},
        {"append torn in its header", a + b.left(3), {"{\"id\":\"a\"}"}, a.size(), 0},
        {"last record written over in part", a + damagedB, {"{\"id\":\"a\"}"}, a.size(), 0},
        {"record damaged in the middle", damagedB + a, {"{\"id\":\"a\"}"}, damagedB.size() + a.size(), 1},
        {"line of the older format, then a record", "{\"id\":\"old\"}\n" + a, {"{\"id\":\"old\"}", "{\"id\":\"a\"}"},
         13 + a.size(), 0},
        {"bytes that are no record, then a record", "garbage\n" + a, {"{\"id\":\"a\"}"}, 8 + a.size(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(QStringLiteral("journal.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const KeptJournal::Content read = KeptJournal::read(QStringLiteral("journal.txt"));
        EXPECT_EQ(read.payloads, c.payloads);
        EXPECT_EQ(read.validEnd, c.validEnd);
        EXPECT_EQ(read.unreadable, c.unreadable);
    }
}

// An append after a torn one starts where the whole records end, and an append that fails leaves
// the file as it was.
TEST(KeptJournalAppend, GoesAfterTheWholeRecordsAndIsWholeOrAbsent)
{
    const QString path = QStringLiteral("journal.txt");
    const QByteArray a = KeptJournal::frame("{\"id\":\"a\"}");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(a + a.left(5));
    file.close();
    KeptJournal journal(path);
    ASSERT_TRUE(journal.append({"{\"id\":\"b\"}"}));
    EXPECT_EQ(KeptJournal::read(path).payloads, (QList<QByteArray>{"{\"id\":\"a\"}", "{\"id\":\"b\"}"}));
    EXPECT_EQ(KeptJournal::read(path).validEnd, QFileInfo(path).size());
    // A folder in the file's place: nothing can be appended, and nothing is reported kept.
    KeptJournal blocked(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder")));
    EXPECT_FALSE(blocked.append({"{\"id\":\"c\"}"}));
}
