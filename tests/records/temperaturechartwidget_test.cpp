// The temperature chart screen on the process's result store and parameter store, in the test's
// working directory: opening in real time, the combos, a search on seeded day files, the
// regular-record interval saved to PARAM.db, and the export through a program of the test's own
// or our stand-in.
#include "records/temperaturechartwidget.h"

#include "core/globals.h"
#include "core/parametermanager.h"
#include "core/systemparam.h"
#include "core/texttable.h"
#include "records/datathread.h"
#include "records/mcustomplot.h"
#include "records/statisticswidget.h"
#include "records/temperaturechartdata.h"
#include "tests/core/paramtestdb.h"
#include "tests/records/boxoutline.h"
#include "tests/records/resultrows.h"
#include "tests/support/eventwait.h"
#include "tests/support/modalsteps.h"
#include "tests/support/ownclock.h"
#include "tests/support/padview.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/windowtap.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/custombutton.h"
#include "widgets/edit.h"
#include "widgets/fromtimetotime.h"
#include "widgets/edit.h"
#include "widgets/numberkeypad.h"
#include "widgets/okbtn.h"
#include "widgets/tipbox.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

const char* const kBuiltProgram = MONITOR_BINARY_DIR "/relaydir/export_temperature/temperature_export.exe";
// Relative to the test's working directory. Scripts and the copied program are installed here, and
// the export tests read what the screen passed to them (args.txt) and what it showed.
const QString kInstalled = QStringLiteral("relaydir/export_temperature/temperature_export.exe");

// Writes `body` as a shell script at kInstalled and makes it executable by its owner. ASSERT_TRUE
// here only returns from this function on failure, so a caller's test goes on without the script.
void installScript(const QByteArray& body)
{
    // mkpath also succeeds when the folder already exists, so repeated installs in one test are
    // fine.
    QDir().mkpath(QStringLiteral("relaydir/export_temperature"));
    // Drops whatever an earlier case left there, a script or a copy of the built program, so the
    // new file starts fresh.
    QFile::remove(kInstalled);
    QFile script(kInstalled);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The shebang line is prepended here, so callers pass only the commands, e.g. "exit 0\n"
    // becomes "#!/bin/sh\nexit 0\n".
    script.write("#!/bin/sh\n" + body);
    script.close();
    // Adds owner-execute to the bits the file already has instead of replacing them.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// The message boxes shown without blocking, by their texts.
QStringList openTipTexts()
{
    // Only visible tipbox windows count, in the order topLevelWidgets gives. With no notice
    // standing the list is empty, which the waits below use to tell "not yet" from "shown".
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<tipbox*>(w); box && box->isVisible())
            texts << box->text();
    return texts;
}

// Closed between cases and in TearDown, so a notice left from one export cannot satisfy the wait
// of the next.
void closeOpenTips()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<tipbox*>(w); box && box->isVisible())
            box->close();
}

// Copies a graph's data into (key, value) points in the container's own order. QCustomPlot keeps
// that order sorted by key, here seconds since the epoch.
QVector<QPointF> graphPoints(QCPGraph* graph)
{
    QVector<QPointF> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out.append(QPointF(it->key, it->value));
    return out;
}

// A round of `camera`, `detect` with a temperature region at region position 1.
SeedRow temperatureRow(const QDateTime& start, int camera, int detect, int temperature)
{
    // The detect ends 200 ms after the round starts. Only the second detail entry varies:
    // temperature 41 gives [9,41,20,60,3], and the first entry stays fixed.
    return {start, start.addMSecs(200), camera, detect,
            QStringLiteral("[[0,5,25,100,3],[9,%1,20,60,3]]").arg(temperature), QStringLiteral("[1,1]")};
}

// toSecsSinceEpoch drops milliseconds, so 08:00:00.200 and 08:00:00.000 give the same x value.
// That is why the search test can compare against the round start.
double secondsOf(const QDateTime& t)
{
    return double(t.toSecsSinceEpoch());
}

// Each test starts from copies of the sample PARAM.db and SN.db in the working directory,
// parameters loaded from them, a cleared shared store, and a newly built screen. The screen is
// made last, after parameters and store are in place. TearDown undoes this in reverse: screen
// first, then notices, store and database connections.
class ChartScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The text table is filled before anything reads it through tableText or TextTable.
        fillTextTable();
        currentLanguage = 0;
        // Two cameras with two detects each. The camera combo then holds "全部" plus one item per
        // camera, three in all.
        cameraCount = 2;
        detectsPerCamera = 2;
        // Both files come from the source tree's default sample group.
        for (const char* file : {"PARAM.db", "SN.db"}) {
            const QString name = QString::fromLatin1(file);
            ASSERT_TRUE(QFile::copy(QStringLiteral(MONITOR_SOURCE_DIR "/samples/paraGroup/default/") + name, name));
            // Copies keep the source's permissions, which may lack owner-write. Saving the
            // interval into PARAM.db needs it.
            QFile::setPermissions(name, QFile::permissions(name) | QFileDevice::WriteOwner);
        }
        // The singleton's loaded set becomes the global activeParams that the interval tests read
        // and save.
        params = ParameterManager::instance();
        ASSERT_TRUE(params->loadParams());
        activeParams = params->active;
        // Cleared before the screen is constructed, so the screen never sees series left by an
        // earlier test.
        resetStore();
        screen = std::make_unique<TemperatureChartWidget>();
    }
    void TearDown() override
    {
        // The screen goes first so nothing of it reacts to the store reset or the closing
        // databases.
        screen.reset();
        closeOpenTips();
        resetStore();
        activeParams = nullptr;
        // Queries and database handles are replaced by empty ones before removeDatabase. Qt warns
        // and keeps the connection while any query or handle still refers to it.
        params->queryIn = QSqlQuery();
        params->queryT = QSqlQuery();
        params->dbIn.close();
        params->dbT.close();
        params->dbIn = QSqlDatabase();
        params->dbT = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
        QSqlDatabase::removeDatabase(QStringLiteral("dbT"));
        // cameraCount back to 0 so a later fixture sets it itself.
        cameraCount = 0;
    }
    // Waits for a running query thread first, so the thread does not fill the series while they
    // are being cleared. Then it puts the store back to real-time mode (chartSource 0), no curve
    // running, no filter and the record timer stopped.
    static void resetStore()
    {
        TemperatureChartData* s = TemperatureChartData::instance();
        if (s->queryThread)
            s->queryThread->wait();
        s->todaySeries.clear();
        s->rangeSeries.clear();
        s->newPoints.clear();
        s->chartSource = 0;
        s->curveRunning = false;
        s->loaded = 1;
        s->recordTimer.stop();
        s->setFilter(QueryFilter());
    }
    TemperatureChartData& store() { return *TemperatureChartData::instance(); }

    // What the main window's chart command does.
    void open()
    {
        // Real-time source is set before resetToRealtime, in the same order the main window's
        // command uses.
        store().chartSource = 0;
        screen->resetToRealtime();
        screen->show();
        // Waiting for exposure lets grabs and QTest clicks reach a mapped window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // A round as the detection engine hands it over (the row itself is not written here).
    void enter(int camera, int detect, int temperature, const QDateTime& at)
    {
        // Builds a passing round with two regions, the second carrying `temperature`. For camera
        // 0, detect 0 it lands in the series keyed "C:0_D:0_F:1".
        RoundRecord r;
        r.camera = camera;
        r.detect = detect;
        r.roundStart = at;
        r.detectStart = at;
        r.result = 1;
        r.roiDetail = {{0, 12, 25, 100, 3}, {9, temperature, 20, 60, 3}};
        r.roiResult = {1, 1};
        // The round must be set before addRoundToSeries, which adds the round last set.
        store().setRoundInfo(r);
        store().addRoundToSeries();
    }
    QCPGraph* graphOf(const QString& key)
    {
        // An unknown key gives index -1, for which QCustomPlot's graph() returns null. Use it only
        // with keys a test expects to exist.
        return screen->curve->plot->graph(screen->curve->graphIndex.value(key, -1));
    }
    QStringList visibleSeries()
    {
        // Keys come in the iteration order of graphIndex, and the expected lists are written in
        // that order.
        QStringList keys;
        for (auto it = screen->curve->graphIndex.cbegin(); it != screen->curve->graphIndex.cend(); ++it)
            if (screen->curve->plot->graph(it.value())->visible())
                keys << it.key();
        return keys;
    }
    // Value `position` (0-based) of row `row` of sysparam in PARAM.db, read with sqlite3.
    static QString storedValue(const char* row, int position)
    {
        // The sysparam value is a space-separated list. QStringList::value returns an empty string
        // past its end. storedValue("system12", 11) reads the twelfth field, which the tests
        // compare with the saved minutes.
        return sqliteValue(QStringLiteral("PARAM.db"),
                           QStringLiteral("select value from sysparam where name = '%1'").arg(QLatin1String(row)))
            .split(QLatin1Char(' '))
            .value(position);
    }
    // Runs one export through the export button, answering the folder chooser and the question.
    QStringList exportThroughButton()
    {
        // The folder chooser is answered with <cwd>/usb and the question with 1 (yes). The
        // returned texts are those of the modal boxes passed on the way.
        QDir().mkpath(QStringLiteral("usb"));
        ModalSteps steps({ModalSteps::chooseFolder(QDir::current().absoluteFilePath(QStringLiteral("usb"))),
                          ModalSteps::finish(1)});
        QTest::mouseClick(screen->exportButton, Qt::LeftButton);
        return steps.texts;
    }

    // The screen as a person sees it; also written as <name>.png when MONITOR_TEST_SHOTS names a folder.
    void shot(const QString& name)
    {
        // Replot first so the grab shows points added since the last timer tick.
        screen->curve->plot->replot();
        const QImage image = screen->grab().toImage();
        // The size is asserted so every saved shot has the same 1850 x 950 frame.
        ASSERT_EQ(image.size(), QSize(1850, 950));
        const QByteArray dir = qgetenv("MONITOR_TEST_SHOTS");
        // Without the variable nothing is written, and the shot only checks the size.
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

    // The screen shows today live and its readings of the last minutes: no day ends under a test.
    const OwnWallClock noon{QTime(12, 0)};
    ParameterManager* params = nullptr;
    std::unique_ptr<TemperatureChartWidget> screen;
};

}  // namespace

// Two series of ten readings a minute apart. Camera 1's start 30 s after camera 0's (i = 0 gives
// −600 s and −570 s), so neither series overwrites the other's points.
TEST_F(ChartScreenTest, OpeningShowsTodaysSeriesLiveWithAllCombosAndTheLastDay)
{
    // Ten minutes of readings of two series.
    const QDateTime now = WallClock::now();
    const int product[] = {36, 37, 39, 42, 44, 45, 44, 43, 41, 40};
    const int cavity[] = {52, 53, 55, 56, 58, 57, 55, 54, 53, 52};
    for (int i = 0; i < 10; ++i) {
        enter(0, 0, product[i], now.addSecs(-600 + 60 * i));
        enter(1, 1, cavity[i], now.addSecs(-570 + 60 * i));
    }
    // A search and a filter before, then a close: the next opening starts afresh.
    screen->regionCombo->setCurrentIndex(3);
    store().chartSource = 2;
    screen->curve->setQuery(0, 0, 2, now.addDays(-3), now.addDays(-2));
    QTest::mouseClick(screen->closeButton, Qt::LeftButton);
    EXPECT_FALSE(screen->isVisible());

    open();
    for (ComboBox* combo : {screen->cameraCombo, screen->detectCombo, screen->regionCombo}) {
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(combo->currentText(), QStringLiteral("全部"));
    }
    // Item 0 is "全部", items 1 and 2 are the two cameras. Item 2's text is table text 586 with the
    // number 2 filled in.
    EXPECT_EQ(screen->cameraCombo->count(), 3);
    EXPECT_EQ(screen->cameraCombo->itemText(2), tableText(586).arg(2));
    EXPECT_EQ(screen->regionCombo->count(), 11);
    // The range ends now within 2 s of slack for the time the opening took, and starts exactly one
    // day earlier.
    EXPECT_LE(qAbs(screen->rangePicker->endDateTime().secsTo(WallClock::now())), 2);
    EXPECT_EQ(screen->rangePicker->startDateTime(), screen->rangePicker->endDateTime().addDays(-1));
    EXPECT_EQ(screen->curve->realtimeButton->text(), QStringLiteral("实时"));
    EXPECT_EQ(visibleSeries(), (QStringList{"C:0_D:0_F:1", "C:1_D:1_F:1"}));
    EXPECT_TRUE(screen->curve->timer.isActive());

    // A point the store receives reaches the curve at the next tick of its own timer.
    enter(0, 0, 38, WallClock::now());
    EXPECT_TRUE(waitUntil([&] { return graphOf("C:0_D:0_F:1")->dataCount() == 11; }, kPatientWaitMs));
    EXPECT_EQ(graphPoints(graphOf("C:0_D:0_F:1")).last().y(), 38);
    shot(QStringLiteral("chart-realtime"));

    // In real time the combos filter at once.
    screen->cameraCombo->setCurrentIndex(2);
    EXPECT_EQ(visibleSeries(), QStringList{"C:1_D:1_F:1"});
}

// Closing stops the curve's timer. Rounds still reach todaySeries (20 of them), but newPoints
// stays empty so nothing piles up for a curve that is not drawing.
TEST_F(ChartScreenTest, ClosedChartKeepsNoNewPoints)
{
    open();
    QTest::mouseClick(screen->closeButton, Qt::LeftButton);
    EXPECT_FALSE(screen->curve->timer.isActive());
    for (int i = 0; i < 20; ++i)
        enter(0, 1, 40, WallClock::now().addSecs(-i));
    EXPECT_TRUE(store().newPoints.isEmpty());
    EXPECT_EQ(store().todaySeries.value("C:0_D:1_F:1").size(), 20);
}

TEST_F(ChartScreenTest, SearchPlotsTheStoredReadingsOfItsRangeAndFilter)
{
    // Search reads day files named ResStatistics/yyyy-MM-dd.db. Against the 07:00–09:00 filter for
    // camera 0 and detect 0: rows at 08:00 (41) and 08:10 (43) match. Camera 1's row, the detect-1
    // row at 08:15 and the 10:00 row do not.
    const QDate yesterday = WallClock::now().date().addDays(-1);
    const QDateTime base(yesterday, QTime(8, 0));
    seedRows(QStringLiteral("ResStatistics/%1.db").arg(yesterday.toString(QStringLiteral("yyyy-MM-dd"))),
             {temperatureRow(base, 0, 0, 41), temperatureRow(base, 1, 0, 60), temperatureRow(base.addSecs(600), 0, 0, 43),
              temperatureRow(base.addSecs(900), 0, 1, 70), temperatureRow(base.addSecs(7200), 0, 0, 45)});
    enter(0, 0, 36, WallClock::now());  // today's: not in the range
    open();

    // Camera 1, detect 1 ("成品"), region 2 from 7:00 to 9:00 yesterday.
    screen->cameraCombo->setCurrentIndex(1);
    screen->detectCombo->setCurrentIndex(1);
    screen->regionCombo->setCurrentIndex(2);
    screen->rangePicker->setStartDateTime(base.addSecs(-3600));
    screen->rangePicker->setEndDateTime(base.addSecs(3600));
    QTest::mouseClick(screen->confirmButton, Qt::LeftButton);
    // A search switches the source to 2, relabels the live button and stops the live timer. The
    // loading box stands until the thread's result is drawn.
    EXPECT_EQ(store().chartSource, 2);
    EXPECT_EQ(screen->curve->realtimeButton->text(), QStringLiteral("暂停"));
    EXPECT_FALSE(screen->curve->timer.isActive());
    ASSERT_TRUE(waitUntil([&] { return !screen->loadingBox->isVisible(); }, kPatientWaitMs));

    // Only matching rows make series, so the two filtered-out keys are absent, not hidden.
    ASSERT_EQ(screen->curve->graphIndex.keys(), QStringList{"C:0_D:0_F:1"});
    // Points at the detect start (200 ms after the round's) in whole seconds.
    EXPECT_EQ(graphPoints(graphOf("C:0_D:0_F:1")),
              (QVector<QPointF>{{secondsOf(base), 41}, {secondsOf(base.addSecs(600)), 43}}));
    // The x axis spans the picked range exactly, not the data's 08:00–08:10.
    EXPECT_EQ(screen->curve->plot->xAxis->range().lower, secondsOf(base.addSecs(-3600)));
    EXPECT_EQ(screen->curve->plot->xAxis->range().upper, secondsOf(base.addSecs(3600)));
    EXPECT_TRUE(screen->curve->plot->legend->visible());
    shot(QStringLiteral("chart-search"));

    // The combos change nothing until the screen is opened again.
    screen->cameraCombo->setCurrentIndex(2);
    screen->regionCombo->setCurrentIndex(0);
    EXPECT_EQ(visibleSeries(), QStringList{"C:0_D:0_F:1"});
    EXPECT_EQ(screen->curve->graphIndex.keys(), QStringList{"C:0_D:0_F:1"});
}

// An empty start refuses the search with a modal warning, answered here with 0. Source 0 and the
// running live timer show the chart stayed in real time.
TEST_F(ChartScreenTest, SearchWithoutARangeIsRefused)
{
    open();
    screen->rangePicker->setStartDateTime(QDateTime());
    ModalSteps steps({ModalSteps::finish(0)});
    QTest::mouseClick(screen->confirmButton, Qt::LeftButton);
    EXPECT_EQ(steps.texts, QStringList{"时间检索不能为空"});
    EXPECT_EQ(store().chartSource, 0);
    EXPECT_TRUE(screen->curve->timer.isActive());
}

TEST_F(ChartScreenTest, ItsBoxesAreOutlinedOnEverySide)
{
    open();
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(folder);
    // The box as it stands over the screen, taken from inside its exec(), then answered.
    auto outlinedThenDone = [](int result) {
        return [result](QDialog* box) {
            EXPECT_EQ(box->size(), QSize(600, 420));
            EXPECT_EQ(unoutlinedSides(box->grab().toImage()).toStdString(), "");
            box->done(result);
        };
    };
    const struct {
        const char* name;
        bool busy;
        std::vector<ModalSteps::Step> steps;
        QStringList texts;
    } cases[] = {
        {"an export still running", true, {outlinedThenDone(1)}, {"上一个导出任务未完成"}},
        {"no folder chosen", false, {ModalSteps::finish(0), outlinedThenDone(1)}, {"请先选择导出路径"}},
        {"the export question, declined", false, {ModalSteps::chooseFolder(folder), outlinedThenDone(0)}, {"确定是否导出"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // exportBusy is set per case and reset afterwards, so later steps are not refused as a
        // running export.
        store().exportBusy = c.busy ? 1 : 0;
        ModalSteps steps(c.steps);
        QTest::mouseClick(screen->exportButton, Qt::LeftButton);
        EXPECT_EQ(steps.texts, c.texts);
    }
    store().exportBusy = 0;

    // The warning of a search without a range.
    {
        screen->rangePicker->setStartDateTime(QDateTime());
        ModalSteps steps({outlinedThenDone(0)});
        QTest::mouseClick(screen->confirmButton, Qt::LeftButton);
        EXPECT_EQ(steps.texts, QStringList{"时间检索不能为空"});
    }

    // The notice that stands while a search reads the files.
    const QDateTime from(WallClock::now().date().addDays(-1), QTime(8, 0));
    screen->rangePicker->setStartDateTime(from);
    screen->rangePicker->setEndDateTime(from.addSecs(3600));
    QTest::mouseClick(screen->confirmButton, Qt::LeftButton);
    ASSERT_TRUE(screen->loadingBox->isVisible());
    EXPECT_EQ(unoutlinedSides(screen->loadingBox->grab().toImage()).toStdString(), "");
    ASSERT_TRUE(waitUntil([&] { return !screen->loadingBox->isVisible(); }, kPatientWaitMs));
}

TEST_F(ChartScreenTest, IntervalEditSavesTheParametersAndSetsTheStoresTimer)
{
    open();
    // The cases run in order and each starts from the last. The empty text falls back to the 0 the
    // previous case saved, so its expected value is 0 without any save.
    const struct {
        const char* text;
        int stored;
        bool timerRuns;
    } cases[] = {
        {"15", 15, true},
        {"0", 0, false},  // every row a regular record: no timer
        {"", 0, false},   // empty: the old value comes back, nothing is saved
    };
    for (const auto& c : cases) {
        // markNext is cleared before each case, so the checks after the loop show which edits set
        // it.
        store().markNext = 0;
        screen->intervalEdit->setText(QString::fromLatin1(c.text));
        // Emitting focusOut runs the save without moving focus. For 15 the timer interval is 15 ×
        // 60000 = 900000 ms.
        emit screen->intervalEdit->focusOut();
        EXPECT_EQ(screen->intervalEdit->text(), QString::number(c.stored)) << c.text;
        EXPECT_EQ(activeParams->temperatureRecordMinutes, c.stored) << c.text;
        EXPECT_EQ(storedValue("system12", 11), QString::number(c.stored)) << c.text;
        EXPECT_EQ(store().intervalMinutes, c.stored) << c.text;
        EXPECT_EQ(store().recordTimer.isActive(), c.timerRuns) << c.text;
        if (c.timerRuns) {
            EXPECT_EQ(store().recordTimer.interval(), c.stored * 60000);
        }
    }
    // The empty case ran last and left markNext at 0. An explicit 0 then sets it to 1.
    EXPECT_EQ(store().markNext, 0) << "an empty edit sets nothing";
    screen->intervalEdit->setText(QStringLiteral("0"));
    emit screen->intervalEdit->focusOut();
    EXPECT_EQ(store().markNext, 1) << "0 minutes marks every row";
}

// The minutes box of "定时记录" on a 1920 x 1080 screen: a tap opens its pad whole beside it (not
// cut by the filter bar that holds the box), and a physical keyboard types into it; Return
// keeps what was typed, with the pad open or closed.
TEST_F(ChartScreenTest, IntervalBoxTakesATapAndThePhysicalKeyboard)
{
    open();
    // The window must be active for key presses from typeKeys and pressKey to reach the box.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    Edit* box = screen->intervalEdit;
    QTest::mouseClick(box, Qt::LeftButton);
    // QPointer so the later check stays valid if the pad is deleted when it closes.
    QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
    ASSERT_TRUE(pad && pad->isVisible());
    // Both helpers return an empty string when they find nothing wrong: the pad fully on screen
    // and clear of the box.
    EXPECT_EQ(padHidden(pad), "");
    EXPECT_EQ(padAwayFrom(pad, globalRect(box)), "");
    EXPECT_EQ(box->text(), QString()) << "the first key starts a new value";

    // "100", then Backspace gives "10", which Return confirms and saves.
    ASSERT_TRUE(typeKeys(QStringLiteral("100")));
    EXPECT_EQ(box->text(), QStringLiteral("100"));
    ASSERT_TRUE(pressKey(Qt::Key_Backspace));
    ASSERT_TRUE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(!pad || !pad->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("10"));
    EXPECT_EQ(activeParams->temperatureRecordMinutes, 10);

    // Return with the pad closed ends the typing too, and keeps the value.
    // Reached with Tab, the box holds its value selected: the first digit replaces it.
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(typeKeys(QStringLiteral("5")));
    ASSERT_TRUE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(!gpNumKeyPad || !gpNumKeyPad->isVisible());
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(box->text(), QStringLiteral("5"));
    EXPECT_EQ(activeParams->temperatureRecordMinutes, 5);
}

// What the minutes box of "定时记录" shows is what PARAM.db keeps: typed minutes are checked once,
// when 确定 or Return confirms them, and the box then shows the minutes kept; minutes typed and
// not confirmed are forgotten when the operator taps elsewhere. The screen opened again shows them.
TEST_F(ChartScreenTest, TheMinutesTheBoxShowsAreTheMinutesKept)
{
    // The expected values show the kept minutes: anything above 100 becomes 100, and decimals are
    // rounded ("1.5" → 2, "12.4" → 12). Input that is empty or not confirmed leaves the 30 each
    // case starts from.
    const struct {
        const char* name;
        const char* typed;
        bool byPad;      // else a physical keyboard
        bool confirmed;  // else a tap elsewhere
        int kept;
    } cases[] = {
        {"250 on the pad", "250", true, true, 100},
        {"250 on the keyboard", "250", false, true, 100},
        {"15 on the pad", "15", true, true, 15},
        {"an untouched pad", "", true, true, 30},
        {"7 and a tap elsewhere", "7", true, false, 30},
        {"7 on the keyboard and a tap elsewhere", "7", false, false, 30},
        {"ten 9s on the pad", "9999999999", true, true, 100},
        {"ten 9s on the keyboard", "9999999999", false, true, 100},
        {"1.5 on the keyboard is rounded", "1.5", false, true, 2},
        {"12.4 on the keyboard is rounded", "12.4", false, true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from 30 in memory and in PARAM.db, saved before the screen opens so the
        // box shows it.
        activeParams->temperatureRecordMinutes = 30;
        ASSERT_TRUE(SystemParam::saveSysParams(*activeParams, params->queryIn));
        open();
        // Both calls together make the window active, so keyClicks reach the box.
        QApplication::setActiveWindow(screen.get());
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        Edit* box = screen->intervalEdit;
        EXPECT_EQ(box->text(), QStringLiteral("30"));

        QTest::mouseClick(box, Qt::LeftButton);
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        // Pad cases type only digits, whose button ids equal the digit. Only keyboard cases use
        // '.'.
        for (const char* k = c.typed; *k; ++k) {
            if (c.byPad)
                QTest::mouseClick(pad->buttonGroup()->button(*k - '0'), Qt::LeftButton);
            else
                QTest::keyClick(box, *k == '.' ? Qt::Key_Period : Qt::Key(Qt::Key_0 + (*k - '0')));
        }
        EXPECT_EQ(box->text(), QString::fromLatin1(c.typed)) << "kept as typed until confirmed";
        // Until confirmation nothing reaches PARAM.db.
        EXPECT_EQ(storedValue("system12", 11), QStringLiteral("30"));
        // Tapping the check box stands for a tap elsewhere. It toggles the box, which the next
        // line unchecks so no case leaves it set.
        if (c.confirmed && c.byPad)
            QTest::mouseClick(pad->okKey(), Qt::LeftButton);
        else if (c.confirmed)
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::mouseClick(screen->recordCheck, Qt::LeftButton);
        screen->recordCheck->setChecked(false);
        EXPECT_FALSE(box->hasFocus());
        EXPECT_EQ(box->text(), QString::number(c.kept)) << "the box shows the minutes kept";
        EXPECT_EQ(activeParams->temperatureRecordMinutes, c.kept);
        EXPECT_EQ(storedValue("system12", 11), QString::number(c.kept));
        EXPECT_EQ(store().intervalMinutes, c.kept);

        // Closing and opening again shows the value read back, not the one left in the edit.
        screen->close();
        open();
        EXPECT_EQ(screen->intervalEdit->text(), QString::number(c.kept));
        screen->close();
    }
}

TEST_F(ChartScreenTest, ExportWithTheBoxCheckedAsksForRegularRecordsAndReportsItsEnd)
{
    open();
    // The script writes each argument on its own line to args.txt and prints the line the screen
    // takes as completion, ended by CR LF.
    installScript("printf '%s\\n' \"$@\" > args.txt\nprintf 'export finished\\r\\n'\n");
    screen->recordCheck->setChecked(true);
    EXPECT_EQ(exportThroughButton(), QStringList{"确定是否导出"});
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs));
    EXPECT_EQ(openTipTexts(), QStringList{"数据导出完成"});
    QFile args(QStringLiteral("args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'));
    // With the box checked, the arguments include -detail followed by "Regular recording". With
    // every combo on "全部", camera and detect go as -1.
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("-detail")), 2),
              (QStringList{"-detail", "Regular recording"}));
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("-c")), 4), (QStringList{"-c", "-1", "-d", "-1"}));
    closeOpenTips();

    // Unchecked: every row, no -detail.
    screen->recordCheck->setChecked(false);
    exportThroughButton();
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs));
    args.close();
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(args.readAll()).contains(QStringLiteral("-detail")));
}

TEST_F(ChartScreenTest, ExportEndShowsWhatTheProgramDid)
{
    open();
    // One round a minute old in ResStatistics.db gives the export data to work on.
    seedRows(QStringLiteral("ResStatistics.db"), {temperatureRow(WallClock::now().addSecs(-60), 0, 0, 40)});
    const struct {
        const char* name;
        QByteArray script;  // empty: our stand-in
        const char* shown;
    } cases[] = {
        {"failing program", "echo 'cannot write' >&2\nexit 4\n", "数据导出失败\n无法写入所选文件夹"},
        {"program that ends without its closing line", "exit 0\n", "数据导出失败\n导出程序未报告完成"},
        {"our stand-in", "", "数据导出完成"},
    };
    for (const auto& c : cases) {
        if (c.script.isEmpty()) {
            // QFile::copy does not overwrite, so the previous case's script is removed first.
            QFile::remove(kInstalled);
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(kBuiltProgram), kInstalled));
        } else {
            installScript(c.script);
        }
        exportThroughButton();
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << c.name;
        EXPECT_EQ(openTipTexts(), QStringList{QString::fromUtf8(c.shown)}) << c.name;
        closeOpenTips();
    }
}

TEST_F(ChartScreenTest, ExportWhileOneRunsIsRefused)
{
    open();
    // The three-second sleep keeps the first export running while the second click is tried.
    installScript("sleep 3\nprintf 'export finished\\r\\n'\n");
    exportThroughButton();
    // exportBusy is already 1 when exportThroughButton returns, since the export runs after the
    // question.
    ASSERT_EQ(store().exportBusy, 1);
    ModalSteps steps({ModalSteps::finish(1)});
    QTest::mouseClick(screen->exportButton, Qt::LeftButton);
    EXPECT_EQ(steps.texts, QStringList{"上一个导出任务未完成"});
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs));
    EXPECT_EQ(openTipTexts(), QStringList{"数据导出完成"});
}

TEST_F(ChartScreenTest, ExportWithoutAFolderStops)
{
    open();
    // The chooser is cancelled with 0, then the warning is answered. No export starts, so
    // exportBusy stays 0.
    ModalSteps steps({ModalSteps::finish(0), ModalSteps::finish(1)});
    QTest::mouseClick(screen->exportButton, Qt::LeftButton);
    EXPECT_EQ(steps.texts, QStringList{"请先选择导出路径"});
    EXPECT_EQ(store().exportBusy, 0);
}

TEST_F(ChartScreenTest, EnglishOnceTheTranslationIsInstalled)
{
    // The translator is installed before the new screen is built, so its texts are translated when
    // it is constructed. It replaces the fixture's screen.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
    QCoreApplication::installTranslator(&english);
    screen = std::make_unique<TemperatureChartWidget>();
    const QDateTime now = WallClock::now();
    // Camera 0 with detects 0 and 1 makes two series. Graph 1's legend name is checked below.
    for (int i = 0; i < 10; ++i) {
        enter(0, 0, 40 + i % 4, now.addSecs(-600 + 60 * i));
        enter(0, 1, 60 - i % 3, now.addSecs(-590 + 60 * i));
    }
    open();
    // All texts are read while the translator is installed, and the expectations run after it is
    // removed.
    const QStringList curveButtons{screen->curve->realtimeButton->text(), screen->curve->restoreButton->text(),
                                   screen->curve->zoomButton->text(), screen->curve->labelButton->text()};
    const QString legend = screen->curve->plot->graph(1)->name();
    const QString combo = screen->cameraCombo->itemText(0);
    ModalSteps steps({ModalSteps::finish(0)});
    screen->rangePicker->setStartDateTime(QDateTime());
    QTest::mouseClick(screen->confirmButton, Qt::LeftButton);
    // Called directly with false to raise the failure notice without running an export.
    screen->finishExport(false);
    const QStringList endTexts = openTipTexts();
    closeOpenTips();
    shot(QStringLiteral("chart-english"));
    QCoreApplication::removeTranslator(&english);

    EXPECT_EQ(curveButtons, (QStringList{"Live", "Restore", "Move", "Labels on"}));
    EXPECT_EQ(legend, QStringLiteral("Camera:1_Cavity_ROI:2"));
    EXPECT_EQ(combo, QStringLiteral("All"));
    EXPECT_EQ(screen->exportButton->text(), QStringLiteral("Export data"));
    EXPECT_EQ(steps.texts, QStringList{"The search range must not be empty"});
    EXPECT_EQ(endTexts, QStringList{"Data export failed"});
}

TEST_F(ChartScreenTest, ExportNoticeOfEitherScreenTakesATapWhileItIsOpenAndGoesWithIt)
{
    // Both screens that export, each made as the main window's command makes it.
    const struct {
        const char* name;
        std::function<QWidget*()> make;
        std::function<void(QWidget*, bool)> finishExport;
        std::function<QPushButton*(QWidget*)> closeButton;
    } screens[] = {
        {"statistics",
         [] {
             auto* s = new StatisticsWidget;
             s->resetToToday();
             return s;
         },
         [](QWidget* s, bool ok) { static_cast<StatisticsWidget*>(s)->finishExport(ok); },
         [](QWidget* s) { return s->findChild<QPushButton*>(QStringLiteral("closeBtn")); }},
        {"chart",
         [this] {
             store().chartSource = 0;
             auto* s = new TemperatureChartWidget;
             s->resetToRealtime();
             return s;
         },
         [](QWidget* s, bool ok) { static_cast<TemperatureChartWidget*>(s)->finishExport(ok); },
         [](QWidget* s) { return static_cast<TemperatureChartWidget*>(s)->closeButton; }},
    };
    // Returns the first visible notice or null, in topLevelWidgets order.
    auto openTip = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<tipbox*>(w); box && box->isVisible())
                return box;
        return static_cast<tipbox*>(nullptr);
    };
    const QByteArray shots = qgetenv("MONITOR_TEST_SHOTS");
    // As the main window opens it, and modal, as a screen over another modal one would be.
    for (const auto& kind : screens) {
        for (const bool modal : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (modal ? ", modal" : ""));
            // Owned per iteration, so each screen is destroyed before the next kind or modality.
            std::unique_ptr<QWidget> screen(kind.make());
            // Application-modal stands for a screen opened over another modal one. The notice must
            // still take the tap then.
            screen->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
            screen->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));

            kind.finishExport(screen.get(), true);
            tipbox* notice = openTip();
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->text(), QStringLiteral("数据导出完成"));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
            auto* button = notice->findChild<okbtn*>();
            ASSERT_NE(button, nullptr);
            if (!shots.isEmpty())
                notice->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/%1-export-notice.png").arg(kind.name));
            // tapThroughWindow sends the tap as the window system delivers it. A notice blocked by
            // the modal screen would not close.
            tapThroughWindow(button);
            EXPECT_TRUE(waitUntil([] { return openTipTexts().isEmpty(); }, kPatientWaitMs)) << "the tap on OK did nothing";
            EXPECT_TRUE(screen->isVisible()) << "the screen stays open";

            // A notice left standing goes with the screen.
            kind.finishExport(screen.get(), false);
            ASSERT_EQ(openTipTexts(), QStringList{"数据导出失败"});
            QPushButton* close = kind.closeButton(screen.get());
            ASSERT_NE(close, nullptr);
            tapThroughWindow(close);
            EXPECT_FALSE(screen->isVisible());
            EXPECT_TRUE(openTipTexts().isEmpty()) << "the notice stayed over the main view";
        }
    }
}

TEST_F(ChartScreenTest, EmptyChartSaysWhyInTheScreensLanguage)
{
    // No readings at all, and no thermal camera: the note says so in the language chosen.
    for (int language : {0, 1, 2, 3}) {
        SCOPED_TRACE(language);
        currentLanguage = language;
        open();
        QCPItemText* note = screen->curve->emptyNote;
        EXPECT_TRUE(note->visible());
        EXPECT_EQ(note->text(), TextTable[627 * 4 + language]);
        EXPECT_FALSE(note->text().isEmpty());
        // Shots are taken only for languages 0 and 1.
        if (language <= 1)
            shot(language == 0 ? QStringLiteral("chart-empty") : QStringLiteral("chart-empty-en"));
        // Inside the plot and clear of its buttons.
        const QRectF box = QRectF(note->topLeft->pixelPosition(), note->bottomRight->pixelPosition()).normalized();
        EXPECT_TRUE(QRectF(screen->curve->plot->axisRect()->rect()).contains(box));
        // Hidden before the next open so each language builds the note again.
        screen->hide();
    }
    currentLanguage = 0;

    // The first reading takes the note away; a rebuild without series brings it back.
    open();
    // The first reading hides the note once the curve's timer adds it.
    enter(0, 0, 40, WallClock::now());
    EXPECT_TRUE(waitUntil([&] { return !screen->curve->emptyNote->visible(); }, kPatientWaitMs));
    // todaySeries still holds the reading, so the rebuild draws it and keeps the note hidden.
    screen->curve->rebuildGraphs();
    EXPECT_FALSE(screen->curve->emptyNote->visible()) << "today's series is drawn";
    // Both the store's series and the curve's own are cleared before a rebuild with nothing to
    // draw.
    store().todaySeries.clear();
    screen->curve->clearSeries();
    screen->curve->rebuildGraphs();
    EXPECT_TRUE(screen->curve->emptyNote->visible());
}

// Rounds that wait for the file while another connection holds it are not in what a search
// reads: the chart says how many of its range wait (in either language), and nothing once they
// are written.
TEST_F(ChartScreenTest, SearchSaysHowManyRoundsOfItsRangeStillWaitForTheFile)
{
    // init is followed by a wait until loaded reads 1 again, so today's rows are in before the
    // rounds are added.
    store().init();
    ASSERT_TRUE(waitUntil([this] { return store().loaded == 1; }, kPatientWaitMs)) << "today's rows never loaded";
    const QDateTime now = WallClock::now();
    // Searches one hour either side of now and returns whether the loading box went away in time.
    const auto search = [this, &now] {
        screen->rangePicker->setStartDateTime(now.addSecs(-3600));
        screen->rangePicker->setEndDateTime(now.addSecs(3600));
        QTest::mouseClick(screen->confirmButton, Qt::LeftButton);
        return waitUntil([&] { return !screen->loadingBox->isVisible(); }, kPatientWaitMs);
    };
    open();
    {
        // The immediate lock keeps the store's connection from writing ResStatistics.db until the
        // holder leaves this scope.
        SqliteLockHolder holder(QStringLiteral("ResStatistics.db"), SqliteLock::Immediate);
        // Three rounds, each with both cameras and settled once. The notice below counts 3 rounds,
        // not 6 entries.
        for (int k = 0; k < 3; ++k) {
            for (int camera = 0; camera < 2; ++camera) {
                enter(camera, 0, 40 + k, now.addSecs(-60 * k));
                store().insertRound();
            }
            store().settleCheck(CheckCount::Counted);
        }
        store().handOver();
        // With a 200 ms limit the write gives up while the file is locked, leaving the rounds
        // queued.
        ASSERT_FALSE(store().writeQueue(200)) << "the rounds did not wait for the file";
        ASSERT_TRUE(search()) << "no search result";
        // The search reads only rows on file, and a notice counts the queued rounds of its range.
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << "nothing said of them";
        EXPECT_EQ(openTipTexts(), QStringList{"另有 3 轮检测记录等待写入，未包含在内"});
        closeOpenTips();

        QTranslator english;
        ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
        QCoreApplication::installTranslator(&english);
        // The count text is built when asked for, so it follows the translator installed now.
        EXPECT_EQ(TemperatureChartData::waitingRoundsText(3),
                  QStringLiteral("3 more rounds are still waiting to be written and are not included"));
        QCoreApplication::removeTranslator(&english);
    }
    // The holder's scope has ended, so the queue is written without a time limit.
    ASSERT_TRUE(store().writeQueue()) << "the rounds were not written once the file was free";
    ASSERT_TRUE(search()) << "no search result";
    // Lets any queued notice appear before asserting there is none. Then the chart draws one
    // series per camera.
    QCoreApplication::processEvents();
    EXPECT_EQ(openTipTexts(), QStringList{});
    EXPECT_EQ(screen->curve->graphIndex.size(), 2);
}
