// The machine rules without a window: the order in which a tick handles its events, and what a
// cycle's start does to the outputs in each machine's reactions.
#include "mainwindow/cycletables.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using cycle::StartReactions;

// Checks two functions of the cycle tables against fixed expectations. Each parameterised case
// builds its reactions from a value-initialised StartReactions, changed by at most one lambda
// through with(). It passes them to startOutputs with an input position and the product-check
// flag, then compares the three resulting flags. The event-order test fills an eight-entry array
// from machineRules for a machine type and checks where the opening inputs land.
StartReactions standard()
{
    return StartReactions{};
}

// One row of the table: pos and productCheck are the inputs, and the last three flags are the
// expected outputs.
struct StartCase {
    const char* name;
    StartReactions reactions;
    int pos;
    bool productCheck;
    bool cutClamp;
    bool restOutputs;
    bool cutEjector;
};

// Takes a plain function pointer, so every lambda passed here must capture nothing; each sets only
// the fields it names on top of the default.
StartReactions with(void (*change)(StartReactions&))
{
    StartReactions r = standard();
    change(r);
    return r;
}

class CycleStartOutputs : public ::testing::TestWithParam<StartCase> {};

TEST_P(CycleStartOutputs, FollowTheMachinesReactions)
{
    const StartCase& c = GetParam();
    const cycle::StartOutputs out = cycle::startOutputs(c.reactions, c.pos, c.productCheck);
    EXPECT_EQ(out.cutClamp, c.cutClamp);
    EXPECT_EQ(out.restOutputs, c.restOutputs);
    EXPECT_EQ(out.cutEjector, c.cutEjector);
}

// Each instance is named after its case's name, so names must stay unique and use only letters,
// digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Reactions, CycleStartOutputs,
    ::testing::Values(
        StartCase{"StandardCutsClampAndEjector", standard(), 0, true, true, false, true},
        StartCase{"WithoutProductCheckTheEjectorStays", standard(), 0, false, true, false, false},
        StartCase{"SeparateMouldOpenCutsOnlyTheEjector", with([](StartReactions& r) { r.separateSignals = 1; }), 0,
                  true, false, false, true},
        StartCase{"SeparateEjectorBackCutsOnlyTheClamp", with([](StartReactions& r) { r.separateSignals = 1; }), 2,
                  true, true, false, false},
        StartCase{"SeparateSignalsOnTheTurntableCutBoth",
                  with([](StartReactions& r) { r.machineType = 2; r.separateSignals = 1; }), 0, true, true, false, true},
        StartCase{"PreCutLeavesTheClampToTheCountdown", with([](StartReactions& r) { r.preCut = 5; }), 0, true, false,
                  false, true},
        StartCase{"ClampCutOnlyOnCavityAlarm", with([](StartReactions& r) { r.clampCutOnCavityAlarm = true; }), 0, true,
                  false, false, true},
        StartCase{"EjectorPulsePutsTheOutputsAtRest", with([](StartReactions& r) { r.productNgEjectorPulse = true; }),
                  0, true, true, true, false},
        StartCase{"EjectorCutOnAlarmPutsTheOutputsAtRest",
                  with([](StartReactions& r) { r.ejectorCutOnProductAlarm = true; }), 0, true, true, true, false},
        StartCase{"NoEjectorControlLeavesTheEjector", with([](StartReactions& r) { r.productNoEjectorControl = true; }),
                  0, true, true, false, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(CycleEventOrder, OpeningsComeBeforeTheOtherEventsOfATick)
{
    int order[8];
    // The turntable with both sides: inputs 0 and 3 open, 2 arms.
    cycle::eventOrder(cycle::machineRules(2), 2, false, order);
    // The two opening inputs, 0 and 3, lead; the other six follow in ascending order.
    EXPECT_EQ((std::array<int, 8>{order[0], order[1], order[2], order[3], order[4], order[5], order[6], order[7]}),
              (std::array<int, 8>{0, 3, 1, 2, 4, 5, 6, 7}));
    // The standard machine with separate signals: the ejector back starts a cycle too.
    cycle::eventOrder(cycle::machineRules(0), 0, true, order);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 1);
}

}  // namespace
