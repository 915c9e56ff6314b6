// The queue of openings the cycle has taken and not yet checked, driven on board times alone: what
// awaits its cavity check, by when the clamp must go, and when the queue withholds it.
#include "mainwindow/openingqueue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using cycle::ClampRules;
using cycle::OpeningQueue;
using cycle::OpeningState;

constexpr int kMouldOpen = 0;
constexpr int kEjectorBack = 2;

ClampRules rules(bool pulse, int preCut, int cavityDelay = 30)
{
    ClampRules r;
    r.pulseMode = pulse;
    r.preCut = preCut;
    r.cavityDelay = cavityDelay;
    return r;
}

// A mould opening kept behind the product countdown at board time 1000 ms, cavity delay 3.0 s.
struct KeptCase {
    const char* name;
    ClampRules rules;
    long long withdrawBy;  // -1: the queue times no withdrawal
    // The cycle's own word withholds the clamp for it from that time (else only the IO side does,
    // where the cycle withdraws nothing before the check's verdict).
    bool cycleWithholds;
};

class KeptOpeningByMode : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptOpeningByMode, WithdrawsAtItsEdgeOrItsPreCutStep)
{
    const KeptCase& c = GetParam();
    OpeningQueue queue;
    queue.setRules(c.rules);
    queue.keepOpening(kMouldOpen, 1000);

    EXPECT_TRUE(queue.awaitsCheck());
    EXPECT_TRUE(queue.keptEdge(kMouldOpen));
    EXPECT_EQ(queue.withdrawBy(), c.withdrawBy);
    // What the IO side is told of such an edge before the cycle takes it: the same moment, from
    // the edge on, where the cycle's own word withdraws the clamp then (elsewhere the published
    // withdraw-by time alone stands for it).
    EXPECT_EQ(queue.keptWithdrawalAfter(), c.cycleWithholds ? std::max<long long>(c.withdrawBy - 1000, 0) : -1);
    if (c.withdrawBy >= 0) {
        EXPECT_FALSE(queue.withholdsClamp(c.withdrawBy - 1, false));
        EXPECT_EQ(queue.withholdsClamp(c.withdrawBy, false), c.cycleWithholds);
    } else {
        EXPECT_FALSE(queue.withholdsClamp(1000000, false));
    }
    // A standing alarm withholds the clamp for it at once, in every mode but the pulse mode.
    EXPECT_EQ(queue.withholdsClamp(0, true), !c.rules.pulseMode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeptOpeningByMode,
    ::testing::Values(KeptCase{"NoPreCutWithdrawsAtTheEdge", rules(false, 0), 1000, true},
                      // 0.5 s before the cavity countdown's end, its last step counted: 1000 + 3000 - 400.
                      KeptCase{"PreCutWithdrawsAtItsStep", rules(false, 5), 3600, true},
                      KeptCase{"PreCutOfOneStepWithdrawsAtTheEnd", rules(false, 1), 4000, true},
                      // At or beyond the delay: from the edge, whatever the clock's reading.
                      KeptCase{"PreCutLongerThanTheDelayWithdrawsAtTheEdge", rules(false, 40), 1000, true},
                      KeptCase{"PreCutBeyondTheSettingsMaximumWithdrawsAtTheEdge", rules(false, 150), 1000, true},
                      KeptCase{"PulseModeTimesNothing", rules(true, 0), -1, false}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// A cavity countdown of 3.0 s with a pre-cut of 0.5 s, counted from board time 1000 (its pre-cut
// moment 3600, its end 4000), started at `now`: a countdown started late withholds the clamp when
// the on-time run would have, at once where that moment has passed.
struct LateStartCase {
    const char* name;
    ClampRules rules;
    long long now;
    bool withholdsAtTheStart;
    long long withdrawsAt;  // -1: the queue times nothing for it
};

class CavityCountdownPreCut : public ::testing::TestWithParam<LateStartCase> {};

TEST_P(CavityCountdownPreCut, ALateStartWithdrawsWhenTheOnTimeRunWould)
{
    const LateStartCase& c = GetParam();
    OpeningQueue queue;
    queue.setRules(c.rules);
    queue.cycleStarted(kMouldOpen, 500);
    queue.cavityCountdownStarted(kEjectorBack, 1000, 4000);
    EXPECT_EQ(queue.withholdsClamp(c.now, false), c.withholdsAtTheStart);
    EXPECT_EQ(queue.timedWithdrawBy(), c.withdrawsAt);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CavityCountdownPreCut,
    ::testing::Values(LateStartCase{"OnTimeAtItsPreCutStep", rules(false, 5), 1000, false, 3600},
                      LateStartCase{"LateAtTheOnTimeMoment", rules(false, 5), 2000, false, 3600},
                      LateStartCase{"PastTheMomentAtOnce", rules(false, 5), 3600, true, 3600},
                      LateStartCase{"PastTheEndAtOnce", rules(false, 5), 3900, true, 3600},
                      LateStartCase{"WithoutPreCutOnlyTheArmingWithdraws", rules(false, 0), 2000, false, -1},
                      LateStartCase{"PulseModeNever", rules(true, 5), 3900, false, -1}),
    [](const ::testing::TestParamInfo<LateStartCase>& info) { return std::string(info.param.name); });

// How long after its start a cavity countdown withdraws the clamp for its pre-cut: the moment a
// late start keeps to, and the one the IO side is told for the edge that starts it.
TEST(OpeningQueueTest, ACountdownsPreCutComesAtItsStepOrAtOnceWhenLongerThanTheCountdown)
{
    const struct {
        ClampRules rules;
        long long countdownMs;
        long long after;  // -1: no pre-cut
    } cases[] = {
        {rules(false, 5), 3000, 2600},
        {rules(false, 5), 500, 100},  // as long as the countdown: its first step
        {rules(false, 5), 400, 0},
        {rules(false, 5), 0, 0},
        {rules(false, 0), 3000, -1},
        {rules(false, 100), 3000, 0},  // the settings' maximum, beyond the countdown
        {rules(true, 5), 3000, -1},
    };
    for (const auto& c : cases) {
        OpeningQueue queue;
        queue.setRules(c.rules);
        EXPECT_EQ(queue.preCutAfter(c.countdownMs), c.after) << "pre-cut " << c.rules.preCut << ", countdown " << c.countdownMs;
        // Started on time at 1000: the queue times the same moment (one before the start: at once).
        queue.cycleStarted(kMouldOpen, 1000);
        queue.cavityCountdownStarted(kMouldOpen, 1000, 1000 + c.countdownMs);
        const long long at = queue.timedWithdrawBy();
        EXPECT_EQ(at < 0 ? -1 : std::max(at, 1000LL), c.after >= 0 ? 1000 + c.after : -1) << "pre-cut " << c.rules.preCut;
    }
}

TEST(OpeningQueueTest, ACountdownStepWithdrawsOnItsOwnStepOrOnceTheBoardPassedThePreCut)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 5));
    // The steps count on time: the fifth tenth before the end withholds.
    EXPECT_FALSE(queue.preCutStep(6, 4000, 3400));
    EXPECT_TRUE(queue.preCutStep(5, 4000, 3500));
    // Steps a held screen thread swallowed: the board's moment passed, with more steps left.
    EXPECT_FALSE(queue.preCutStep(20, 4000, 3599));
    EXPECT_TRUE(queue.preCutStep(20, 4000, 3600));
    // A check run at once (the safety door) has no countdown and no step left.
    EXPECT_TRUE(queue.preCutStep(0, 0, 0));
    queue.setRules(rules(false, 0));
    EXPECT_FALSE(queue.preCutStep(0, 4000, 5000)) << "without a pre-cut the arming withdrew the clamp";
}

TEST(OpeningQueueTest, ACycleAwaitsItsCavityCheckFromItsStartToItsCheck)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 5));
    EXPECT_FALSE(queue.awaitsCheck());
    EXPECT_FALSE(queue.cycleStarted(kMouldOpen, 500));
    EXPECT_TRUE(queue.awaitsCheck());
    // Armed, no countdown yet: the word withholds the clamp, no moment is timed.
    queue.cavityArmed(kEjectorBack, 700);
    EXPECT_EQ(queue.withdrawBy(), -1);
    queue.cavityCountdownStarted(kEjectorBack, 700, 3700);
    EXPECT_EQ(queue.openings().front().state, OpeningState::CavityCountdown);
    EXPECT_EQ(queue.withdrawBy(), 3300);
    EXPECT_EQ(queue.preCutAt(3700), 3300);
    // Its end: the check runs now, and the clamp went at its pre-cut step.
    queue.cavityCountdownEnded();
    EXPECT_EQ(queue.withdrawBy(), -1);
    EXPECT_TRUE(queue.awaitsCheck());
    queue.cavityChecked();
    EXPECT_FALSE(queue.awaitsCheck());
    EXPECT_TRUE(queue.openings().empty());
}

// A start that withdraws the clamp (no pre-cut) at board time 500: the queue withholds it from the
// opening on and times that withdrawal for the IO side, through the cavity countdown, until the
// opening's cavity check; whatever the start put at rest. A start that withdraws nothing times
// nothing before its countdown.
TEST(OpeningQueueTest, AStartThatWithdrawsTheClampWithholdsItFromTheOpeningUntilTheCheck)
{
    for (const bool withdraws : {true, false}) {
        SCOPED_TRACE(withdraws ? "the start withdraws" : "the start withdraws nothing");
        OpeningQueue queue;
        queue.setRules(rules(false, 0));
        queue.cycleStarted(kMouldOpen, 500, withdraws);
        EXPECT_EQ(queue.withholdsClamp(500, false), withdraws);
        EXPECT_EQ(queue.withdrawBy(), withdraws ? 500 : -1);
        EXPECT_EQ(queue.timedWithdrawBy(), withdraws ? 500 : -1);
        queue.cavityCountdownStarted(kMouldOpen, 500, 1000);
        EXPECT_EQ(queue.withholdsClamp(900, false), withdraws);
        EXPECT_EQ(queue.withdrawBy(), withdraws ? 500 : 1000);
        queue.cavityCountdownEnded();
        queue.cavityChecked();
        EXPECT_FALSE(queue.withholdsClamp(1100, false));
        EXPECT_EQ(queue.withdrawBy(), -1);
    }
}

// A cavity countdown from board time 700 to 3700, whatever withdraws the clamp before it: the
// withdraw-by time is its pre-cut moment, which without a timed pre-cut is the check's due moment
// (also where the cycle withdraws nothing before the check's verdict: a machine closing while the
// check runs would close on what it looks at). Its check ran: nothing is timed for it any more.
// The queue itself withholds the clamp from the withdrawal the mode times (its arming edge at 700
// without a pre-cut, the pre-cut step), never where only the verdict withdraws it, and over any
// opening while an alarm stands; once the check ran, from nothing.
struct CountdownCase {
    const char* name;
    ClampRules rules;
    long long withdrawBy;
    long long withholdsFrom;  // -1: only while an alarm stands (never in the pulse mode)
};

class CavityCountdownWithdrawBy : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CavityCountdownWithdrawBy, AtItsPreCutMomentOrItsDueMomentUntilItsCheck)
{
    const CountdownCase& c = GetParam();
    OpeningQueue queue;
    queue.setRules(c.rules);
    queue.cycleStarted(kMouldOpen, 500);
    queue.cavityArmed(kEjectorBack, 700);
    queue.cavityCountdownStarted(kEjectorBack, 700, 3700);
    EXPECT_EQ(queue.withdrawBy(), c.withdrawBy);
    if (c.withholdsFrom >= 0) {
        EXPECT_FALSE(queue.withholdsClamp(c.withholdsFrom - 1, false));
        EXPECT_TRUE(queue.withholdsClamp(c.withholdsFrom, false));
    } else {
        EXPECT_FALSE(queue.withholdsClamp(1000000, false));
    }
    EXPECT_EQ(queue.withholdsClamp(0, true), !c.rules.pulseMode);
    // The countdown ended: its check runs now, and its verdict comes with it.
    queue.cavityCountdownEnded();
    EXPECT_EQ(queue.withdrawBy(), -1);
    queue.cavityChecked();
    EXPECT_EQ(queue.withdrawBy(), -1);
    EXPECT_FALSE(queue.awaitsCheck());
    EXPECT_FALSE(queue.withholdsClamp(1000000, true));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CavityCountdownWithdrawBy,
    ::testing::Values(CountdownCase{"PreCut", rules(false, 5), 3300, 3300},
                      CountdownCase{"NoPreCutAtTheCheck", rules(false, 0), 3700, 700},
                      CountdownCase{"PreCutBeyondTheCountdownAtItsStart", rules(false, 100), 700, 700},
                      CountdownCase{"PulseModeNever", rules(true, 0), -1, -1}),
    [](const ::testing::TestParamInfo<CountdownCase>& info) { return std::string(info.param.name); });

TEST(OpeningQueueTest, AProductAlarmOverTheCountdownTimesNothingUntilTheOwedCountdownRunsAgain)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 0, 20));
    queue.cycleStarted(kMouldOpen, 0);
    queue.cavityCountdownStarted(kMouldOpen, 0, 2000);
    EXPECT_EQ(queue.withdrawBy(), 2000);
    // The product alarm withholds the clamp itself while it stands: its stopped countdown is due
    // no more.
    queue.alarmStopsCycle(true);
    EXPECT_TRUE(queue.awaitsCheck());
    EXPECT_EQ(queue.withdrawBy(), -1);
    // Lifted, with its check to follow: the owed countdown runs anew with its own delay.
    queue.alarmStopsCycle(false);
    EXPECT_TRUE(queue.awaitsCheck());
    queue.cavityCountdownStarted(kMouldOpen, 5000, 7000);
    EXPECT_EQ(queue.withdrawBy(), 7000);
}

TEST(OpeningQueueTest, AKeptOpeningBecomesItsCycleWithItsEdgesTimesAndHoldsTheClampAtTheStart)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 0));
    queue.cycleStarted(kMouldOpen, 0);
    queue.cavityChecked();
    // The next opening and its arming edge come while the product countdown still runs.
    queue.keepOpening(kMouldOpen, 7950);
    queue.keepArming(kEjectorBack, 8100);
    ASSERT_EQ(queue.openings().size(), 1u) << "the arming edge belongs to the kept opening";
    EXPECT_TRUE(queue.keptEdge(kEjectorBack));
    EXPECT_EQ(queue.withdrawBy(), 7950);

    EXPECT_TRUE(queue.cycleStarted(kMouldOpen, 8400)) << "a kept opening's start keeps the clamp withheld";
    EXPECT_TRUE(queue.clampHeld());
    const cycle::Opening& started = queue.openings().front();
    EXPECT_EQ(started.openedAt, 7950);
    EXPECT_EQ(started.state, OpeningState::Running);
    queue.cavityArmed(kEjectorBack, 8400);
    EXPECT_EQ(queue.openings().front().armedAt, 8100) << "the kept arming edge keeps its own time";
    EXPECT_FALSE(queue.keptEdge(kEjectorBack));
    queue.releaseHolds();
    EXPECT_FALSE(queue.clampHeld());
    EXPECT_TRUE(queue.awaitsCheck());
}

TEST(OpeningQueueTest, AnEdgeIsAttachedOrOpensAnOpeningAndGoesOnlyWhenItWasNone)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 0));
    // An arming edge with no opening known stands for one.
    queue.keepArming(kEjectorBack, -1);
    EXPECT_TRUE(queue.awaitsCheck());
    EXPECT_EQ(queue.withdrawBy(), -1) << "timed once confirmed";
    queue.confirmKept(kEjectorBack, 2000);
    EXPECT_EQ(queue.withdrawBy(), 2000);
    // Its input fell again before its confirmation: no opening.
    OpeningQueue rejected;
    rejected.keepOpening(kMouldOpen, -1);
    rejected.confirmKept(kMouldOpen, -1);
    EXPECT_FALSE(rejected.awaitsCheck());
    // A rejected arming edge leaves its cycle waiting for another.
    OpeningQueue cycle;
    cycle.cycleStarted(kMouldOpen, 100);
    cycle.keepArming(kEjectorBack, -1);
    cycle.confirmKept(kEjectorBack, -1);
    EXPECT_TRUE(cycle.awaitsCheck());
    EXPECT_FALSE(cycle.keptEdge(kEjectorBack));
    // A cavity countdown started with no cycle (forced after an alarm) opens one.
    OpeningQueue forced;
    forced.cavityCountdownStarted(1, 300, 3300);
    EXPECT_TRUE(forced.awaitsCheck());
}

TEST(OpeningQueueTest, AProductAlarmOverTheCavityCountdownOwesThatCheckAndWithholdsTheClamp)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 5));
    queue.cycleStarted(kMouldOpen, 0);
    queue.cavityCountdownStarted(kMouldOpen, 0, 5000);
    queue.keepOpening(kMouldOpen, 4000);
    queue.alarmStopsCycle(true);
    EXPECT_TRUE(queue.cavityOwed());
    // The stopped countdown times nothing any more; the kept opening does.
    EXPECT_EQ(queue.withdrawBy(), 4000 + 3000 - 400);
    EXPECT_TRUE(queue.withholdsClamp(0, true));
    // The cycle's check ran: the kept opening still awaits its own.
    queue.cavityChecked();
    EXPECT_FALSE(queue.cavityOwed());
    EXPECT_TRUE(queue.withholdsClamp(0, true));
    queue.clear();
    EXPECT_FALSE(queue.withholdsClamp(0, true));
}

TEST(OpeningQueueTest, AnOpeningWaitingOverAStopHoldsTheClampAtItsCycleStartUntilReleased)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 0));
    queue.cycleStarted(kMouldOpen, 0);
    queue.openingWaits(kMouldOpen, 900);
    EXPECT_TRUE(queue.cycleStarted(kMouldOpen, 1000));
    ASSERT_EQ(queue.openings().size(), 1u) << "the new cycle gives the previous one's checks up";
    EXPECT_EQ(queue.openings().front().openedAt, 900);
    // An alarm drops the hold; the next start holds nothing.
    queue.openingWaits(kMouldOpen, 1500);
    queue.alarmStopsCycle(false);
    EXPECT_FALSE(queue.cycleStarted(kMouldOpen, 2000));
    // In the pulse mode no hold withholds the clamp.
    queue.setRules(rules(true, 0));
    queue.openingWaits(kMouldOpen, 2500);
    EXPECT_FALSE(queue.withholdsClamp(2500, true));
}

// Separate signals: the opening that waited over a stop starts its cycle on the mould open, and
// its ejector's return, which came while stopped too, starts the clamp's cycle in the same tick.
// That start stands for the same opening: the hold goes with it until the cavity check it arms.
TEST(OpeningQueueTest, AWaitingOpeningsHoldPassesToTheCycleThatTakesOverUntilItsCavityCheck)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 4));
    queue.openingWaits(kMouldOpen, 1000);
    // Held from its edge on, long before its pre-cut, without an alarm.
    EXPECT_TRUE(queue.withholdsClamp(1000, false));
    EXPECT_TRUE(queue.cycleStarted(kMouldOpen, 2200));
    EXPECT_TRUE(queue.cycleStarted(kEjectorBack, 2200)) << "the clamp's cycle of the opening that waited";
    ASSERT_EQ(queue.openings().size(), 1u);
    EXPECT_EQ(queue.openings().front().openedAt, 2200);
    queue.cavityArmed(kEjectorBack, 2200);
    queue.cavityCountdownStarted(kEjectorBack, 2200, 5200);
    EXPECT_TRUE(queue.clampHeld());
    EXPECT_TRUE(queue.withholdsClamp(2200, false));
    EXPECT_EQ(queue.withdrawBy(), 4900);
    queue.cavityCountdownEnded();
    queue.cavityChecked();
    EXPECT_FALSE(queue.clampHeld());
    EXPECT_FALSE(queue.withholdsClamp(6000, false));
    EXPECT_FALSE(queue.cycleStarted(kMouldOpen, 6000)) << "the next opening's start holds nothing";
    EXPECT_FALSE(queue.cycleStarted(kEjectorBack, 6500));
    // An alarm drops the hold of a running cycle: the start that follows holds nothing.
    queue.openingWaits(kMouldOpen, 7000);
    EXPECT_TRUE(queue.cycleStarted(kMouldOpen, 7500));
    queue.alarmStopsCycle(false);
    EXPECT_FALSE(queue.cycleStarted(kEjectorBack, 8000));
}

TEST(OpeningQueueTest, TheEarliestOpeningSetsTheWithdrawal)
{
    OpeningQueue queue;
    queue.setRules(rules(false, 5));
    queue.cycleStarted(kMouldOpen, 0);
    queue.cavityCountdownStarted(kMouldOpen, 0, 9000);
    EXPECT_EQ(queue.withdrawBy(), 8600);
    // A kept opening whose own pre-cut comes first: 4000 + 3000 - 400.
    queue.keepOpening(kMouldOpen, 4000);
    EXPECT_EQ(queue.withdrawBy(), 6600);
    queue.releaseKept(kMouldOpen);
    EXPECT_EQ(queue.withdrawBy(), 8600);
}

// The running cycle's cavity check was NG: its opening still awaits a check, the clamp withheld
// and the IO side told to withdraw it from that verdict on, through the re-checks, the alarm the
// last one raises and the stop that alarm makes, until a check passes or the clearing stands for
// one.
TEST(OpeningQueueTest, ACavityNgKeepsItsOpeningAwaitingWithTheClampWithheldUntilAPassOrTheClearing)
{
    for (const int preCut : {0, 5, 100}) {
        SCOPED_TRACE(preCut);
        OpeningQueue queue;
        queue.setRules(rules(false, preCut));
        queue.cycleStarted(kMouldOpen, 500);
        queue.cavityArmed(kEjectorBack, 700);
        queue.cavityCountdownStarted(kEjectorBack, 700, 3700);
        queue.cavityCountdownEnded();
        EXPECT_FALSE(queue.verdictWithholds()) << "the check runs: no verdict yet";
        queue.cavityFailed(true, 3705);
        EXPECT_TRUE(queue.awaitsCheck());
        EXPECT_TRUE(queue.verdictWithholds());
        EXPECT_TRUE(queue.reCheckPending());
        EXPECT_EQ(queue.withdrawBy(), 3705);
        EXPECT_TRUE(queue.withholdsClamp(3705, false));
        // The last re-check is NG too: the alarm and its stop.
        queue.cavityFailed(false, 3805);
        EXPECT_FALSE(queue.reCheckPending());
        queue.alarmStopsCycle(false);
        queue.releaseHolds();
        EXPECT_TRUE(queue.awaitsCheck());
        EXPECT_EQ(queue.withdrawBy(), 3705);
        EXPECT_TRUE(queue.withholdsClamp(3900, false));
        EXPECT_TRUE(queue.verdictWithholds());
        queue.cavityChecked();
        EXPECT_FALSE(queue.awaitsCheck());
        EXPECT_FALSE(queue.verdictWithholds());
        EXPECT_FALSE(queue.withholdsClamp(4000, false));
    }
    // The pulse mode holds nothing; a check with no cycle (a manual capture) leaves nothing waiting.
    OpeningQueue pulse;
    pulse.setRules(rules(true, 0));
    pulse.cycleStarted(kMouldOpen, 500);
    pulse.cavityFailed(false, 900);
    EXPECT_FALSE(pulse.withholdsClamp(1000, false));
    EXPECT_FALSE(pulse.verdictWithholds());
    OpeningQueue none;
    none.setRules(rules(false, 0));
    none.cavityFailed(true, 900);
    EXPECT_FALSE(none.awaitsCheck());
}

}  // namespace
