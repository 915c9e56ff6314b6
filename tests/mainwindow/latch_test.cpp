// The clamp latched withdrawn by the IO side while the screen's thread is held, on the simulated
// clock (tests/mainwindow/simulatedcycle.h), against a machine that closes the mould as soon as it
// finds the clamp permitted after its least open time: no mould closes on an opening whose cavity
// check has not run. A stall longer than the IO thread's heartbeat limit, a start of detection
// with the mould open, the opening and the ejector's return in one change, and the end of the
// process at a restart, and one the system refused.
#include "tests/mainwindow/simulatedmachine.h"

#include "widgets/warnbox.h"

#include <QApplication>
#include <QDir>
#include <QTranslator>
#include <glog/logging.h>

namespace {

constexpr size_t kTurntableFirstSide = 6;  // in machineModes()

// The machine of tests/mainwindow/simulatedmachine.h: it opens the mould at the times given (when
// it is closed) and closes once its least open time is over and it finds the clamp permitted on
// the board. Every opening is to have its cavity check before the mould closes again.
class LatchTest : public ::testing::Test {
protected:
    using Cycle = SimulatedMachine::Cycle;

    void SetUp() override
    {
        if (!ioMutex)
            ioMutex = new QMutex;
        TestCamera::reset();
        CycleCamera::opened().clear();
        CameraDiscovery::setDriverFamilies(
            {{0x08, CycleCamera::kFamily, []() -> CameraInterface* { return new CycleCamera; }}});
        params = std::make_unique<SystemParam>();
        activeParams = params.get();
        params->motionCorrection = -1;
        params->angleCorrection = 0;
        params->filterSize = 1;
        params->alarmArea = 100;
        params->productCheckEnabled = 1;
        params->triggerDelay[0] = 2;
        params->triggerDelay[1] = 3;
    }
    void TearDown() override
    {
        machine.reset();
        sim.reset();
        activeParams = nullptr;
    }

    // Builds the window over the machine of mode `modeIndex` (machineModes()), which plays
    // `cycles`; with `startOpen` its mould stands open at the build (and its arming input is on,
    // with `armedToo`), the first cycle's opening.
    void build(std::vector<Cycle> cycles, bool startOpen = false, bool armedToo = false, size_t modeIndex = 0)
    {
        sim = std::make_unique<SimulatedCycle>();
        machine = std::make_unique<SimulatedMachine>(*sim, *params, machineModes()[modeIndex]);
        const qint64 openedAt = sim->now();
        sim->build(*params, machine->initialInputs(startOpen, armedToo));
        sim->window->saveAllFlag = true;
        start = sim->now();
        machine->play(std::move(cycles), startOpen, openedAt, armedToo);
    }
    // The mould opens `atMs` after the start (when closed); the machine may close it
    // `leastOpenMs` after.
    static Cycle openingAt(qint64 atMs, qint64 leastOpenMs)
    {
        Cycle c;
        c.openAtMs = atMs;
        c.leastOpen = leastOpenMs;
        return c;
    }
    // The machine's judgement: every opening closed only after a cavity check that ran after it
    // opened, none withheld after its checks, none stuck.
    void expectEveryOpeningChecked()
    {
        for (const std::string& fault : machine->judge())
            ADD_FAILURE() << fault << "; openings:" << machine->openingList();
    }
    std::string clampTimeline() const { return machine->clampTimeline(); }
    int cavityChecks() const
    {
        int n = 0;
        for (const SimulatedCycle::Check& check : sim->checks())
            n += check.detect % 2;
        return n;
    }
    const std::vector<SimulatedMachine::Opening>& openings() const { return machine->openings(); }

    std::unique_ptr<SystemParam> params;
    std::unique_ptr<SimulatedCycle> sim;
    std::unique_ptr<SimulatedMachine> machine;
    qint64 start = 0;
};

// The screen's thread held 20 s: the IO thread falls silent after 10 s without a heartbeat, with
// the clamp latched on the board first; the openings while it is silent wait for their checks.
TEST_F(LatchTest, AStallLongerThanTheHeartbeatLimitLeavesTheClampLatched)
{
    build({openingAt(1500, 1000), openingAt(13900, 1000), openingAt(17100, 1000)});
    sim->holdScreen(start + 4100, start + 24100);
    sim->runUntil(start + 30000);
    EXPECT_FALSE(sim->silentTurns.empty()) << "the IO thread never fell silent";
    ASSERT_GE(openings().size(), 2u);
    EXPECT_GE(cavityChecks(), 2);
    expectEveryOpeningChecked();
}

// The mould closed after its checked opening and opens again only inside the IO thread's silence,
// 13 s into a stall of 20 s: the clamp latched as the thread fell silent stays withdrawn until the
// cycle, back, has read and checked that opening; the first ticks after the stall, which come
// while the thread still pauses in its silence, have not read it yet.
TEST_F(LatchTest, AnOpeningInsideTheSilenceIsCheckedBeforeTheClampIsPermitted)
{
    build({openingAt(1500, 1000), openingAt(17100, 1000)});
    sim->holdScreen(start + 4100, start + 24100);
    sim->runUntil(start + 30000);
    EXPECT_FALSE(sim->silentTurns.empty()) << "the IO thread never fell silent";
    ASSERT_EQ(openings().size(), 2u);
    EXPECT_GE(openings()[1].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

// The pre-cut withdraws the clamp before the cavity check (0.5 s before the end of a 2.2 s cavity
// countdown); the screen's thread is held just before that moment. The clamp must be gone at the
// pre-cut moment the cycle gave, not a heartbeat limit later.
TEST_F(LatchTest, APreCutDueDuringAStallWithdrawsTheClampOnTime)
{
    params->preCutClamp = 5;
    params->triggerDelay[1] = 20;
    build({openingAt(1000, 1850)});
    sim->holdScreen(start + 1000 + 1750, start + 1000 + 5000);
    sim->runUntil(start + 9000);
    ASSERT_EQ(openings().size(), 1u);
    EXPECT_GE(openings()[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

// Turntable, automatic, first side, product delay 8.0 s, cavity delay 0.3 s, pre-cut 0.1 s: the
// cavity check follows the opening, and the ejector's return (input 2) has a role that arms no
// check of this cycle. Opening B comes while A's product countdown alone still runs and is kept
// for its own cycle; its ejector returns, an edge the cycle drops. B still awaits its check: when
// the screen's thread then stands still, the clamp goes at B's pre-cut (0.3 s after B), not a
// heartbeat limit later.
TEST_F(LatchTest, AnEdgeThatArmsNoCheckOfTheCycleLeavesTheKeptOpeningAwaitingItsCheck)
{
    machineModes()[kTurntableFirstSide].configure(*params);
    params->triggerDelay[0] = params->triggerDelay[2] = 80;
    params->triggerDelay[1] = params->triggerDelay[3] = 3;
    params->preCutClamp = 1;
    build({openingAt(1000, 600), openingAt(5000, 400)}, false, false, kTurntableFirstSide);
    sim->at(start + 5150, [this] { sim->board().setInputs(quint16(sim->board().inputs() | 0x004)); });
    sim->holdScreen(start + 5250, start + 12000);
    sim->runUntil(start + 16000);
    ASSERT_EQ(openings().size(), 2u) << machine->openingList() << "; clamp" << clampTimeline();
    EXPECT_GE(openings()[1].closedAt, 0) << "B never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

// Runs one pass of the IO thread each time the cycle lets go of the latch, right then: the IO
// thread may pass between any two of the screen thread's hand-overs, and the board then gets the
// word the cycle has left published at that moment.
class PassAtTheRelease : public google::LogSink {
public:
    PassAtTheRelease()
        : m_minLevel(FLAGS_minloglevel)
    {
        FLAGS_minloglevel = 0;
        google::AddLogSink(this);
    }
    ~PassAtTheRelease() override
    {
        google::RemoveLogSink(this);
        FLAGS_minloglevel = m_minLevel;
    }
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override
    {
        if (m_inPass || !controlPort || std::string(message, length).find("latch of the clamp let go") == std::string::npos)
            return;
        m_inPass = true;
        controlPort->ioThread()->runTurn();
        ++passes;
        m_inPass = false;
    }
    int passes = 0;

private:
    int m_minLevel;
    bool m_inPass = false;
};

// Turntable, automatic, first side, product delay 8.0 s, cavity delay 0.3 s, pre-cut 0.1 s: A opens
// at 0.5 s, is checked, and closes at 8.0 s while the screen's thread is held (7.9 to 9.5 s); B
// opens at 8.6 s. A's product countdown, over at 8.5 s, ends in the tick that takes B's opening,
// before that opening's edge is handled: the latch must not go, nor B's edge be taken as answered,
// before the tick has handled B and withdrawn the clamp for it.
TEST_F(LatchTest, ALateTickLetsNothingGoBeforeItHasHandledTheOpeningItTook)
{
    machineModes()[kTurntableFirstSide].configure(*params);
    params->triggerDelay[0] = params->triggerDelay[2] = 80;
    params->triggerDelay[1] = params->triggerDelay[3] = 3;
    params->preCutClamp = 1;
    build({openingAt(500, 7500), openingAt(8600, 900)}, false, false, kTurntableFirstSide);
    PassAtTheRelease pass;
    sim->holdScreen(start + 7900, start + 9500);
    sim->runUntil(start + 12000);

    ASSERT_EQ(openings().size(), 2u) << machine->openingList() << "; clamp" << clampTimeline();
    const qint64 openedB = openings()[1].openedAt;
    qint64 checkedB = -1;
    for (const SimulatedCycle::Check& check : sim->checks()) {
        if (check.detect % 2 == 1 && check.atMs > openedB) {
            checkedB = check.atMs;
            break;
        }
    }
    ASSERT_GT(checkedB, 0) << "B's cavity check never ran; clamp" << clampTimeline();
    const int rest = params->outputRestState[0] != 0 ? 1 : 0;
    for (const SimulatedCycle::OutputChange& change : sim->outputChanges()) {
        if (change.atMs > openedB && change.atMs < checkedB) {
            EXPECT_NE(change.word & 1, rest) << "the board got the clamp permitted at " << change.atMs - start
                                             << " ms, before B's cavity check at " << checkedB - start << " ms";
        }
    }
    expectEveryOpeningChecked();
}

// Detection started with an opening that came while it was stopped, then the screen's thread held
// (the start's record waits for a locked operation log): the clamp stays withdrawn from the start
// until the opening's check.
struct StartCase {
    const char* name;
    int clampOffWhenStopped;
};

class StartAfterAStopTest : public LatchTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAfterAStopTest, TheOpeningIsCheckedBeforeTheClampIsPermitted)
{
    params->clampOffWhenStopped = GetParam().clampOffWhenStopped;
    // The machine's least open time is over soon after the start: it closes whenever it finds
    // the clamp permitted from then on.
    build({openingAt(2000, 1100)});
    MoJuWizard* window = sim->window;
    sim->at(start + 1000, [window] { window->StopDetect(); }, true);
    sim->at(start + 3000, [window] { window->StartDetect(); }, true);
    sim->holdScreen(start + 3001, start + 8000);
    sim->runUntil(start + 12000);
    ASSERT_EQ(openings().size(), 1u);
    EXPECT_GE(openings()[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(Stop, StartAfterAStopTest,
                         ::testing::Values(StartCase{"ClampWithheldWhenStopped", 1}, StartCase{"ClampPermittedWhenStopped", 0}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// The operator stopped and started detection while the screen's thread stood still: both taps
// run as it comes back, before its first tick has taken the changes the IO thread kept meanwhile.
// The start latches the clamp until the cycle has taken them: an opening among them is checked
// before the mould closes, and where they bring none (the safety door opened and shut), the tick
// that took them lets the clamp go, not one or two ticks later.
struct StartTappedInAStallCase {
    const char* name;
    bool mouldOpens;  // in the stall, and stands open at the start
};

void PrintTo(const StartTappedInAStallCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartTappedInAStallTest : public LatchTest, public ::testing::WithParamInterface<StartTappedInAStallCase> {};

TEST_P(StartTappedInAStallTest, TheStartHoldsTheClampUntilTheKeptChangesAreTaken)
{
    const bool opens = GetParam().mouldOpens;
    build(opens ? std::vector<Cycle>{openingAt(2500, 1500)} : std::vector<Cycle>{});
    MoJuWizard* window = sim->window;
    const qint64 stallEnd = start + 6000;
    sim->holdScreen(start + 1000, stallEnd);
    sim->at(start + 1500, [window] { window->StopDetect(); }, true);
    sim->at(start + 4000, [window] { window->StartDetect(); }, true);
    if (!opens) {
        sim->at(start + 2000, [this] { sim->board().setInputs(quint16(sim->board().inputs() | 0x002)); });
        sim->at(start + 3000, [this] { sim->board().setInputs(quint16(sim->board().inputs() & ~0x002)); });
    }
    // The first moment from the stall's end on that no latch stands.
    qint64 letGoAt = -1;
    sim->afterIoTurn = [&](qint64 t) {
        if (t >= stallEnd && letGoAt < 0 && !controlPort->clampLatched())
            letGoAt = t;
    };
    sim->runUntil(start + 12000);
    sim->afterIoTurn = [](qint64) {};
    expectEveryOpeningChecked();
    if (opens) {
        ASSERT_EQ(openings().size(), 1u);
        EXPECT_GE(openings()[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
        return;
    }
    ASSERT_GE(letGoAt, 0) << "the latch stood to the end; clamp" << clampTimeline();
    // The taps and the first tick run as the stall ends; a tick later the latch is gone.
    EXPECT_LT(letGoAt - stallEnd, 100) << "clamp" << clampTimeline();
}

INSTANTIATE_TEST_SUITE_P(Stall, StartTappedInAStallTest,
                         ::testing::Values(StartTappedInAStallCase{"MouldOpenedInTheStall", true},
                                           StartTappedInAStallCase{"DoorOpenedAndShutInTheStall", false}),
                         [](const ::testing::TestParamInfo<StartTappedInAStallCase>& info) { return info.param.name; });

// The same start with the clamp withdrawn while stopped, seen by the IO thread: every word the
// start hands to it keeps the clamp withdrawn. The IO thread sends the newest word handed to it at any pass, also one between two
// steps of the start; a start that latches the clamp for the changes kept in the stall must
// latch it before its word permits anything, not a pass later.
TEST_F(LatchTest, StartTappedInAStallHandsTheIoThreadNoPermittedClamp)
{
    // Withdrawn while stopped: the stop's word is no permission the board had already.
    params->clampOffWhenStopped = 1;
    build({openingAt(2500, 1500)});
    MoJuWizard* window = sim->window;
    sim->holdScreen(start + 1000, start + 6000);
    sim->at(start + 1500, [window] { window->StopDetect(); }, true);
    std::vector<quint32> handedOver;
    bool latchedAfter = false;
    sim->at(start + 4000, [&] {
        const QMetaObject::Connection watch = QObject::connect(controlPort, &ControlPort::sigIOChange, [&] {
            IOWordLock lock;
            handedOver.push_back(publishedOutputs);
        });
        window->StartDetect();
        QObject::disconnect(watch);
        latchedAfter = controlPort->clampLatched();
        // And the word it left with the IO thread (the mould it found open holds the clamp: the
        // word may not have changed at all).
        IOWordLock lock;
        handedOver.push_back(publishedOutputs);
    }, true);
    sim->runUntil(start + 6100);
    ASSERT_TRUE(latchedAfter) << "the start did not latch for the changes kept in the stall";
    ASSERT_FALSE(handedOver.empty());
    // Output 0 (the clamp) at its withdrawn level, low, in every word the start handed over.
    for (const quint32 word : handedOver)
        EXPECT_EQ(word & 1u, 0u) << "the start handed the IO thread the word 0x" << std::hex << word;
}

// The mould open and the ejector back in one change (both active at the start): the product check
// of the opening is no cavity check, whichever edge it came with.
struct OneChangeCase {
    const char* name;
    void (*configure)(SystemParam&);
    size_t modeIndex;  // machineModes(): the opening and its arming input on at the build
};

class OneChangeStallTest : public LatchTest, public ::testing::WithParamInterface<OneChangeCase> {};

TEST_P(OneChangeStallTest, OpeningAndArmingEdgeInOneChangeKeepTheClampUntilTheCavityCheck)
{
    GetParam().configure(*params);
    // Open since the build, 200 ms before the start; the machine may close 2 s after the start.
    Cycle open;
    open.leastOpen = 2200;
    build({open}, true, true, GetParam().modeIndex);
    sim->holdScreen(start + 700, start + 4700);
    sim->runUntil(start + 9000);
    ASSERT_EQ(openings().size(), 1u);
    EXPECT_GE(openings()[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OneChangeStallTest,
    ::testing::Values(
        OneChangeCase{"SemiAutomaticPreCut",
                      [](SystemParam& p) { p.semiAutomatic = 1; p.preCutClamp = 5; p.triggerDelay[0] = 5; p.triggerDelay[1] = 20; },
                      1},
        OneChangeCase{"TwoColourSideZeroPreCut",
                      [](SystemParam& p) {
                          p.machineType = 1;
                          p.mouldSide = 0;
                          p.preCutClamp = 5;
                          p.triggerDelay[0] = 5;
                          p.triggerDelay[1] = 20;
                          p.triggerDelay[2] = 5;
                          p.triggerDelay[3] = 20;
                      },
                      3}),
    [](const ::testing::TestParamInfo<OneChangeCase>& info) { return info.param.name; });

// The program ends its process while detection runs (the Modbus group switch's restart, a
// reboot, a power-off): the board keeps its last word, the clamp latched withdrawn, and the mould
// that opens after stays open until a cycle checks it. The system ends the process a while after
// the call: its screen's thread ticks on meanwhile, with nothing pending, and must not let the
// latch go.
struct EndCase {
    const char* name;
    void (*end)(MoJuWizard*);
    qint64 screenLivesOnMs;
    qint64 ioLivesOnMs;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessEndLatchTest : public LatchTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProcessEndLatchTest, TheBoardKeepsTheClampLatched)
{
    build({openingAt(1500, 1000), openingAt(7000, 1000)});
    // The process ends: its screen's thread and, once the board shows the latch, its IO thread.
    machine->endProcessAt(start + 5000, GetParam().end, GetParam().screenLivesOnMs, GetParam().ioLivesOnMs);
    sim->runUntil(start + 12000);
    ASSERT_EQ(openings().size(), 2u);
    EXPECT_LT(openings()[1].closedAt, 0) << "the mould closed with no process to check it; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessEndLatchTest,
                         ::testing::Values(EndCase{"GroupSwitchRestart", [](MoJuWizard* w) { w->restartProgram(); }, 1, 50},
                                           EndCase{"Reboot", [](MoJuWizard*) { ShellRunner::run(QStringLiteral("reboot"), {}); }, 1, 50},
                                           EndCase{"RebootWithTheScreenRunningOn",
                                                   [](MoJuWizard*) { ShellRunner::run(QStringLiteral("reboot"), {}); }, 500, 500},
                                           EndCase{"PowerOffWithTheScreenRunningOn",
                                                   [](MoJuWizard*) { ShellRunner::run(QStringLiteral("poweroff"), {}); }, 500, 500},
                                           EndCase{"GroupSwitchRestartWithTheScreenRunningOn",
                                                   [](MoJuWizard* w) { w->restartProgram(); }, 500, 500},
                                           // SIGTERM or the exit button, with nothing pending.
                                           EndCase{"OrderlyExit", [](MoJuWizard*) { ShellRunner::prepareProcessEnd(); }, 500, 500}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The demo's dry run records a power-off and the process goes on (core/dryrunrestart.h: only a
// restart replaces it). It goes on under the latch's ordinary rules: the end's latch, taken before
// the command, lets go as after a refusal, once the cycle has read the board afresh, and the next
// opening is checked and released. So does a start after a power-off recorded while detection
// was stopped.
struct DryRunEndCase {
    const char* name;
    const char* command;
    bool stoppedAtTheCommand;
};

void PrintTo(const DryRunEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class DryRunEndLatchTest : public LatchTest, public ::testing::WithParamInterface<DryRunEndCase> {
protected:
    void TearDown() override
    {
        ShellRunner::setDryRunEndHandler(nullptr);
        LatchTest::TearDown();
    }
};

TEST_P(DryRunEndLatchTest, TheProcessGoesOnUnderTheOrdinaryLatch)
{
    const DryRunEndCase& c = GetParam();
    // As the program's own dry run stands in for the system: a power-off leaves the process running.
    std::vector<ShellRunner::ProcessEnd> recorded;
    ShellRunner::setDryRunEndHandler([&recorded](ShellRunner::ProcessEnd end) { recorded.push_back(end); });
    build({openingAt(1500, 1000), openingAt(7000, 1000)});
    MoJuWizard* window = sim->window;
    if (c.stoppedAtTheCommand)
        sim->at(start + 4500, [window] { window->StopDetect(); }, true);
    const QStringList words = QString::fromLatin1(c.command).split(QLatin1Char(' '));
    sim->at(start + 5000, [words] { EXPECT_TRUE(ShellRunner::run(words.first(), words.mid(1)).ok()); }, true);
    if (c.stoppedAtTheCommand)
        sim->at(start + 5500, [window] { window->StartDetect(); }, true);
    sim->runUntil(start + 12000);

    EXPECT_EQ(recorded, std::vector<ShellRunner::ProcessEnd>{ShellRunner::ProcessEnd::PowerOff});
    ASSERT_EQ(openings().size(), 2u);
    EXPECT_GE(openings()[1].closedAt, 0) << "the opening after the recorded power-off was never released; clamp"
                                         << clampTimeline();
    EXPECT_FALSE(controlPort->clampLatched());
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(Ends, DryRunEndLatchTest,
                         ::testing::Values(DryRunEndCase{"PowerOff", "poweroff", false},
                                           DryRunEndCase{"InitZero", "init 0", false},
                                           DryRunEndCase{"PowerOffWhileStopped", "shutdown -h now", true}),
                         [](const ::testing::TestParamInfo<DryRunEndCase>& info) { return info.param.name; });

// The system refuses the reboot or power-off the program called for (the command cannot start,
// or fails): the process goes on, and so does the machine. The end's latch of the clamp is lifted
// for the cycle, which lets it go once it has read the board afresh; the opening after the refusal
// is checked and the mould closes on it. A box on the screen, in the program's language, and the
// log say what happened.
struct RefusedEndCase {
    const char* name;
    const char* command;  // what the settings run ("reboot", "init 0")
    ShellResult result;   // the system's answer
    bool english;
    const char* text;     // the box's text, as the text table of its language has it
};

void PrintTo(const RefusedEndCase& c, std::ostream* os)
{
    *os << c.name;
}

ShellResult answer(bool started, bool finished, int exitCode)
{
    ShellResult r;
    r.started = started;
    r.finished = finished;
    r.exitCode = exitCode;
    return r;
}

class RefusedEndLatchTest : public LatchTest, public ::testing::WithParamInterface<RefusedEndCase> {
protected:
    void TearDown() override
    {
        ShellRunner::setDryRunResponder(nullptr);
        QCoreApplication::removeTranslator(&english);
        LatchTest::TearDown();
    }
    QTranslator english;
};

TEST_P(RefusedEndLatchTest, TheMachineRunsOnAndTheScreenSaysSo)
{
    const RefusedEndCase& c = GetParam();
    if (c.english) {
        ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
        QCoreApplication::installTranslator(&english);
    }
    build({openingAt(1500, 1000), openingAt(7000, 1000)});
    const QString command = QString::fromLatin1(c.command);
    sim->at(start + 5000, [&c, command] {
        ShellRunner::setDryRunResponder([&c, command](const QString& line) {
            return line == command ? c.result : answer(true, true, 0);
        });
        const QStringList words = command.split(QLatin1Char(' '));
        EXPECT_FALSE(ShellRunner::run(words.first(), words.mid(1)).ok());
        ShellRunner::setDryRunResponder(nullptr);
    }, true);
    sim->runUntil(start + 12000);

    ASSERT_EQ(openings().size(), 2u);
    EXPECT_GE(openings()[1].closedAt, 0) << "the machine stayed stopped after the refusal; clamp" << clampTimeline();
    expectEveryOpeningChecked();

    Warnbox* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<Warnbox*>(top);
        if (box && box->isVisible() && box->text() == QString::fromUtf8(c.text))
            shown = box;
    }
    ASSERT_NE(shown, nullptr) << "no box says the end was refused";
    const QString shots = qEnvironmentVariable("MONITOR_SHOT_DIR");
    if (!shots.isEmpty())
        shown->grab().save(QDir(shots).filePath(QStringLiteral("end-refused-%1.png").arg(QString::fromLatin1(c.name))));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RefusedEndLatchTest,
    ::testing::Values(RefusedEndCase{"RebootFails", "reboot", answer(true, true, 1), false, "系统拒绝重启，程序继续运行"},
                      RefusedEndCase{"PowerOffCannotStart", "init 0", answer(false, false, -1), false,
                                     "系统拒绝关机，程序继续运行"},
                      RefusedEndCase{"PowerOffFailsInEnglish", "init 0", answer(true, true, 1), true,
                                     "The system refused to power off.\nThe monitor keeps running."},
                      RefusedEndCase{"RebootDoesNotFinishInEnglish", "reboot", answer(true, false, -1), true,
                                     "The system refused to restart.\nThe monitor keeps running."}),
    [](const ::testing::TestParamInfo<RefusedEndCase>& info) { return info.param.name; });

}  // namespace
