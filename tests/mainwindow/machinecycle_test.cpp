// The cycle's side of the board without a window: a board of the test's own on the simulated
// clock, and the window's part of the state set by hand. How edges are taken at their board
// times, what the IO side is told, when the openings withhold the clamp, and the withdrawal timer.
#include "mainwindow/machinecycle.h"

#include "core/cycleclock.h"
#include "core/systemparam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using cycle::MachineCycle;

constexpr int kMouldOpen = 0;
constexpr int kEjectorBack = 2;
constexpr int kOther = 3;

class TestBoard : public cycle::Board {
public:
    explicit TestBoard(const SimulatedCycleClock& clock)
        : m_clock(clock)
    {
    }
    qint64 now() const override { return m_clock.now(); }
    qint64 nextChangeAt() const override { return keptAt >= 0 ? keptAt : now(); }
    // The present word, with the inputs of `rising` come on now (or at `keptAt`, a change the IO
    // side kept for a late tick).
    Change takeChange() override
    {
        Change change;
        change.at = keptAt >= 0 ? keptAt : now();
        change.age = now() - change.at;
        change.kept = keptAt >= 0;
        change.seq = changeSeq;
        keptAt = -1;
        change.edges = rising;
        for (int i = 0; i < 8; ++i) {
            if (rising & (1u << i))
                level[size_t(i)] = true;
        }
        rising = 0;
        return change;
    }
    bool inputActive(int i) const override { return level[size_t(i)]; }
    bool activeAfter(int i, qint64) const override { return staysActive[size_t(i)]; }
    // The present word: the levels the last change left, unless the test says otherwise.
    Present present() const override
    {
        Present p;
        p.seq = presentSeq;
        for (int i = 0; i < 8; ++i) {
            if (presentLevel[size_t(i)] < 0 ? level[size_t(i)] : presentLevel[size_t(i)] > 0)
                p.active |= 1u << i;
        }
        return p;
    }

    quint32 rising = 0;
    qint64 keptAt = -1;
    std::array<bool, 8> level{};
    // What the kept changes show of input i through its confirmation.
    std::array<bool, 8> staysActive{};
    // Input i in the present word: -1 as `level`, else 0 or 1; the number of its newest change.
    std::array<int, 8> presentLevel{-1, -1, -1, -1, -1, -1, -1, -1};
    quint64 presentSeq = 0;
    // The number of the change the next take gets.
    quint64 changeSeq = 0;

private:
    const SimulatedCycleClock& m_clock;
};

// The window's part of where the cycle stands.
struct Standing {
    SystemParam params;
    int runState = 1;
    int alarmState = 0;
    int curDet = 0;
};

// A cycle on its own simulated clock (one rig at a time).
struct Rig {
    Rig()
    {
        // The standard machine, semi-automatic: the mould opening (input 0) starts the cycle and
        // its product countdown, the ejector's return (input 2) arms the cavity check; delays
        // 1.0 + 3.0 s, confirmation 0.3 s, pre-cut 0.5 s.
        SystemParam& p = standing.params;
        p.machineType = 0;
        p.semiAutomatic = 1;
        p.productCheckEnabled = 1;
        p.detectEnabled[0] = p.detectEnabled[1] = 1;
        p.triggerInput[0] = kMouldOpen;
        p.triggerInput[1] = kEjectorBack;
        p.triggerDelay[0] = 10;
        p.triggerDelay[1] = 30;
        p.inputDebounce = 3;
        p.preCutClamp = 5;
        machine = std::make_unique<MachineCycle>();
        machine->setBoard(&board);
        machine->standing = [this](cycle::TickState& s) {
            s.params = &standing.params;
            s.runState = standing.runState;
            s.alarmState = standing.alarmState;
            s.curDet = standing.curDet;
            s.cameraCount = cameras;
            s.detects = 2;
        };
        // As the window: a confirmation's timeout confirms between ticks.
        for (int i = 0; i < 8; ++i)
            QObject::connect(machine->inputConfirmTimers[i], &CycleTimer::timeout, [this, i]() { machine->confirm(i, true); });
        QObject::connect(machine.get(), &MachineCycle::wordDue, [this]() { ++wordsAsked; });
        QObject::connect(machine.get(), &MachineCycle::factsDue, [this]() { ++factsAsked; });
    }

    void advanceTo(qint64 at)
    {
        clock.advanceTo(at);
        clock.fireDue();
    }

    SimulatedCycleClock clock{100000};
    TestBoard board{clock};
    Standing standing;
    int cameras = 1;
    std::unique_ptr<MachineCycle> machine;
    int wordsAsked = 0;
    int factsAsked = 0;
};

TEST(MachineCycleTest, AnEdgeStandsAtItsBoardTimeItsConfirmationIncluded)
{
    const struct {
        const char* name;
        int debounce;     // tenths
        qint64 age;       // how long before the tick the edge came
        bool staysActive; // the input stayed on through its confirmation
        bool event;       // an event stands at the tick
        qint64 eventAt;   // after the edge (-1: none)
        bool nextTick;    // it stands for the next tick (its timer fired between ticks)
    } cases[] = {
        {"no confirmation", 0, 250, true, true, 0, false},
        {"the confirmation runs on past the tick", 3, 100, true, false, 300, true},
        {"taken late, confirmed at once from the kept changes", 3, 400, true, true, 300, false},
        {"taken late, the input fell within its confirmation", 3, 400, false, false, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig fresh;
        fresh.standing.params.inputDebounce = c.debounce;
        fresh.board.level[kMouldOpen] = true;
        fresh.board.staysActive[kMouldOpen] = c.staysActive;
        const qint64 edge = fresh.clock.now() - c.age;
        fresh.machine->beginTick();
        const quint64 tick = fresh.machine->tickNumber;
        fresh.machine->takeEdge(kMouldOpen, false, c.age, edge);
        EXPECT_EQ(fresh.machine->inEvt[kMouldOpen], c.event);
        EXPECT_EQ(bool(fresh.machine->facts().unanswered & 1u), c.eventAt >= 0)
            << "the tick has not answered the edge (one gone by its confirmation is none)";
        fresh.advanceTo(edge + 1000);
        EXPECT_EQ(fresh.machine->inEvt[kMouldOpen], c.eventAt >= 0);
        if (c.eventAt >= 0) {
            EXPECT_EQ(fresh.machine->evtAt[kMouldOpen], edge + c.eventAt);
            EXPECT_EQ(fresh.machine->evtTick[kMouldOpen], c.nextTick ? tick + 1 : tick);
        } else {
            EXPECT_EQ(fresh.machine->facts().unanswered, 0u) << "an edge gone by its confirmation is no event";
        }
    }
}

TEST(MachineCycleTest, AnEarlierEdgeStillConfirmingStandsBeforeALaterOneTakenLate)
{
    Rig r;
    // The opening's confirmation runs; the tick comes late with the ejector's return, whose own
    // confirmation is over already. The opening is confirmed first, at its own end.
    r.board.level[kMouldOpen] = r.board.level[kEjectorBack] = true;
    r.board.staysActive[kEjectorBack] = true;
    const qint64 t0 = r.clock.now();
    r.machine->beginTick();
    r.machine->takeEdge(kMouldOpen, false, 0, t0);
    r.clock.advanceTo(t0 + 800);  // the screen's thread held: no timer fired
    r.machine->beginTick();
    r.machine->takeEdge(kEjectorBack, false, 650, t0 + 150);
    ASSERT_TRUE(r.machine->inEvt[kMouldOpen]);
    ASSERT_TRUE(r.machine->inEvt[kEjectorBack]);
    EXPECT_EQ(r.machine->evtAt[kMouldOpen], t0 + 300);
    EXPECT_EQ(r.machine->evtAt[kEjectorBack], t0 + 450);
    EXPECT_FALSE(r.machine->inputConfirmTimers[kMouldOpen]->isActive());
}

TEST(MachineCycleTest, ACountdownCountsFromTheBoardOnlyForAnEventHandledInItsOwnTickOrKept)
{
    Rig r;
    r.standing.params.inputDebounce = 0;
    const struct {
        const char* name;
        int ticksLater;  // ticks between the event and its handling
        bool kept;
        bool fromEdge;
    } cases[] = {
        {"handled in its tick", 0, false, true},
        {"waited a tick (a stop, an alarm, a countdown)", 1, false, false},
        {"a kept arming edge waited for the product countdown alone", 3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 edge = r.clock.now();
        r.machine->beginTick();
        r.machine->takeEdge(kEjectorBack, false, 0, edge);
        r.clock.advanceTo(edge + 400);
        for (int t = 0; t < c.ticksLater; ++t)
            r.machine->beginTick();
        EXPECT_EQ(r.machine->countdownFrom(kEjectorBack, c.kept), c.fromEdge ? edge : edge + 400);
        r.machine->dropEvent(kEjectorBack);
        EXPECT_EQ(r.machine->countdownFrom(kEjectorBack, c.kept), r.clock.now()) << "no event: from now";
    }
}

TEST(MachineCycleTest, TheIOSideIsToldOfAnOpeningFromItsEdgeOnWhileDetectionRuns)
{
    const struct {
        const char* name;
        int runState;
        int alarmState;
        bool pulseMode;
        bool detecting;
        bool awaits;
        bool edgeWithdrawn;  // the IO side withdraws for the opening's edge the tick has not answered
    } cases[] = {
        {"detecting", 1, 0, false, true, true, true},
        {"stopped by the operator", 3, 0, false, false, false, false},
        {"a cavity alarm stands: the cycle's word withholds the clamp", 3, 2, false, true, false, false},
        {"the pulse mode holds no clamp", 1, 0, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.standing.runState = c.runState;
        t.standing.alarmState = c.alarmState;
        t.standing.curDet = 1;
        t.standing.params.okNgPulseMode = c.pulseMode ? 1 : 0;
        // The cycle's start withdraws the clamp at once.
        t.standing.params.preCutClamp = 0;
        t.board.level[kMouldOpen] = true;
        t.machine->beginTick();
        t.machine->takeEdge(kMouldOpen, false, 0, t.clock.now());
        const cycle::Facts f = t.machine->facts();
        EXPECT_EQ(f.detecting, c.detecting);
        EXPECT_EQ(f.openingAwaits, c.awaits);
        EXPECT_EQ(f.confirmMs, 300);
        EXPECT_EQ(f.unanswered, 1u << kMouldOpen);
        // So is the ejector's return that will arm the cycle this opening starts.
        EXPECT_EQ(f.edgeInputs, c.edgeWithdrawn ? (1u << kMouldOpen) | (1u << kEjectorBack) : 0u);
        EXPECT_EQ(f.laterMs[kMouldOpen], c.edgeWithdrawn ? 0 : -1);
        EXPECT_EQ(f.laterMs[kEjectorBack], c.edgeWithdrawn ? 0 : -1);
    }
}

TEST(MachineCycleTest, AnOpeningDuringAProductAlarmWithholdsTheClampFromItsEdge)
{
    const struct {
        const char* name;
        int curDet;  // the alarm's check: 0 the product, 1 the cavity
        bool pulseMode;
        bool held;
    } cases[] = {
        {"product alarm", 0, false, true},
        {"cavity alarm: its clearing is the opening's check", 1, false, false},
        {"product alarm in the pulse mode", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.standing.params.inputDebounce = 0;
        t.standing.params.okNgPulseMode = c.pulseMode ? 1 : 0;
        t.standing.runState = 3;
        t.standing.alarmState = 2;
        t.standing.curDet = c.curDet;
        t.board.level[kMouldOpen] = true;
        EXPECT_FALSE(t.machine->withholdsClamp());
        t.machine->beginTick();
        t.machine->takeEdge(kMouldOpen, false, 0, t.clock.now());
        EXPECT_EQ(t.machine->openings.openingWaitsOn(kMouldOpen), c.held);
        EXPECT_EQ(t.wordsAsked, c.held ? 1 : 0) << "the word goes out at once";
        EXPECT_EQ(t.machine->withholdsClamp(), c.held);
        t.standing.alarmState = 0;
        t.standing.runState = 1;
        EXPECT_EQ(t.machine->withholdsClamp(), c.held) << "the hold lasts past the alarm, until its cycle's check";
    }
}

TEST(MachineCycleTest, AnEdgeDroppedInsideACountdownGivesUpOnlyTheCheckItWouldHaveArmed)
{
    const struct {
        const char* name;
        int input;
        bool cavityCountdownRuns;
        bool stillAwaits;
    } cases[] = {
        {"the arming edge during the product check's re-check", kEjectorBack, false, false},
        {"another input's edge", kOther, false, true},
        {"the arming edge while the cavity countdown runs too", kEjectorBack, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.machine->syncRules();
        t.machine->openings.cycleStarted(kMouldOpen, t.clock.now());
        t.machine->pendingCams[1] = 1;
        t.machine->reDetectPending = 1;
        t.machine->startCountdown(0, kMouldOpen, 10, false);
        if (c.cavityCountdownRuns)
            t.machine->startCountdown(1, kEjectorBack, 30, false);
        ASSERT_TRUE(t.machine->facts().openingAwaits);
        t.machine->beginTick();
        t.machine->takeEdge(c.input, true, 0, t.clock.now());
        EXPECT_FALSE(t.machine->inEvt[c.input]) << "dropped";
        EXPECT_EQ(t.machine->facts().openingAwaits, c.stillAwaits);
    }
}

TEST(MachineCycleTest, TheWithdrawalTimerWakesTheCycleAtThePreCutOnTheBoardClock)
{
    // The cavity countdown of 3.0 s with a pre-cut of 0.5 s: the clamp goes 2.6 s after its start
    // (its last step counted), also for a countdown that started late on the board.
    for (const qint64 late : {qint64(0), qint64(1200), qint64(2900)}) {
        SCOPED_TRACE(late);
        Rig t;
        const qint64 from = t.clock.now();
        t.clock.advanceTo(from + late);
        t.machine->syncRules();
        t.machine->openings.cycleStarted(kMouldOpen, from);
        t.machine->openings.cavityCountdownStarted(kEjectorBack, from, from + 3000);
        const qint64 preCut = t.machine->openings.preCutAt(from + 3000);
        ASSERT_GT(preCut, from);
        ASSERT_LT(preCut, from + 3000);
        t.machine->withdrawWhenDue();
        EXPECT_EQ(t.wordsAsked, 1);
        EXPECT_EQ(t.machine->withholdsClamp(), from + late >= preCut);
        EXPECT_EQ(t.machine->withdrawalTimer->isActive(), from + late < preCut);
        if (from + late >= preCut)
            continue;
        t.advanceTo(preCut - 1);
        EXPECT_EQ(t.wordsAsked, 1);
        EXPECT_FALSE(t.machine->withholdsClamp());
        t.advanceTo(preCut);
        EXPECT_EQ(t.wordsAsked, 2) << "woken at the pre-cut";
        EXPECT_TRUE(t.machine->withholdsClamp());
        EXPECT_EQ(t.machine->facts().withdrawBy, preCut);
        EXPECT_FALSE(t.machine->withdrawalTimer->isActive());
    }
}


TEST(MachineCycleTest, ACountdownDueEarlierOnTheBoardRunsItsCheckFirst)
{
    // The product (0) and cavity (1) countdowns' ends on the board, ms after t0 (0: not timed on
    // the board, as the safety door's check), whether each one's timer still runs (its check has
    // not run: a countdown waiting for its frames keeps it), and the board time of the step.
    const struct {
        const char* name;
        qint64 end[2];
        bool running[2];
        qint64 now;
        int beforeProduct;  // countdownDueBefore(0)
        int beforeCavity;   // countdownDueBefore(1)
    } cases[] = {
        {"the product check waits for frames as the cavity countdown ends", {200, 500}, {true, true}, 520, -1, 0},
        {"the cavity countdown ended before the product's", {800, 300}, {true, true}, 900, 1, -1},
        {"the same end: the product first", {500, 500}, {true, true}, 500, -1, 0},
        {"the cavity countdown at its end, the product's not come yet", {600, 500}, {true, true}, 550, 1, -1},
        {"the product check ran already", {200, 500}, {false, true}, 520, -1, -1},
        {"the cavity check not timed on the board", {200, 0}, {true, true}, 520, -1, -1},
        {"the product countdown over at its start", {200, 500}, {true, false}, 520, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        const qint64 t0 = r.clock.now();
        for (int k = 0; k < 2; ++k) {
            r.machine->countdownEndAt[k] = c.end[k] > 0 ? t0 + c.end[k] : 0;
            if (c.running[k])
                r.machine->countdownTimers[k]->start(100);
        }
        r.clock.advanceTo(t0 + c.now);
        EXPECT_EQ(r.machine->countdownDueBefore(0), c.beforeProduct);
        EXPECT_EQ(r.machine->countdownDueBefore(1), c.beforeCavity);
    }
}

TEST(MachineCycleTest, ACountdownEndsAtItsBoardTimeHoweverItsStepsCome)
{
    // The cavity countdown of 3.0 s from its arming edge, pre-cut 0.5 s, stepped by its own timer:
    // on time, with a held screen thread swallowing a run of its steps, taken 1.2 s late, or with
    // one step held less than a step while the timer keeps its own schedule (the next step comes
    // a few ms after it).
    struct Hold {
        qint64 from;
        qint64 to;
    };
    const struct {
        const char* name;
        qint64 handledAfter;  // the edge's age when its tick starts the countdown
        std::vector<Hold> holds;  // the screen's thread held (after the edge): no step comes
    } cases[] = {
        {"on time", 0, {}},
        {"steps swallowed from 0.4 to 2.5 s", 0, {{400, 2500}}},
        {"started 1.2 s late", 1200, {}},
        {"started 53 ms late, a step held 91 ms", 53, {{2440, 2531}}},
        {"started 53 ms late, the step before the last held 91 ms", 53, {{2840, 2931}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.standing.params.inputDebounce = 0;
        r.machine->pendingCams[1] = 1;
        r.machine->syncRules();
        const qint64 edge = r.clock.now();
        r.machine->beginTick();
        r.machine->takeEdge(kEjectorBack, false, 0, edge);
        r.machine->openings.cycleStarted(kMouldOpen, edge - 1000);
        r.clock.advanceTo(edge + c.handledAfter);
        const qint64 left = r.machine->startCountdown(1, kEjectorBack, 30, false);
        EXPECT_EQ(left, (3000 - c.handledAfter + 99) / 100);
        EXPECT_TRUE(r.machine->countdownTimers[1]->isActive());
        const qint64 preCutAt = r.machine->openings.preCutAt(edge + 3000);
        qint64 preCutSeen = -1;
        qint64 overSeen = -1;
        QObject::connect(r.machine->countdownTimers[1], &CycleTimer::timeout, [&]() {
            if (overSeen >= 0)
                return;
            const qint64 t = r.clock.now() - edge;
            const MachineCycle::Step step = r.machine->stepCountdown(1);
            if (step.preCut && preCutSeen < 0)
                preCutSeen = t;
            if (step.over) {
                overSeen = t;
                r.machine->endCountdown(1);
            }
        });
        while (overSeen < 0 && r.clock.now() < edge + 5000) {
            qint64 next = r.clock.nextDue();
            for (const Hold& hold : c.holds) {
                if (next >= edge + hold.from && next < edge + hold.to)
                    next = edge + hold.to;
            }
            r.clock.advanceTo(next);
            r.clock.fireDue();
        }
        EXPECT_GE(edge + preCutSeen, preCutAt) << "never before the pre-cut moment";
        EXPECT_LT(edge + preCutSeen, preCutAt + 100) << "at the first step from it";
        EXPECT_GE(overSeen, 3000) << "the check never comes before its delay";
        EXPECT_LE(overSeen, 3000) << "steps that came late cost the check nothing";
        EXPECT_FALSE(r.machine->countdownTimers[1]->isActive());
        EXPECT_FALSE(r.machine->openings.cavityCountdownRuns());
    }
}


TEST(MachineCycleTest, ACycleStartsItsChecksOnEveryCameraAndItsOpeningAwaitsOnlyACavityCheckThatRuns)
{
    const struct {
        const char* name;
        void (*configure)(SystemParam&);
        int opens, arms;
        int pendingAfterStart[2];
        bool awaits;            // after the start
        bool armedInQueue;      // the arming edge arms the queue's opening
        bool cutClampAtArming;  // no pre-cut: the arming withdraws the clamp at once
        int stationAfter;       // after both edges
        int retries;
    } cases[] = {
        {"standard semi-automatic", [](SystemParam&) {}, kMouldOpen, kEjectorBack, {3, 3}, true, true, false, 1, 0},
        {"no pre-cut", [](SystemParam& p) { p.preCutClamp = 0; }, kMouldOpen, kEjectorBack, {3, 3}, true, true, true, 1, 0},
        {"no cavity check", [](SystemParam& p) { p.detectEnabled[1] = 0; }, kMouldOpen, kEjectorBack, {3, 0}, false, false,
         false, 1, 0},
        {"two re-checks", [](SystemParam& p) { p.recheckCount = 2; }, kMouldOpen, kEjectorBack, {3, 3}, true, true, false, 1, 2},
        {"the pulse mode", [](SystemParam& p) { p.okNgPulseMode = 1; p.recheckCount = 2; }, kMouldOpen, kEjectorBack, {3, 3},
         false, true, false, 1, 0},
        {"two-colour, the second station's signal",
         [](SystemParam& p) { p.machineType = 1; p.mouldSide = 2; p.semiAutomatic = 0; p.triggerInput[1] = 255; }, kMouldOpen,
         kOther, {3, 3}, true, true, false, 0, 0},
        {"turntable, the second station opens",
         [](SystemParam& p) { p.machineType = 2; p.mouldSide = 2; p.triggerInput[0] = 255; }, kOther, kEjectorBack, {3, 3}, true,
         true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.cameras = 2;
        r.standing.params.inputDebounce = 0;
        c.configure(r.standing.params);
        r.board.level[size_t(c.opens)] = true;
        r.machine->beginTick();
        r.machine->takeEdge(c.opens, false, 0, r.clock.now());
        const cycle::StartOutputs out = r.machine->startCycle(c.opens);
        EXPECT_EQ(r.machine->pendingCams[0], c.pendingAfterStart[0]);
        EXPECT_EQ(r.machine->pendingCams[1], c.pendingAfterStart[1]);
        EXPECT_EQ(r.machine->retry[1], c.retries);
        if (r.standing.params.okNgPulseMode) {
            EXPECT_FALSE(out.cutClamp || out.restOutputs || out.cutEjector) << "the pulse mode sets no output at the start";
        }
        r.machine->inEvt[c.opens] = false;
        EXPECT_EQ(r.machine->facts().openingAwaits, c.awaits);

        r.clock.advanceTo(r.clock.now() + 500);
        r.machine->takeEdge(c.arms, false, 0, r.clock.now());
        const MachineCycle::Arming arming = r.machine->armCavity(c.arms);
        EXPECT_TRUE(arming.arms);
        EXPECT_EQ(arming.cutClamp, c.cutClampAtArming);
        EXPECT_EQ(r.machine->station, c.stationAfter);
        const auto& queue = r.machine->openings.openings();
        EXPECT_EQ(!queue.empty() && queue.back().armedAt == r.clock.now(), c.armedInQueue);
        EXPECT_FALSE(r.machine->armCavity(kMouldOpen).arms) << "the opening arms nothing";
    }
}


// The owner's part, played by the test: the checks run as soon as their countdowns are over and
// find the cavity empty.
struct TestHost : cycle::CycleHost {
    explicit TestHost(Rig& rig)
        : r(rig)
    {
        for (int k = 0; k < 2; ++k) {
            QObject::connect(r.machine->countdownTimers[k], &CycleTimer::timeout, [this, k]() {
                if (r.machine->stepCountdown(k).over)
                    countdownOver(k);
            });
        }
    }
    void cycleStarting(int pos) override { starts.push_back(pos); }
    void cycleStarted(const cycle::StartOutputs&) override {}
    void cavityArmed(bool) override { ++armings; }
    void countdownRuns(int) override {}
    void countdownOver(int k) override
    {
        r.machine->endCountdown(k);
        checkedAt[k] = r.clock.now();
        r.machine->pendingCams[k] = 0;
        r.standing.curDet = k;
        const cycle::Verdict v = r.machine->judge(cycle::Round{});
        clampPermitted = clampPermitted || v.outputs.sets(cycle::kClampOutput, false);
    }
    // A tick at board time `at`, taking the edges of `inputs` made then.
    void tick(qint64 at, std::initializer_list<int> inputs = {})
    {
        r.clock.advanceTo(at);
        r.clock.fireDue();
        for (const int i : inputs)
            r.board.rising |= 1u << i;
        r.machine->handleEvents(*this, r.machine->takeReading(*this));
    }

    Rig& r;
    std::vector<int> starts;
    int armings = 0;
    qint64 checkedAt[2] = {-1, -1};
    // A verdict let the clamp go.
    bool clampPermitted = false;
};

TEST(MachineCycleTest, AnOpeningIsCheckedAfterItsDelaysFromItsEdgesWhetherItsArmingWaitedOrNot)
{
    // Delays 1.0 s (product) and 3.0 s (cavity, from the ejector's return), pre-cut 0.5 s, no
    // confirmation. The ejector comes back after the product check, or inside its countdown,
    // where its edge waits for that countdown and its cavity countdown still counts from it.
    for (const qint64 ejectorBack : {qint64(1500), qint64(500)}) {
        SCOPED_TRACE(ejectorBack);
        Rig r;
        r.standing.params.inputDebounce = 0;
        TestHost host(r);
        const qint64 t0 = r.clock.now();
        host.tick(t0, {kMouldOpen});
        ASSERT_EQ(host.starts, std::vector<int>{kMouldOpen});
        EXPECT_TRUE(r.machine->facts().openingAwaits);
        const qint64 due = t0 + ejectorBack + 3000;
        const qint64 preCut = r.machine->openings.preCutAt(due);
        bool withheldEarly = false;
        for (qint64 t = t0 + 100; t <= due + 300; t += 100) {
            host.tick(t, t == t0 + ejectorBack ? std::initializer_list<int>{kEjectorBack} : std::initializer_list<int>{});
            if (host.checkedAt[1] < 0 && t < preCut && r.machine->withholdsClamp())
                withheldEarly = true;
            if (host.checkedAt[1] < 0 && t >= preCut) {
                EXPECT_TRUE(r.machine->withholdsClamp()) << "withheld from the pre-cut at " << t - t0;
            }
        }
        EXPECT_FALSE(withheldEarly);
        EXPECT_GE(host.checkedAt[0], t0 + 900);
        EXPECT_LE(host.checkedAt[0], t0 + 1000);
        EXPECT_EQ(host.armings, 1);
        EXPECT_GE(host.checkedAt[1], due - 100) << "the cavity check never before its delay from the ejector's return";
        EXPECT_LE(host.checkedAt[1], due);
        EXPECT_FALSE(r.machine->facts().openingAwaits);
        EXPECT_TRUE(host.clampPermitted) << "the cavity check's verdict lets the clamp go";
        EXPECT_FALSE(r.machine->withholdsClamp()) << "nothing withheld once the check ran";
    }
}


TEST(MachineCycleTest, ALateTickEndsACountdownOverBeforeTheKeptChangeAndThenTakesItsEdge)
{
    // The product countdown of 1.0 s runs; the screen's thread is held until 1.5 s; the ejector
    // came back at 0.9 s (inside the countdown: kept for the cavity check) or at 1.2 s (after it:
    // the product check runs first, then the edge is an event for the tick); either at its own
    // time on the board.
    for (const qint64 ejectorBack : {qint64(900), qint64(1200)}) {
        SCOPED_TRACE(ejectorBack);
        Rig r;
        r.standing.params.inputDebounce = 0;
        TestHost host(r);
        const qint64 t0 = r.clock.now();
        host.tick(t0, {kMouldOpen});
        ASSERT_TRUE(r.machine->countdownTimers[0]->isActive());
        r.clock.advanceTo(t0 + 1500);  // held: no timer fired
        r.board.keptAt = t0 + ejectorBack;
        r.board.rising = 1u << kEjectorBack;
        const bool busy = r.machine->takeReading(host);
        const bool afterTheCountdown = ejectorBack >= 1000;
        EXPECT_EQ(busy, !afterTheCountdown);
        EXPECT_EQ(host.checkedAt[0] == t0 + 1500, afterTheCountdown) << "the check over before the change runs first";
        EXPECT_TRUE(r.machine->inEvt[kEjectorBack]);
        EXPECT_EQ(r.machine->evtAt[kEjectorBack], t0 + ejectorBack) << "at its own time on the board";
        EXPECT_EQ(r.machine->openings.keptEdge(kEjectorBack), !afterTheCountdown) << "kept behind the countdown";
        EXPECT_TRUE(r.machine->facts().openingAwaits);
    }
}

TEST(MachineCycleTest, AnArmingEdgeKeptWithAnOpeningInOneChangeArmsThatOpeningsCycle)
{
    // The semi-automatic turntable on its second side: the mould opening on input 3 starts the
    // cycle, the ejector's return on input 2 (an input number below it) arms the cavity check;
    // delays 10.0 + 3.0 s. The first opening's mould closed unarmed; a late tick takes one change
    // in which the mould opened again and the ejector came back, inside the first opening's
    // product countdown. Both are kept: the ejector's return is the new opening's, and it arms the
    // cycle that opening starts once the countdown is over, counted from its own edge.
    Rig r;
    SystemParam& p = r.standing.params;
    p.machineType = 2;
    p.mouldSide = 1;
    p.inputDebounce = 0;
    p.triggerInput[0] = 255;
    p.detectEnabled[2] = p.detectEnabled[3] = 1;
    p.triggerDelay[0] = p.triggerDelay[2] = 100;
    p.triggerDelay[1] = p.triggerDelay[3] = 30;
    TestHost host(r);
    const qint64 t0 = r.clock.now();
    host.tick(t0, {kOther});
    ASSERT_EQ(host.starts, std::vector<int>{kOther});
    r.board.level[size_t(kOther)] = false;
    r.clock.advanceTo(t0 + 4000);
    r.board.keptAt = t0 + 3000;
    r.board.rising = (1u << kEjectorBack) | (1u << kOther);
    ASSERT_TRUE(r.machine->takeReading(host)) << "inside the product countdown";
    const std::vector<cycle::Opening>& queue = r.machine->openings.openings();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].armInput, -1) << "the closed opening's cycle is not armed by the new one's edge";
    EXPECT_EQ(queue[1].state, cycle::OpeningState::Kept);
    EXPECT_EQ(queue[1].armInput, kEjectorBack);
    EXPECT_EQ(queue[1].armedAt, t0 + 3000);

    for (qint64 t = t0 + 4100; t <= t0 + 14000; t += 100)
        host.tick(t);
    EXPECT_EQ(host.starts, (std::vector<int>{kOther, kOther}));
    EXPECT_EQ(host.armings, 1) << "the new opening's cycle armed, once";
    EXPECT_GE(host.checkedAt[1], t0 + 6000) << "the new opening's cavity check, from its own ejector return";
}


// "0+ 2- " : output 0 set active, output 2 at rest, in the outputs' order.
std::string describe(const cycle::OutputChange& change)
{
    std::string s;
    for (int o = 0; o < 10; ++o) {
        if (change.sets(o, true))
            s += std::to_string(o) + "+ ";
        else if (change.sets(o, false))
            s += std::to_string(o) + "- ";
    }
    return s;
}

TEST(MachineCycleTest, AVerdictSetsTheOutputsOfItsModeAndLeadsToTheAlarmOrTheReCheck)
{
    using Alarm = cycle::Verdict::Alarm;
    // Outputs: 0 the clamp, 1 the ejector, 2 the alarm, 4 the delayed output (active: withheld).
    const struct {
        const char* name;
        void (*configure)(SystemParam&);
        int curDet;
        bool ng;
        int alarmState;
        int retries;
        bool retrainPending;
        bool temperatureNg;
        const char* outputs;
        Alarm alarm;
        const char* afterAlarm;
        bool display;
        bool reCheckWaits;
        int clampCutMs, ejectorCutMs, ngPulseEndMs, alarmPulseEndMs;
    } cases[] = {
        {"cavity OK: the clamp goes free", [](SystemParam&) {}, 1, false, 0, 0, false, false, "0- 4- ", Alarm::None, "",
         true, false, -1, -1, -1, -1},
        {"cavity OK with templates to retrain: the clamp waits for them", [](SystemParam&) {}, 1, false, 0, 0, true, false,
         "4- ", Alarm::None, "", true, false, -1, -1, -1, -1},
        {"product OK: the ejector goes free, the clamp stays for the cavity check", [](SystemParam&) {}, 0, false, 0, 0, false,
         false, "1- 4- ", Alarm::None, "", true, false, -1, -1, -1, -1},
        {"cavity NG, no re-check: the alarm", [](SystemParam&) {}, 1, true, 0, 0, false, false, "", Alarm::Raise, "", false,
         false, -1, -1, -1, -1},
        {"cavity NG with a re-check left: the re-check waits", [](SystemParam&) {}, 1, true, 0, 1, false, false, "",
         Alarm::None, "", false, true, -1, -1, -1, -1},
        {"NG while an alarm stands: nothing more", [](SystemParam&) {}, 1, true, 2, 0, false, false, "", Alarm::None, "",
         false, false, -1, -1, -1, -1},
        {"cavity OK while its alarm stands: lifted", [](SystemParam&) {}, 1, false, 2, 0, false, false, "0- 4- ",
         Alarm::Lift, "", true, false, -1, -1, -1, -1},
        {"the pulse mode, NG: clamp and alarm pulsed, red", [](SystemParam& p) { p.okNgPulseMode = 1; p.clampPulse = 5; }, 1,
         true, 0, 0, false, false, "0+ 1- 2+ ", Alarm::None, "", true, false, 500, -1, -1, -1},
        {"the pulse mode, OK with a temperature NG that does not stop",
         [](SystemParam& p) {
             p.okNgPulseMode = 1;
             p.temperatureAlarmNoStop = 1;
             p.alarmPulse = 3;
         },
         1, false, 0, 0, false, true, "0- 1+ 2- 4- ", Alarm::None, "2+ ", true, false, -1, -1, -1, 300},
        {"the product check's NG pulse: the regions' outputs and the ejector",
         [](SystemParam& p) {
             p.productNgEjectorPulse = 1;
             p.ejectorPulse = 7;
         },
         0, true, 0, 0, false, false, "", Alarm::None, "0+ 1+ 3+ ", true, false, -1, -1, 700, -1},
        {"product OK in the NG-pulse mode leaves a product alarm standing",
         [](SystemParam& p) { p.productNgEjectorPulse = 1; }, 0, false, 2, 0, false, false, "4- ", Alarm::None, "", true,
         false, -1, -1, -1, -1},
        {"product OK with the ejector cut after it",
         [](SystemParam& p) {
             p.ejectorCutAfterProductOk = 1;
             p.ejectorPulse = 4;
         },
         0, false, 0, 0, false, false, "1- 4- ", Alarm::None, "", true, false, -1, 400, -1, -1},
        {"cavity OK, the ejector cut while the mould closes, the clamp cut after it",
         [](SystemParam& p) {
             p.ejectorOffWhenClamping = 1;
             p.clampCutAfterCavityOk = 1;
             p.clampPulse = 20;
         },
         1, false, 0, 0, false, false, "0- 4- ", Alarm::None, "1+ ", true, false, 2000, -1, -1, -1},
        {"two-colour second station: detect 3 goes as the cavity check",
         [](SystemParam& p) { p.machineType = 1; p.detectEnabled[3] = 1; }, 3, false, 0, 0, false, false, "0- 4- ",
         Alarm::None, "", true, false, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.configure(r.standing.params);
        r.standing.curDet = c.curDet;
        r.standing.alarmState = c.alarmState;
        r.machine->retry[c.curDet & 1] = c.retries;
        r.machine->syncRules();
        r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
        cycle::Round round;
        round.ng = c.ng;
        round.temperatureNg = c.temperatureNg;
        round.retrainPending = c.retrainPending;
        round.regionCuts = (1u << 0) | (1u << 2);  // the clamp's and output 3's numbers
        const cycle::Verdict v = r.machine->judge(round);
        EXPECT_EQ(v.detect, c.curDet & 1);
        EXPECT_EQ(describe(v.outputs), c.outputs);
        EXPECT_EQ(v.alarm, c.alarm);
        EXPECT_EQ(describe(v.afterAlarm), c.afterAlarm);
        EXPECT_EQ(v.display, c.display);
        EXPECT_EQ(v.displayNg, c.ng && r.standing.params.okNgPulseMode);
        EXPECT_EQ(r.machine->reDetectPending != 0, c.reCheckWaits);
        if (c.reCheckWaits) {
            EXPECT_EQ(r.machine->reCheckDetect, c.curDet);
        }
        EXPECT_EQ(v.clampCutMs, c.clampCutMs);
        EXPECT_EQ(v.ejectorCutMs, c.ejectorCutMs);
        EXPECT_EQ(v.ngPulseEndMs, c.ngPulseEndMs);
        EXPECT_EQ(v.alarmPulseEndMs, c.alarmPulseEndMs);
        // A cavity check that passed is its opening's check; an NG one is not (but in the pulse
        // mode, where no cycle holds the clamp), nor a product check.
        EXPECT_EQ(r.machine->openings.awaitsCheck(),
                  (c.curDet & 1) == 0 || (c.ng && !r.standing.params.okNgPulseMode));
    }
}

// The running cycle's cavity countdown ended and its check is NG: its opening has not had its
// check. The clamp stays withdrawn, by the cycle's word and by what the IO side is told, through
// every re-check and the end of the product NG pulse, until a re-check passes or the alarm the
// last one raised is cleared.
TEST(MachineCycleTest, ACavityNgIsNoCheckItsOpeningAwaitsTheReCheckOrTheClearing)
{
    const struct {
        const char* name;
        int preCut;
        int reChecks;
        bool lastPasses;  // the last re-check passes; else the alarm, cleared by an OK check
    } cases[] = {
        {"no pre-cut, one re-check that passes", 0, 1, true},
        {"pre-cut 0.1 s, five re-checks, the alarm", 1, 5, false},
        {"pre-cut 10.0 s, three re-checks that end in a pass", 100, 3, true},
        {"no re-check: the alarm at once", 5, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        SystemParam& p = r.standing.params;
        p.preCutClamp = c.preCut;
        p.recheckCount = c.reChecks;
        p.productNgEjectorPulse = 1;
        r.machine->syncRules();
        r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
        r.machine->startCountdown(1, kEjectorBack, 30, false);
        r.machine->retry[1] = c.reChecks;
        r.advanceTo(r.clock.now() + 3000);
        r.machine->endCountdown(1);
        r.standing.curDet = 1;
        cycle::Round ng;
        ng.ng = true;
        // The first verdict and each re-check's but the last.
        for (int check = 0; check <= c.reChecks; ++check) {
            SCOPED_TRACE(check);
            if (check > 0) {
                const cycle::ReCheck reCheck = r.machine->beginReCheck();
                ASSERT_TRUE(reCheck.runs);
                EXPECT_TRUE(reCheck.cutClamp);
                if (check == c.reChecks && c.lastPasses)
                    break;
            }
            EXPECT_TRUE(r.machine->ngReaction(1).sets(cycle::kClampOutput, true));
            const cycle::Verdict v = r.machine->judge(ng);
            EXPECT_FALSE(v.outputs.sets(cycle::kClampOutput, false));
            EXPECT_EQ(v.alarm == cycle::Verdict::Alarm::Raise, check == c.reChecks);
            EXPECT_EQ(r.machine->openings.reCheckPending(), check < c.reChecks);
            EXPECT_TRUE(r.machine->openings.awaitsCheck());
            EXPECT_TRUE(r.machine->withholdsClamp());
            const cycle::Facts f = r.machine->facts();
            EXPECT_TRUE(f.openingAwaits);
            EXPECT_GE(f.withdrawBy, 0) << "the IO side withdraws it from the verdict on";
            EXPECT_LE(f.withdrawBy, r.clock.now());
            // The product NG pulse's region on the clamp's output ends meanwhile.
            EXPECT_FALSE(r.machine->ngPulseEnds(1u << 0).sets(cycle::kClampOutput, false));
            r.advanceTo(r.clock.now() + 100);
        }
        if (!c.lastPasses) {
            r.machine->alarmRaised(1, false);
            r.standing.alarmState = 2;
            r.standing.runState = 3;
            r.machine->detectionStops();
            EXPECT_TRUE(r.machine->withholdsClamp()) << "while the alarm stands";
        }
        // The re-check passes, or the operator's check after taking the part out lifts the alarm.
        const cycle::Verdict ok = r.machine->judge(cycle::Round{});
        EXPECT_TRUE(ok.outputs.sets(cycle::kClampOutput, false));
        EXPECT_EQ(ok.alarm == cycle::Verdict::Alarm::Lift, !c.lastPasses);
        EXPECT_FALSE(r.machine->openings.awaitsCheck());
        EXPECT_FALSE(r.machine->openings.reCheckPending());
        EXPECT_FALSE(r.machine->withholdsClamp());
    }
}

TEST(MachineCycleTest, AnOKCheckThatLiftsAnAlarmOverAWaitingOpeningLeavesTheClampToThatOpeningsCheck)
{
    Rig r;
    r.standing.curDet = 1;
    r.standing.alarmState = 2;
    r.standing.runState = 3;
    r.machine->syncRules();
    // The opening came while the alarm stood: its event waits for its own cycle.
    r.machine->inEvt[kMouldOpen] = true;
    r.machine->evtAt[kMouldOpen] = r.clock.now() - 200;
    const cycle::Verdict v = r.machine->judge(cycle::Round{});
    EXPECT_EQ(v.alarm, cycle::Verdict::Alarm::Lift);
    EXPECT_TRUE(v.openingHeld);
    EXPECT_FALSE(v.outputs.sets(cycle::kClampOutput, false)) << "no permission for the mould to close on";
    // The cavity alarm's lifting starts detection anew; the opening waits and withholds.
    EXPECT_FALSE(r.machine->alarmLifted(v.detect, v.openingHeld));
    r.standing.alarmState = 0;
    EXPECT_TRUE(r.machine->detectionStarts(v.openingHeld));
    r.standing.runState = 1;
    EXPECT_TRUE(r.machine->openings.openingWaitsOn(kMouldOpen));
    EXPECT_TRUE(r.machine->withholdsClamp());
}

TEST(MachineCycleTest, AProductAlarmWithholdsTheClampWhileAnyOpeningAwaitsItsCheck)
{
    const struct {
        const char* name;
        void (*configure)(SystemParam&);
        int detect;
        bool doorCheck;
        bool cavityPending;      // the running cycle's cavity check is still to run
        bool cavityCountdown;    // its countdown runs
        bool openingKept;        // the next opening waits in the queue
        bool cut;
        bool cavityOwed;         // the alarm stopped a cavity countdown
    } cases[] = {
        {"the cycle's cavity check is still to run", [](SystemParam&) {}, 0, false, true, false, false, true, false},
        {"its countdown runs: the check is owed", [](SystemParam&) {}, 0, false, true, true, false, true, true},
        {"separate signals, nothing awaits: the alarm alone", [](SystemParam& p) { p.separateDetectSignals = 1; }, 0, false,
         false, false, false, false, false},
        {"the next opening waits in the queue", [](SystemParam&) {}, 0, false, false, false, true, true, false},
        {"a cavity alarm: its NG reaction withdrew the clamp", [](SystemParam&) {}, 1, false, false, false, true, false,
         false},
        {"the safety door's check", [](SystemParam&) {}, 1, true, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.configure(r.standing.params);
        r.standing.curDet = c.detect;
        r.machine->syncRules();
        if (c.cavityPending)
            r.machine->pendingCams[1] = 1;
        if (c.cavityCountdown) {
            r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
            r.machine->startCountdown(1, kEjectorBack, 30, false);
        }
        // The next opening, kept behind the product countdown for a cycle of its own.
        if (c.openingKept)
            r.machine->openings.keepOpening(kMouldOpen, r.clock.now());
        EXPECT_EQ(r.machine->alarmRaised(c.detect, c.doorCheck), c.cut);
        r.standing.alarmState = 2;
        r.machine->detectionStops();
        EXPECT_FALSE(r.machine->countdownTimers[1]->isActive());
        EXPECT_EQ(r.machine->openings.cavityOwed(), c.cavityOwed);
        if (c.openingKept) {
            EXPECT_TRUE(r.machine->withholdsClamp()) << "the waiting opening keeps it withheld over the alarm";
        }
    }
}

TEST(MachineCycleTest, TheLiftingOfAProductAlarmLetsTheClampGoOnlyWhenNoCavityCheckFollows)
{
    const struct {
        const char* name;
        void (*configure)(SystemParam&);
        bool cavityPending;
        bool cavityOwed;
        bool ejectorBackAlready;  // the arming input is on already: its edge will not come
        bool permits;
        bool forced;  // the cavity check is forced on the next tick
    } cases[] = {
        {"standard automatic: the interrupted cycle's cavity check is forced",
         [](SystemParam& p) { p.semiAutomatic = 0; p.triggerInput[1] = kMouldOpen; }, true, false, false, false, true},
        {"semi-automatic, the ejector's return to come: it arms the check", [](SystemParam&) {}, true, false, false, false,
         false},
        {"semi-automatic, no arming edge to come: the clearing is the check", [](SystemParam&) {}, true, false, true, true,
         false},
        {"the alarm stopped a cavity countdown: owed, forced", [](SystemParam&) {}, true, true, true, false, true},
        {"no cavity check in the cycle", [](SystemParam&) {}, false, false, false, true, false},
        {"the pulse mode never permits here", [](SystemParam& p) { p.okNgPulseMode = 1; }, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.configure(r.standing.params);
        r.standing.alarmState = 2;
        r.standing.runState = 3;
        r.machine->syncRules();
        r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
        if (c.cavityPending)
            r.machine->pendingCams[1] = 1;
        if (c.cavityOwed) {
            r.machine->openings.cavityCountdownStarted(kEjectorBack, r.clock.now(), r.clock.now() + 3000);
            r.machine->openings.alarmStopsCycle(true);
        }
        r.board.level[kEjectorBack] = c.ejectorBackAlready;
        EXPECT_EQ(r.machine->alarmLifted(0, false), c.permits);
        EXPECT_EQ(r.machine->forcedInput == 1 && r.machine->forcedDetect == 1, c.forced);
        r.standing.alarmState = 0;
        r.standing.runState = 1;
        EXPECT_EQ(r.machine->openings.awaitsCheck(), !c.permits && !r.standing.params.okNgPulseMode)
            << "the opening awaits the check that follows";
    }
}

TEST(MachineCycleTest, AReCheckRunsTheNGRoundsDetectWhileReChecksAreLeft)
{
    Rig r;
    r.cameras = 2;
    r.standing.params.recheckCount = 1;
    r.standing.params.preCutClamp = 0;
    r.machine->retry[1] = 1;
    r.standing.curDet = 1;
    r.machine->syncRules();
    r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
    cycle::Round ng;
    ng.ng = true;
    EXPECT_EQ(r.machine->judge(ng).alarm, cycle::Verdict::Alarm::None);
    EXPECT_EQ(r.machine->branch(), cycle::TickBranch::ReCheck);
    // The product countdown of the next cycle made detect 0 current meanwhile.
    r.standing.curDet = 0;
    const cycle::ReCheck first = r.machine->beginReCheck();
    EXPECT_EQ(first.detect, 1);
    EXPECT_TRUE(first.runs);
    EXPECT_TRUE(first.checks);
    EXPECT_TRUE(first.cutClamp) << "no pre-cut: the re-check withholds the clamp itself";
    EXPECT_EQ(r.machine->pendingCams[1], 3);
    EXPECT_EQ(r.machine->retry[1], 0);
    // The re-check is NG again: no re-check left, the alarm.
    r.standing.curDet = first.detect;
    EXPECT_EQ(r.machine->ngReaction(1).sets(cycle::kAlarmOutput, true), true);
    EXPECT_EQ(r.machine->judge(ng).alarm, cycle::Verdict::Alarm::Raise);
    const cycle::ReCheck none = r.machine->beginReCheck();
    EXPECT_FALSE(none.runs);
}

TEST(MachineCycleTest, TheNGPulsesEndLeavesTheClampWithheldWhileAnOpeningAwaitsItsCheck)
{
    for (const bool awaits : {false, true}) {
        SCOPED_TRACE(awaits);
        Rig r;
        r.standing.params.productNgEjectorPulse = 1;
        r.machine->syncRules();
        if (awaits) {
            r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
            r.machine->pendingCams[1] = 1;
        }
        const cycle::OutputChange end = r.machine->ngPulseEnds((1u << 0) | (1u << 2));
        EXPECT_EQ(describe(end), awaits ? "1- 3- " : "0- 1- 3- ");
    }
}


TEST(MachineCycleTest, TheMachinesTickRunsTheDoorCheckFollowsStationsWhileStoppedAndDelaysOutputFour)
{
    // The door's check runs while detecting, on its event or the forcing of a lifted alarm, and
    // spends the forcing of the cavity countdown with it.
    for (const bool forced : {false, true}) {
        Rig r;
        r.standing.params.doorTriggersDetection = 1;
        if (forced) {
            r.machine->forcedInput = 1;
            r.machine->forcedDetect = 1;
        } else {
            r.machine->inEvt[1] = true;
        }
        EXPECT_TRUE(r.machine->doorCheckDue());
        EXPECT_EQ(r.machine->forcedInput, -1);
        EXPECT_EQ(r.machine->forcedDetect, -1);
        r.standing.runState = 3;
        r.machine->inEvt[1] = true;
        EXPECT_FALSE(r.machine->doorCheckDue()) << "not while stopped";
    }
    // Stopped: the two-colour machine follows its stations' signals, nothing else goes on.
    {
        Rig r;
        r.standing.params.machineType = 1;
        r.standing.params.mouldSide = 2;
        r.standing.runState = 3;
        r.machine->inEvt[3] = true;
        EXPECT_FALSE(r.machine->machineTickRuns(false));
        EXPECT_EQ(r.machine->station, 0);
        r.machine->inEvt[3] = false;
        r.machine->inEvt[2] = true;
        EXPECT_FALSE(r.machine->machineTickRuns(false));
        EXPECT_EQ(r.machine->station, 1);
    }
    // Continuous timed detection forces a check on every tick no countdown runs.
    {
        Rig r;
        r.standing.params.continuousTimedDetection = 1;
        EXPECT_TRUE(r.machine->machineTickRuns(true));
        EXPECT_EQ(r.machine->forcedInput, -1);
        EXPECT_TRUE(r.machine->machineTickRuns(false));
        EXPECT_EQ(r.machine->forcedInput, 0);
    }
    // Output 4: input 3's event after the first delay (only with the product check), input 4's
    // after the second.
    {
        Rig r;
        r.standing.params.firstDelay = 0;
        r.standing.params.secondDelay = 12;
        r.machine->inEvt[3] = r.machine->inEvt[4] = true;
        EXPECT_EQ(r.machine->delayedOutputs(), (std::array<int, 2>{0, 12}));
        r.standing.params.productCheckEnabled = 0;
        r.machine->inEvt[4] = false;
        EXPECT_EQ(r.machine->delayedOutputs(), (std::array<int, 2>{-1, -1}));
    }
}


// A start from a stop reads the board's present word, not the change a tick took last (before the
// stop, or before a stall the start's tap waited through): an event that waited over the stop
// stands only while its input is on now, in every mode; a mould standing open is armed only by the
// arming inputs on now.
TEST(MachineCycleTest, AStartArmsOnTheBoardsPresentWord)
{
    struct Row {
        const char* name;
        int machineType, mouldSide;
        std::vector<int> waiting;  // events that waited over the stop (their inputs on at the last tick)
        std::vector<int> onNow;    // inputs on in the present word
        bool open;
        std::vector<int> standing;  // events that stand after the start
    };
    const Row rows[] = {
        {"semi-automatic: an ejector return of an opening that closed", 0, 0, {kMouldOpen, kEjectorBack}, {kMouldOpen},
         true, {kMouldOpen}},
        {"semi-automatic: the mould and the ejector return still on", 0, 0, {kMouldOpen, kEjectorBack},
         {kMouldOpen, kEjectorBack}, true, {kMouldOpen, kEjectorBack}},
        {"semi-automatic: the mould closed again", 0, 0, {kMouldOpen, kEjectorBack}, {}, false, {}},
        {"semi-automatic: an ejector return on now that no tick took", 0, 0, {}, {kMouldOpen, kEjectorBack}, true,
         {kMouldOpen, kEjectorBack}},
        {"two-colour: the other station's signal has fallen", 1, 2, {kMouldOpen, kEjectorBack, kOther},
         {kMouldOpen, kEjectorBack}, true, {kMouldOpen, kEjectorBack}},
        {"two-colour: a signal the last tick took as off stands on now", 1, 2, {kOther}, {kMouldOpen, kEjectorBack},
         true, {kMouldOpen, kEjectorBack}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.standing.params.machineType = row.machineType;
        r.standing.params.mouldSide = row.mouldSide;
        r.standing.params.inputDebounce = 0;
        r.standing.runState = 3;
        for (const int i : row.waiting) {
            r.machine->inEvt[i] = true;
            r.machine->evtAt[i] = r.clock.now() - 2000;
            r.board.level[size_t(i)] = true;
        }
        for (int i = 0; i < 8; ++i)
            r.board.presentLevel[size_t(i)] = 0;
        for (const int i : row.onNow)
            r.board.presentLevel[size_t(i)] = 1;
        r.board.presentSeq = 7;
        EXPECT_EQ(r.machine->mouldStandsOpenAtStart(), row.open);
        for (int i = 0; i < 8; ++i) {
            const bool stands = std::find(row.standing.begin(), row.standing.end(), i) != row.standing.end();
            EXPECT_EQ(r.machine->inEvt[i], stands) << "input " << i;
        }
    }
}

// A passing cavity check counts for the opening whose own check it is: of the station its cavity
// countdown was started for, from that countdown's end on. A check of the other station permits
// nothing and the opening awaits its own; the countdown's check runs its own station's detect
// whatever station an event has made current since.
TEST(MachineCycleTest, APassingCheckCountsOnlyForItsOwnStationsOpening)
{
    Rig r;
    SystemParam& p = r.standing.params;
    p.machineType = 1;
    p.mouldSide = 2;
    p.preCutClamp = 0;
    p.detectEnabled[2] = p.detectEnabled[3] = 1;
    r.machine->syncRules();
    r.machine->openings.cycleStarted(kMouldOpen, r.clock.now());
    r.machine->station = 0;
    r.machine->startCountdown(1, kOther, 30, false);
    EXPECT_EQ(r.machine->checkDetect(1), 3);
    r.machine->station = 1;
    EXPECT_EQ(r.machine->checkDetect(1), 3) << "the countdown's station, not the one made current since";
    EXPECT_EQ(r.machine->checkDetect(0), 0) << "a product check goes by the station now";
    EXPECT_FALSE(r.machine->openings.checkCounts(3, r.clock.now())) << "before its delay is over";
    r.advanceTo(r.clock.now() + 3000);
    r.machine->endCountdown(1);
    EXPECT_FALSE(r.machine->openings.checkCounts(1, r.clock.now()));
    EXPECT_TRUE(r.machine->openings.checkCounts(3, r.clock.now()));

    r.standing.curDet = 1;
    const cycle::Verdict other = r.machine->judge(cycle::Round{});
    EXPECT_FALSE(other.outputs.sets(cycle::kClampOutput, false)) << "the other station's check permits nothing";
    EXPECT_TRUE(r.machine->openings.awaitsCheck());
    r.standing.curDet = 3;
    const cycle::Verdict own = r.machine->judge(cycle::Round{});
    EXPECT_TRUE(own.outputs.sets(cycle::kClampOutput, false));
    EXPECT_FALSE(r.machine->openings.awaitsCheck());
    EXPECT_TRUE(r.machine->openings.checkCounts(1, r.clock.now())) << "nothing awaits a check";
}

TEST(MachineCycleTest, TimedCutsManualCapturesAndTheTemplateReviewSetTheOutputsOfTheirMode)
{
    const struct {
        const char* name;
        void (*configure)(SystemParam&);
        int runState;
        const char* clampCutEnds;
        const char* ejectorCutEnds;
        const char* productCaptureAlarmed;
        const char* reviewClosed;
    } cases[] = {
        {"detecting", [](SystemParam&) {}, 1, "0+ ", "1+ ", "0+ 1+ ", "0- "},
        {"stopped: the timed cuts leave the outputs", [](SystemParam&) {}, 3, "", "", "0+ 1+ ", "0- "},
        {"the pulse mode: the pulses end", [](SystemParam& p) { p.okNgPulseMode = 1; }, 1, "0- 1- 2- ", "0- 1- ", "", ""},
        {"the ejector cut while the mould closes",
         [](SystemParam& p) { p.ejectorOffWhenClamping = 1; }, 1, "0+ ", "1+ ", "0+ 1+ ", "0- 1+ "},
        {"no ejector control", [](SystemParam& p) { p.productNoEjectorControl = 1; p.ejectorOffWhenClamping = 1; }, 1, "0+ ",
         "1+ ", "0+ ", "0- "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.configure(r.standing.params);
        r.standing.runState = c.runState;
        EXPECT_EQ(describe(r.machine->timedCutEnds(cycle::kClampOutput)), c.clampCutEnds);
        EXPECT_EQ(describe(r.machine->timedCutEnds(cycle::kEjectorOutput)), c.ejectorCutEnds);
        EXPECT_EQ(describe(r.machine->manualCaptureAlarmed(0)), c.productCaptureAlarmed);
        EXPECT_EQ(describe(r.machine->reviewClosed()), c.reviewClosed);
    }
    Rig r;
    r.machine->retry[0] = r.machine->retry[1] = 2;
    r.machine->manualCaptureStarts();
    EXPECT_EQ(r.machine->retry[0] + r.machine->retry[1], 0) << "a capture is checked once";
}

}  // namespace
