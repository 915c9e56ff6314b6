// The clamp latched withdrawn by the IO side while the screen's thread is held, on the simulated
// clock (tests/mainwindow/simulatedcycle.h), against a machine that closes the mould as soon as it
// finds the clamp permitted after its least open time: no mould closes on an opening whose cavity
// check has not run. A stall longer than the IO thread's heartbeat limit, a start of detection
// with the mould open, the opening and the ejector's return in one change, and the end of the
// process at a restart.
#include "tests/mainwindow/simulatedcycle.h"

#include "core/shellrunner.h"
#include "view/drawroiwidget.h"

#include <sstream>

namespace {

// The machine: it opens the mould at the times given (when it is closed), returns its ejector some
// time after (where the mode has a return) while the ejector is permitted, and closes once its least
// open time is over and it finds the clamp permitted on the board. Every opening is to have its
// cavity check before the mould closes again.
class LatchTest : public ::testing::Test {
protected:
    struct Opening {
        qint64 openAt = -1;
        qint64 closedAt = -1;
    };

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
        sim.reset();
        activeParams = nullptr;
    }

    // Builds the window with the board's inputs `inputs` (bit i = input i active, all active high).
    void build(quint16 inputs = 0)
    {
        sim = std::make_unique<SimulatedCycle>();
        mouldOpen = (inputs & 1) != 0;
        if (mouldOpen)
            openings.push_back({sim->now(), -1});
        sim->build(*params, inputs);
        sim->window->saveAllFlag = true;
        start = sim->now();
        machineEvery(5);
    }
    // The machine looks at the board every `ms`, whatever the program does.
    void machineEvery(qint64 ms)
    {
        sim->at(sim->now() + ms, [this, ms] {
            machineTurn(sim->now());
            machineEvery(ms);
        });
    }
    // The mould opens `atMs` after the start (when closed); the machine may close it `leastOpenMs`
    // after, and the ejector comes back `ejectorMs` after the opening (-1: no return).
    void openAt(qint64 atMs, qint64 leastOpenMs, qint64 ejectorMs = -1)
    {
        sim->at(start + atMs, [this, leastOpenMs, ejectorMs] {
            if (mouldOpen)
                return;
            setInput(0, true);
            mouldOpen = true;
            openings.push_back({sim->now(), -1});
            closeFrom = sim->now() + leastOpenMs;
            ejectorAt = ejectorMs >= 0 ? sim->now() + ejectorMs : -1;
        });
    }
    void setInput(int input, bool active)
    {
        const quint16 bit = quint16(1 << input);
        const quint16 now = sim->board().inputs();
        sim->board().setInputs(active ? quint16(now | bit) : quint16(now & ~bit));
    }
    bool permitted(int output) const
    {
        return ((sim->board().heldOutputs() >> output) & 1) == (params->outputRestState[output] != 0 ? 1 : 0);
    }
    void machineTurn(qint64 t)
    {
        if (ejectorAt >= 0 && t >= ejectorAt && permitted(1)) {
            setInput(2, true);
            ejectorAt = -1;
        }
        if (mouldOpen && closeFrom >= 0 && t >= closeFrom && permitted(0)) {
            setInput(0, false);
            setInput(2, false);
            mouldOpen = false;
            closeFrom = -1;
            openings.back().closedAt = t;
        }
    }
    // Every opening closed only after a cavity check that ran after it opened.
    void expectEveryOpeningChecked()
    {
        std::ostringstream checks;
        for (const SimulatedCycle::Check& check : sim->checks())
            checks << ' ' << check.detect + 1 << (check.ok ? "ok" : "NG") << '@' << check.atMs - start;
        for (const Opening& o : openings) {
            if (o.closedAt < 0)
                continue;
            bool checked = false;
            for (const SimulatedCycle::Check& check : sim->checks())
                checked = checked || (check.detect % 2 == 1 && check.atMs >= o.openAt && check.atMs <= o.closedAt);
            EXPECT_TRUE(checked) << "the mould opened at " << o.openAt - start << " ms closed at " << o.closedAt - start
                                 << " ms with no cavity check; checks:" << checks.str() << "; clamp" << clampTimeline();
        }
    }
    // The clamp on the board: "+t" permitted from t, "-t" withdrawn from t (ms after the start).
    std::string clampTimeline() const
    {
        std::ostringstream s;
        int last = -1;
        for (const SimulatedCycle::OutputChange& change : sim->outputChanges()) {
            const int clamp = (change.word & 1) == (params->outputRestState[0] != 0 ? 1 : 0) ? 1 : 0;
            if (clamp != last)
                s << ' ' << (clamp ? '+' : '-') << change.atMs - start;
            last = clamp;
        }
        return s.str();
    }
    // Turntable, automatic, first side: product delay 8.0 s, cavity delay 0.3 s, pre-cut 0.1 s.
    void buildTurntableWithALongProductDelay()
    {
        params->machineType = 2;
        params->mouldSide = 0;
        params->triggerDelay[0] = params->triggerDelay[2] = 80;
        params->triggerDelay[1] = params->triggerDelay[3] = 3;
        params->preCutClamp = 1;
        build();
    }
    int cavityChecks() const
    {
        int n = 0;
        for (const SimulatedCycle::Check& check : sim->checks())
            n += check.detect % 2;
        return n;
    }

    std::unique_ptr<SystemParam> params;
    std::unique_ptr<SimulatedCycle> sim;
    qint64 start = 0;
    bool mouldOpen = false;
    qint64 closeFrom = -1;
    qint64 ejectorAt = -1;
    std::vector<Opening> openings;
};

// The screen's thread held 20 s: the IO thread falls silent after 10 s, as the Part says, with the
// clamp latched on the board first; the openings while it is silent wait for their checks.
TEST_F(LatchTest, AStallLongerThanTheHeartbeatLimitLeavesTheClampLatched)
{
    build();
    openAt(1500, 1000);
    sim->holdScreen(start + 4100, start + 24100);
    openAt(13900, 1000);
    openAt(17100, 1000);
    sim->runUntil(start + 30000);
    EXPECT_FALSE(sim->silentTurns.empty()) << "the IO thread never fell silent";
    ASSERT_GE(openings.size(), 2u);
    EXPECT_GE(cavityChecks(), 2);
    expectEveryOpeningChecked();
}

// The mould opens only while the IO thread is silent, after the one before had its check: the
// cycle takes it when the IO thread reads the board again, and the latch holds until its check. The
// tick that comes back first has nothing to take: it must not let go on the reading from before the
// silence.
TEST_F(LatchTest, AnOpeningDuringTheSilenceIsCheckedBeforeTheClampIsPermitted)
{
    build();
    openAt(1500, 1000);
    sim->holdScreen(start + 4100, start + 24100);
    openAt(17100, 300);
    sim->runUntil(start + 30000);
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_GE(openings[1].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

// The pre-cut withdraws the clamp before the cavity check (0.5 s before the end of a 2.2 s cavity
// countdown); the screen's thread is held just before that moment. The machine closes as soon as it
// may after 1.85 s: the clamp must be gone at the pre-cut moment the cycle gave, not a heartbeat
// limit later.
TEST_F(LatchTest, APreCutDueDuringAStallWithdrawsTheClampOnTime)
{
    params->preCutClamp = 5;
    params->triggerDelay[1] = 20;
    build();
    openAt(1000, 1850);
    sim->holdScreen(start + 1000 + 1750, start + 1000 + 5000);
    sim->runUntil(start + 9000);
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_GE(openings[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

// Turntable, product delay 8.0 s, cavity delay 0.3 s, pre-cut 0.1 s: opening A has its cavity check
// and the mould closes; the machine opens again (B) while A's product countdown still runs, and
// A's product check is NG. The alarm keeps the clamp withdrawn for B, which is checked once the
// alarm is lifted (a door re-check that finds the product good).
TEST_F(LatchTest, AProductAlarmKeepsTheOpeningKeptForItsOwnCycle)
{
    buildTurntableWithALongProductDelay();
    // A product region: the part in the picture makes the product checks NG.
    CammerWidget* view = sim->window->cameraViews[0];
    CammerSingleton& set = *view->roiSet;
    while (set.rois.size() < CammerSingleton::kDetects)
        set.rois.append(QList<ROIInterface*>());
    for (const int d : {0, 2}) {
        auto* shape = new ClustomRect;
        shape->setRect(100, 60, 120, 120);
        const int k = set.roiCount[d]++;
        set.rois[d].append(shape);
        const int r = d * 50 + k;
        set.toolType[r] = 5;
        set.minWH[r] = 0;
        set.sensitivity[r] = 240;
        set.area[r] = 100;
        set.shapeKind[r] = 1;
        view->roiMask[r] = shape->mask();
    }
    view->editRoiSet->copyFrom(*view->roiSet);
    view->copyMasksToEdit();
    delete view->engine;
    view->engine = new DetectEngine(view->roiSet, view);
    sim->runUntil(sim->now() + 1000);
    start = sim->now();

    CycleCamera* camera = sim->camera();
    // The pre-cut withdraws the clamp at the end of the 0.3 s: the machine stays open longer.
    openAt(1000, 600);
    sim->at(start + 8000, [camera] { camera->setFrame(partLeftInCavity()); });
    openAt(8950, 300);
    // The operator takes the part away and closes the door: the product re-check is good.
    sim->at(start + 12000, [camera] { camera->setFrame(emptyCavity()); });
    sim->at(start + 12500, [this] { setInput(1, true); });
    sim->at(start + 13000, [this] { setInput(1, false); });
    sim->runUntil(start + 20000);
    ASSERT_EQ(openings.size(), 2u);
    bool productNg = false;
    for (const SimulatedCycle::Check& check : sim->checks())
        productNg = productNg || (check.detect % 2 == 0 && !check.ok);
    EXPECT_TRUE(productNg) << "A's product check was never NG";
    EXPECT_GE(openings[1].closedAt, 0) << "B never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

// Turntable, automatic: the cavity check follows the opening, and the ejector's return (input 2)
// has a role that arms no check of this cycle. Opening B comes while A's product countdown alone
// still runs and is kept for its own cycle; its ejector returns, an edge the cycle drops. B still
// awaits its check: when the screen's thread then stands still, the clamp goes at B's pre-cut
// (0.3 s after B), not a heartbeat limit later, and the machine, open 0.4 s at least, waits.
TEST_F(LatchTest, AnEdgeThatArmsNoCheckOfTheCycleLeavesTheKeptOpeningAwaitingItsCheck)
{
    buildTurntableWithALongProductDelay();
    openAt(1000, 600);
    openAt(5000, 400);
    sim->at(start + 5150, [this] { setInput(2, true); });
    sim->holdScreen(start + 5250, start + 12000);
    sim->runUntil(start + 16000);
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_GE(openings[1].closedAt, 0) << "B never closed; clamp" << clampTimeline();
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
    build();
    MoJuWizard* window = sim->window;
    sim->at(start + 1000, [window] { window->StopDetect(); }, true);
    sim->at(start + 2000, [this] {
        setInput(0, true);
        mouldOpen = true;
        openings.push_back({sim->now(), -1});
    });
    sim->at(start + 3000, [window, this] {
        window->StartDetect();
        // The machine's least open time is over soon after the start: it closes whenever it
        // finds the clamp permitted from then on.
        closeFrom = sim->now() + 100;
    }, true);
    sim->holdScreen(start + 3001, start + 8000);
    sim->runUntil(start + 12000);
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_GE(openings[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(Stop, StartAfterAStopTest,
                         ::testing::Values(StartCase{"ClampWithheldWhenStopped", 1}, StartCase{"ClampPermittedWhenStopped", 0}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// The mould open and the ejector back in one change (both active at the start): the product check
// of the opening is no cavity check, whichever edge it came with.
struct OneChangeCase {
    const char* name;
    void (*configure)(SystemParam&);
    quint16 inputs;
};

class OneChangeStallTest : public LatchTest, public ::testing::WithParamInterface<OneChangeCase> {};

TEST_P(OneChangeStallTest, OpeningAndArmingEdgeInOneChangeKeepTheClampUntilTheCavityCheck)
{
    GetParam().configure(*params);
    build(GetParam().inputs);
    closeFrom = start + 2000;
    sim->holdScreen(start + 700, start + 4700);
    sim->runUntil(start + 9000);
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_GE(openings[0].closedAt, 0) << "the mould never closed; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OneChangeStallTest,
    ::testing::Values(
        OneChangeCase{"SemiAutomaticPreCut",
                      [](SystemParam& p) { p.semiAutomatic = 1; p.preCutClamp = 5; p.triggerDelay[0] = 5; p.triggerDelay[1] = 20; },
                      0x005},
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
                      0x005}),
    [](const ::testing::TestParamInfo<OneChangeCase>& info) { return info.param.name; });

// The program ends its process while detection runs (the Modbus group switch's restart, a
// reboot): the board keeps its last word, the clamp latched withdrawn, and the mould that opens
// after stays open until a cycle checks it.
struct EndCase {
    const char* name;
    void (*end)(MoJuWizard*);
    // The screen's thread runs on this long after the call (a reboot's command returns at once
    // and the system ends the process later), its ticks included.
    qint64 runsOnMs;
};

class ProcessEndLatchTest : public LatchTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProcessEndLatchTest, TheBoardKeepsTheClampLatched)
{
    build();
    openAt(1500, 1000);
    MoJuWizard* window = sim->window;
    // The process ends: its screen's thread and, once the board shows the latch, its IO thread.
    const EndCase c = GetParam();
    sim->at(start + 5000, [window, c] { c.end(window); }, true);
    sim->holdScreen(start + 5001 + c.runsOnMs, start + 60000);
    sim->endIoAt(start + 5050 + c.runsOnMs);
    openAt(7000, 1000);
    sim->runUntil(start + 12000);
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_LT(openings[1].closedAt, 0) << "the mould closed with no process to check it; clamp" << clampTimeline();
    expectEveryOpeningChecked();
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessEndLatchTest,
                         ::testing::Values(
                             EndCase{"GroupSwitchRestart", [](MoJuWizard* w) { w->restartProgram(); }, 0},
                             EndCase{"Reboot", [](MoJuWizard*) { ShellRunner::run(QStringLiteral("reboot"), {}); }, 0},
                             EndCase{"RebootWhileTheScreenRunsOn",
                                     [](MoJuWizard*) { ShellRunner::run(QStringLiteral("reboot"), {}); }, 500},
                             EndCase{"PowerOffWhileTheScreenRunsOn",
                                     [](MoJuWizard*) { ShellRunner::run(QStringLiteral("poweroff"), {}); }, 500},
                             // SIGTERM or the exit button, with nothing pending.
                             EndCase{"OrderlyExit", [](MoJuWizard*) { ShellRunner::prepareProcessEnd(); }, 500}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
