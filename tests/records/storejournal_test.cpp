// The kept file beside the statistics store as a journal: a torn append (a cut, a full disk) is
// cut off before the next and never read as a record, a damaged record costs that record only
// and the damaged file is kept aside, a line an earlier version glued to its retry is read back,
// and a long drain crosses its rounds off without rewriting the file per batch. Real files, read
// back with the sqlite3 command.
#include "records/damagedstore.h"
#include "records/keptjournal.h"
#include "tests/core/logcapture.h"
#include "tests/records/storefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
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
    // The damaged kept files set aside beside the store.
    static QStringList keptCopies()
    {
        return QDir().entryList({QStringLiteral("ResStatistics.kept-rows.damaged-*")}, QDir::Files);
    }
    static QByteArray fileBytes(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static int linesWith(LogCapture& log, const std::string& text)
    {
        int n = 0;
        for (const std::string& line : log.lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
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

// Seven rounds kept by an exit under a lock; on the disk a digit of the second record's length
// changes. The next start writes the rounds of every other record, loses that record's only,
// keeps the file as it was under a name that says so (named in the log once, with the records
// lost) and goes on with a fresh kept file.
TEST_F(StoreJournalTest, DamagedLengthInTheKeptFileCostsThatRecordOnly)
{
    round(at(10, 0));
    settle();
    keepRounds(at(10, 1), 7);
    const KeptJournal::Content kept = KeptJournal::read(QString::fromLatin1(StoreWriter::kKeptFile));
    ASSERT_GE(kept.payloads.size(), 3);
    ASSERT_EQ(kept.unreadable, 0);
    // The second record: its header follows the first record's header and payload lines.
    QByteArray bytes = keptBytes();
    const int second = bytes.indexOf('\n', bytes.indexOf('\n') + 1) + 1;
    ASSERT_EQ(bytes.at(second), '#');
    ASSERT_GE(bytes.indexOf(' ', second) - second, 4) << "a length of three digits at least";
    bytes[second + 2] = bytes.at(second + 2) == '8' ? '1' : '8';
    writeKept(bytes);
    QSet<QString> lostRounds;
    for (const QJsonValue& row : QJsonDocument::fromJson(kept.payloads.at(1)).object().value(QStringLiteral("rows")).toArray())
        lostRounds.insert(row.toObject().value(QStringLiteral("roundstart")).toString());
    ASSERT_FALSE(lostRounds.isEmpty());

    LogCapture log;
    startProcess();
    settle();
    for (int k = 0; k < 7; ++k) {
        const QDateTime start = at(10, 1).addSecs(10 * k);
        const bool lost = lostRounds.contains(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
        EXPECT_EQ(roundsOn(kFile, start), lost ? 0 : 4) << "round " << k;
    }
    EXPECT_EQ(rowCount(), (8 - lostRounds.size()) * 4) << "intact records behind the damaged one were lost";
    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1) << "the damaged kept file was not set aside";
    EXPECT_EQ(fileBytes(copies.first()), bytes) << "the damaged kept file was not kept as it was";
    EXPECT_EQ(linesWith(log, copies.first().toStdString()), 1) << "the copy is not named once in the log";
    EXPECT_TRUE(log.contains("cannot be read (1,")) << "the log does not count the one record lost";
    EXPECT_FALSE(log.contains("never reported kept")) << "intact records were taken for a torn append";
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));
}

// 8 KB of other bytes in place of the kept file: it is kept aside as it was (never deleted),
// named in the log once, and the store goes on with a fresh kept file that the next start reads.
TEST_F(StoreJournalTest, UnreadableKeptFileIsSetAsideAndAFreshOneTakesItsPlace)
{
    round(at(10, 0));
    settle();
    endProcess();
    QByteArray garbage(8192, '\0');
    quint32 state = 12345;
    for (char& byte : garbage) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    writeKept(garbage);
    LogCapture log;
    startProcess();
    settle();
    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1) << "the unreadable kept file was not set aside";
    EXPECT_EQ(fileBytes(copies.first()), garbage);
    EXPECT_EQ(linesWith(log, copies.first().toStdString()), 1) << "the copy is not named once in the log";
    EXPECT_FALSE(log.contains("never reported kept"));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));

    keepRounds(at(10, 1), 2);
    const KeptJournal::Content fresh = KeptJournal::read(QString::fromLatin1(StoreWriter::kKeptFile));
    EXPECT_EQ(fresh.unreadable, 0);
    EXPECT_EQ(fresh.validEnd, fresh.size);
    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 3));
    EXPECT_EQ(keptCopies(), copies);
    EXPECT_EQ(fileBytes(copies.first()), garbage);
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
        {"bytes that are no record at the end", a + QByteArray(100, '#'), {"{\"id\":\"a\"}"}, a.size() + 100, 1},
        {"append torn right after its header line", a + b.left(b.indexOf('\n') + 1), {"{\"id\":\"a\"}"}, a.size(), 0},
        {"last record damaged after it was written whole", a + damagedB, {"{\"id\":\"a\"}"}, a.size() + damagedB.size(), 1},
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

namespace {

// A record's payload of about `size` bytes, as the writer's are: one line of compact JSON.
QByteArray payloadOf(const char* id, int size)
{
    QByteArray payload = QByteArray("{\"id\":\"") + id + "\",\"pad\":\"";
    payload += QByteArray(std::max(0, size - payload.size() - 2), 'p');
    return payload + "\"}";
}

// `frames` joined, with the bytes of frame `which` changed by `damage`.
QByteArray damagedJoin(QList<QByteArray> frames, int which, const std::function<void(QByteArray&)>& damage)
{
    damage(frames[which]);
    QByteArray joined;
    for (const QByteArray& frame : frames)
        joined += frame;
    return joined;
}

// The length in a record's header made `length`, as a bit flipped in one of its digits does.
std::function<void(QByteArray&)> lengthMade(int length)
{
    return [length](QByteArray& frame) {
        const int space = frame.indexOf(' ');
        frame.replace(1, space - 1, QByteArray::number(length));
    };
}

}  // namespace

// One damaged record costs that record only, whatever its length field says: the reader goes on
// at the next record whose checksum holds. A length past the end of the file is no torn append
// when whole records stand behind it; a torn append at the end still is one.
TEST(KeptJournalRead, DamagedRecordCostsThatRecordOnly)
{
    const QByteArray a = payloadOf("a", 300);
    const QByteArray b = payloadOf("b", 607);
    const QByteArray c = payloadOf("c", 400);
    const QByteArray close = payloadOf("close", 130);
    const QByteArray r1 = payloadOf("r1", 300);
    const QByteArray r2 = payloadOf("r2", 300);
    const QByteArray x = "{\"id\":\"x\"}";
    const QByteArray y = "{\"id\":\"y\"}";
    const QByteArray z = "{\"id\":\"z\"}";
    const auto framed = [](const QList<QByteArray>& payloads) {
        QList<QByteArray> frames;
        for (const QByteArray& payload : payloads)
            frames << KeptJournal::frame(payload);
        return frames;
    };
    const QList<QByteArray> abc = framed({a, b, c});
    const QList<QByteArray> closeThenRounds = framed({a, close, r1, r2});
    const QList<QByteArray> xyz = framed({x, y, z});
    const QByteArray whole = abc[0] + abc[1] + abc[2];
    QByteArray longB = abc[1];
    lengthMade(900)(longB);
    QByteArray flippedC = abc[2];
    flippedC[flippedC.size() - 20] = 'q';
    const struct {
        const char* name;
        QByteArray content;
        QList<QByteArray> payloads;
        qint64 validEnd;
        int unreadable;
    } cases[] = {
        {"second record's length raised inside the file (607 made 687)", damagedJoin(abc, 1, lengthMade(687)), {a, c},
         whole.size(), 1},
        {"second record's length lowered", damagedJoin(abc, 1, lengthMade(507)), {a, c}, whole.size(), 1},
        {"kept close's length past the end of the file (130 made 930)", damagedJoin(closeThenRounds, 1, lengthMade(930)),
         {a, r1, r2}, closeThenRounds[0].size() + closeThenRounds[1].size() + closeThenRounds[2].size()
                          + closeThenRounds[3].size(),
         1},
        {"first header's length past the end of the file (10 made 90)", damagedJoin(xyz, 0, lengthMade(90)), {y, z},
         xyz[0].size() + xyz[1].size() + xyz[2].size(), 1},
        {"bit flipped in a payload", damagedJoin(abc, 1, [](QByteArray& f) { f[f.size() / 2] = char(f[f.size() / 2] ^ 0x04); }),
         {a, c}, whole.size(), 1},
        {"bit flipped in a checksum", damagedJoin(abc, 1, [](QByteArray& f) { f[f.indexOf(' ') + 1] = char(f[f.indexOf(' ') + 1] ^ 0x01); }),
         {a, c}, whole.size(), 1},
        {"line end after a payload lost", damagedJoin(abc, 1, [](QByteArray& f) { f[f.size() - 1] = 'q'; }), {a, c},
         whole.size(), 1},
        {"two records damaged in a row", abc[0] + longB + flippedC + KeptJournal::frame(x), {a, x},
         whole.size() + KeptJournal::frame(x).size(), 2},
        {"torn append at the end", abc[0] + abc[1] + abc[2].left(abc[2].size() / 2), {a, b}, abc[0].size() + abc[1].size(), 0},
        {"last record's length past the end of the file", damagedJoin(abc, 2, lengthMade(900)), {a, b}, whole.size(), 1},
        {"damaged record, then a torn append at the end", damagedJoin(abc, 1, lengthMade(907)) + abc[0].left(40), {a, c},
         whole.size(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(QStringLiteral("journal.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const KeptJournal::Content read = KeptJournal::read(QStringLiteral("journal.txt"));
        EXPECT_EQ(read.payloads.size(), c.payloads.size());
        EXPECT_TRUE(read.payloads == c.payloads);
        EXPECT_EQ(read.validEnd, c.validEnd);
        EXPECT_EQ(read.unreadable, c.unreadable);
    }
}

// Three records, the first header's length made to point past the end of the file: an append
// goes after the records that read, never over them.
TEST(KeptJournalAppend, DamagedFirstLengthIsNoTornTailToCutOff)
{
    const QString path = QStringLiteral("journal.txt");
    QByteArray bytes = KeptJournal::frame("{\"id\":\"a\"}");
    bytes.replace(1, 2, "90");
    bytes += KeptJournal::frame("{\"id\":\"b\"}") + KeptJournal::frame("{\"id\":\"c\"}");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    KeptJournal journal(path);
    ASSERT_TRUE(journal.append({"{\"id\":\"d\"}"}));
    EXPECT_EQ(KeptJournal::read(path).payloads,
              (QList<QByteArray>{"{\"id\":\"b\"}", "{\"id\":\"c\"}", "{\"id\":\"d\"}"}));
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll().startsWith(bytes)) << "the damaged record or the ones behind it were cut off";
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
    // A payload of two lines could hold a header that a damaged record around it would be taken
    // for: refused, and the file stays as it was.
    const qint64 before = QFileInfo(path).size();
    EXPECT_FALSE(journal.append({"{\"id\":\"d\"}", "{\"id\":\n\"e\"}"}));
    EXPECT_EQ(QFileInfo(path).size(), before);
    // A folder in the file's place: nothing can be appended, and nothing is reported kept.
    KeptJournal blocked(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder")));
    EXPECT_FALSE(blocked.append({"{\"id\":\"c\"}"}));
}

// One round written; three rounds kept by an exit while another connection held the store. At
// the next start every read of the kept file fails (a bad block under it), while the store is
// held again and two more rounds are made. The kept file is never taken for an empty one: it is
// kept as it is under a name of its own (named in the log and on the statistics screen, in both
// languages), the two rounds are kept in a fresh kept file and written once the store is free,
// and the log never says the kept rows are written while the three wait. Once its reads succeed
// again, the start after takes the three in: every round in the store once, none lost, and the
// bytes of the file that could not be read are still there under a name that says so.
TEST_F(StoreJournalTest, KeptFileThatCannotBeReadIsKeptAsideNamedAndReadAgainAtTheNextStart)
{
    round(at(10, 0));
    settle();
    keepRounds(at(10, 1), 3);
    const QByteArray kept = keptBytes();
    ASSERT_EQ(StoreWriter::readKept().size(), 3);
    // The bad block is under these bytes, whatever name they go by.
    const quint64 badFile = storeFileIdentity(QString::fromLatin1(StoreWriter::kKeptFile));
    ASSERT_NE(badFile, 0u);
    std::atomic<int> failedReads{0};
    KeptJournal::setReadFault([&](const QString& path) {
        if (storeFileIdentity(path) != badFile)
            return false;
        ++failedReads;
        return true;
    });
    const auto unreadCopies = [] { return QDir().entryList({QStringLiteral("ResStatistics.kept-rows.unread-*")}, QDir::Files); };
    {
        LogCapture log;
        {
            LockHolder holder(kFile, Lock::Immediate);
            startProcess(false);
            round(at(10, 5));
            round(at(10, 6));
            // What waits more than a second is kept on the disk meanwhile.
            EXPECT_TRUE(waitUntil([] { return KeptJournal::read(QString::fromLatin1(StoreWriter::kKeptFile)).payloads.size() == 2; },
                                  kPatientWaitMs))
                << "the two rounds made while the store was held were not kept";
        }
        settle();
        EXPECT_GT(failedReads.load(), 0) << "the kept file was never read";
        EXPECT_EQ(rowCount(), 3 * 4) << "the rounds made at this start were not written";
        const QStringList aside = unreadCopies();
        EXPECT_EQ(aside.size(), 1) << "the kept file that could not be read was not kept aside: "
                                   << QDir().entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(fileBytes(aside.value(0)), kept) << "the kept file was cut";
        EXPECT_EQ(storeFileIdentity(aside.value(0)), badFile);
        EXPECT_GE(linesWith(log, aside.value(0).toStdString()), 1) << "the log does not name the file kept aside";
        EXPECT_FALSE(log.contains("ResStatistics.db are written")) << "the log says the kept rows are written while three wait";
        EXPECT_EQ(results->unreadKeptText(),
                  aside.value(0) + QStringLiteral(" 无法读取，其中等待写入的检测记录未包含在内，下次启动时将再次读取"));
        QTranslator english;
        ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
        QCoreApplication::installTranslator(&english);
        EXPECT_EQ(results->unreadKeptText(), aside.value(0) + QStringLiteral(" could not be read: the rounds waiting in it are "
                                                                           "not included; it is read again at the next start"));
        QCoreApplication::removeTranslator(&english);
        exitInOrder();
    }

    KeptJournal::setReadFault(nullptr);
    LogCapture log;
    startProcess();
    settle();
    for (const QDateTime& start : {at(10, 0), at(10, 1), at(10, 1, 10), at(10, 1, 20), at(10, 5), at(10, 6)})
        EXPECT_EQ(roundsOn(kFile, start), 4) << start.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(rowCount(), 6 * 4);
    EXPECT_EQ(okCounts(kFile, 0, 0), hoursWith(10, 6));
    EXPECT_TRUE(unreadCopies().isEmpty()) << "the kept file that reads again is still waiting to be read";
    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1) << "the kept file that could not be read is gone";
    EXPECT_EQ(fileBytes(copies.first()), kept);
    EXPECT_EQ(results->unreadKeptText(), QString());
    EXPECT_TRUE(log.contains("ResStatistics.db are written"));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));
}

// Three rounds kept (reported kept) by an exit under a lock; the disk then lost the end of the
// last record. The next start writes the two whole records, does not call the torn end an append
// never reported kept, and keeps the file's bytes aside as they were (never cut off).
TEST_F(StoreJournalTest, TornEndOfAKeptRecordIsKeptAsideAndNotCalledNeverKept)
{
    round(at(10, 0));
    settle();
    keepRounds(at(10, 1), 3);
    QByteArray bytes = keptBytes();
    ASSERT_EQ(KeptJournal::read(QString::fromLatin1(StoreWriter::kKeptFile)).payloads.size(), 3);
    bytes.chop(40);
    {
        QFile file(QString::fromLatin1(StoreWriter::kKeptFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    LogCapture log;
    startProcess();
    settle();
    EXPECT_EQ(rowCount(), 3 * 4);
    EXPECT_TRUE(log.contains("torn")) << "the torn end was passed over without a word";
    EXPECT_FALSE(log.contains("never reported kept")) << "a record reported kept was called never kept";
    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1) << "the torn end was cut off, not kept aside";
    EXPECT_EQ(fileBytes(copies.first()), bytes);
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(StoreWriter::kKeptFile)));
}
