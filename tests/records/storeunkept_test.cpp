// Rounds that neither the store nor its kept file could take (a full disk) and that a cut then
// lost: the count of them survives in its small file made whole ahead, and the next start says
// it, in the log and on the statistics screen, in both languages, then clears it. A count file
// that cannot be read is said as such, never taken for no loss. Real files; the full disk is the
// process's own file size limit.
#include "records/unkeptcount.h"
#include "tests/core/logcapture.h"
#include "tests/records/storefixture.h"
#include "tests/support/filesizelimit.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

using namespace storetest;

namespace {

const QString kCountFile = QString::fromLatin1(UnkeptCount::kFile);

UnkeptCount::Tally countOnDisk(UnkeptCount::Found* found = nullptr)
{
    UnkeptCount::Tally tally;
    QString error;
    const UnkeptCount::Found state = UnkeptCount(kCountFile).read(&tally, &error);
    if (found)
        *found = state;
    return tally;
}

// The text in English, through the program's own translation.
QString inEnglish(const std::function<QString()>& text)
{
    QTranslator english;
    if (!english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")))
        return QStringLiteral("no translation");
    QCoreApplication::installTranslator(&english);
    const QString translated = text();
    QCoreApplication::removeTranslator(&english);
    return translated;
}

class StoreUnkeptTest : public StoreBusyTest {
protected:
    void TearDown() override
    {
        StoreWriter::setKeepAfterMs(StoreWriter::kKeepAfterMs);
        StoreBusyTest::TearDown();
    }
    // The next start. The writer tells what it found of the count before it tells the open
    // file's day, which the start waits for.
    void startAgain()
    {
        startProcess();
        settle();
    }
};

// One round written; then the disk is full (the count's file made before it still takes bytes
// written over it), two rounds are made that neither the store nor the kept file takes, and the
// program is cut (or exits, and cannot keep them either). The next start says two rounds from
// 10:01 to 10:02 were lost, in the log and in both languages, and clears the count; the start
// after it says nothing. The disk filled while the program ran, or was full before it started
// (the count's file an earlier run made takes it).
TEST_F(StoreUnkeptTest, RoundsNeitherWrittenNorKeptOnAFullDiskAreCountedAndSaidAtTheNextStart)
{
    const struct {
        const char* name;
        bool fullAtStart;
        bool exitInOrder;
    } cases[] = {
        {"full after the start, cut", false, false},
        {"full from the start, cut", true, false},
        {"full after the start, an orderly exit", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fullAtStart = c.fullAtStart;
        startAfresh();
        setNow(at(10, 0));
        round(at(10, 0));
        settle();
        ASSERT_TRUE(QFile::exists(kCountFile)) << "the count's file was not made at the start";
        EXPECT_EQ(QFile(kCountFile).size(), UnkeptCount::kSize);
        std::unique_ptr<FullDiskHere> full;
        if (fullAtStart) {
            endProcess();
            full = std::make_unique<FullDiskHere>(UnkeptCount::kSize);
            ASSERT_TRUE(full->filled());
            startProcess();
        } else {
            full = std::make_unique<FullDiskHere>(UnkeptCount::kSize);
            ASSERT_TRUE(full->filled());
        }
        StoreWriter::setKeepAfterMs(0);
        setNow(at(10, 1));
        round(at(10, 1));
        setNow(at(10, 2));
        round(at(10, 2));
        EXPECT_TRUE(waitUntil([] { return countOnDisk().rounds == 2; }, kPatientWaitMs))
            << "the count on the disk is " << countOnDisk().rounds;
        EXPECT_TRUE(StoreWriter::readKept().isEmpty()) << "the full disk kept the rounds";
        // The cut: what was in memory only is gone.
        if (c.exitInOrder)
            exitInOrder(300);
        else
            endProcess();
        EXPECT_EQ(countOnDisk().rounds, 2);
        full.reset();
        StoreWriter::setKeepAfterMs(StoreWriter::kKeepAfterMs);

        {
            LogCapture log;
            setNow(at(11, 0));
            startAgain();
            EXPECT_EQ(rowCount(), 4) << "only the round before the full disk is in the store";
            EXPECT_TRUE(log.contains("2 rounds started between 2024-05-01 10:01:00 and 2024-05-01 10:02:00 were neither "
                                     "written into ResStatistics.db nor kept"))
                << "the log does not say the rounds lost";
            EXPECT_EQ(results->unkeptRoundsText(), QStringLiteral("此次启动前有 2 轮检测记录（2024-05-01 10:01:00 至 "
                                                                  "2024-05-01 10:02:00）既未写入也未能暂存，已丢失"));
            EXPECT_EQ(inEnglish([this] { return results->unkeptRoundsText(); }),
                      QStringLiteral("2 rounds (2024-05-01 10:01:00 to 2024-05-01 10:02:00) were neither written nor kept "
                                     "before this start: they are lost"));
            // Said: the file counts this run's rounds only, none.
            EXPECT_TRUE(waitUntil([] { return countOnDisk().rounds == 0; }, kPatientWaitMs)) << "the count was not cleared";
            EXPECT_EQ(QFile(kCountFile).size(), UnkeptCount::kSize);
        }
        LogCapture log;
        endProcess();
        startAgain();
        EXPECT_EQ(results->unkeptRoundsText(), QString()) << "a count once said is said again";
        EXPECT_FALSE(log.contains("were neither written"));
    }
}

// Rounds the kept file takes on a full disk of the store are no loss: the count stays 0 (kept
// rounds are written at the next start).
TEST_F(StoreUnkeptTest, RoundsKeptBesideAStoreThatTakesNothingAreNotCountedAsLost)
{
    settle();
    {
        LockHolder holder(kFile, Lock::Immediate);
        StoreWriter::setKeepAfterMs(0);
        round(at(10, 1));
        ASSERT_TRUE(waitUntil([] { return StoreWriter::readKept().size() == 1; }, kPatientWaitMs));
        endProcess();
    }
    EXPECT_EQ(countOnDisk().rounds, 0);
    LogCapture log;
    startAgain();
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(results->unkeptRoundsText(), QString());
    EXPECT_FALSE(log.contains("were neither written"));
}

// The count's file cannot be read (damaged on the disk, or cut short): the start says it cannot
// be read, in both languages, never that nothing was lost, and makes it whole again with a count
// of 0 once it is said.
TEST_F(StoreUnkeptTest, CountFileThatCannotBeReadIsSaidAsSuch)
{
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"a damaged count", UnkeptCount::encode(UnkeptCount::Tally{2, 1, 2}).replace("rounds 2", "rounds 7")},
        {"cut short", UnkeptCount::encode(UnkeptCount::Tally{2, 1, 2}).left(40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endProcess();
        {
            QFile file(kCountFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        LogCapture log;
        startAgain();
        EXPECT_TRUE(log.contains("ResStatistics.unkept-count.txt cannot be read")) << "the log does not say it";
        EXPECT_EQ(results->unkeptRoundsText(),
                  kCountFile + QStringLiteral(" 无法读取：此次启动前可能有检测记录既未写入也未能暂存，已丢失"));
        EXPECT_EQ(inEnglish([this] { return results->unkeptRoundsText(); }),
                  kCountFile + QStringLiteral(" could not be read: rounds may have been lost before this start, neither "
                                              "written nor kept"));
        UnkeptCount::Found found = UnkeptCount::Found::Missing;
        EXPECT_TRUE(waitUntil(
            [&found] {
                countOnDisk(&found);
                return found == UnkeptCount::Found::Read;
            },
            kPatientWaitMs))
            << "the file was not made whole again";
        EXPECT_EQ(countOnDisk().rounds, 0);
    }
}

}  // namespace
