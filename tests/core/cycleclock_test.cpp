// The cycle's clock and timers: on the steady clock a CycleTimer is a QTimer; on a simulated clock
// it fires only when the test fires what fell due, as an event loop that comes back late does.
#include "core/cycleclock.h"

#include "tests/support/eventwait.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CycleClock, WithoutASimulatedClockATimerFiresOnTheEventLoop)
{
    ASSERT_FALSE(CycleClock::simulated());
    EXPECT_EQ(CycleClock::source(), &CycleClock::steadyMilliseconds);
    CycleTimer timer;
    timer.setSingleShot(true);
    int fired = 0;
    QObject::connect(&timer, &CycleTimer::timeout, [&] { ++fired; });
    timer.start(10);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }, kPatientWaitMs));
    EXPECT_FALSE(timer.isActive());
}

TEST(CycleClock, OverdueTimersFireOnceEachInTheOrderTheyFellDue)
{
    SimulatedCycleClock clock(1000);
    EXPECT_TRUE(CycleClock::simulated());
    EXPECT_EQ(CycleClock::nowMs(), 1000);
    std::string order;
    CycleTimer tick;  // repeating, 100 ms
    tick.setInterval(100);
    CycleTimer once;  // single shot, 250 ms
    once.setSingleShot(true);
    QObject::connect(&tick, &CycleTimer::timeout, [&] { order += 't'; });
    QObject::connect(&once, &CycleTimer::timeout, [&] {
        order += 'o';
        // Started anew from its own slot for now: it waits for the next pass.
        once.start(0);
    });
    tick.start();
    once.start(250);
    EXPECT_EQ(clock.nextDue(), 1100);

    clock.advanceTo(1100);
    EXPECT_EQ(clock.fireDue(), 1);
    // Held for a second: each overdue timer fires once, the earliest first, and the repeating
    // one is due an interval after now.
    clock.advanceTo(2100);
    EXPECT_EQ(clock.fireDue(), 2);
    EXPECT_EQ(order, "tto");
    EXPECT_TRUE(once.isActive());
    EXPECT_EQ(clock.nextDue(), 2100);
    EXPECT_EQ(clock.fireDue(), 1);
    EXPECT_EQ(order, "ttoo");
    once.stop();
    EXPECT_EQ(clock.nextDue(), 2200);
    // Time never goes back.
    clock.advanceTo(500);
    EXPECT_EQ(clock.now(), 2100);
}

}  // namespace
