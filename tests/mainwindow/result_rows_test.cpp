// The result store in whole machine cycles: the rows of a round reach ResStatistics.db after the
// round's outputs are decided, read back with the sqlite3 command; and a round stamped before
// midnight whose evaluation closes the day is filed under the closed day.
#include "tests/mainwindow/cyclefixture.h"

#include "core/wallclock.h"
#include "records/camerastatisticswidget.h"
#include "records/datathread.h"
#include "records/resstatistics.h"
#include "records/statisticswidget.h"
#include "tests/core/paramtestdb.h"
#include "tests/records/resultrows.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/sqlitewatch.h"

#include <QLabel>

#include <QFile>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

QStringList reportRows(const QString& file)
{
    const QString out = sqliteValue(file, QStringLiteral("select roundstart, detectstart, idx_camera, idx_detect, "
                                                         "roi_detail, roi_result, result, description "
                                                         "from res_report order by idx"));
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

class ResultRowsTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        if (!saveImageMutex)
            saveImageMutex = new QMutex;
        // Only the cavity check runs, half a second after the mould opened.
        params->productCheckEnabled = 0;
        params->triggerDelay[1] = 5;
        store = TemperatureChartData::instance();
        store->insertQueue.clear();
        store->round = RoundRecord();
        store->markNext = 1;
    }
    void TearDown() override
    {
        TemperatureChartData::setLoadHook(nullptr);
        CycleTest::TearDown();
        WallClock::setForTests(nullptr);
    }
    // The store started as at program start, its read of today done.
    void startStore()
    {
        store->init();
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(waitFor([this] { return store->loaded == 1; }, kPatientWaitMs));
    }

    // One round that starts at 23:59:59 on 1 May and whose check ends at 00:00:00.300 on 2 May:
    // midnight passes while the cavity check counts down, and counting its result closes the day.
    void playRoundAcrossMidnight(int cameras = 1)
    {
        params->statisticsEnabled = 1;
        params->okImagesKept = 2;
        clockNow = QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 0));
        WallClock::setForTests([this] { return clockNow; });
        startStore();
        build(cameras);
        for (int c = 0; c < cameras; ++c)
            addPartRegion(c, 1);

        setInput(0, true);
        ASSERT_TRUE(waitFor([this] { return store->round.roundStart.isValid(); }, kPatientWaitMs))
            << "the cycle started";
        clockNow = QDateTime(QDate(2024, 5, 2), QTime(0, 0, 0, 300));
        ASSERT_TRUE(waitFor([] { return cycleCount == 1; }, kPatientWaitMs));
        setInput(0, false);
        ASSERT_TRUE(waitFor([this] { return store->insertQueue.isEmpty(); }, kPatientWaitMs));
        // The store's writer closes the day after the round's rows, on its own thread.
        ASSERT_TRUE(waitFor([] { return QFile::exists(QStringLiteral("ResStatistics/2024-05-01.db")); },
                            kPatientWaitMs))
            << "the day was closed";
        ASSERT_TRUE(store->writeQueue(kPatientWaitMs));
    }

    TemperatureChartData* store = nullptr;
    QDateTime clockNow;
};

TEST_F(ResultRowsTest, RowsOfARoundLandAfterItsClampDecisionOnlyTheFirstMarkedRegular)
{
    startStore();
    build(2);
    addPartRegion(0, 1);
    addPartRegion(1, 1);
    // Rows still queued when the clamp is permitted again: nothing waited for the disk.
    int queuedAtClampRelease = -1;
    bool clampProhibited = false;
    QObject::connect(controlPort, &ControlPort::sigIOChange, [&] {
        // The word just published, not yet on the wire.
        const bool active = controlPort->readBit(true, 0) != (params->outputRestState[0] != 0);
        if (active)
            clampProhibited = true;
        else if (clampProhibited && queuedAtClampRelease < 0)
            queuedAtClampRelease = store->insertQueue.size();
    });

    pulseInput(0, 400);
    ASSERT_TRUE(waitFor([] { return cycleCount == 1; }, kPatientWaitMs));
    ASSERT_TRUE(waitFor([this] { return store->insertQueue.isEmpty(); }, kPatientWaitMs));
    EXPECT_EQ(queuedAtClampRelease, 2);

    const QStringList rows = reportRows(QStringLiteral("ResStatistics.db"));
    ASSERT_EQ(rows.size(), 2);
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    const QString roundStart = store->round.roundStart.toString(format);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const QStringList columns = rows.at(c).split(QLatin1Char('|'));
        ASSERT_EQ(columns.size(), 8);
        EXPECT_EQ(columns.at(0), roundStart);
        EXPECT_GE(QDateTime::fromString(columns.at(1), format), store->round.roundStart);
        // One white-area region, OK: an empty detail element.
        EXPECT_EQ(columns.mid(2, 5), (QStringList{QString::number(c), "1", "[[]]", "[1]", "1"}));
        EXPECT_EQ(columns.at(7), c == 0 ? QStringLiteral("Regular recording") : QString());
    }
}

TEST_F(ResultRowsTest, RoundStampedBeforeMidnightIsFiledUnderTheDayItsEvaluationClosed)
{
    ASSERT_NO_FATAL_FAILURE(playRoundAcrossMidnight());

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed)) << "the day was closed";
    const QStringList rows = reportRows(closed);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.at(0).startsWith(QStringLiteral("2024-05-01 23:59:59.000|"))) << rows.at(0).toStdString();
    EXPECT_TRUE(reportRows(QStringLiteral("ResStatistics.db")).isEmpty());
}

TEST_F(ResultRowsTest, RoundStraddlingMidnightCountsInTheHourOfItsStartOnItsOwnDay)
{
    ASSERT_NO_FATAL_FAILURE(playRoundAcrossMidnight());

    // The hourly table agrees with the rows: 23 h of 1 May, in the closed day's file; nothing
    // at 00 h of 2 May.
    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_EQ(reportRows(closed).size(), 1);
    const QString okCounts = QStringLiteral("select value1 from resstatistics where name = 'C0_D1'");
    EXPECT_EQ(sqliteValue(closed, okCounts), rowWith(24, 24, QStringLiteral("1")) + QLatin1Char(' '));
    EXPECT_EQ(sqliteValue(QStringLiteral("ResStatistics.db"), okCounts), rowWith(24, 0, QString()) + QLatin1Char(' '));
    ASSERT_NE(resStatistics, nullptr);
    EXPECT_EQ(resStatistics->counters[0][1].ok[0], 0) << "the open day counts nothing at 00 h";
}

// Two cameras: the first camera's count does not close the day under the second's; both count
// at 23 h of the day the round started, in its file.
TEST_F(ResultRowsTest, RoundStraddlingMidnightCountsEveryCameraInTheDayItStarted)
{
    ASSERT_NO_FATAL_FAILURE(playRoundAcrossMidnight(2));

    const QString closed = QStringLiteral("ResStatistics/2024-05-01.db");
    ASSERT_TRUE(QFile::exists(closed)) << "the day was closed";
    EXPECT_EQ(reportRows(closed).size(), 2);
    const QString at23 = rowWith(24, 24, QStringLiteral("1")) + QLatin1Char(' ');
    const QString none = rowWith(24, 0, QString()) + QLatin1Char(' ');
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const QString okCounts = QStringLiteral("select value1 from resstatistics where name = 'C%1_D1'").arg(c);
        EXPECT_EQ(sqliteValue(closed, okCounts), at23);
        EXPECT_EQ(sqliteValue(QStringLiteral("ResStatistics.db"), okCounts), none);
        EXPECT_EQ(resStatistics->counters[c][1].ok[23], 0) << "the open day counts nothing at 23 h";
    }
}

// Two rounds of two cameras while another connection holds a write lock on the file; the program
// is ended in order (the closing of SIGTERM) while the lock is still held, and the lock is let go
// once the exit has waited for it longer than one write's wait: the exit writes both rounds' rows
// and counts once the file is free.
TEST_F(ResultRowsTest, OrderlyExitWhileTheFileIsLockedWritesTheRoundsOnceItIsFree)
{
    params->statisticsEnabled = 1;
    params->okImagesKept = 2;
    clockNow = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
    WallClock::setForTests([this] { return clockNow; });
    // Before the store opens its file: the waits SQLite is asked for show the exit meeting the lock.
    SqliteWatch::install();
    startStore();
    build(2);
    addPartRegion(0, 1);
    addPartRegion(1, 1);
    {
        SqliteLockHolder holder(QStringLiteral("ResStatistics.db"), SqliteLock::Immediate);
        for (int k = 1; k <= 2; ++k) {
            pulseInput(0, 400);
            ASSERT_TRUE(waitFor([k] { return cycleCount == k; }, kPatientWaitMs));
            ASSERT_TRUE(waitFor([this] { return !store->insertQueue.isEmpty(); }, kPatientWaitMs));
        }
        SqliteWatch::resetRequestedSleep();
        holder.letGoWhen([] { return SqliteWatch::requestedSleepMicros() > TemperatureChartData::kBusyTimeoutMs * 1000LL; });
        window->FLushAll();
    }
    // What the process held in memory only is gone with it.
    store->insertQueue.clear();

    EXPECT_EQ(reportRows(QStringLiteral("ResStatistics.db")).size(), 4);
    const QString twoAt10 = rowWith(24, 11, QStringLiteral("2")) + QLatin1Char(' ');
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(sqliteValue(QStringLiteral("ResStatistics.db"),
                              QStringLiteral("select value1 from resstatistics where name = 'C%1_D1'").arg(c)),
                  twoAt10);
    }
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(TemperatureChartData::kKeptRowsFile)));
}

TEST_F(ResultRowsTest, StartAfterTheClockWasSetBackGoesOnWithThatDaysRowsAndFigures)
{
    // The monitor ran on 1 May and 2 May; the clock was then set back to 1 May and the program
    // restarted, as the time setting does.
    auto round = [](const QDateTime& t, const char* result) {
        return SeedRow{t, t.addMSecs(100), 0, 1, QStringLiteral("[[]]"), QString::fromLatin1(result), 1};
    };
    const QDate may1(2024, 5, 1);
    const QDate may2(2024, 5, 2);
    seedRows(QStringLiteral("ResStatistics/2024-05-01.db"),
             {round(QDateTime(may1, QTime(9, 0)), "[1]"), round(QDateTime(may1, QTime(10, 0)), "[0]"),
              round(QDateTime(may1, QTime(11, 0)), "[1]")});
    seedRows(QStringLiteral("ResStatistics.db"), {round(QDateTime(may2, QTime(9, 0)), "[1]")});
    {
        QFile dayStart(QStringLiteral("restime.txt"));
        ASSERT_TRUE(dayStart.open(QIODevice::WriteOnly));
        dayStart.write(QByteArray::number(QDateTime(may2, QTime(8, 0)).toSecsSinceEpoch()));
    }
    params->statisticsEnabled = 1;
    params->okImagesKept = 2;
    QDateTime now(may1, QTime(15, 0));
    WallClock::setForTests([&now] { return now; });
    startStore();
    // The set-back's read of 1 May on the pool is held until the window stands, as a loaded
    // machine may hold it: the figure is read once the read has ended.
    std::atomic<bool> windowBuilt{false};
    TemperatureChartData::setLoadHook([&windowBuilt] {
        QElapsedTimer held;
        held.start();
        while (!windowBuilt && held.elapsed() < kPatientWaitMs)
            QThread::msleep(5);
    });
    build(1);
    addPartRegion(0, 1);
    windowBuilt = true;
    ASSERT_TRUE(waitFor([this] { return store->loaded == 1; }, kPatientWaitMs)) << "the day's rows were read back";
    TemperatureChartData::setLoadHook(nullptr);

    EXPECT_EQ(todaysFigure(*store, may1), std::make_pair(3, 1));

    pulseInput(0, 400);
    ASSERT_TRUE(waitFor([] { return cycleCount == 1; }, kPatientWaitMs));
    ASSERT_TRUE(waitFor([this] { return store->insertQueue.isEmpty(); }, kPatientWaitMs));
    EXPECT_EQ(todaysFigure(*store, may1), std::make_pair(4, 1));
    // 1 May goes on in its own file; 2 May is in the archive.
    EXPECT_EQ(reportRows(QStringLiteral("ResStatistics.db")).size(), 4);
    EXPECT_EQ(reportRows(QStringLiteral("ResStatistics/2024-05-02.db")).size(), 1);
    EXPECT_FALSE(QFile::exists(QStringLiteral("ResStatistics/2024-05-01.db")));
}

TEST_F(ResultRowsTest, StatisticsAgreeWithTheCameraCountersManualCapturesLeftOut)
{
    startStore();
    build(1);
    addPartRegion(0, 1);
    CycleCamera* camera = CycleCamera::opened().front();
    auto rowsWritten = [] { return reportRows(QStringLiteral("ResStatistics.db")).size(); };
    auto cycle = [&](bool partLeft) {
        const int before = cycleCount;
        camera->setFrame(partLeft ? partLeftInCavity() : emptyCavity());
        waitFrameTaken(camera);
        pulseInput(0, 400);
        ASSERT_TRUE(waitFor([&] { return cycleCount == before + 1; }, kPatientWaitMs));
        if (partLeft) {
            ASSERT_TRUE(waitFor([this] { return window->alarmState == 2; }, kPatientWaitMs));
        } else {
            ASSERT_TRUE(waitFor([this] { return window->alarmState != 1; }, kPatientWaitMs));
        }
    };
    // The operator takes the part out and re-checks: the clearing round, not counted.
    auto clearAlarm = [&] {
        camera->setFrame(emptyCavity());
        waitFrameTaken(camera);
        window->RunAlgorithm(0, 1);
        window->CheckNG(true);
        ASSERT_TRUE(waitFor([this] { return window->alarmState == 0; }, kPatientWaitMs));
    };
    auto manualCapture = [&](bool partLeft) {
        const int rows = rowsWritten();
        camera->setFrame(partLeft ? partLeftInCavity() : emptyCavity());
        waitFrameTaken(camera);
        window->SlotManualTrig(1);
        ASSERT_TRUE(waitFor([&] { return rowsWritten() > rows; }, kPatientWaitMs));
        if (partLeft) {
            ASSERT_TRUE(waitFor([this] { return window->alarmState == 2; }, kPatientWaitMs));
        } else {
            ASSERT_TRUE(waitFor([this] { return window->alarmState != 1; }, kPatientWaitMs));
        }
    };

    // By hand: OK, OK, NG (cleared), a manual capture of the part (NG, cleared), a manual capture
    // of the empty cavity, OK: four machine cycles, one of them NG. Manual captures are
    // evaluated but not counted.
    cycle(false);
    cycle(false);
    cycle(true);
    clearAlarm();
    manualCapture(true);
    clearAlarm();
    manualCapture(false);
    cycle(false);
    ASSERT_TRUE(waitFor([this] { return store->insertQueue.isEmpty(); }, kPatientWaitMs));
    const int handTotal = 4;
    const int handNg = 1;
    ASSERT_EQ(totalCounts[0], handTotal);
    ASSERT_EQ(ngCounts[0], handNg);
    // The manual captures' rows are kept (the chart and the export show them), marked.
    EXPECT_EQ(sqliteValue(QStringLiteral("ResStatistics.db"),
                          QStringLiteral("select count(distinct roundstart) from res_report where left_out = 'Manual capture'")),
              QStringLiteral("2"));

    // The screen on today's figures.
    StatisticsWidget screen;
    screen.resetToToday();
    EXPECT_EQ(screen.page->totalCount->text(), QString::number(handTotal));
    EXPECT_EQ(screen.page->totalNGCount->text(), QString::number(handNg));

    // A search of today alone, read from the file.
    QueryFilter f;
    f.from = QDateTime(WallClock::now().date(), QTime(0, 0));
    f.to = QDateTime(WallClock::now().date(), QTime(23, 59, 59, 999));
    store->statisticsSource = 1;
    store->setFilter(f);
    store->startQuery(TemperatureChartData::QueryPass::Statistics);
    store->queryThread->wait();
    EXPECT_EQ(store->roundCount, handTotal);
    EXPECT_EQ(store->ngRoundCount, handNg);
    store->statisticsSource = 0;

    // Today's figures read back at the next start.
    store->clearTodayRounds();
    startStore();
    store->setFilter(f);
    store->buildDayAxis();
    store->computeStatistics();
    EXPECT_EQ(store->roundCount, handTotal);
    EXPECT_EQ(store->ngRoundCount, handNg);
}

}  // namespace
