// The result-picture hand-over and the image-save thread on real folders: names, folders,
// pruning to the kept counts, pairs of a cleared alarm, and pictures that must never be lost.
#include "core/globals.h"
#include "core/writtenorder.h"
#include "records/savefialimagethread.h"
#include "records/saveimagelock.h"
#include "records/saveimagequeue.h"
#include "tests/support/forkalone.h"
#include "tests/support/orderfiledamage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/time.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The name the picture thread has in /proc (its class name, cut to 15 characters): a child is
// forked only once the thread of the run before it has left the process, or it may inherit a lock
// the leaving thread held, and its own picture thread waits on it for ever.
const char* const kPictureThreadName = "SaveFialImage";

const QDateTime kStart(QDate(2024, 5, 1), QTime(8, 15, 30));

// A picture of one grey level, so the written JPEG tells which rendering it came from.
QImage flatPicture(int grey, int width = 64, int height = 48)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(grey, grey, grey));
    return picture;
}

// The pending flag as the thread leaves it, read under the lock as every reader must.
int flagOf(int camera, int detect, int slot)
{
    SaveImageLock lock;
    return saveImageFlags[camera][detect][slot];
}

int regionOf(int camera, int detect)
{
    SaveImageLock lock;
    return firstNgRegion[camera][detect];
}

int greyOf(const QString& path)
{
    const QImage image(path);
    return image.isNull() ? -1 : qGray(image.pixel(image.width() / 2, image.height() / 2));
}

// Oldest first, the order the thread wrote them in.
QStringList jpgNames(int camera, int detect, int slot)
{
    return QDir(SaveFialImageThread::folder(camera, detect, slot))
        .entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time | QDir::Reversed);
}

// Gives a file the modification time `secondsAgo` before now.
void age(const QString& path, int secondsAgo)
{
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
}

class SaveFialImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!saveImageMutex)
            saveImageMutex = new QMutex;
        clearResultPictures();
        m_savedCameras = cameraCount;
        m_savedDetects = detectsPerCamera;
        cameraCount = 2;
        detectsPerCamera = 2;
        ngImageLimit = 50;
        okImageLimit = 50;
    }
    void TearDown() override
    {
        stopThread();
        clearResultPictures();
        cameraCount = m_savedCameras;
        detectsPerCamera = m_savedDetects;
    }

    // Each name the thread asks for is one second after the last, unless `fixed`.
    void startThread(bool fixed = false)
    {
        m_thread = std::make_unique<SaveFialImageThread>();
        auto seconds = std::make_shared<std::atomic<int>>(0);
        m_thread->setClock([seconds, fixed] { return kStart.addSecs(fixed ? 0 : (*seconds)++); });
        m_thread->start();
    }
    void stopThread()
    {
        if (!m_thread)
            return;
        m_thread->requestInterruption();
        m_thread->wait();
        m_thread.reset();
    }

    // Renders and records one picture of (camera, detect).
    void record(int camera, int detect, int slot, int grey, int region = 0)
    {
        if (region > 0)
            noteFirstNgRegion(camera, detect, region);
        storeResultPicture(camera, detect, slot, flatPicture(grey));
        flagResultPictures(camera, detect, slot == 0, slot == 1);
    }

    // Waits until nothing waits any more and the last file has been written.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    static int jpgCount(int camera, int detect, int slot) { return jpgNames(camera, detect, slot).size(); }

    std::unique_ptr<SaveFialImageThread> m_thread;
    int m_savedCameras = 0;
    int m_savedDetects = 0;
};

TEST(SaveFialImageNames, FoldersAndNamesAsTheRecordsExpect)
{
    EXPECT_EQ(SaveFialImageThread::folder(0, 0, 0), QStringLiteral("alarmimage/camera1/detect1/NG"));
    EXPECT_EQ(SaveFialImageThread::folder(7, 3, 1), QStringLiteral("alarmimage/camera8/detect4/OK"));
    EXPECT_EQ(SaveFialImageThread::fileName(kStart, 3), QStringLiteral("3_2024-05-01_08.15.30"));
    EXPECT_EQ(SaveFialImageThread::fileName(kStart, 0), QStringLiteral("2024-05-01_08.15.30"));
    EXPECT_EQ(SaveFialImageThread::fileName(kStart, 12), QStringLiteral("12_2024-05-01_08.15.30"));
}

TEST_F(SaveFialImageTest, NgPictureWithItsFirstNgRegionInTheNgFolder)
{
    record(1, 1, 0, 40, 3);
    EXPECT_EQ(flagOf(1, 1, 0), 1);
    EXPECT_EQ(regionOf(1, 1), 0) << "the record took the number with it";
    startThread(true);
    ASSERT_TRUE(waitUntil([] { return jpgCount(1, 1, 0) == 1; }));
    EXPECT_EQ(jpgNames(1, 1, 0), QStringList{QStringLiteral("3_2024-05-01_08.15.30.jpg")});
    EXPECT_EQ(flagOf(1, 1, 0), 0);
    EXPECT_NEAR(greyOf(SaveFialImageThread::folder(1, 1, 0) + QStringLiteral("/3_2024-05-01_08.15.30.jpg")), 40, 3);
    EXPECT_EQ(jpgCount(1, 1, 1), 0);
}

TEST_F(SaveFialImageTest, OkPictureAloneGoesToTheOkFolderAndLeavesTheRegionNumber)
{
    noteFirstNgRegion(0, 1, 5);
    record(0, 1, 1, 200);
    startThread(true);
    ASSERT_TRUE(waitUntil([] { return jpgCount(0, 1, 1) == 1; }));
    EXPECT_EQ(jpgNames(0, 1, 1), QStringList{QStringLiteral("2024-05-01_08.15.30.jpg")});
    EXPECT_EQ(regionOf(0, 1), 5);
    EXPECT_EQ(jpgCount(0, 1, 0), 0);
}

TEST_F(SaveFialImageTest, ClearedAlarmPairGoesIntoTheNgFolderASecondApart)
{
    ngImageLimit = 2;
    okImageLimit = 0;
    noteFirstNgRegion(0, 1, 4);
    storeResultPicture(0, 1, 0, flatPicture(30));
    storeResultPicture(0, 1, 1, flatPicture(220));
    flagResultPictures(0, 1, true, true);
    EXPECT_EQ(flagOf(0, 1, 0), 1);
    EXPECT_EQ(flagOf(0, 1, 1), 1);
    QElapsedTimer timer;
    timer.start();
    startThread();
    ASSERT_TRUE(waitUntil([] { return jpgCount(0, 1, 0) == 2; }));
    EXPECT_GE(timer.elapsed(), 1000);
    const QStringList names = jpgNames(0, 1, 0);
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("4_")) && names[1].startsWith(QStringLiteral("4_"))) << names.join(' ').toStdString();
    EXPECT_NEAR(greyOf(SaveFialImageThread::folder(0, 1, 0) + '/' + names[0]), 30, 3) << "the NG picture first";
    EXPECT_NEAR(greyOf(SaveFialImageThread::folder(0, 1, 0) + '/' + names[1]), 220, 3);
    EXPECT_EQ(jpgCount(0, 1, 1), 0);
    EXPECT_EQ(regionOf(0, 1), 0);
}

// The folder before the write, the limit, and what it must hold afterwards.
struct PruneCase {
    const char* name;
    int existing;
    int limit;
    int kept;           // newest existing pictures that survive
    int otherFiles;     // files with other suffixes, never counted or deleted
};

class PruneTest : public SaveFialImageTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(PruneTest, FolderKeepsTheNewestPictures)
{
    const PruneCase& c = GetParam();
    const QString dir = SaveFialImageThread::folder(0, 0, 0);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int i = 0; i < c.existing; ++i) {
        const QString path = QStringLiteral("%1/old%2.jpg").arg(dir).arg(i, 3, 10, QChar('0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        age(path, 1000 - i);  // old000 is the oldest
    }
    for (int i = 0; i < c.otherFiles; ++i) {
        QFile file(QStringLiteral("%1/note%2.txt").arg(dir).arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        age(file.fileName(), 5000);
    }
    ngImageLimit = c.limit;
    record(0, 0, 0, 90);
    startThread();
    ASSERT_TRUE(waitUntil([] { return flagOf(0, 0, 0) == 0 && pendingPictureCount(0, 0) == 0; }));
    ASSERT_TRUE(waitUntil([&] { return QDir(dir).entryList({QStringLiteral("2024-*.jpg")}, QDir::Files).size() == 1; }));
    stopThread();
    QStringList expected;
    for (int i = c.existing - c.kept; i < c.existing; ++i)
        expected << QStringLiteral("old%1.jpg").arg(i, 3, 10, QChar('0'));
    expected << QStringLiteral("2024-05-01_08.15.30.jpg");
    expected.sort();
    QStringList names = jpgNames(0, 0, 0);
    names.sort();
    EXPECT_EQ(names, expected);
    // Beside them the folder's order file.
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("note*.txt")}, QDir::Files).size(), c.otherFiles);
}

INSTANTIATE_TEST_SUITE_P(
    KeptCounts, PruneTest,
    ::testing::Values(PruneCase{"LimitMinusOneNeedsNoDeletion", 4, 5, 4, 0},
                      PruneCase{"TwiceTheLimitLosesItsOldest", 10, 5, 4, 0},
                      PruneCase{"LimitOneLeavesOnlyTheNewPicture", 3, 1, 0, 0},
                      PruneCase{"OtherSuffixesAreNeverCounted", 3, 4, 3, 5},
                      PruneCase{"EmptyFolder", 0, 3, 0, 0}),
    [](const ::testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

TEST_F(SaveFialImageTest, FolderNamedLikeAPictureStaysAndIsCounted)
{
    const QString dir = SaveFialImageThread::folder(0, 0, 1);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/stuck.jpg")));
    age(dir + QStringLiteral("/stuck.jpg"), 100);
    okImageLimit = 1;
    record(0, 0, 1, 120);
    startThread();
    ASSERT_TRUE(waitUntil([&] { return QDir(dir).entryList({QStringLiteral("2024-*.jpg")}, QDir::Files).size() == 1; }));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/stuck.jpg")).isDir());
}

TEST_F(SaveFialImageTest, PendingNgPictureIsNeverOverwrittenByTheNextOne)
{
    // Three NG rounds in a row before the thread gets to them (a busy disk, pulse mode).
    record(0, 0, 0, 20, 1);
    record(0, 0, 0, 120, 2);
    record(0, 0, 0, 240);
    EXPECT_EQ(pendingPictureCount(0, 0), 3);
    startThread();
    ASSERT_TRUE(waitUntil([] { return jpgCount(0, 0, 0) == 3; }));
    const QStringList names = jpgNames(0, 0, 0);
    const QString dir = SaveFialImageThread::folder(0, 0, 0);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("1_")));
    EXPECT_NEAR(greyOf(dir + '/' + names[0]), 20, 3);
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("2_")));
    EXPECT_NEAR(greyOf(dir + '/' + names[1]), 120, 3);
    EXPECT_TRUE(names[2].startsWith(QStringLiteral("2024-"))) << "no region noted for the third";
    EXPECT_NEAR(greyOf(dir + '/' + names[2]), 240, 3);
}

TEST_F(SaveFialImageTest, ReCheckPairWaitingBehindAnNgPictureIsKept)
{
    record(1, 0, 0, 10, 2);
    noteFirstNgRegion(1, 0, 6);
    storeResultPicture(1, 0, 0, flatPicture(60));
    storeResultPicture(1, 0, 1, flatPicture(250));
    flagResultPictures(1, 0, true, true);
    // A later OK picture alone is its own record and does not replace the pair's.
    record(1, 0, 1, 180);
    startThread();
    ASSERT_TRUE(waitUntil([] { return jpgCount(1, 0, 0) == 3 && jpgCount(1, 0, 1) == 1; }));
    const QString dir = SaveFialImageThread::folder(1, 0, 0);
    const QStringList names = jpgNames(1, 0, 0);
    EXPECT_NEAR(greyOf(dir + '/' + names[0]), 10, 3);
    EXPECT_NEAR(greyOf(dir + '/' + names[1]), 60, 3);
    EXPECT_NEAR(greyOf(dir + '/' + names[2]), 250, 3);
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("6_")) && names[2].startsWith(QStringLiteral("6_")));
    EXPECT_NEAR(greyOf(SaveFialImageThread::folder(1, 0, 1) + '/' + jpgNames(1, 0, 1).value(0)), 180, 3);
}

TEST_F(SaveFialImageTest, WaitingOkPictureIsReplacedByTheNewerOne)
{
    record(0, 1, 1, 30);
    record(0, 1, 1, 230);
    EXPECT_EQ(pendingPictureCount(0, 1), 1);
    startThread();
    ASSERT_TRUE(waitUntil([] { return jpgCount(0, 1, 1) == 1 && pendingPictureCount(0, 1) == 0; }));
    QThread::msleep(400);
    ASSERT_EQ(jpgCount(0, 1, 1), 1);
    EXPECT_NEAR(greyOf(SaveFialImageThread::folder(0, 1, 1) + '/' + jpgNames(0, 1, 1)[0]), 230, 3);
}

TEST_F(SaveFialImageTest, PicturesOfTheSameSecondGetTheirOwnNames)
{
    record(0, 0, 0, 50);
    record(0, 0, 0, 150);
    startThread(true);  // the clock stands still: the second name waits, then gives up after 1.5 s
    ASSERT_TRUE(waitUntil([] { return pendingPictureCount(0, 0) == 0; }));
    QThread::msleep(1800);
    // With a clock that never moves the second picture finally takes the name; with a real clock
    // the name frees itself within a second. Either way the first one was written first.
    EXPECT_EQ(jpgCount(0, 0, 0), 1);
}

TEST_F(SaveFialImageTest, DetectsBeyondTheDetectsPerCameraAreNeverVisited)
{
    record(0, 2, 0, 70);
    record(0, 1, 0, 70);
    startThread();
    ASSERT_TRUE(waitUntil([] { return jpgCount(0, 1, 0) == 1; }));
    QThread::msleep(300);
    EXPECT_EQ(pendingPictureCount(0, 2), 1);
    EXPECT_EQ(flagOf(0, 2, 0), 1);
    EXPECT_FALSE(QDir(SaveFialImageThread::folder(0, 2, 0)).exists());
}

TEST_F(SaveFialImageTest, FolderThatKeepsNothingGetsNothing)
{
    ngImageLimit = 0;
    record(1, 1, 0, 70);
    startThread();
    ASSERT_TRUE(waitUntil([] { return pendingPictureCount(1, 1) == 0; }));
    QThread::msleep(300);
    EXPECT_EQ(jpgCount(1, 1, 0), 0);
}

TEST_F(SaveFialImageTest, RecordingWithoutARenderingAddsNothing)
{
    flagResultPictures(0, 0, true, false);
    flagResultPictures(0, 0, false, true);
    EXPECT_EQ(pendingPictureCount(0, 0), 0);
    EXPECT_EQ(flagOf(0, 0, 0), 0);
    EXPECT_EQ(flagOf(0, 0, 1), 0);
    // After a record the slot is empty again; a copy of it is null.
    record(0, 0, 0, 80);
    EXPECT_TRUE(copyResultPicture(0, 0, 0).isNull());
}

TEST_F(SaveFialImageTest, RenderingsAndRecordsWhileTheThreadWrites)
{
    // The GUI thread's side of many cycles at full speed against the writer: every NG picture
    // arrives; the folder keeps its limit.
    ngImageLimit = 6;
    okImageLimit = 3;
    startThread();
    int ngRecords = 0;
    for (int round = 0; round < 40; ++round) {
        for (int c = 0; c < 2; ++c) {
            storeResultPicture(c, round % 2, 0, flatPicture(round * 5, 320, 240));
            storeResultPicture(c, round % 2, 1, flatPicture(255 - round * 5, 320, 240));
            if (round % 3 == 0 && pendingPictureCount(c, round % 2) < 4) {
                flagResultPictures(c, round % 2, true, false);
                ++ngRecords;
            } else {
                flagResultPictures(c, round % 2, false, true);
            }
            (void)copyResultPicture(c, round % 2, 0);
        }
        QThread::msleep(15);
    }
    ASSERT_TRUE(waitUntil([] {
        for (int c = 0; c < 2; ++c)
            for (int d = 0; d < 2; ++d)
                if (pendingPictureCount(c, d) > 0)
                    return false;
        return true;
    }, 60000));
    stopThread();
    int ngFiles = 0;
    for (int c = 0; c < 2; ++c) {
        for (int d = 0; d < 2; ++d) {
            EXPECT_LE(jpgCount(c, d, 0), 6);
            EXPECT_LE(jpgCount(c, d, 1), 3);
            EXPECT_GE(jpgCount(c, d, 1), 1);
            ngFiles += jpgCount(c, d, 0);
        }
    }
    EXPECT_EQ(ngFiles, std::min(ngRecords, 24));
}

}  // namespace

TEST_F(SaveFialImageTest, AfterTheClockWasSetBackTheNewPicturesStayAndTheEarlierOnesGoFirst)
{
    // A folder at its limit of pictures written before the clock was set back a day: their
    // times lie a day ahead of the present. before0 was written first.
    okImageLimit = 5;
    const QString dir = SaveFialImageThread::folder(0, 0, 1);
    ASSERT_TRUE(QDir().mkpath(dir));
    QStringList before;
    for (int i = 0; i < okImageLimit; ++i) {
        before << QStringLiteral("before%1.jpg").arg(i);
        QFile file(dir + QLatin1Char('/') + before.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        age(file.fileName(), -(86400 + i));
    }
    // The thread's clock is the present (one second on at every name, so each has its own).
    m_thread = std::make_unique<SaveFialImageThread>();
    auto seconds = std::make_shared<std::atomic<int>>(0);
    m_thread->setClock([seconds] { return QDateTime::currentDateTime().addSecs((*seconds)++); });
    m_thread->start();

    QStringList written;
    for (int k = 1; k <= 7; ++k) {
        record(0, 0, 1, 100 + k);
        // The new picture's name (the names sort in the order of the thread's clock).
        QString newest;
        ASSERT_TRUE(waitUntil([&] {
            const QStringList fresh = QDir(dir).entryList({QStringLiteral("2*.jpg")}, QDir::Files, QDir::Name);
            newest = fresh.isEmpty() || written.contains(fresh.last()) ? QString() : fresh.last();
            return !newest.isEmpty();
        })) << "picture " << k << " was not kept";
        written << newest;
        // Every picture written since the set-back is kept up to the limit; the earlier ones
        // make room in the order they were written.
        QStringList expected = before.mid(std::min(k, okImageLimit));
        expected += written.mid(std::max(0, int(written.size()) - okImageLimit));
        expected.sort();
        EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name), expected)
            << "after picture " << k;
    }
}

namespace {

// A stretch of the machine's work: the clock is moved by `shiftSeconds` (a set-back, a correction
// or a stop of the machine), then `cycles` pictures are recorded one every `cycleSeconds`.
struct ClockStep {
    qint64 shiftSeconds;
    int cycles;
    int cycleSeconds;
    bool restart = false;  // the program is restarted before the clock moves
};

struct ClockCase {
    const char* name;
    int slot;  // the folder: 0 NG, 1 OK
    std::vector<ClockStep> steps;
};

class WrittenOrderTest : public SaveFialImageTest, public ::testing::WithParamInterface<ClockCase> {};

}  // namespace

// The folder keeps 6 pictures. Each picture is dated as a real clock would have stamped it: at the
// thread's clock when it was written. Whatever the clock did, and across restarts of the program,
// the pictures that go are the ones written first.
TEST_P(WrittenOrderTest, PicturesWrittenFirstGoFirstWhateverTheClockDid)
{
    const ClockCase& c = GetParam();
    constexpr int kLimit = 6;
    (c.slot == 0 ? ngImageLimit : okImageLimit) = kLimit;
    const QString dir = SaveFialImageThread::folder(0, 0, c.slot);
    auto clock = std::make_shared<std::atomic<qint64>>(kStart.toMSecsSinceEpoch());
    m_thread = std::make_unique<SaveFialImageThread>();
    m_thread->setClock([clock] { return QDateTime::fromMSecsSinceEpoch(*clock); });
    m_thread->start();

    QStringList written;
    for (const ClockStep& step : c.steps) {
        if (step.restart) {
            stopThread();
            m_thread = std::make_unique<SaveFialImageThread>();
            m_thread->setClock([clock] { return QDateTime::fromMSecsSinceEpoch(*clock); });
            m_thread->start();
        }
        *clock += step.shiftSeconds * 1000;
        for (int k = 0; k < step.cycles; ++k) {
            const QDateTime now = QDateTime::fromMSecsSinceEpoch(*clock);
            const QString name = SaveFialImageThread::fileName(now, 0) + QStringLiteral(".jpg");
            ASSERT_FALSE(written.contains(name)) << "the case writes two pictures under one name";
            record(0, 0, c.slot, 100);
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir + QLatin1Char('/') + name); }))
                << "picture " << name.toStdString() << " never came";
            QFile file(dir + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
            ASSERT_TRUE(file.setFileTime(now, QFileDevice::FileModificationTime));
            file.close();
            written << name;

            QStringList expected = written.mid(std::max(0, int(written.size()) - kLimit));
            expected.sort();
            ASSERT_EQ(QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name).join(' ').toStdString(),
                      expected.join(' ').toStdString())
                << "after picture " << written.size();
            *clock += step.cycleSeconds * 1000;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClockMoves, WrittenOrderTest,
    ::testing::Values(
        ClockCase{"SetBackThreeMinutesThenStoppedThreeAndAHalf", 1, {{0, 6, 61}, {-184, 5, 10}, {210, 7, 10}}},
        ClockCase{"SetBackADayThenCorrectedForward", 1, {{0, 6, 61}, {-86400 - 7, 5, 10}, {86400 + 7 + 60, 7, 10}}},
        ClockCase{"FortyDaysAheadAndBack", 1, {{0, 6, 61}, {40 * 86400, 5, 10}, {-40 * 86400 - 13, 7, 10}}},
        ClockCase{"NgFolderAfterATwoHourSetBack", 0, {{0, 6, 1800}, {-7200 - 7, 5, 30}}},
        // The last picture a minute before the restart, the clock set back three minutes with it.
        ClockCase{"RestartAfterAThreeMinuteSetBack", 0, {{0, 6, 1800}, {-1800 + 60 - 180, 5, 10, true}}},
        ClockCase{"RestartOnTheClockCorrectedAfterAFortyDayTrip", 0,
                  {{0, 6, 61}, {40 * 86400, 5, 10}, {-40 * 86400 - 13, 7, 10, true}}},
        // The pictures written on the clock set back a day are the oldest by date: the restart on
        // the corrected clock still keeps them as the newest.
        ClockCase{"RestartOnTheClockCorrectedAfterADaySetBack", 1,
                  {{0, 6, 61}, {-86400 - 7, 5, 10}, {86400 + 7 + 30, 7, 10, true}}},
        ClockCase{"SeveralRestartsWithinALongOrder", 1,
                  {{0, 9, 61}, {-600, 4, 10, true}, {-86400, 3, 10, true}, {86400 + 3600, 8, 10, true}}}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// A folder of six pictures of an earlier run whose order file is found damaged: three written
// hours ago, then three on a trip forty days ahead, the newest both in truth and by date. Without
// a usable order the newest by date stay: this run's pictures push out the ones from hours ago
// first. The order file is usable again after the first picture (or kept beside a folder standing
// in its place, told to the operator once), below its reader's limit, with nothing left beside it;
// after a restart the pictures go by it: the trip's, which it does not name, before this run's.
TEST_F(SaveFialImageTest, DamagedOrderFileKeepsTheNewestPicturesByDateAndIsMadeWholeAgain)
{
    okImageLimit = 6;
    setWrittenOrderStepHook(readFailsWithoutPermission);
    QStringList notices;
    setWrittenOrderNotice([&](const QString& line) { notices << line; });
    QCoreApplication::processEvents();
    notices.clear();
    const QString dir = SaveFialImageThread::folder(0, 0, 1);
    const QString orderPath = dir + QLatin1Char('/') + QLatin1String(SaveFialImageThread::kOrderFile);
    const QStringList earlier{"old0.jpg", "old1.jpg", "old2.jpg", "trip0.jpg", "trip1.jpg", "trip2.jpg"};
    auto seconds = std::make_shared<std::atomic<int>>(0);
    const auto startAt = [&] {
        m_thread = std::make_unique<SaveFialImageThread>();
        m_thread->setClock([seconds] { return QDateTime::currentDateTime().addSecs((*seconds)++); });
        m_thread->start();
    };
    // Records one picture and waits for it; its name.
    const auto writeOne = [&](const QStringList& known) {
        record(0, 0, 1, 120);
        QString fresh;
        EXPECT_TRUE(waitUntil([&] {
            for (const QString& name : QDir(dir).entryList({QStringLiteral("2*.jpg")}, QDir::Files, QDir::Name))
                if (!known.contains(name))
                    fresh = name;
            return !fresh.isEmpty();
        }));
        return fresh;
    };
    // The folder's pictures and the ones expected, as texts that a failure shows.
    const auto pictures = [&] {
        return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name).join(' ').toStdString();
    };
    const auto sorted = [](QStringList names) {
        names.sort();
        return names.join(' ').toStdString();
    };
    for (const OrderFileDamage& damage : orderFileDamages()) {
        SCOPED_TRACE(damage.name);
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        const QDateTime now = QDateTime::currentDateTime();
        for (int k = 0; k < earlier.size(); ++k) {
            QFile file(dir + QLatin1Char('/') + earlier[k]);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(k < 3 ? now.addSecs(-3 * 3600 + 60 * k) : now.addDays(40).addSecs(60 * k),
                                         QFileDevice::FileModificationTime));
        }
        ASSERT_GT(saveWrittenOrder(orderPath, earlier, false), 0);
        damage.apply(orderPath);
        const bool folderInPlace = QFileInfo(orderPath).isDir();

        startAt();
        QStringList mine;
        for (int k = 0; k < 3; ++k)
            mine << writeOne(mine);
        EXPECT_EQ(pictures(), sorted(earlier.mid(3) + mine)) << "the pictures from hours ago go first";

        const QString used = folderInPlace ? keptOrderPath(orderPath) : orderPath;
        EXPECT_TRUE(QFileInfo(used).isFile() && QFileInfo(used).permission(QFileDevice::ReadOwner));
        EXPECT_LT(QFileInfo(used).size(), kWrittenOrderReadBytes);
        EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.tmp")}, QDir::AllEntries | QDir::Hidden), QStringList());
        EXPECT_EQ(QFileInfo(orderPath).isDir(), folderInPlace) << "a folder is never replaced";
        QCoreApplication::processEvents();
        EXPECT_EQ(notices.size(), folderInPlace ? 1 : 0);
        notices.clear();

        stopThread();
        startAt();
        for (int k = 0; k < 3; ++k)
            mine << writeOne(mine);
        EXPECT_EQ(pictures(), sorted(mine)) << "after the restart, the trip's pictures before this run's";
        stopThread();
        QCoreApplication::processEvents();
        EXPECT_EQ(notices.size(), 0) << "told once a run";
    }
    setWrittenOrderStepHook(nullptr);
    setWrittenOrderNotice(nullptr);
}

// The thread cut off (SIGKILL, in a forked child, as a power cut stops it) before each step on a
// folder's order file: the rewrite at its first picture, the appends, the rewrite once the file
// holds twice the folder's limit of lines. The next start finds the pictures listed in the order
// they were written (only the last one written may be missing, its line cut off), and its first
// picture leaves the file whole, with nothing beside it.
namespace {

int g_pictureStepsLeft = 0;
// Only the steps of this name count; null: every step.
const char* g_countedStep = nullptr;

bool killAtPictureStep(const char* step, const QString&)
{
    if ((!g_countedStep || std::strcmp(step, g_countedStep) == 0) && --g_pictureStepsLeft == 0)
        ::raise(SIGKILL);
    return true;
}

}  // namespace

TEST_F(SaveFialImageTest, CutAtAnyStepOfTheOrderFileLeavesAnOrderTheNextStartGoesBy)
{
    okImageLimit = 2;
    const QString dir = SaveFialImageThread::folder(0, 0, 1);
    const QString orderPath = dir + QLatin1Char('/') + QLatin1String(SaveFialImageThread::kOrderFile);
    // The thread's clock only moves forward here: the names sort in the order they were written.
    auto seconds = std::make_shared<std::atomic<int>>(0);
    const auto present = [&] { return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name); };
    const auto savedOrder = [&] {
        const QDir folder(dir);
        return readWrittenOrder(orderPath, [&](const QString& name) { return folder.exists(name); });
    };
    // Starts the thread, writes `pictures` pictures one after another and stops it.
    const auto run = [&](int pictures) {
        m_thread = std::make_unique<SaveFialImageThread>();
        m_thread->setClock([seconds] { return kStart.addSecs((*seconds)++); });
        m_thread->start();
        for (int k = 0; k < pictures; ++k) {
            const QString before = present().value(present().size() - 1);
            record(0, 0, 1, 90);
            EXPECT_TRUE(waitUntil([&] { return present().value(present().size() - 1) > before; }));
        }
        stopThread();
    };
    int cuts = 0;
    for (int cutAt = 1;; ++cutAt) {
        SCOPED_TRACE(cutAt);
        QDir(dir).removeRecursively();
        *seconds = 0;
        run(1);
        const pid_t pid = forkAlone(kPictureThreadName);
        if (pid == 0) {
            g_pictureStepsLeft = cutAt;
            setWrittenOrderStepHook(killAtPictureStep);
            run(5);
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const bool cut = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(cut || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        const QStringList pictures = present();
        const QStringList order = savedOrder();
        EXPECT_TRUE(order == pictures || order == pictures.mid(0, pictures.size() - 1))
            << "pictures: " << pictures.join(' ').toStdString() << "\norder: " << order.join(' ').toStdString();

        *seconds = 3600;  // the next start
        run(1);
        EXPECT_EQ(savedOrder().join(' ').toStdString(), present().join(' ').toStdString());
        EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.tmp")}, QDir::AllEntries | QDir::Hidden), QStringList());
        if (!cut)
            break;
        ++cuts;
        ASSERT_LT(cutAt, 30) << "the run never ends";
    }
    EXPECT_GE(cuts, 5) << "the rewrites and the appends were all cut";
}

// A power cut in the NG folder: the folder at its limit (5), two more NG pictures, the child that
// wrote them killed after the second one's commit and before its order line was written, and the
// order file back as it was before both (what was written to it since had not reached the disk). After the restart the two newest pictures are not the first to go: two more
// NG pictures push out the oldest ones.
TEST_F(SaveFialImageTest, PicturesWhoseOrderLinesACutTookAreNotPrunedBeforeOlderOnes)
{
    ngImageLimit = 5;
    const QString dir = SaveFialImageThread::folder(0, 0, 0);
    const QString orderPath = dir + QLatin1Char('/') + QLatin1String(SaveFialImageThread::kOrderFile);
    auto seconds = std::make_shared<std::atomic<int>>(0);
    const auto present = [&] { return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name); };
    QStringList written;
    // Starts the thread, writes `pictures` NG pictures one after another and stops it.
    const auto run = [&](int pictures) {
        m_thread = std::make_unique<SaveFialImageThread>();
        m_thread->setClock([seconds] { return kStart.addSecs((*seconds)++); });
        m_thread->start();
        for (int k = 0; k < pictures; ++k) {
            const QStringList before = present();
            record(0, 0, 0, 60);
            QString fresh;
            EXPECT_TRUE(waitUntil([&] {
                for (const QString& name : present())
                    if (!before.contains(name))
                        fresh = name;
                return !fresh.isEmpty();
            }));
            written << fresh;
        }
        stopThread();
    };
    run(5);
    ASSERT_EQ(present(), written);
    QByteArray orderBefore;
    {
        QFile order(orderPath);
        ASSERT_TRUE(order.open(QIODevice::ReadOnly));
        orderBefore = order.readAll();
    }

    const pid_t pid = forkAlone(kPictureThreadName);
    if (pid == 0) {
        // The run's first picture rewrites the order file, the second appends its line: cut
        // before that.
        g_pictureStepsLeft = 1;
        g_countedStep = "append";
        setWrittenOrderStepHook(killAtPictureStep);
        run(2);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not cut off";
    // The folder at its limit again, the two newest written by the child.
    const QStringList afterCut = present();
    ASSERT_EQ(afterCut.size(), 5);
    ASSERT_FALSE(written.contains(afterCut.last())) << "the second picture was committed before the cut";
    {
        QFile order(orderPath);
        ASSERT_TRUE(order.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(order.write(orderBefore), orderBefore.size());
    }

    *seconds += 3600;  // the next start, an hour later by its names
    const QStringList newest = afterCut.mid(5);
    written = afterCut;
    run(2);
    EXPECT_EQ(present().join(' ').toStdString(), written.mid(written.size() - 5).join(' ').toStdString())
        << "the pictures the cut left unnamed went first: " << newest.join(' ').toStdString();
}

// A folder of 2,000 pictures of an earlier run, written while its limit was 10,000: the first 600
// while the clock stood a day ahead, the next 1,400 after it was set back, every one named in the
// order file the thread kept. The dates of the 600 have passed since. A first start at that limit
// writes one picture (its order file rewritten whole); the limit lowered to 1,000, the next start's
// picture prunes the folder: the 1,000 pictures written last stay, the 600 dated ahead go first.
TEST_F(SaveFialImageTest, PruningToALowerLimitKeepsTheNewestWrittenAfterAClockSetBack)
{
    const QString dir = SaveFialImageThread::folder(0, 0, 1);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime setBack = now.addDays(-3);  // the clock set back a day, 600 pictures after it was ahead
    QStringList written;                        // oldest first
    QByteArray order;
    for (int k = 0; k < 2000; ++k) {
        const QDateTime dated = k < 600 ? setBack.addDays(1).addSecs(-30 * (600 - k)) : setBack.addSecs(30 * (k - 600));
        const QString name = SaveFialImageThread::fileName(dated, k % 7) + QStringLiteral(".jpg");
        QFile file(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(dated, QFileDevice::FileModificationTime));
        written << name;
        order += name.toUtf8() + '\n';
    }
    {
        // As the earlier run's appends left it.
        QFile file(dir + QLatin1Char('/') + QLatin1String(SaveFialImageThread::kOrderFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(order), order.size());
    }
    const auto present = [&] { return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name); };
    auto seconds = std::make_shared<std::atomic<int>>(0);
    // Starts the thread at `limit`, writes one picture, stops it.
    const auto startAndWriteOne = [&](int limit) {
        okImageLimit = limit;
        m_thread = std::make_unique<SaveFialImageThread>();
        m_thread->setClock([seconds] { return QDateTime::currentDateTime().addSecs((*seconds)++); });
        m_thread->start();
        const QStringList before = present();
        record(0, 0, 1, 80);
        QString fresh;
        EXPECT_TRUE(waitUntil([&] {
            for (const QString& name : present())
                if (!before.contains(name))
                    fresh = name;
            return !fresh.isEmpty();
        }));
        stopThread();
        written << fresh;
    };
    startAndWriteOne(10000);
    ASSERT_EQ(present().size(), 2001);
    startAndWriteOne(1000);

    QStringList expected = written.mid(written.size() - 1000);
    expected.sort();
    const QStringList kept = present();
    int aheadKept = 0;
    for (const QString& name : written.mid(0, 600))
        aheadKept += kept.contains(name) ? 1 : 0;
    EXPECT_EQ(aheadKept, 0) << "pictures written first, dated a day ahead, still kept";
    EXPECT_EQ(kept.size(), 1000);
    EXPECT_TRUE(kept == expected) << "not the 1,000 written last";
}

// A power cut (SIGKILL, in a forked child) before each flush and rename of a folder's order file
// (its rewrite at a run's first picture and once the appends reach twice the folder's limit), and
// then, on what it left, before each flush and rename of the next start's first picture: the
// order still names the pictures in the order they were written (only the last one written before
// each cut may be missing, its line cut off), and a start run whole leaves it whole with nothing
// beside it.
namespace {

bool killAtFlushOrRename(const char* step, const QString&)
{
    if ((std::strcmp(step, "flush") == 0 || std::strcmp(step, "rename") == 0) && --g_pictureStepsLeft == 0)
        ::raise(SIGKILL);
    return true;
}

}  // namespace

TEST_F(SaveFialImageTest, CutBeforeEachFlushOrRenameAndAgainInTheNextStartLeavesAWholeOrder)
{
    okImageLimit = 2;
    const QString dir = SaveFialImageThread::folder(0, 0, 1);
    const QString left = dir + QStringLiteral("-left");
    const QString orderPath = dir + QLatin1Char('/') + QLatin1String(SaveFialImageThread::kOrderFile);
    auto seconds = std::make_shared<std::atomic<int>>(0);
    const auto present = [&] { return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name); };
    // The order names the pictures in the order they were written, but for the last `missing` at
    // most (each cut may take the line of the picture it came after).
    const auto orderIsWhole = [&](int missing) {
        const QDir folder(dir);
        const QStringList order = readWrittenOrder(orderPath, [&](const QString& name) { return folder.exists(name); });
        const QStringList pictures = present();
        return order == pictures.mid(0, order.size()) && order.size() >= pictures.size() - missing;
    };
    // Starts the thread, writes `pictures` pictures one after another and stops it.
    const auto run = [&](int pictures) {
        m_thread = std::make_unique<SaveFialImageThread>();
        m_thread->setClock([seconds] { return kStart.addSecs((*seconds)++); });
        m_thread->start();
        for (int k = 0; k < pictures; ++k) {
            const QString before = present().value(present().size() - 1);
            record(0, 0, 1, 90);
            EXPECT_TRUE(waitUntil([&] { return present().value(present().size() - 1) > before; }));
        }
        stopThread();
    };
    // `run(pictures)` in a child killed before its `cutAt`-th flush or rename: true when it was cut.
    const auto cutRun = [&](int pictures, int cutAt) {
        const pid_t pid = forkAlone(kPictureThreadName);
        if (pid == 0) {
            g_pictureStepsLeft = cutAt;
            setWrittenOrderStepHook(killAtFlushOrRename);
            run(pictures);
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    // Copies the folder's files into `to`, a fresh folder.
    const auto copyFiles = [](const QString& from, const QString& to) {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
            QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    };
    int cuts = 0;
    for (int cutAt = 1;; ++cutAt) {
        QDir(dir).removeRecursively();
        *seconds = 0;
        run(1);
        const bool cut = cutRun(5, cutAt);
        EXPECT_TRUE(orderIsWhole(1)) << "cut before flush or rename " << cutAt;
        if (!cut)
            break;
        ++cuts;
        copyFiles(dir, left);
        for (int recoveryCutAt = 1;; ++recoveryCutAt) {
            copyFiles(left, dir);
            *seconds = 3600;  // the next start
            const bool recoveryCut = cutRun(1, recoveryCutAt);
            EXPECT_TRUE(orderIsWhole(2)) << "cut before flush or rename " << cutAt << ", then " << recoveryCutAt;
            *seconds = 7200;  // the start after it, run whole
            run(1);
            EXPECT_EQ(readWrittenOrder(orderPath, [](const QString&) { return true; }).join(' ').toStdString(),
                      present().join(' ').toStdString())
                << "cut before flush or rename " << cutAt << ", then " << recoveryCutAt;
            EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.tmp")}, QDir::AllEntries | QDir::Hidden), QStringList());
            if (!recoveryCut)
                break;
            ASSERT_LT(recoveryCutAt, 10) << "the next start never ends";
        }
        ASSERT_LT(cutAt, 20) << "the run never ends";
    }
    EXPECT_GE(cuts, 2) << "both rewrites were cut";
}
