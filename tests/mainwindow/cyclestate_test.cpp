// What the cycle decides about an edge from where it stands, without a window: which edges wait
// inside a countdown, when the clamp goes for an edge the tick has not taken yet, and
// whether a lifted product alarm's cycle still gets its cavity check.
#include "mainwindow/cyclestate.h"

#include "core/systemparam.h"

#include <gtest/gtest.h>

namespace {

using cycle::TickState;

constexpr int kMouldOpen = 0;
constexpr int kEjectorBack = 2;

// The standard machine, semi-automatic: the mould opening (input 0) starts the cycle and its
// product countdown, the ejector's return (input 2) arms the cavity check; delays 1.0 + 3.0 s.
SystemParam semiAutomatic(int preCut)
{
    SystemParam p;
    p.machineType = 0;
    p.semiAutomatic = 1;
    p.productCheckEnabled = 1;
    p.detectEnabled[0] = p.detectEnabled[1] = 1;
    p.triggerInput[0] = kMouldOpen;
    p.triggerInput[1] = kEjectorBack;
    p.triggerDelay[0] = 10;
    p.triggerDelay[1] = 30;
    p.preCutClamp = preCut;
    return p;
}

// Detection runs with one camera, nothing waits.
TickState running(const SystemParam& p, const cycle::OpeningQueue& queue)
{
    TickState s;
    s.params = &p;
    s.openings = &queue;
    s.cameraCount = 1;
    s.detects = 2;
    return s;
}

cycle::OpeningQueue queueFor(const SystemParam& p)
{
    cycle::OpeningQueue queue;
    cycle::ClampRules rules;
    rules.pulseMode = p.okNgPulseMode != 0;
    rules.preCut = p.preCutClamp;
    rules.cavityDelay = p.triggerDelay[1];
    queue.setRules(rules);
    return queue;
}

// A mould opening inside any countdown (the cavity countdown of the cycle before included) is kept
// for a cycle of its own; the ejector's return is kept where it arms a check that waits for it.
TEST(CycleStateTest, AnEdgeInsideACountdownWaitsOnlyWhereItStillHasACheckToCome)
{
    const struct {
        const char* name;
        bool productCountdown;  // runs
        bool cavityPending;    // the cycle's cavity check still to come
        bool cavityCountdown;  // ... and its countdown runs already
        bool keptOpening;      // a mould opening waits behind the countdown already
        bool pulseMode;
        int runState;
        int alarmState;
        bool opensKept, armsKept;  // input 0 and input 2 kept (not dropped)
    } cases[] = {
        {"the arming edge of the cycle's check, and an opening", true, true, false, false, false, 1, 0, true, true},
        {"the check done: an opening starts the next cycle", true, false, false, false, false, 1, 0, true, false},
        {"the check done: the arming edge of a kept opening", true, false, false, true, false, 1, 0, true, true},
        {"the pulse mode keeps no opening", true, false, false, false, true, 1, 0, false, false},
        {"the cavity countdown runs too: an opening, not its arming edge", true, true, true, false, false, 1, 0, true, false},
        {"the cavity countdown alone: an opening", false, true, true, false, false, 1, 0, true, false},
        {"the cavity countdown alone: the arming edge of a kept opening", false, true, true, true, false, 1, 0, true, true},
        {"no countdown runs", false, true, false, false, false, 1, 0, false, false},
        {"stopped", true, true, false, false, false, 3, 0, false, false},
        {"an alarm stands", true, true, false, false, false, 3, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemParam p = semiAutomatic(5);
        p.okNgPulseMode = c.pulseMode ? 1 : 0;
        cycle::OpeningQueue queue = queueFor(p);
        if (c.keptOpening)
            queue.keepOpening(kMouldOpen, 1500);
        TickState s = running(p, queue);
        s.countdownRuns[0] = c.productCountdown;
        s.countdownRuns[1] = c.cavityCountdown;
        s.pendingCavity = c.cavityPending ? 1 : 0;
        s.runState = c.runState;
        s.alarmState = c.alarmState;
        EXPECT_EQ(cycle::keepsArmingEdge(s, kMouldOpen), c.opensKept);
        EXPECT_EQ(cycle::keepsArmingEdge(s, kEjectorBack), c.armsKept);
        // A kept opening edge opens a cycle of its own; a kept arming edge arms a cycle.
        if (c.opensKept) {
            EXPECT_TRUE(cycle::keptAsOpening(s, kMouldOpen));
        }
        if (c.armsKept) {
            EXPECT_FALSE(cycle::keptAsOpening(s, kEjectorBack));
        }
    }
}

// How long after its edge (confirmed) the clamp is withdrawn for an edge of the mould opening
// (input 0) and of the ejector's return (input 2), -1 where the tick that takes it withdraws
// nothing for it: what the IO side withdraws on its own while the cycle has not answered the edge.
TEST(CycleStateTest, AnEdgeWithdrawsTheClampWhenTheTickThatTakesItWill)
{
    const struct {
        const char* name;
        int preCut;
        bool productCountdown;  // runs: the edge is kept or dropped
        int alarmState;
        int curDet;
        bool pulseMode;
        qint64 opening, arming;
    } cases[] = {
        // Without a pre-cut the start and the arming edge withdraw it at once.
        {"no pre-cut", 0, false, 0, 0, false, 0, 0},
        // With one, the arming edge's cavity countdown of 3.0 s withdraws it 0.5 s before its end,
        // its own last step counted; the start leaves it.
        {"pre-cut 0.5 s", 5, false, 0, 0, false, -1, 2600},
        // Behind the product countdown an opening and the arming edge are kept, each withdrawing
        // as a kept edge: the pre-cut of a cavity countdown counted from its edge.
        {"behind the product countdown: the kept edges", 5, true, 0, 0, false, 2600, 2600},
        {"behind the product countdown, no pre-cut", 0, true, 0, 0, false, 0, 0},
        // An opening while a product alarm stands waits for its cycle with the clamp withdrawn.
        {"a product alarm stands", 5, false, 2, 0, false, 0, -1},
        {"a cavity alarm stands", 5, false, 2, 1, false, -1, -1},
        {"the pulse mode", 0, false, 0, 0, true, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemParam p = semiAutomatic(c.preCut);
        p.okNgPulseMode = c.pulseMode ? 1 : 0;
        const cycle::OpeningQueue queue = queueFor(p);
        TickState s = running(p, queue);
        s.pendingCavity = 1;
        s.countdownRuns[0] = c.productCountdown;
        s.alarmState = c.alarmState;
        s.curDet = c.curDet;
        if (c.alarmState == 2)
            s.runState = 3;
        const std::array<qint64, cycle::kTickInputs> later = cycle::edgeWithdrawals(s);
        EXPECT_EQ(later[kMouldOpen], c.opening);
        EXPECT_EQ(later[kEjectorBack], c.arming);
    }
    // Stopped by the operator or a lost camera: the tick takes no edge into a cycle.
    SystemParam p = semiAutomatic(0);
    const cycle::OpeningQueue queue = queueFor(p);
    TickState stopped = running(p, queue);
    stopped.runState = 3;
    TickState lost = running(p, queue);
    lost.camerasOk = false;
    for (const TickState& s : {stopped, lost}) {
        for (const qint64 ms : cycle::edgeWithdrawals(s))
            EXPECT_EQ(ms, -1);
    }
}

// No cycle's cavity check is pending (the last one ran): the ejector's return is answered as the
// arming edge of the cycle that an opening edge still being confirmed, or waiting for its tick,
// will start; with no such opening the tick drops it and withdraws nothing.
TEST(CycleStateTest, AnArmingEdgeAheadOfItsCyclesStartWithdrawsAsThatCycleWill)
{
    const struct {
        const char* name;
        int preCut;
        bool confirming, waiting;  // the mould opening's edge
        qint64 arming;
    } cases[] = {
        {"no opening coming", 0, false, false, -1},
        {"the opening being confirmed, no pre-cut", 0, true, false, 0},
        {"the opening being confirmed, pre-cut 0.5 s", 5, true, false, 2600},
        {"the opening's event waiting for its tick", 5, false, true, 2600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SystemParam p = semiAutomatic(c.preCut);
        const cycle::OpeningQueue queue = queueFor(p);
        TickState s = running(p, queue);
        s.pendingCavity = 0;
        s.confirming[kMouldOpen] = c.confirming;
        s.event[kMouldOpen] = c.waiting;
        s.confirming[kEjectorBack] = true;
        EXPECT_EQ(cycle::edgeWithdrawals(s)[kEjectorBack], c.arming);
    }
}

// After a product alarm is lifted, the interrupted cycle's cavity check still comes where the
// lift forces it (the standard automatic machine) or its arming edge is still to be handled or to
// come; an arming input that stands active already gives no new edge.
TEST(CycleStateTest, ALiftedProductAlarmsCycleGetsItsCavityCheckOnlyWhereAnEdgeOrTheLiftBringsIt)
{
    const struct {
        const char* name;
        bool automatic;
        bool pending;
        bool event, confirming, active;
        bool follows;
    } cases[] = {
        {"automatic: the lift forces it", true, true, false, false, true, true},
        {"semi-automatic: the ejector still to return", false, true, false, false, false, true},
        {"semi-automatic: its edge waits for the tick", false, true, true, false, true, true},
        {"semi-automatic: its edge being confirmed", false, true, false, true, true, true},
        {"semi-automatic: the ejector stands returned, its edge spent", false, true, false, false, true, false},
        {"no cavity check pending", true, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemParam p = semiAutomatic(0);
        p.semiAutomatic = c.automatic ? 0 : 1;
        const cycle::OpeningQueue queue = queueFor(p);
        TickState s = running(p, queue);
        s.pendingCavity = c.pending ? 1 : 0;
        s.event[kEjectorBack] = c.event;
        s.confirming[kEjectorBack] = c.confirming;
        s.inputActive[kEjectorBack] = c.active;
        EXPECT_EQ(cycle::cavityCheckFollows(s), c.follows);
    }
}

}  // namespace
