// The production statistics screen offscreen: today's totals on opening, filter changes, a
// search's figures after its signal, and the chart's bars; pictures of the screen go to
// $MONITOR_SHOTS when it is set.
#include "records/statisticswidget.h"

#include "core/globals.h"
#include "core/texttable.h"
#include "core/wallclock.h"
#include "records/camerastatisticswidget.h"
#include "records/datathread.h"
#include "records/exportrun.h"
#include "records/histogram.h"
#include "records/keptjournal.h"
#include "records/storewriter.h"
#include "records/temperaturechartdata.h"
#include "records/unkeptcount.h"
#include "tests/records/boxoutline.h"
#include "tests/records/resultrows.h"
#include "tests/support/eventwait.h"
#include "tests/support/modalanswer.h"
#include "tests/support/modalsteps.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/windowtap.h"
#include "widgets/combobox.h"
#include "widgets/fromtimetotime.h"
#include "widgets/okbtn.h"
#include "widgets/tipbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTime>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <memory>

// Lists in failure messages as their texts.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(h, m, s, ms));
}

// A round of one camera and detect handed to the store as the detection engine does.
void liveRound(const QDateTime& start, int camera, int detect, const QList<int>& results)
{
    TemperatureChartData* store = TemperatureChartData::instance();
    RoundRecord r;
    r.camera = camera;
    r.detect = detect;
    r.roundStart = start;
    r.detectStart = start.addMSecs(200);
    r.result = results.contains(0) ? 0 : 1;
    for (int v : results) {
        r.roiDetail << QList<int>{0, 5, 25, 100, 3};
        r.roiResult << v;
    }
    store->setRoundInfo(r);
    store->addRoundToSeries();
}

void shoot(QWidget* widget, const char* name)
{
    const QByteArray dir = qgetenv("MONITOR_SHOTS");
    if (!dir.isEmpty())
        widget->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// The export program the store runs, here a script of the test's own.
void installExportScript(const QByteArray& body)
{
    const QString installed = QString::fromLatin1(TemperatureChartData::kExportProgram);
    QDir().mkpath(QFileInfo(installed).path());
    QFile::remove(installed);
    QFile script(installed);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// The message boxes shown without blocking, by their texts; closed when `close` is set.
QStringList openTipTexts(bool close = false)
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<tipbox*>(w); box && box->isVisible()) {
            texts << box->text();
            if (close)
                box->close();
        }
    return texts;
}

class StatisticsScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTextTable();
        cameraCount = 2;
        detectsPerCamera = 2;
        WallClock::setForTests([]() { return at(3, 15, 0); });
        TemperatureChartData* store = TemperatureChartData::instance();
        store->clearTodayRounds();
        store->statisticsSource = 0;
        // Today's rows have been read back, as before the program lets the screen open.
        store->loaded = 1;
        // Today: 09:10 OK (two cameras), 09:40 NG on camera 1's detect 1, 14:00 OK.
        liveRound(at(3, 9, 10), 0, 0, {1, 1});
        liveRound(at(3, 9, 10), 1, 0, {1});
        liveRound(at(3, 9, 40), 0, 1, {1, 1});
        liveRound(at(3, 9, 40), 1, 1, {1, 0});
        liveRound(at(3, 14, 0), 0, 0, {1, 1});
        screen = std::make_unique<StatisticsWidget>();
        screen->resetToToday();
    }
    void TearDown() override
    {
        screen.reset();
        TemperatureChartData::instance()->clearTodayRounds();
        WallClock::setForTests(nullptr);
    }

    QStringList totals() const
    {
        return {screen->page->totalCount->text(), screen->page->totalNGCount->text(),
                screen->page->totalNGRate->text()};
    }

    std::unique_ptr<StatisticsWidget> screen;
};

}  // namespace

TEST_F(StatisticsScreen, OpensOnTodaysTotalsAndHourlyBars)
{
    EXPECT_EQ(totals(), (QStringList{"3", "1", "33.33%"}));
    const Histogram* chart = screen->page->histogram;
    EXPECT_EQ(chart->barCount, 24);
    EXPECT_EQ(chart->okValues.value(9), 1);
    EXPECT_EQ(chart->ngValues.value(9), 1);
    EXPECT_EQ(chart->okValues.value(14), 1);
    EXPECT_EQ(chart->startLabels.value(9), QStringLiteral("05-03 09:00:00"));
    EXPECT_EQ(chart->endLabels.value(23), QStringLiteral("05-04 00:00:00"));
    EXPECT_EQ(screen->regionCombo->count(), 11);
    EXPECT_EQ(screen->cameraCombo->count(), 3);
    screen->show();
    shoot(screen.get(), "statistics_today");

    // Combo changes recount today's rounds at once.
    const struct {
        const char* name;
        ComboBox* combo;
        int index;
        QStringList totals;
    } cases[] = {
        {"camera 1", screen->cameraCombo, 1, {"3", "0", "0%"}},
        {"camera 2", screen->cameraCombo, 2, {"2", "1", "50%"}},
        // A live round's regions carry the detect's verdict.
        {"camera 2, region 1", screen->regionCombo, 1, {"2", "1", "50%"}},
        {"camera 2, region 2 (only its NG detect has one)", screen->regionCombo, 2, {"1", "1", "100%"}},
        {"camera 2, region 2, detect 1", screen->detectCombo, 1, {"0", "0", "0%"}},
    };
    for (const auto& c : cases) {
        c.combo->setCurrentIndex(c.index);
        EXPECT_EQ(totals(), c.totals) << c.name;
    }
    // An empty result draws axes and legend without bars.
    EXPECT_EQ(screen->page->histogram->maxValue, 0);
    shoot(screen.get(), "statistics_empty");

    // Opening again shows today's figures of everything.
    screen->resetToToday();
    EXPECT_EQ(totals(), (QStringList{"3", "1", "33.33%"}));
    EXPECT_EQ(screen->cameraCombo->currentIndex(), 0);
}

TEST_F(StatisticsScreen, ShowsThatTodayIsBeingReadUntilItsRowsAreIn)
{
    // The clock was set back into a day already archived while the screen is open: its rows
    // come back on the pool, held still here after the first as a slow disk would hold them.
    seedRows(QStringLiteral("ResStatistics.db"),
             {SeedRow{at(3, 8, 0), at(3, 8, 0, 100), 0, 0, QStringLiteral("[[]]"), QStringLiteral("[1]")},
              SeedRow{at(3, 8, 30), at(3, 8, 30, 100), 0, 0, QStringLiteral("[[]]"), QStringLiteral("[0]")},
              SeedRow{at(3, 10, 0), at(3, 10, 0, 100), 1, 0, QStringLiteral("[[]]"), QStringLiteral("[1]")}});
    screen->show();
    QSemaphore held;
    QSemaphore release;
    std::atomic<int> rowsRead{0};
    TemperatureChartData::setLoadHook([&]() {
        if (++rowsRead == 2) {
            held.release();
            release.tryAcquire(1, kPatientWaitMs);
        }
    });
    TemperatureChartData* store = TemperatureChartData::instance();
    QSignalSpy loadedSpy(store, &TemperatureChartData::todayLoaded);
    store->clearTodayRounds();
    store->clearTodaySeries();
    store->reloadToday(QDate(2024, 5, 3), QStringLiteral("ResStatistics.db"));
    ASSERT_TRUE(held.tryAcquire(1, kPatientWaitMs)) << "the read started";
    // A round of this run meanwhile, and the operator picks a camera and back.
    liveRound(at(3, 15, 0), 0, 0, {1});
    screen->cameraCombo->setCurrentIndex(1);
    screen->cameraCombo->setCurrentIndex(0);
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("读取中"), QStringLiteral("-"), QStringLiteral("-")}));
    const Histogram* chart = screen->page->histogram;
    EXPECT_EQ(int(std::count(chart->okValues.begin(), chart->okValues.end(), 0)), int(chart->okValues.size()))
        << "no bars of half a day";
    shoot(screen.get(), "statistics-reading");

    release.release();
    ASSERT_TRUE(loadedSpy.count() == 1 || loadedSpy.wait(kPatientWaitMs)) << "the read's end is announced";
    TemperatureChartData::setLoadHook(nullptr);
    // The screen counts the whole day without a tap: 08:00, 08:30 NG, 10:00 and this run's 15:00.
    EXPECT_EQ(totals(), (QStringList{"4", "1", "25%"}));
    EXPECT_EQ(chart->okValues.value(8), 1);
    EXPECT_EQ(chart->ngValues.value(8), 1);
    EXPECT_EQ(chart->okValues.value(15), 1);
    shoot(screen.get(), "statistics-read");
}

TEST_F(StatisticsScreen, SearchShowsItsFiguresAfterItsSignal)
{
    // Two past days in the archive, one round of them NG, and a busy hour for tall bars.
    QList<SeedRow> rows;
    for (int i = 0; i < 40; ++i)
        rows << SeedRow{at(1, 10, i), at(1, 10, i, 1), 0, 0, "[[0,5,25,100,3]]", i % 8 ? "[1]" : "[0]"};
    rows << SeedRow{at(2, 6, 0), at(2, 6, 0, 1), 1, 0, "[[0,5,25,100,3]]", "[1]"};
    seedRows(QStringLiteral("ResStatistics/2024-05-01.db"), rows);

    screen->rangePicker->setStartDateTime(at(1, 0, 0));
    screen->rangePicker->setEndDateTime(at(2, 23, 59, 59, 999));
    screen->show();
    screen->search();
    EXPECT_TRUE(screen->loadingBox->isVisible());
    ASSERT_TRUE(waitUntil([&]() { return !screen->loadingBox->isVisible(); }, 20000));
    EXPECT_EQ(totals(), (QStringList{"41", "5", "12.2%"}));
    const Histogram* chart = screen->page->histogram;
    EXPECT_EQ(chart->barCount, 24);
    EXPECT_EQ(chart->startLabels.value(1), QStringLiteral("05-01 02:00:00"));
    shoot(screen.get(), "statistics_search");

    // The searched figures stay while a combo changes.
    screen->cameraCombo->setCurrentIndex(2);
    EXPECT_EQ(totals(), (QStringList{"41", "5", "12.2%"}));

    // Without a range chosen, nothing is searched.
    screen->rangePicker->setStartDateTime(QDateTime());
    ModalAnswer::finishWhenShown(0);
    const int answered = ModalAnswer::answeredCount();
    screen->search();
    EXPECT_EQ(ModalAnswer::answeredCount(), answered + 1);
    EXPECT_EQ(totals(), (QStringList{"41", "5", "12.2%"}));
}

TEST_F(StatisticsScreen, SearchOfTodayFindsEveryRowWhateverArchivesExist)
{
    // A run with the clock 40 days ahead left an archive of 12 June; today's rows are in the
    // open file.
    seedRows(QStringLiteral("ResStatistics/2024-06-12.db"),
             {SeedRow{QDateTime(QDate(2024, 6, 12), QTime(9, 0)), QDateTime(QDate(2024, 6, 12), QTime(9, 0, 1)), 0, 0,
                      "[[0,5,25,100,3]]", "[1]"}});
    QList<SeedRow> rows;
    for (int i = 0; i < 21; ++i)
        rows << SeedRow{at(3, 8, i), at(3, 8, i, 1), 0, 0, "[[0,5,25,100,3]]", i % 7 ? "[1]" : "[0]"};
    seedRows(QStringLiteral("ResStatistics.db"), rows);

    screen->rangePicker->setStartDateTime(at(3, 0, 0));
    screen->rangePicker->setEndDateTime(at(3, 23, 59, 59, 999));
    screen->search();
    ASSERT_TRUE(waitUntil([&]() { return !screen->loadingBox->isVisible(); }, 20000));
    EXPECT_EQ(totals(), (QStringList{"21", "3", "14.29%"}));
}

TEST_F(StatisticsScreen, ExportReportsItsEnd)
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(folder);
    // Folder chosen, export confirmed.
    auto exportToFolder = [&] {
        ModalSteps steps({ModalSteps::chooseFolder(folder), ModalSteps::finish(1)});
        screen->exportData();
        return steps.texts;
    };
    const struct {
        const char* name;
        QByteArray script;
        const char* shown;
        const char* shot;
        bool english = false;
    } cases[] = {
        {"written", "printf 'export finished\\r\\n'\n", "数据导出完成", "statistics_export_done"},
        {"program failed", "echo 'cannot write' >&2\nexit 4\n", "数据导出失败\n无法写入所选文件夹", "statistics_export_failed"},
        {"program ended without its closing line", "exit 0\n", "数据导出失败\n导出程序未报告完成",
         "statistics_export_unfinished"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installExportScript(c.script);
        EXPECT_EQ(exportToFolder(), QStringList{"确定是否导出"});
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<tipbox*>(w) && w->isVisible())
                shoot(w, c.shot);
        EXPECT_EQ(openTipTexts(true), QStringList{QString::fromUtf8(c.shown)});
    }

    // One export at a time: a second is refused while the first runs, which still reports its end.
    installExportScript("sleep 2\nprintf 'export finished\\r\\n'\n");
    exportToFolder();
    ASSERT_EQ(TemperatureChartData::instance()->exportBusy, 1);
    ModalSteps refused({ModalSteps::finish(1)});
    screen->exportData();
    EXPECT_EQ(refused.texts, QStringList{"上一个导出任务未完成"});
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs));
    EXPECT_EQ(openTipTexts(true), QStringList{"数据导出完成"});
}

namespace {

// Our export program as the build made it.
const char* const kBuiltExportProgram = MONITOR_BINARY_DIR "/relaydir/export_temperature/temperature_export.exe";

// Our export program, as the build made it, where the store starts it.
bool installBuiltExportProgram()
{
    const QString installed = QString::fromLatin1(TemperatureChartData::kExportProgram);
    QDir().mkpath(QFileInfo(installed).path());
    QFile::remove(installed);
    return QFile::copy(QString::fromLatin1(kBuiltExportProgram), installed);
}

// The "<time>_result" folders in `folder`.
QStringList resultFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*_result")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

TEST_F(StatisticsScreen, ExportPressedFirstWritesTheShownRangeOrSaysWhatIsMissing)
{
    // Rows of the day before, today and the day after in the result file; the screen shows today.
    seedRows(QStringLiteral("ResStatistics.db"),
             {SeedRow{at(2, 23, 59, 59, 999), at(3, 0, 0), 0, 1, "[[0,5,25,100,3]]", "[1]"},
              SeedRow{at(3, 9, 10), at(3, 9, 10, 200), 0, 0, "[[0,5,25,100,3]]", "[1]"},
              SeedRow{at(3, 23, 59, 59, 999), at(4, 0, 0), 1, 1, "[[0,5,25,100,3]]", "[1]", 0},
              SeedRow{at(4, 0, 0), at(4, 0, 0, 200), 0, 1, "[[0,5,25,100,3]]", "[1]"}});
    const QString usb = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(usb);
    const struct {
        const char* name;
        QDateTime start;  // the range chosen in the picker; invalid: none
        QDateTime end;
        QByteArray script;  // empty: our export program
        const char* notice;
        QStringList rounds;  // round starts of the file written; empty: no folder is left
        const char* shot;
        bool english = false;
    } cases[] = {
        {"no range chosen: today's rows, as the screen shows them", {}, {}, {}, "数据导出完成",
         {stampOf(at(3, 9, 10)), stampOf(at(3, 23, 59, 59, 999))}, "statistics_export_today"},
        {"a start without an end", at(3, 0, 0), {}, {}, "数据导出失败\n未选择结束时间", {}, "statistics_export_no_end"},
        {"an end without a start", {}, at(3, 12, 0), {}, "数据导出失败\n未选择开始时间", {}, "statistics_export_no_start"},
        {"the program cannot write", {}, {}, "echo 'cannot write' >&2\nexit 4\n", "数据导出失败\n无法写入所选文件夹", {},
         "statistics_export_cannot_write"},
        {"the program dies", {}, {}, "kill -9 $$\n", "数据导出失败\n导出程序异常结束", {}, "statistics_export_crashed"},
        {"in English, a start without an end", at(3, 0, 0), {}, {}, "Data export failed\nNo end time chosen", {},
         "statistics_export_no_end_en", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script.isEmpty()) {
            ASSERT_TRUE(installBuiltExportProgram());
        } else {
            installExportScript(c.script);
        }
        QDir(usb).removeRecursively();
        QDir().mkpath(usb);
        QTranslator english;
        if (c.english) {
            ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&english);
        }
        screen->resetToToday();
        screen->rangePicker->setStartDateTime(c.start);
        screen->rangePicker->setEndDateTime(c.end);
        ModalSteps steps({ModalSteps::chooseFolder(usb), ModalSteps::finish(1)});
        screen->exportData();
        EXPECT_EQ(steps.texts.size(), 1) << "the question whether to export";
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, 20000));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<tipbox*>(w) && w->isVisible())
                shoot(w, c.shot);
        EXPECT_EQ(openTipTexts(true), QStringList{QString::fromUtf8(c.notice)});
        QCoreApplication::removeTranslator(&english);

        const QStringList folders = resultFolders(usb);
        if (c.rounds.isEmpty()) {
            EXPECT_TRUE(folders.isEmpty()) << folders.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(folders.size(), 1);
        QFile csv(usb + QLatin1Char('/') + folders.first() + QStringLiteral("/result.csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        QStringList rounds;
        for (const QString& line : QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1))
            rounds << line.section(QLatin1Char(','), 0, 0);
        EXPECT_EQ(rounds, c.rounds);
    }
}

namespace {

// The fields of CSV lines (RFC 4180 quoting, as the export program writes them).
QList<QStringList> csvRecords(const QString& text)
{
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (quoted) {
            if (c == QLatin1Char('"') && next == QLatin1Char('"'))
                field += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && next == QLatin1Char('\n')) {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

// The statistics screen's total and NG count worked out from an exported result.csv as the
// README says: the distinct round starts of the rows with counted 1, and those of them with a
// counted row that holds an NG region (a 0 in roi_result).
QStringList figuresOfExport(const QString& file)
{
    QFile csv(file);
    if (!csv.open(QIODevice::ReadOnly))
        return {QStringLiteral("no file %1").arg(file)};
    const QList<QStringList> records = csvRecords(QString::fromUtf8(csv.readAll()));
    if (records.isEmpty())
        return {QStringLiteral("empty file")};
    const QStringList header = records.first();
    const int roundAt = header.indexOf(QStringLiteral("roundstart"));
    const int resultsAt = header.indexOf(QStringLiteral("roi_result"));
    const int countedAt = header.indexOf(QStringLiteral("counted"));
    if (roundAt < 0 || resultsAt < 0 || countedAt < 0)
        return {QStringLiteral("header: %1").arg(header.join(QLatin1Char(',')))};
    QSet<QString> rounds;
    QSet<QString> ngRounds;
    for (const QStringList& record : records.mid(1)) {
        if (record.value(countedAt) != QLatin1String("1"))
            continue;
        rounds << record.value(roundAt);
        const QJsonArray regions = QJsonDocument::fromJson(record.value(resultsAt).toUtf8()).array();
        if (std::any_of(regions.begin(), regions.end(), [](const QJsonValue& v) { return v.toInt() == 0; }))
            ngRounds << record.value(roundAt);
    }
    return {QString::number(rounds.size()), QString::number(ngRounds.size())};
}

}  // namespace

namespace {

// The screen's thread as a 10 ms timer sees it: the longest time between two of its ticks.
class ThreadWatch {
public:
    ThreadWatch()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.elapsed();
            longestGapMs = std::max(longestGapMs, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    qint64 longestGapMs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

}  // namespace

// An export of a day of 100,000 rows, from the button to the notice, with the screen's thread
// watched: the folder, the question, the program's run and the notice come in order, the file
// holds every row, and the program is started on another thread. The longest hold of the
// screen's thread is reported.
TEST_F(StatisticsScreen, ExportOfADayOf100000RowsGoesOnBesideTheScreen)
{
    constexpr int kRows = 100000;
    QList<SeedRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const QDateTime start = at(3, 0, 0).addMSecs(qint64(i) * 800);
        rows << SeedRow{start, start.addMSecs(200), i % 2, 0, "[[0,5,25,100,3]]", "[1]", i % 50 == 0 ? 0 : 1};
    }
    seedRows(QStringLiteral("ResStatistics.db"), rows);
    ASSERT_TRUE(installBuiltExportProgram());
    const QString usb = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(usb);

    // On the screen as the operator sees it.
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    ThreadWatch watch;
    ModalSteps steps({ModalSteps::chooseFolder(usb), ModalSteps::finish(1)});
    screen->exportData();
    EXPECT_EQ(steps.shown, (QStringList{"QFileDialog", "tipbox"}));
    EXPECT_EQ(steps.texts, QStringList{"确定是否导出"});
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, 60000));
    EXPECT_EQ(openTipTexts(true), QStringList{"数据导出完成"});
    // The program was started beside the screen's thread: however large the monitor's memory,
    // its start holds nothing here.
    EXPECT_NE(ExportRun::lastStartThread(), nullptr);
    EXPECT_NE(ExportRun::lastStartThread(), QThread::currentThreadId());
    std::cout << "[ hold     ] longest hold of the screen's thread during the export: " << watch.longestGapMs
              << " ms" << std::endl;
    RecordProperty("longestHoldMs", int(watch.longestGapMs));

    const QStringList folders = resultFolders(usb);
    ASSERT_EQ(folders.size(), 1);
    QFile csv(usb + QLatin1Char('/') + folders.first() + QStringLiteral("/result.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), kRows + 1) << "a header and every row";
}

TEST_F(StatisticsScreen, ExportedFileGivesTheScreensFiguresThroughReChecksAlarmsAndManualCaptures)
{
    // The store as the program runs it: rows written to today's file, each check settled as
    // the main window's counters took it.
    TemperatureChartData* store = TemperatureChartData::instance();
    store->init();
    ASSERT_TRUE(waitUntil([store] { return store->loaded == 1; }, kPatientWaitMs)) << "today's rows never loaded";
    store->clearTodayRounds();
    const struct {
        const char* name;
        QDateTime round;
        int msAfter;  // detect start after the round start
        QList<int> camera1;
        QList<int> camera2;  // region verdicts, 1 OK, 0 NG
        CheckCount how;
    } checks[] = {
        {"an OK cycle", at(3, 9, 0), 100, {1}, {1, 1}, CheckCount::Counted},
        {"a part found", at(3, 9, 10), 100, {0}, {1, 1}, CheckCount::ReChecked},
        {"that its re-check finds gone: an OK cycle", at(3, 9, 10), 900, {1}, {1, 1}, CheckCount::Counted},
        {"a part found", at(3, 9, 20), 100, {1}, {1, 0}, CheckCount::ReChecked},
        {"and found again: the alarm, an NG cycle", at(3, 9, 20), 900, {1}, {1, 0}, CheckCount::Counted},
        {"the re-check that clears the alarm", at(3, 9, 20), 8000, {1}, {1, 1}, CheckCount::AlarmClearing},
        {"a manual capture of a part", at(3, 9, 25), 100, {0}, {1, 1}, CheckCount::Manual},
        {"an NG cycle", at(3, 9, 30), 100, {1}, {0, 1}, CheckCount::Counted},
        {"an OK cycle", at(3, 11, 0), 100, {1}, {1, 1}, CheckCount::Counted},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.name);
        for (int camera = 0; camera < 2; ++camera) {
            const QList<int>& verdicts = camera == 0 ? c.camera1 : c.camera2;
            RoundRecord r;
            r.camera = camera;
            r.roundStart = c.round;
            r.detectStart = c.round.addMSecs(c.msAfter + camera * 20);
            r.result = verdicts.contains(0) ? 0 : 1;
            for (int v : verdicts) {
                r.roiDetail << QList<int>{0, 5, 25, 100, 3};
                r.roiResult << v;
            }
            r.manual = c.how == CheckCount::Manual;
            store->setRoundInfo(r);
            store->addRoundToSeries();
            store->insertRound();
        }
        store->settleCheck(c.how);
    }
    ASSERT_TRUE(store->writeQueue()) << "the rows were not written";

    // Opened, the screen shows today's figures: 5 cycles, 2 of them NG.
    screen->resetToToday();
    const QStringList shown = totals().mid(0, 2);
    EXPECT_EQ(shown, (QStringList{"5", "2"}));

    // Exported as the screen shows it, without a range chosen.
    ASSERT_TRUE(installBuiltExportProgram());
    const QString usb = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(usb);
    ModalSteps steps({ModalSteps::chooseFolder(usb), ModalSteps::finish(1)});
    screen->exportData();
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << "no notice of the export's end";
    ASSERT_EQ(openTipTexts(true), QStringList{"数据导出完成"});
    const QStringList folders = resultFolders(usb);
    ASSERT_EQ(folders.size(), 1);
    const QString file = usb + QLatin1Char('/') + folders.first() + QStringLiteral("/result.csv");
    EXPECT_EQ(figuresOfExport(file), shown);

    // A search of the same day shows the same figures.
    screen->rangePicker->setStartDateTime(at(3, 0, 0));
    screen->rangePicker->setEndDateTime(at(3, 23, 59, 59, 999));
    screen->search();
    ASSERT_TRUE(waitUntil([&]() { return !screen->loadingBox->isVisible(); }, kPatientWaitMs)) << "no search result";
    EXPECT_EQ(totals().mid(0, 2), figuresOfExport(file));
}

// While another connection holds the file, rounds of today wait for it: a search of today and
// an export of it read the file only, so each says how many rounds were not in it; once the
// rounds are written the search counts them and says nothing more.
TEST_F(StatisticsScreen, SearchAndExportOfTodaySayWhatStillWaitsForTheFile)
{
    TemperatureChartData* store = TemperatureChartData::instance();
    store->init();
    ASSERT_TRUE(waitUntil([store] { return store->loaded == 1; }, kPatientWaitMs)) << "today's rows never loaded";
    store->clearTodayRounds();
    const auto hand = [store](const QDateTime& start, bool manual) {
        for (int camera = 0; camera < 2; ++camera) {
            RoundRecord r;
            r.camera = camera;
            r.roundStart = start;
            r.detectStart = start.addMSecs(100 + camera * 20);
            r.result = 1;
            r.roiDetail << QList<int>{0, 5, 25, 100, 3};
            r.roiResult << 1;
            r.manual = manual;
            store->setRoundInfo(r);
            store->addRoundToSeries();
            store->insertRound();
        }
        store->settleCheck(manual ? CheckCount::Manual : CheckCount::Counted);
    };
    hand(at(3, 9, 0), false);
    ASSERT_TRUE(store->writeQueue()) << "the rows were not written";

    installExportScript("printf 'export finished\\r\\n'\n");
    const QString usb = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(usb);
    const auto searchToday = [this] {
        screen->rangePicker->setStartDateTime(at(3, 0, 0));
        screen->rangePicker->setEndDateTime(at(3, 23, 59, 59, 999));
        screen->search();
        return waitUntil([&]() { return !screen->loadingBox->isVisible(); }, kPatientWaitMs);
    };
    {
        SqliteLockHolder holder(QStringLiteral("ResStatistics.db"), SqliteLock::Immediate);
        // Two counted rounds and a manual capture (exported, not counted) wait for the file.
        hand(at(3, 10, 0), false);
        hand(at(3, 10, 5), true);
        hand(at(3, 10, 10), false);
        store->handOver();
        ASSERT_FALSE(store->writeQueue(200)) << "the rounds did not wait for the file";

        ASSERT_TRUE(searchToday()) << "no search result";
        EXPECT_EQ(totals().mid(0, 1), QStringList{"1"});
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << "nothing said of them";
        EXPECT_EQ(openTipTexts(true), QStringList{"另有 2 轮检测记录等待写入，未包含在内"});

        ModalSteps steps({ModalSteps::chooseFolder(usb), ModalSteps::finish(1)});
        screen->exportData();
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << "no notice of the export's end";
        EXPECT_EQ(openTipTexts(true), QStringList{"数据导出完成\n另有 3 轮检测记录等待写入，未包含在内"});
    }
    ASSERT_TRUE(store->writeQueue()) << "the rounds were not written once the file was free";
    ASSERT_TRUE(searchToday()) << "no search result";
    EXPECT_EQ(totals().mid(0, 1), QStringList{"3"});
    QCoreApplication::processEvents();
    EXPECT_EQ(openTipTexts(true), QStringList{});
}

TEST_F(StatisticsScreen, ItsBoxesAreOutlinedOnEverySide)
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("usb"));
    QDir().mkpath(folder);
    screen->show();
    // The box as it stands over the screen, taken from inside its exec(), then answered.
    int shots = 0;
    auto outlinedThenDone = [&shots](int result) {
        return [result, &shots](QDialog* box) {
            EXPECT_EQ(box->size(), QSize(600, 420));
            const QImage picture = box->grab().toImage();
            const QByteArray dir = qgetenv("MONITOR_SHOTS");
            if (!dir.isEmpty())
                picture.save(QString::fromUtf8(dir) + QStringLiteral("/statistics_box_%1.png").arg(++shots));
            EXPECT_EQ(unoutlinedSides(picture).toStdString(), "");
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
        TemperatureChartData::instance()->exportBusy = c.busy ? 1 : 0;
        ModalSteps steps(c.steps);
        screen->exportData();
        EXPECT_EQ(steps.texts, c.texts);
    }
    TemperatureChartData::instance()->exportBusy = 0;

    // The warning of a search without a range.
    {
        screen->rangePicker->setStartDateTime(QDateTime());
        ModalSteps steps({outlinedThenDone(0)});
        screen->search();
        EXPECT_EQ(steps.texts, QStringList{"时间检索不能为空"});
    }

    // The notice that stands while a search reads the files.
    screen->rangePicker->setStartDateTime(at(1, 0, 0));
    screen->rangePicker->setEndDateTime(at(2, 23, 59, 59, 999));
    screen->search();
    ASSERT_TRUE(screen->loadingBox->isVisible());
    EXPECT_EQ(unoutlinedSides(screen->loadingBox->grab().toImage()).toStdString(), "");
    ASSERT_TRUE(waitUntil([&]() { return !screen->loadingBox->isVisible(); }, kPatientWaitMs));
    openTipTexts(true);
}

// The range picker opens right under the date fields and stays on the screen it belongs to,
// however far right the fields stand in the language's filter bar.
TEST_F(StatisticsScreen, RangePickerOpensUnderItsFieldsWithinTheScreen)
{
    screenWidth = 1920;
    screenHeight = 1080;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        QTranslator english;
        if (language == 1) {
            ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&english);
        }
        currentLanguage = language;
        StatisticsWidget shown;
        // Where it opens over the full-screen main window.
        shown.move((screenWidth - shown.width()) / 2, (screenHeight - shown.height()) / 2);
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        const QRect fields(shown.rangePicker->mapToGlobal(QPoint(0, 0)), shown.rangePicker->size());
        QRect picker;
        ModalAnswer::whenShown(
            [&](QWidget* box) {
                if (!box->inherits("DateTimeWidget"))
                    return false;
                picker = box->geometry();
                // The screen as it shows: the picker over the statistics screen.
                QImage composite(screenWidth, screenHeight, QImage::Format_RGB32);
                composite.fill(Qt::black);
                {
                    QPainter painter(&composite);
                    painter.drawPixmap(shown.pos(), shown.grab());
                    painter.drawPixmap(picker.topLeft(), box->grab());
                }
                const QByteArray dir = qgetenv("MONITOR_SHOTS");
                if (!dir.isEmpty())
                    composite.save(QString::fromUtf8(dir) + QStringLiteral("/statistics_range_picker_%1.png").arg(language));
                qobject_cast<QDialog*>(box)->reject();
                return true;
            },
            QStringLiteral("the range picker"));
        QTest::mouseClick(shown.rangePicker, Qt::LeftButton);
        QCoreApplication::removeTranslator(&english);
        currentLanguage = 0;
        ASSERT_TRUE(picker.isValid());
        EXPECT_EQ(picker.top(), fields.bottom() + 1);
        EXPECT_LE(picker.left(), fields.left());
        EXPECT_TRUE(shown.geometry().contains(picker))
            << "picker " << picker.left() << ".." << picker.right() << ", screen " << shown.geometry().left()
            << ".." << shown.geometry().right();
    }
}

// In the searched range an empty day file without tables (28 April), a day file with a damaged
// page among its 200 rounds (29 April) and a sound one (30 April): the search counts the sound
// day and what the damaged file still holds, and names both other days. The export writes the
// same rounds instead of nothing, and its notice names the same days, in both languages.
TEST_F(StatisticsScreen, ExportLeavesOutWhatTheSearchLeavesOutAndNamesIt)
{
    // A writer of this test's folder sets the damaged file aside.
    TemperatureChartData::dropInstanceWriter();
    QDir().mkpath(QStringLiteral("ResStatistics"));
    QFile empty(QStringLiteral("ResStatistics/2024-04-28.db"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const auto day = [](int d, int rounds) {
        QList<SeedRow> rows;
        for (int k = 0; k < rounds; ++k) {
            const QDateTime start = QDateTime(QDate(2024, 4, d), QTime(8, 0)).addSecs(10 * k);
            for (int camera = 0; camera < 2; ++camera)
                rows << SeedRow{start, start.addMSecs(200), camera, 0, "[[0,5,25,100,3]]", k % 10 == 0 ? "[0]" : "[1]"};
        }
        return rows;
    };
    seedRows(QStringLiteral("ResStatistics/2024-04-29.db"), day(29, 200));
    damageMiddleRowPage(QStringLiteral("ResStatistics/2024-04-29.db"));
    seedRows(QStringLiteral("ResStatistics/2024-04-30.db"), day(30, 3));
    ASSERT_TRUE(installBuiltExportProgram());
    const QString usb = QDir::current().absoluteFilePath(QStringLiteral("usb"));

    const QString leftOut = QStringLiteral("2024-04-28 无法读取（文件已损坏或不可读），其中的检测记录未包含在内");
    const QString inPart = QStringLiteral("2024-04-29 的结果记录已损坏，只包含其中仍可读取的检测记录");
    screen->rangePicker->setStartDateTime(QDateTime(QDate(2024, 4, 28), QTime(0, 0)));
    screen->rangePicker->setEndDateTime(QDateTime(QDate(2024, 4, 30), QTime(23, 59, 59, 999)));
    screen->search();
    ASSERT_TRUE(waitUntil([&]() { return !screen->loadingBox->isVisible(); }, kPatientWaitMs)) << "no search result";
    ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << "the search named nothing";
    EXPECT_EQ(openTipTexts(true), QStringList{leftOut + QLatin1Char('\n') + inPart});
    const QStringList searched = totals().mid(0, 2);
    EXPECT_GT(searched.value(0).toInt(), 3 + 150) << "the damaged page cost the day";
    EXPECT_LT(searched.value(0).toInt(), 3 + 200) << "the damaged page was not met";
    ASSERT_TRUE(waitUntil([] { return QDir(QStringLiteral("ResStatistics")).entryList({"*.damaged-*.db"}).size() == 1; },
                          kPatientWaitMs))
        << "the damaged file was not set aside";

    const struct {
        const char* name;
        bool english;
        const char* shot;
        QString notice;
    } cases[] = {
        {"in Chinese", false, "statistics_export_left_out", QStringLiteral("数据导出完成\n") + leftOut + QLatin1Char('\n') + inPart},
        {"in English", true, "statistics_export_left_out_en",
         QStringLiteral("Data export finished\n2024-04-28 could not be read (the file is damaged or unreadable): its rounds "
                        "are not included\nThe result records of 2024-04-29 are damaged: only their rounds that can still "
                        "be read are included")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(usb).removeRecursively();
        QDir().mkpath(usb);
        QTranslator english;
        if (c.english) {
            ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&english);
        }
        ModalSteps steps({ModalSteps::chooseFolder(usb), ModalSteps::finish(1)});
        screen->exportData();
        ASSERT_TRUE(waitUntil([] { return !openTipTexts().isEmpty(); }, kPatientWaitMs)) << "no notice of the export's end";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<tipbox*>(w) && w->isVisible())
                shoot(w, c.shot);
        EXPECT_EQ(openTipTexts(true), QStringList{c.notice});
        QCoreApplication::removeTranslator(&english);
        const QStringList folders = resultFolders(usb);
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(figuresOfExport(usb + QLatin1Char('/') + folders.first() + QStringLiteral("/result.csv")), searched)
            << "the export holds other rounds than the search counted";
    }
}

// The last run lost three rounds that neither the store nor its kept file could take (a full
// disk, then a cut): the screen says so on today's figures, in Chinese and in English.
TEST_F(StatisticsScreen, SaysTheRoundsLostBeforeThisStartOnToday)
{
    TemperatureChartData::dropInstanceWriter();
    {
        QFile count(QString::fromLatin1(UnkeptCount::kFile));
        ASSERT_TRUE(count.open(QIODevice::WriteOnly));
        count.write(UnkeptCount::encode(UnkeptCount::Tally{3, QDateTime(QDate(2024, 5, 2), QTime(23, 58)).toMSecsSinceEpoch(),
                                                           QDateTime(QDate(2024, 5, 3), QTime(0, 1, 30)).toMSecsSinceEpoch()}));
    }
    TemperatureChartData* store = TemperatureChartData::instance();
    store->init();
    // As the hourly store starts it at the start.
    store->startWriter();
    ASSERT_TRUE(waitUntil([store] { return store->loaded == 1 && !store->unkeptRoundsText().isEmpty(); }, kPatientWaitMs));
    screen->resetToToday();
    auto shootTip = [](const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<tipbox*>(w) && w->isVisible())
                shoot(w, name);
    };
    shootTip("statistics-rounds-lost-zh");
    EXPECT_EQ(openTipTexts(true), QStringList{QStringLiteral("此次启动前有 3 轮检测记录（2024-05-02 23:58:00 至 2024-05-03 "
                                                             "00:01:30）既未写入也未能暂存，已丢失")});
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
    QCoreApplication::installTranslator(&english);
    screen->resetToToday();
    shootTip("statistics-rounds-lost-en");
    EXPECT_EQ(openTipTexts(true), QStringList{QStringLiteral("3 rounds (2024-05-02 23:58:00 to 2024-05-03 00:01:30) were "
                                                             "neither written nor kept before this start: they are lost")});
    QCoreApplication::removeTranslator(&english);
    TemperatureChartData::dropInstanceWriter();
}

// The kept file of rounds that waited for the store could not be read at this start (a bad
// block): it is kept aside unread, and the screen says so both on today's figures and under a
// search, whose rounds it may hold, as long as it waits for the next start.
TEST_F(StatisticsScreen, NamesAKeptFileThatCouldNotBeReadOnTodayAndUnderASearch)
{
    // A writer and a start of this test's folder.
    TemperatureChartData::dropInstanceWriter();
    const QString keptName = QString::fromLatin1(StoreWriter::kKeptFile);
    {
        QFile kept(keptName);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("#2 00000000\n{}\n");
    }
    KeptJournal::setReadFault([keptName](const QString& path) { return QFileInfo(path).fileName() == keptName; });
    TemperatureChartData* store = TemperatureChartData::instance();
    store->init();
    KeptJournal::setReadFault(nullptr);
    ASSERT_TRUE(waitUntil([store] { return store->loaded == 1; }, kPatientWaitMs));
    const QStringList aside = QDir().entryList({QStringLiteral("ResStatistics.kept-rows.unread-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString notice = aside.first() + QStringLiteral(" 无法读取，其中等待写入的检测记录未包含在内，下次启动时将再次读取");

    screen->resetToToday();
    EXPECT_EQ(openTipTexts(true), QStringList{notice}) << "today's figures do not say what they leave out";
    screen->rangePicker->setStartDateTime(at(3, 0, 0));
    screen->rangePicker->setEndDateTime(at(3, 23, 59, 59, 999));
    screen->search();
    ASSERT_TRUE(waitUntil([&]() { return !screen->loadingBox->isVisible(); }, kPatientWaitMs)) << "no search result";
    EXPECT_EQ(openTipTexts(true), QStringList{notice}) << "the search does not say what it leaves out";
    TemperatureChartData::dropInstanceWriter();
}
