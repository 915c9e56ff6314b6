// The built program on the wire, standard automatic with both checks: product delay 0.2 s, cavity
// delay 0.3 s after it, a pre-cut of 0.1 s, the product NG ejector pulse of 0.5 s with the product
// regions on output number 0 (the clamp) and five re-checks. A part is left in the mould, so the
// product check and the cavity check and every re-check find it NG and the alarm comes after the
// last re-check; the machine opens the mould and keeps it open. The board, which keeps its last
// word, must never hold the clamp permitted from the first withdrawal of that opening until the
// operator has taken the part out and cleared the alarm (with the safety door, or with "不检测此模"
// on the screen), and must hold it permitted again after the clearing: a permission in between
// lets the machine close the mould on the part that was found.
#include "tests/core/paramtestdb.h"
#include "tests/mainwindow/modbusread.h"
#include "tests/support/eventwait.h"
#include "tests/support/monitorprocess.h"
#include "tests/support/recordingboard.h"

#include <QDir>
#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Output bits on the board: a low level is the active one (clamp prohibited, alarm on).
constexpr quint16 kClamp = 1u << 0;
constexpr quint16 kAlarm = 1u << 2;
// Input bits: mould open (input 0 of the program), safety door (input 1).
constexpr quint16 kMouldOpen = 1u << 0;
constexpr quint16 kDoor = 1u << 1;

// Where a person taps on the 1920 x 1080 screen during the alarm: "不检测此模" in the side column,
// and the OK button of the 600 x 420 question box after it, from the box's top left corner.
const QPoint kSkipMould(1870, 244);
const QPoint kBoxOk(382, 360);

// How the operator clears the alarm once the part is out.
enum class Clearing { SafetyDoor, SkipMouldOnTheScreen };

void PrintTo(Clearing clearing, std::ostream* os)
{
    *os << (clearing == Clearing::SafetyDoor ? "SafetyDoor" : "SkipMouldOnTheScreen");
}

// The demo's parameters with the product check on, both delays, the pre-cut, the product NG
// ejector pulse and the re-checks; everything else as the demo has it.
void setCycleParameters()
{
    TestDb db(QStringLiteral("PARAM.db"), QStringLiteral("cavity-ng-parameters"));
    const auto rows = db.rows();
    // semiAutomatic 0, productCheckEnabled 1, cavityFollowsProduct 0, motionCorrection 0,
    // clampOffWhenStopped 0, preCutClamp 1 (0.1 s), recheckCount 5, okImagesKept and the spare
    // as the demo has them.
    QStringList system1 = rows.at(QStringLiteral("system1")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(system1.size(), 9);
    const char* const firstSeven[] = {"0", "1", "0", "0", "0", "1", "5"};
    for (int k = 0; k < 7; ++k)
        system1[k] = QString::fromLatin1(firstSeven[k]);
    db.putRow(QStringLiteral("system1"), system1.join(QLatin1Char(' ')));
    // ejectorPulse 5 (0.5 s, the 5th number), productNgEjectorPulse on (the 7th).
    QStringList system2 = rows.at(QStringLiteral("system2")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(system2.size(), 18);
    system2[4] = QStringLiteral("5");
    system2[6] = QStringLiteral("1");
    db.putRow(QStringLiteral("system2"), system2.join(QLatin1Char(' ')));
    // Product delay 0.2 s, cavity delay 0.3 s (in 0.1 s).
    db.putRow(QStringLiteral("trigInDelay"), QStringLiteral("2 3 0 0 0 0 0 0"));
    // The product check of each camera looks at the cavity's regions (output number 0, the clamp,
    // as the demo's regions have it) against the cavity's empty template.
    for (int camera = 0; camera < 2; ++camera) {
        const QString table = QStringLiteral("cammer%1").arg(camera);
        QSqlQuery q = db.query();
        ASSERT_TRUE(q.exec(QStringLiteral("select name, value from %1 where name = 'detect1' or name like 'ROI1-%'").arg(table)));
        std::vector<std::pair<QString, QString>> product;
        while (q.next()) {
            product.emplace_back(q.value(0).toString().replace(QStringLiteral("detect1"), QStringLiteral("detect0")).replace(QStringLiteral("ROI1-"), QStringLiteral("ROI0-")),
                                 q.value(1).toString());
        }
        ASSERT_GT(product.size(), 1u) << table.toStdString() << " has no cavity regions";
        for (const auto& [name, value] : product) {
            QSqlQuery put = db.query();
            put.prepare(QStringLiteral("insert or replace into %1(name, value) values(?, ?)").arg(table));
            put.addBindValue(name);
            put.addBindValue(value);
            ASSERT_TRUE(put.exec()) << put.lastError().text().toStdString();
        }
        const QString folder = QStringLiteral("cammer%1").arg(camera + 1);
        ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('1')));
        ASSERT_TRUE(QFile::copy(folder + QStringLiteral("2/template0.bmp"), folder + QStringLiteral("1/template0.bmp")));
    }
}

// One output word on the wire and when the board took it (ms since the board opened).
struct TimedWord {
    double ms;
    quint16 word;
};

class CavityNgEndToEnd : public ::testing::TestWithParam<Clearing> {
protected:
    void SetUp() override
    {
        const QString prepared = prepareDemoFolder(QDir::currentPath());
        ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
        ASSERT_NO_FATAL_FAILURE(setCycleParameters());
        std::string error;
        ASSERT_TRUE(wire.start(&error)) << error;
        boardOpened = std::chrono::steady_clock::now();
        program.setEnv(QStringLiteral("MONITOR_SERIAL_PORT"), wire.hostEnd());
    }
    void TearDown() override
    {
        program.stop();
        wire.close();
    }
    quint16 held() const { return wire.held(); }
    // Milliseconds since the board opened, on the board's own record's scale (within a few ms).
    double now() const { return msSince(boardOpened, std::chrono::steady_clock::now()); }
    int alarmRegister() const
    {
        const std::vector<int> value = readRegisters(quint16(program.modbusPort()), 1, 1);
        return value.size() == 1u ? value[0] : -1;
    }
    // Every output word the program sent, with the time the board received it.
    std::vector<TimedWord> words() const
    {
        std::vector<TimedWord> sent;
        for (const IOBoardSimulator::HostFrame& frame : board.hostFrames()) {
            if (frame.command() == 1)
                sent.push_back({double(frame.micros) / 1000.0, quint16(frame.value() & 0x3FF)});
        }
        return sent;
    }
    // Waits until the program has polled the board `polls` more times: it has read whatever the
    // inputs are now, however slowly it runs. Meanwhile the held clamp bit is watched.
    bool waitForPolls(size_t polls)
    {
        const size_t before = board.hostFrameCount(2);
        return waitUntil(
            [&] {
                if (watching && (held() & kClamp))
                    clampSeenPermitted = true;
                return board.hostFrameCount(2) >= before + polls;
            },
            kPatientWaitMs);
    }
    // waitUntil, watching the held clamp bit while it waits.
    bool waitWatching(const std::function<bool()>& done, int timeoutMs)
    {
        return waitUntil(
            [&] {
                if (watching && (held() & kClamp))
                    clampSeenPermitted = true;
                return done();
            },
            timeoutMs);
    }

    RecordingBoard wire;
    IOBoardSimulator& board{wire.simulator()};
    MonitorProcess program;
    std::chrono::steady_clock::time_point boardOpened;
    bool watching = false;
    bool clampSeenPermitted = false;
};

TEST_P(CavityNgEndToEnd, ThePartLeftInTheMouldKeepsTheClampWithdrawnThroughTheReChecksUntilTheClearing)
{
    // Camera 1 shows a part left in its cavity from its start on.
    const QString picture = QStringLiteral("cammer15/template0.bmp");
    const QString clean = QStringLiteral("clean-template0.bmp");
    ASSERT_TRUE(QFile::rename(picture, clean));
    ASSERT_TRUE(QFile::copy(QStringLiteral("cammer15/template1.bmp"), picture));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.answerStartupQuestion());
    // Detecting: the clamp permitted, no alarm (outputs 5 to 7 rest low while the product NG
    // ejector pulse is on).
    ASSERT_TRUE(waitUntil([this] { return (held() & (kClamp | kAlarm)) == (kClamp | kAlarm); }, kProgramStartWaitMs))
        << "detecting, the clamp permitted";
    ASSERT_TRUE(waitUntil([this] { return alarmRegister() == 0; }, kPatientWaitMs)) << "no alarm";

    // The machine opens the mould and keeps it open.
    const double opened = now();
    board.setInputs(board.inputs() | kMouldOpen);
    // The first withdrawal of this opening: the pre-cut or the product check's NG pulse (its
    // regions drive output 0), whichever comes first; the cavity NG and its re-checks keep it cut.
    // Every word from that one on is checked below, whatever the board held when this wait looked.
    ASSERT_TRUE(waitUntil([this] { return !(held() & kClamp); }, kPatientWaitMs)) << "the clamp withdrawn after the opening";
    watching = true;
    // The alarm after the last re-check: on the board and in the alarm register (a cavity alarm).
    ASSERT_TRUE(waitWatching([this] { return !(held() & kAlarm); }, kPatientWaitMs)) << "the NG alarm on the board";
    const double alarmSeen = now();
    ASSERT_TRUE(waitWatching([this] { return alarmRegister() == 2; }, kPatientWaitMs)) << "cavity alarm";
    // The alarm stands a while with the mould open.
    ASSERT_TRUE(waitForPolls(10)) << "the program stopped polling";
    EXPECT_EQ(held() & (kClamp | kAlarm), 0) << "clamp withdrawn, alarm on, while the alarm stands";

    // The operator takes the part out (the cameras show the empty cavity at their next grab) and
    // clears the alarm.
    ASSERT_TRUE(QFile::remove(picture));
    ASSERT_TRUE(QFile::rename(clean, picture));
    {
        QFile file(QStringLiteral("take-part-out"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(waitForPolls(4)) << "the program stopped polling";
    // The words sent before the clearing: none of them may permit the clamp.
    const std::vector<TimedWord> beforeClearing = words();
    watching = false;
    const double clearing = now();
    if (GetParam() == Clearing::SafetyDoor) {
        // The door stays open until the program has read it, however slowly it runs.
        board.setInputs(board.inputs() | kDoor);
        ASSERT_TRUE(waitForPolls(4)) << "the program stopped polling";
        board.setInputs(board.inputs() & ~kDoor);
    } else {
        program.click(kSkipMould);
        ASSERT_TRUE(program.clickInBox(QSize(600, 420), kBoxOk, kPatientWaitMs)) << "the question of 不检测此模";
    }

    ASSERT_TRUE(waitUntil([this] { return (held() & (kClamp | kAlarm)) == (kClamp | kAlarm); }, kPatientWaitMs))
        << "clamp permitted and the alarm off after the clearing";
    const double permitted = now();
    ASSERT_TRUE(waitUntil([this] { return alarmRegister() == 0; }, kPatientWaitMs)) << "the alarm lifted";
    board.setInputs(board.inputs() & ~kMouldOpen);
    ASSERT_TRUE(waitForPolls(4)) << "the program stopped polling";
    EXPECT_TRUE(program.isRunning());

    // From the first withdrawal after the opening until the clearing, every word withdraws the
    // clamp.
    bool withdrawn = false;
    bool alarmOnTheWire = false;
    for (const TimedWord& w : beforeClearing) {
        if (w.ms < opened)
            continue;
        withdrawn = withdrawn || !(w.word & kClamp);
        if (withdrawn) {
            EXPECT_EQ(w.word & kClamp, 0) << "the clamp permitted at " << w.ms - opened << " ms after the opening (word 0x"
                                          << std::hex << w.word << std::dec << ") before the clearing";
        }
        alarmOnTheWire = alarmOnTheWire || !(w.word & kAlarm);
    }
    EXPECT_TRUE(alarmOnTheWire);
    EXPECT_FALSE(clampSeenPermitted) << "the board held the clamp permitted between the first NG and the clearing";

    // The timeline, for the record: the words that changed what the board holds, from the opening
    // (times in ms after it).
    std::printf("opening at %.0f ms; alarm on the board seen by %.0f; clearing asked at %.0f; clamp permitted seen by %.0f\n", 0.0,
                alarmSeen - opened, clearing - opened, permitted - opened);
    quint16 last = 0xFFFF;
    int sentAfterOpening = 0;
    for (const TimedWord& w : words()) {
        if (w.ms < opened)
            continue;
        ++sentAfterOpening;
        if (w.word != last)
            std::printf("  %8.1f ms  0x%03x  clamp %s, alarm %s\n", w.ms - opened, unsigned(w.word),
                        (w.word & kClamp) ? "permitted" : "withdrawn", (w.word & kAlarm) ? "off" : "on");
        last = w.word;
    }
    std::printf("  %d words sent after the opening\n", sentAfterOpening);
}

INSTANTIATE_TEST_SUITE_P(Clearings, CavityNgEndToEnd, ::testing::Values(Clearing::SafetyDoor, Clearing::SkipMouldOnTheScreen),
                         [](const ::testing::TestParamInfo<Clearing>& info) {
                             return info.param == Clearing::SafetyDoor ? std::string("SafetyDoor") : std::string("SkipMouldOnTheScreen");
                         });

}  // namespace
