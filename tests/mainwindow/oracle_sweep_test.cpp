// The machine of tests/mainwindow/simulatedmachine.h against the monitor on the simulated clock,
// one seeded plan per row, over every machine mode the cycle tells apart and the options that
// change when it withdraws the clamp: delays anywhere in the settings' range (0-100 s), the
// pre-cut up to the settings' maximum (0-10 s, at or beyond its countdown too), a confirmation
// time, the clamp and ejector options, re-checks (0-5), the product NG pulse with the product
// region on the clamp's output number or another, the OK/NG pulse; machines that reopen soon
// after closing (an opening kept while the product countdown runs), product NG and parts left (a
// product alarm while an opening is kept among them; a part taken out after 0-3 re-checks or at
// the clearing), the mould open at the start, detection stopped before an opening or while the
// mould stands open and started with it open. Each plan meets at most one disturbance: the
// screen's thread held 0.3-9.5 s at an edge or a check, or from before the end of a product
// countdown that outlives the close, held past the IO thread's heartbeat limit with the mould
// opening in the silence, a long cavity check, or the end of the process by a reboot, a
// power-off or a group switch's restart with the screen's thread running on 500 ms after the call.
// Checked by the machine's judgement: no mould closes on an opening whose cavity check has not
// passed (an NG verdict is no check), none stays withheld once every check of it ran, and no run
// stays stuck.
// MONITOR_ORACLE_SEEDS=N plays N seeds from MONITOR_ORACLE_FIRST_SEED (default 1) on, one row
// each; bench/oracle-sweep.sh runs them in shards and sums them up by mode and by disturbance
// (the suite prints the same summary of its own seeds at its end).
#include "tests/mainwindow/simulatedmachine.h"

#include <iostream>
#include <map>
#include <random>

namespace {

enum class Disturbance { None, Stall, Silence, ProcessEnd, LongCheck };

const char* disturbanceName(Disturbance d)
{
    switch (d) {
    case Disturbance::None:
        return "on time";
    case Disturbance::Stall:
        return "stall";
    case Disturbance::Silence:
        return "silence";
    case Disturbance::ProcessEnd:
        return "process end";
    case Disturbance::LongCheck:
        return "long check";
    }
    return "";
}

struct SweepPlan {
    size_t modeIndex = 0;
    // Options over the mode.
    int productDelay = 2;  // tenths
    int cavityDelay = 3;
    int preCut = 0;
    int debounce = 0;
    int recheck = 0;
    bool productCheck = true;
    bool clampCutOnCavityAlarm = false;
    bool ejectorCutOnProductAlarm = false;
    bool productNgEjectorPulse = false;
    bool productNoEjectorControl = false;
    bool pulseMode = false;
    bool activeLowOpen = false;
    bool clampOffWhenStopped = false;
    // The output number of the product check's region (0 and 9: the clamp's output).
    int productRegionOutput = 0;
    // The detects (bit d: detect d + 1) with a region over their station's place.
    unsigned regionDetects = 0xF;

    std::vector<SimulatedMachine::Cycle> cycles;
    bool startOpen = false;
    bool armedToo = false;

    Disturbance disturbance = Disturbance::None;
    int atCycle = 0;
    // 0 opening, 1 arming input, 2 product check, 3 closing, 4 `lead` before the product
    // countdown's end counted from the opening
    int atEvent = 0;
    qint64 offset = 0;
    qint64 lead = 0;
    qint64 holdMs = 0;
    int endHow = 0;  // 0 reboot, 1 power-off, 2 group switch, 3 orderly end (a signal, the exit button)

    const MachineMode& mode() const { return machineModes()[modeIndex]; }

    void configure(SystemParam& p) const
    {
        p.motionCorrection = -1;
        p.angleCorrection = 0;
        p.filterSize = 1;
        p.alarmArea = 100;
        p.productCheckEnabled = productCheck ? 1 : 0;
        p.triggerDelay[0] = p.triggerDelay[2] = productDelay;
        p.triggerDelay[1] = p.triggerDelay[3] = cavityDelay;
        p.preCutClamp = preCut;
        p.inputDebounce = debounce;
        p.recheckCount = recheck;
        p.clampCutOnCavityAlarm = clampCutOnCavityAlarm;
        p.ejectorCutOnProductAlarm = ejectorCutOnProductAlarm;
        p.productNgEjectorPulse = productNgEjectorPulse;
        // The pulse ends: the ejector moves again for the next opening.
        p.ejectorPulse = productNgEjectorPulse ? 5 : 0;
        p.productNoEjectorControl = productNoEjectorControl;
        p.okNgPulseMode = pulseMode;
        p.clampOffWhenStopped = clampOffWhenStopped;
        mode().configure(p);
        if (activeLowOpen)
            for (const int i : mode().open)
                p.inputPolarity[i] = 1;
    }

    std::string describe(unsigned seed) const
    {
        std::ostringstream s;
        s << "seed " << seed << ": " << mode().name << "; delays " << productDelay << '+' << cavityDelay << " tenths";
        if (!productCheck)
            s << " (no product check)";
        if (preCut)
            s << ", pre-cut " << preCut;
        if (debounce)
            s << ", confirmation " << debounce * 100 << " ms";
        if (recheck)
            s << ", re-checks " << recheck;
        if (clampCutOnCavityAlarm)
            s << ", clamp cut on cavity alarm";
        if (ejectorCutOnProductAlarm)
            s << ", ejector cut on product alarm";
        if (productNgEjectorPulse)
            s << ", product NG ejector pulse (region output " << productRegionOutput << ')';
        if (productNoEjectorControl)
            s << ", no ejector control";
        if (pulseMode)
            s << ", OK/NG pulse";
        if (activeLowOpen)
            s << ", mould open active low";
        if (clampOffWhenStopped)
            s << ", clamp off when stopped";
        if (regionDetects != 0xF)
            s << ", regions on detects " << regionDetects;
        s << ';';
        if (startOpen)
            s << " open at the start" << (armedToo ? " and armed" : "") << ';';
        for (const SimulatedMachine::Cycle& c : cycles) {
            static const char* const faults[] = {"", " product NG", " part left", " product NG after the cavity check",
                                                 " part left by the ejector's return"};
            s << " [closed " << c.closedFor << " open>=" << c.leastOpen << " arm+" << c.armAfter << faults[c.fault];
            if (c.fault)
                s << (c.clearByDoor ? " door" : " tap") << '+' << c.reactMs;
            if (c.fault && c.takenOutAfter >= 0)
                s << " out after " << c.takenOutAfter << " re-checks";
            if (c.stopStart)
                s << " stopped, start+" << c.startAfter;
            if (c.stopWhileOpen)
                s << " stopped open+" << c.stopAfter << ", start+" << c.startAfter;
            s << ']';
        }
        static const char* const events[] = {"opening", "arming input", "product check", "closing",
                                             "product countdown's end"};
        static const char* const ends[] = {"reboot", "power-off", "group switch restart", "orderly end"};
        s << "; " << disturbanceName(disturbance);
        if (disturbance == Disturbance::Stall && atEvent == 4)
            s << " " << lead << " ms before the " << events[atEvent] << " of cycle " << atCycle + 1 << " for " << holdMs << " ms";
        else if (disturbance == Disturbance::Stall || disturbance == Disturbance::Silence)
            s << " at the " << events[atEvent] << " of cycle " << atCycle + 1 << " +" << offset << " for " << holdMs << " ms";
        else if (disturbance == Disturbance::ProcessEnd)
            s << " (" << ends[endHow] << ") at the " << events[atEvent] << " of cycle " << atCycle + 1 << " +" << offset;
        else if (disturbance == Disturbance::LongCheck)
            s << " of cycle " << atCycle + 1 << " for " << holdMs << " ms";
        return s.str();
    }
};

// A delay in tenths anywhere in the settings' range, mostly short.
int drawDelay(const std::function<qint64(qint64, qint64)>& uniform)
{
    const qint64 r = uniform(0, 99);
    if (r < 60)
        return int(uniform(0, 30));
    if (r < 85)
        return int(uniform(0, 100));
    if (r < 96)
        return int(uniform(100, 300));
    return int(uniform(300, 1000));
}

SweepPlan sweepPlanFor(unsigned seed)
{
    std::mt19937 random(seed * 2246822519u + 977u);
    auto uniform = [&random](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(random); };
    auto chance = [&uniform](int percent) { return uniform(0, 99) < percent; };
    SweepPlan plan;
    plan.modeIndex = size_t(seed % machineModes().size());
    plan.productDelay = drawDelay(uniform);
    plan.cavityDelay = drawDelay(uniform);
    // A long product countdown with a short cavity delay: the opening after a quick closing is
    // kept while it runs, and the countdown outlives the close.
    const bool outlivesTheClose = chance(15);
    if (outlivesTheClose) {
        plan.productDelay = int(uniform(30, 100));
        plan.cavityDelay = int(uniform(0, 10));
    }
    // Up to the settings' maximum (10.0 s), at or beyond its countdown too.
    const qint64 p = uniform(0, 99);
    plan.preCut = p < 40 ? 0 : p < 70 ? int(uniform(1, 10)) : p < 90 ? int(uniform(1, 100)) : 100;
    plan.debounce = chance(30) ? int(uniform(1, 3)) : 0;
    plan.recheck = chance(35) ? int(uniform(1, 5)) : 0;
    plan.productCheck = !chance(8);
    plan.clampCutOnCavityAlarm = chance(12);
    plan.ejectorCutOnProductAlarm = chance(10);
    plan.productNgEjectorPulse = chance(10);
    plan.productNoEjectorControl = chance(12);
    plan.pulseMode = chance(4);
    plan.activeLowOpen = chance(8);
    plan.clampOffWhenStopped = chance(50);
    plan.productRegionOutput = chance(60) ? 0 : int(uniform(1, 9));

    const bool longDelays = std::max(plan.productDelay, plan.cavityDelay) > 100;
    const int cycles = longDelays ? 2 : int(uniform(3, 5));
    for (int i = 0; i < cycles; ++i) {
        SimulatedMachine::Cycle c;
        // Half the machines reopen soon after closing.
        c.closedFor = chance(50) ? uniform(150, 600) : uniform(600, 2500);
        c.leastOpen = uniform(300, 3000);
        c.armAfter = chance(50) ? uniform(50, std::max<qint64>(60, plan.productDelay * 100 - 100)) : uniform(50, 1500);
        const qint64 f = uniform(0, 99);
        c.fault = f < 12 ? SimulatedMachine::ProductNg
            : f < 24 ? SimulatedMachine::PartLeft
            : f < 34 ? SimulatedMachine::ProductNgAfterCavity
                     : SimulatedMachine::NoFault;
        c.clearByDoor = chance(50);
        c.reactMs = uniform(500, 2500);
        c.stopStart = chance(8);
        c.startAfter = uniform(100, 2000);
        c.takenOutAfter = chance(50) ? int(uniform(0, 3)) : -1;
        c.stopWhileOpen = !c.stopStart && chance(8);
        if (c.stopWhileOpen) {
            c.stopAfter = uniform(50, 1500);
            c.startAfter = c.stopAfter + uniform(100, 2000);
        }
        plan.cycles.push_back(c);
    }
    plan.startOpen = chance(12);
    plan.armedToo = plan.startOpen && chance(50);

    const qint64 d = uniform(0, 99);
    plan.disturbance = d < 20 ? Disturbance::None
        : d < 55 ? Disturbance::Stall
        : d < 70 ? Disturbance::Silence
        : d < 88 ? Disturbance::ProcessEnd
                 : Disturbance::LongCheck;
    plan.atCycle = int(uniform(0, cycles - 1));
    plan.atEvent = int(uniform(0, 3));
    plan.offset = chance(30) ? 0 : uniform(1, 400);
    plan.holdMs = uniform(300, 9500);
    plan.endHow = int(uniform(0, 2));
    if (plan.disturbance == Disturbance::Silence) {
        // Held at a closing past the heartbeat limit; the next opening comes inside the silence.
        if (cycles < 2) {
            plan.disturbance = Disturbance::Stall;
        } else {
            plan.atCycle = int(uniform(0, cycles - 2));
            plan.atEvent = 3;
            plan.holdMs = uniform(12000, 25000);
            plan.cycles[size_t(plan.atCycle + 1)].closedFor = uniform(10300, plan.holdMs - 300);
            plan.cycles[size_t(plan.atCycle + 1)].stopStart = false;
        }
    }
    if (plan.disturbance == Disturbance::LongCheck)
        plan.holdMs = uniform(300, 2500);
    // Late ticks whose countdowns outlive the close: held from before the product countdown's end
    // over the close and the next opening.
    if (plan.disturbance == Disturbance::Stall && outlivesTheClose && chance(50)) {
        plan.atEvent = 4;
        plan.lead = uniform(100, 1500);
        plan.offset = 0;
    }
    return plan;
}

// What a run measured.
struct Measured {
    qint64 edgeToWithdrawal = -1;     // where the mode withdraws at the edge
    qint64 withdrawByToWithdrawal = -1;
    int openings = 0;
};

struct ModeTally {
    int seeds = 0;
    int failed = 0;
    qint64 edgeToWithdrawal = -1;
    qint64 withdrawByToWithdrawal = -1;
};

std::map<std::string, ModeTally>& tallies()
{
    static std::map<std::string, ModeTally> t;
    return t;
}

class SweepRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ioMutex)
            ioMutex = new QMutex;
        TestCamera::reset();
        CycleCamera::opened().clear();
        CameraDiscovery::setDriverFamilies(
            {{0x08, CycleCamera::kFamily, []() -> CameraInterface* { return new CycleCamera; }}});
    }
    void TearDown() override { activeParams = nullptr; }

    // Plays `plan`; its faults, and what it measured.
    std::vector<std::string> play(const SweepPlan& plan, Measured* measured)
    {
        auto params = std::make_unique<SystemParam>();
        plan.configure(*params);
        activeParams = params.get();
        SimulatedCycle sim;
        SimulatedMachine machine(sim, *params, plan.mode());
        const qint64 openedAt = sim.now();
        sim.build(*params, machine.initialInputs(plan.startOpen, plan.armedToo));
        MoJuWizard* window = sim.window;
        window->saveAllFlag = true;
        addStationRegions(window, plan.regionDetects);
        // The product check's region (the first of detect 0) drives this output number in the NG
        // pulse; the editor's copy is what a re-check saves back.
        window->cameraViews[0]->roiSet->outN[0] = plan.productRegionOutput;
        window->cameraViews[0]->editRoiSet->outN[0] = plan.productRegionOutput;
        machine.play(plan.cycles, plan.startOpen, openedAt, plan.armedToo);

        bool disturbed = plan.disturbance == Disturbance::None;
        machine.onLook = [&](qint64 t) {
            if (disturbed)
                return;
            const SimulatedMachine::Opening* found = nullptr;
            for (const SimulatedMachine::Opening& each : machine.openings())
                if (each.cycle == plan.atCycle)
                    found = &each;
            if (!found)
                return;
            const SimulatedMachine::Opening& o = *found;
            if (plan.disturbance == Disturbance::LongCheck) {
                if (o.closedAt < 0 && !sim.screenHeld(t) && window->machineCycle.countdownTimers[1]->isActive() && window->machineCycle.remaining[1] <= 0.11f) {
                    disturbed = true;
                    machine.holdScreenFor(plan.holdMs);
                }
                return;
            }
            qint64 anchor = -1;
            switch (plan.atEvent) {
            case 0:
                anchor = o.openedAt;
                break;
            case 1:
                anchor = o.armedAt >= 0 ? o.armedAt : plan.mode().arm[0] < 0 ? o.openedAt : -1;
                break;
            case 2:
                for (const SimulatedCycle::Check& check : sim.checks())
                    if (check.detect % 2 == 0 && check.atMs >= o.openedAt) {
                        anchor = check.atMs;
                        break;
                    }
                break;
            case 3:
                anchor = o.closedAt;
                break;
            default:
                anchor = o.openedAt + qint64(plan.productDelay) * 100 - plan.lead;
                break;
            }
            if (anchor < 0 || t < anchor + plan.offset)
                return;
            disturbed = true;
            if (plan.disturbance == Disturbance::ProcessEnd) {
                machine.endProcessAt(t, [how = plan.endHow](MoJuWizard* w) {
                    if (how == 0)
                        ShellRunner::run(QStringLiteral("reboot"), {});
                    else if (how == 1)
                        ShellRunner::run(QStringLiteral("poweroff"), {});
                    else if (how == 2)
                        w->restartProgram();
                    else
                        ShellRunner::prepareProcessEnd();
                });
            } else if (!sim.screenHeld(t)) {
                machine.holdScreenFor(plan.holdMs);
            } else {
                disturbed = false;
            }
        };
        qint64 cap = plan.holdMs + 15000;
        for (const SimulatedMachine::Cycle& c : plan.cycles)
            cap += c.closedFor + c.leastOpen + c.armAfter + c.reactMs * 2 + c.startAfter +
                qint64(plan.productDelay + plan.cavityDelay) * 100 * 2 + 8000;
        machine.runToEnd(cap);
        std::vector<std::string> faults = machine.judge();

        for (const SimulatedMachine::Opening& o : machine.openings()) {
            // Measured where the cycle alone decides: not an opening that came while detection
            // was stopped (its withdrawal is the start's, maybe a tap that waited out a stall), nor
            // one after the program called for its end.
            const bool stoppedCycle = plan.cycles[size_t(o.cycle)].stopStart || plan.cycles[size_t(o.cycle)].stopWhileOpen;
            const bool ending = machine.endCalledAt() >= 0 && o.openedAt >= machine.endCalledAt();
            if (!o.withholds || o.withdrawBy < 0 || o.stoppedAtClose || o.stoppedAtOpen || o.afterEnd || stoppedCycle || ending)
                continue;
            ++measured->openings;
            const qint64 withdrawn = machine.withdrawnFrom(o.openedAt);
            // A mould that closed on the mode's own permission before its withdraw-by time was
            // never withdrawn in this opening: the next withdrawal is another opening's.
            if (withdrawn < 0 || (o.closedAt >= 0 && withdrawn > o.closedAt))
                continue;
            measured->withdrawByToWithdrawal = std::max(measured->withdrawByToWithdrawal, std::max<qint64>(0, withdrawn - o.withdrawBy));
            const qint64 edge = o.armedAt >= 0 ? o.armedAt : o.openedAt;
            if (o.withdrawBy <= edge + params->inputDebounce * 100)
                measured->edgeToWithdrawal = std::max(measured->edgeToWithdrawal, withdrawn - edge);
        }
        if (!faults.empty())
            faults.push_back("openings:" + machine.openingList());
        sim.close();
        activeParams = nullptr;
        return faults;
    }
};

class OracleSweepTest : public SweepRuns, public ::testing::WithParamInterface<unsigned> {
protected:
    static void TearDownTestSuite()
    {
        int seeds = 0;
        qint64 edge = -1, by = -1;
        for (const auto& [mode, tally] : tallies()) {
            std::cout << "[ sweep summary ] " << mode << ": " << tally.seeds << " seeds, " << tally.failed
                      << " failed; edge -> withdrawn " << tally.edgeToWithdrawal << " ms, withdraw-by -> withdrawn "
                      << tally.withdrawByToWithdrawal << " ms at most" << std::endl;
            seeds += tally.seeds;
            edge = std::max(edge, tally.edgeToWithdrawal);
            by = std::max(by, tally.withdrawByToWithdrawal);
        }
        if (seeds > 0)
            std::cout << "[ sweep summary ] all: " << seeds << " seeds; edge -> withdrawn " << edge
                      << " ms, withdraw-by -> withdrawn " << by << " ms at most" << std::endl;
    }
};

TEST_P(OracleSweepTest, NoMouldClosesUncheckedAndNoneStaysWithheld)
{
    const unsigned seed = GetParam();
    const SweepPlan plan = sweepPlanFor(seed);
    std::cout << "[ sweep ] " << plan.describe(seed) << std::endl;
    Measured measured;
    const std::vector<std::string> faults = play(plan, &measured);
    ModeTally& tally = tallies()[plan.mode().name];
    ++tally.seeds;
    tally.failed += faults.empty() ? 0 : 1;
    tally.edgeToWithdrawal = std::max(tally.edgeToWithdrawal, measured.edgeToWithdrawal);
    tally.withdrawByToWithdrawal = std::max(tally.withdrawByToWithdrawal, measured.withdrawByToWithdrawal);
    std::cout << "[ sweep measured ] seed " << seed << " (" << plan.mode().name << ", " << disturbanceName(plan.disturbance)
              << "): edge -> withdrawn " << measured.edgeToWithdrawal << " ms, withdraw-by -> withdrawn "
              << measured.withdrawByToWithdrawal << " ms" << (faults.empty() ? "" : "; FAILED") << std::endl;
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

// A play is the same whatever played before it in the process: a sweep's shards play many seeds
// one after the other, CTest one per process. Seed 2469 (mould open active low) measured its
// withdrawal 290 ms later after seed 2462 had left the IO side's last reading behind.
TEST_F(SweepRuns, APlayIsTheSameWhateverPlayedBeforeItInTheProcess)
{
    Measured first;
    const std::vector<std::string> firstFaults = play(sweepPlanFor(2469), &first);
    Measured between;
    play(sweepPlanFor(2462), &between);
    Measured again;
    const std::vector<std::string> againFaults = play(sweepPlanFor(2469), &again);
    EXPECT_EQ(againFaults, firstFaults);
    EXPECT_EQ(again.openings, first.openings);
    EXPECT_EQ(again.edgeToWithdrawal, first.edgeToWithdrawal);
    EXPECT_EQ(again.withdrawByToWithdrawal, first.withdrawByToWithdrawal);
}

// Rows in CI: the first seeds, every mode met six times. MONITOR_ORACLE_SEEDS=N: N seeds from
// MONITOR_ORACLE_FIRST_SEED (default 1) on.
std::vector<unsigned> sweepSeeds()
{
    const int sweep = qEnvironmentVariableIntValue("MONITOR_ORACLE_SEEDS");
    const unsigned first = unsigned(std::max(qEnvironmentVariableIntValue("MONITOR_ORACLE_FIRST_SEED"), 1));
    std::vector<unsigned> out;
    for (unsigned s = first; s < first + unsigned(sweep > 0 ? sweep : 66); ++s)
        out.push_back(s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, OracleSweepTest, ::testing::ValuesIn(sweepSeeds()),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "Seed" + std::to_string(info.param); });

}  // namespace

namespace {

// ---- short scenarios of the sweep's failing classes, each named ----

class OracleScenarioTest : public SweepRuns {
protected:
    // One machine mode (machineModes()) with its delays (tenths) and no option set.
    static SweepPlan scenario(size_t modeIndex, int productDelay, int cavityDelay)
    {
        SweepPlan plan;
        plan.modeIndex = modeIndex;
        plan.productDelay = productDelay;
        plan.cavityDelay = cavityDelay;
        return plan;
    }
    static SimulatedMachine::Cycle cycle(qint64 closedFor, qint64 leastOpen, qint64 armAfter,
                                         SimulatedMachine::Fault fault = SimulatedMachine::NoFault)
    {
        SimulatedMachine::Cycle c;
        c.closedFor = closedFor;
        c.leastOpen = leastOpen;
        c.armAfter = armAfter;
        c.fault = fault;
        c.reactMs = 1000;
        return c;
    }
    void expectSound(const SweepPlan& plan)
    {
        Measured measured;
        for (const std::string& fault : play(plan, &measured))
            ADD_FAILURE() << plan.describe(0) << "\n    " << fault;
    }
};

constexpr size_t kStandard = 0;
constexpr size_t kSemiAutomatic = 1;
constexpr size_t kSeparateSignals = 2;
constexpr size_t kTwoColour = 3;
constexpr size_t kTwoColourBothSides = 5;
constexpr size_t kTurntable = 6;
constexpr size_t kTurntableSecondSide = 7;
constexpr size_t kTurntableBothSides = 8;
constexpr size_t kSemiAutomaticTurntable = 9;
constexpr size_t kSemiAutomaticTurntableSecondSide = 10;

// Turntable, product delay 0.2 s, cavity delay 3.0 s: the product check finds a part and raises
// the alarm while the opening's cavity countdown runs; the operator takes the part out and has it
// checked again. The opening still awaits its cavity check: the clearing must not let the clamp go.
TEST_F(OracleScenarioTest, ProductAlarmClearedWhileTheOpeningsCavityCheckIsStillToCome)
{
    SweepPlan plan = scenario(kTurntable, 2, 30);
    plan.cycles = {cycle(1000, 300, 0, SimulatedMachine::ProductNg)};
    expectSound(plan);
}

// Turntable, product delay 1.0 s, cavity delay 0.2 s: opening A's cavity check passes and the mould
// closes; A's product check finds a part and raises the alarm with the clamp left permitted (A's
// cavity check ran). The mould opens again (B) 0.3 s into the alarm; the operator takes the part
// out and opens the safety door, whose re-check of the product passes and lifts the alarm. The
// door dropped B's edge, so B's cycle never starts: yet B awaits its cavity check, and the mould
// must not close on the lift's permission before that check ran.
TEST_F(OracleScenarioTest, OpeningDuringAProductAlarmClearedByTheSafetyDoor)
{
    SweepPlan plan = scenario(kTurntable, 10, 2);
    plan.cycles = {cycle(1000, 300, 0, SimulatedMachine::ProductNgAfterCavity), cycle(1000, 2000, 0)};
    for (SimulatedMachine::Cycle& c : plan.cycles)
        c.clearByDoor = true;
    expectSound(plan);
}

// Semi-automatic with separate signals, delays 0.4 + 3.2 s, pre-cut 0.1 s, the outputs at rest at a
// cycle's start (ejector cut on product alarm): the product check is NG and the ejector returns
// during the alarm, its edge (which starts the clamp's cycle) waiting behind it. The safety door's
// re-check lifts the alarm; the cycle that edge starts then must keep the clamp withheld until its
// cavity check, 3.2 s later, rather than put it at rest.
TEST_F(OracleScenarioTest, EjectorReturnBehindAProductAlarmClearedByTheSafetyDoor)
{
    SweepPlan plan = scenario(kSeparateSignals, 4, 32);
    plan.preCut = 1;
    plan.ejectorCutOnProductAlarm = true;
    plan.cycles = {cycle(1000, 2000, 500, SimulatedMachine::ProductNg), cycle(1000, 2000, 500)};
    for (SimulatedMachine::Cycle& c : plan.cycles)
        c.clearByDoor = true;
    expectSound(plan);
}

// Turntable, product delay 8.0 s, cavity delay 0.3 s, pre-cut 0.1 s: opening A has its cavity check
// and the mould closes; the machine opens again (B) 7.95 s after A, inside A's product countdown,
// and B is kept for its own cycle. A's product check is NG: the alarm keeps the clamp withdrawn
// for B, which is checked once the operator has cleared it.
TEST_F(OracleScenarioTest, ProductAlarmOverAKeptOpening)
{
    SweepPlan plan = scenario(kTurntable, 80, 3);
    plan.preCut = 1;
    plan.cycles = {cycle(1000, 600, 0, SimulatedMachine::ProductNg), cycle(7350, 300, 0)};
    expectSound(plan);
}

// Turntable, product delay 9.8 s, cavity delay 0.5 s, pre-cut 10.0 s, confirmation 200 ms: the
// screen's thread is held 24.6 s from just after a closing, the IO thread falls silent and latches
// the clamp, and the mould opens inside the silence with a part in the picture. Back, the tick runs
// the overdue product check of the cycle before, which finds that part and raises the alarm; the
// first reading after the silence finds the mould open, an edge of unknown age still being
// confirmed. The latch must not give way to a permission while that edge is unanswered.
TEST_F(OracleScenarioTest, OpeningFoundByTheFirstReadingAfterASilenceUnderAProductAlarm)
{
    SweepPlan plan = scenario(kTurntable, 98, 5);
    plan.preCut = 100;
    plan.debounce = 2;
    plan.cycles = {cycle(1129, 2382, 4867), cycle(1267, 1770, 4010), cycle(12972, 621, 994, SimulatedMachine::ProductNg)};
    plan.cycles[2].clearByDoor = true;
    plan.cycles[2].reactMs = 1865;
    plan.disturbance = Disturbance::Silence;
    plan.atCycle = 1;
    plan.atEvent = 3;
    plan.offset = 369;
    plan.holdMs = 24628;
    expectSound(plan);
}

// Turntable on its second side, product delay 21.8 s, cavity delay 1.0 s, pre-cut 0.6 s, the clamp
// withheld while stopped: the screen's thread is held 22.3 s from a closing, the IO thread falls
// silent, the mould opens inside the silence and the operator's stop lands in the hold; the start
// comes 1.8 s after the opening, before the IO thread has read the board again. The first reading
// finds the mould open and the cycle counts the opening from it, permitting the clamp until its
// pre-cut: the mould, open long past its least open time, must not close on that permission.
TEST_F(OracleScenarioTest, OpeningInASilenceFoundAfterAStartTheOperatorTappedMeanwhile)
{
    SweepPlan plan = scenario(kTurntableSecondSide, 218, 10);
    plan.preCut = 6;
    plan.clampOffWhenStopped = true;
    plan.cycles = {cycle(201, 753, 256), cycle(21172, 2145, 347)};
    plan.cycles[1].stopWhileOpen = true;
    plan.cycles[1].stopAfter = 672;
    plan.cycles[1].startAfter = 1821;
    plan.disturbance = Disturbance::Silence;
    plan.atCycle = 0;
    plan.atEvent = 3;
    plan.offset = 0;
    plan.holdMs = 22298;
    expectSound(plan);
}

// The screen's thread is held from a closing past the heartbeat limit, the IO thread falls silent,
// and the mould opens inside the silence; the operator's stop and start land in the hold and after
// it. The IO thread reads the board again while detection is stopped and finds the mould open: its
// edge, of unknown age, is still being confirmed when the start comes (confirmation 1.0 s). The
// start must hold the clamp for that opening until its cavity check: the cycle counts the opening
// from the reading, seconds after the machine opened, and the machine waits no longer than its own
// opening's delays. Rows: the product NG pulse on the clamp's output (a cycle's start puts the
// clamp at rest); the mould open active low with a pre-cut at or beyond its countdown and the
// ejector's return found in the same reading.
TEST_F(OracleScenarioTest, StartWithTheOpeningFoundAfterASilenceStillBeingConfirmed)
{
    struct Row {
        const char* what;
        size_t mode;
        int productDelay, cavityDelay, preCut, recheck;
        bool productNgEjectorPulse, activeLowOpen, clampOffWhenStopped;
        SimulatedMachine::Cycle first, silent;
        qint64 offset, holdMs;
    };
    SimulatedMachine::Cycle silentTurntable = cycle(12289, 941, 998);
    silentTurntable.stopWhileOpen = true;
    silentTurntable.stopAfter = 114;
    silentTurntable.startAfter = 841;
    SimulatedMachine::Cycle silentSemi = cycle(15737, 1449, 115, SimulatedMachine::ProductNgAfterCavity);
    silentSemi.stopWhileOpen = true;
    silentSemi.stopAfter = 449;
    silentSemi.startAfter = 2323;
    const Row rows[] = {
        {"turntable both sides, product NG pulse on the clamp's output", kTurntableBothSides, 255, 65, 0, 1, true,
         false, false, cycle(1532, 1363, 5009, SimulatedMachine::ProductNg), silentTurntable, 33, 12589},
        {"semi-automatic turntable second side, mould open active low, pre-cut 10.0 s",
         kSemiAutomaticTurntableSecondSide, 25, 85, 100, 0, false, true, true, cycle(416, 718, 1446), silentSemi, 0,
         17471},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SweepPlan plan = scenario(row.mode, row.productDelay, row.cavityDelay);
        plan.preCut = row.preCut;
        plan.recheck = row.recheck;
        plan.debounce = 10;
        plan.productNgEjectorPulse = row.productNgEjectorPulse;
        plan.activeLowOpen = row.activeLowOpen;
        plan.clampOffWhenStopped = row.clampOffWhenStopped;
        plan.cycles = {row.first, row.silent};
        plan.disturbance = Disturbance::Silence;
        plan.atCycle = 0;
        plan.atEvent = 3;
        plan.offset = row.offset;
        plan.holdMs = row.holdMs;
        expectSound(plan);
    }
}

// Two-colour on both sides, delays 1.9 + 1.3 s, pre-cut 2.0 s, the clamp left permitted while
// stopped: the operator stops detection before an opening and the machine runs on unguarded; the
// screen's thread is held from the closing past the heartbeat limit, so the IO thread falls silent
// with the board keeping the stopped word. The mould opens inside the silence and the operator's
// start lands in the hold. The start must withdraw the clamp on the board as soon as the screen's
// thread is back, not when the silent IO thread next looks at the heartbeat, up to a second later:
// the machine, open past its least open time, closes on the first permission it sees.
TEST_F(OracleScenarioTest, StartWithTheMouldOpenWhileTheIoThreadIsSilent)
{
    SweepPlan plan = scenario(kTwoColourBothSides, 19, 13);
    plan.preCut = 20;
    SimulatedMachine::Cycle stopped = cycle(1000, 900, 300);
    stopped.stopStart = true;
    stopped.startAfter = 2000;
    SimulatedMachine::Cycle silent = cycle(13000, 1700, 300);
    silent.stopStart = true;
    silent.startAfter = 900;
    plan.cycles = {stopped, silent};
    plan.disturbance = Disturbance::Silence;
    plan.atCycle = 0;
    plan.atEvent = 3;
    plan.offset = 0;
    plan.holdMs = 14000;
    expectSound(plan);
}

// Semi-automatic with the outputs at rest at the cycle's start (ejector cut on product alarm): the
// ejector returns inside the product countdown of 3.0 s and its edge is kept; the product check
// is NG, and its alarm stops detection.
TEST_F(OracleScenarioTest, ProductAlarmOverAKeptArmingEdge)
{
    SweepPlan plan = scenario(kSemiAutomatic, 30, 5);
    plan.ejectorCutOnProductAlarm = true;
    plan.cycles = {cycle(1000, 300, 500, SimulatedMachine::ProductNg)};
    expectSound(plan);
}

// Two-colour machine: the station signal comes 0.3 s after the opening, inside the product
// countdown of 2.0 s; the product check is NG.
TEST_F(OracleScenarioTest, TwoColourProductAlarmOverAKeptStationSignal)
{
    SweepPlan plan = scenario(kTwoColour, 20, 10);
    plan.cycles = {cycle(1000, 300, 300, SimulatedMachine::ProductNg)};
    expectSound(plan);
}

// Two-colour machine on both sides, delays 0.5 + 1.0 s, confirmation 300 ms, the outputs at rest
// at a cycle's start (ejector cut on product alarm): a cycle on the first station, then one on
// the second whose station signal comes 160 ms after its opening and whose product check is NG.
// Once the operator cleared the alarm, that opening's cavity check never comes and the clamp
// stays withheld.
TEST_F(OracleScenarioTest, ProductAlarmOnTheSecondStationWithItsSignalInsideTheConfirmation)
{
    SweepPlan plan = scenario(kTwoColour + 2, 5, 10);
    plan.debounce = 3;
    plan.ejectorCutOnProductAlarm = true;
    plan.clampOffWhenStopped = true;
    plan.cycles = {cycle(1500, 2200, 200), cycle(1800, 2800, 160, SimulatedMachine::ProductNg)};
    expectSound(plan);
}

// Semi-automatic turntable on its second side: the mould opens on input 3, the ejector returns on
// input 2. The mould open and the ejector back at the start, the screen's thread held 2 s from
// the start (pre-cut 0.6 s, confirmation 200 ms, one re-check, the clamp withheld while stopped).
TEST_F(OracleScenarioTest, OpenAndArmedAtAStartHeldOnTheTurntablesSecondSide)
{
    SweepPlan plan = scenario(kSemiAutomaticTurntableSecondSide, 13, 58);
    plan.preCut = 6;
    plan.debounce = 2;
    plan.recheck = 1;
    plan.clampOffWhenStopped = true;
    plan.startOpen = true;
    plan.armedToo = true;
    plan.cycles = {cycle(1000, 2000, 200)};
    plan.disturbance = Disturbance::Stall;
    plan.atEvent = 1;
    plan.holdMs = 2030;
    expectSound(plan);
}

// The same machine stopped before the opening and started 1.5 s after it, the ejector back
// meanwhile (confirmation 100 ms, the clamp cut on a cavity alarm and withheld while stopped).
TEST_F(OracleScenarioTest, EjectorReturnWhileStoppedOnTheTurntablesSecondSide)
{
    SweepPlan plan = scenario(kSemiAutomaticTurntableSecondSide, 29, 24);
    plan.debounce = 1;
    plan.clampCutOnCavityAlarm = true;
    plan.clampOffWhenStopped = true;
    SimulatedMachine::Cycle c = cycle(1000, 1400, 460);
    c.stopStart = true;
    c.startAfter = 1500;
    plan.cycles = {c};
    expectSound(plan);
}

// Semi-automatic with separate signals, delays 1.4 + 3.0 s, pre-cut 0.4 s, the outputs put at rest
// at a cycle's start: detection is stopped before the opening (at 1.0 s), the ejector goes forward
// and returns (1.5 s) while it is stopped, and the operator starts it at 2.2 s. The start withholds
// the clamp for the opening that waited; its tick starts the opening's cycle on the mould open
// and then the clamp's cycle on the ejector's return, whose start put the outputs at rest and
// permitted the clamp: the cavity countdown counts from the start, its pre-cut came at 4.9 s and
// the machine closed unchecked at 4.3 s, 100 ms after the on-time pre-cut counted from the edge.
// The opening that waited keeps the clamp withheld until its cavity check.
TEST_F(OracleScenarioTest, EjectorReturnWhileStoppedWithTheOutputsAtRestAtTheStart)
{
    const struct {
        const char* what;
        bool ejectorCutOnProductAlarm;
        bool productNgEjectorPulse;
        bool clampCutOnCavityAlarm;
    } cases[] = {
        {"ejector cut on product alarm", true, false, false},
        {"product NG ejector pulse", false, true, false},
        {"ejector cut on product alarm, clamp cut on cavity alarm", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(kSeparateSignals, 14, 30);
        plan.preCut = 4;
        plan.ejectorCutOnProductAlarm = c.ejectorCutOnProductAlarm;
        plan.productNgEjectorPulse = c.productNgEjectorPulse;
        plan.clampCutOnCavityAlarm = c.clampCutOnCavityAlarm;
        SimulatedMachine::Cycle stopped = cycle(1000, 300, 300);
        stopped.stopStart = true;
        stopped.startAfter = 1200;
        plan.cycles = {stopped, cycle(1000, 300, 300)};
        expectSound(plan);
    }
}

// Turntable, product delay 2.0 s, cavity delay 0.3 s, the outputs put at rest at a cycle's start
// (ejector cut on product alarm): the cavity check of opening A lets the clamp go and the machine
// closes; it opens again (B) 0.3 s later, inside A's product countdown, and B is kept with the
// clamp withdrawn. A's product check passes: B's cavity check, overdue, comes a tick later; the
// clamp must not be permitted between the two.
TEST_F(OracleScenarioTest, ProductCheckPassingBeforeTheKeptOpeningsCavityCheck)
{
    SweepPlan plan = scenario(kTurntable, 20, 3);
    plan.ejectorCutOnProductAlarm = true;
    plan.cycles = {cycle(1000, 300, 0), cycle(300, 300, 0)};
    expectSound(plan);
}

// A machine that closes on the mode's own permission, before its cycle's cavity check ran (the
// pre-cut not yet come), and opens again inside that cycle's countdowns, this time staying open
// past its least open time of 7 s: the new opening is taken and kept, the clamp withdrawn for it,
// and its own cycle (its arming and countdowns, from its edges) starts once the running check is
// done. The earlier cycle's check counts for the earlier opening only. Dropped, the new opening
// closed on the earlier cycle's check: seed 66 of the sweep, "the mould of cycle 5 opened at
// 13855 ms closed at 16550 ms with no cavity check passed; checks: ... 2ok@13995".
TEST_F(OracleScenarioTest, OpeningInsideTheCountdownsOfTheCycleBeforeAwaitsItsOwnCheck)
{
    const struct {
        const char* what;
        size_t mode;
        int productDelay, cavityDelay, preCut;
        qint64 leastOpen, closedFor, armAfter;
    } cases[] = {
        // The cavity countdown of 2.3 s from the opening; closed at 2.0 s, open again 159 ms later.
        {"standard automatic, inside the cavity countdown", kStandard, 21, 2, 2, 2000, 159, 0},
        // The ejector's return 0.3 s after the product check starts the cavity countdown of 4.1 s;
        // closed at 2.0 s, open again 0.5 s later.
        {"semi-automatic, inside the cavity countdown", kSemiAutomatic, 10, 41, 3, 2000, 500, 300},
        {"two-colour both sides, the other station inside the cavity countdown", kTwoColourBothSides, 10, 41, 3, 2000,
         500, 300},
        // The product countdown of 5.0 s still runs and keeps the ejector's return; closed at 1.0 s,
        // open again 0.3 s later.
        {"semi-automatic, inside the product countdown with the arming edge kept", kSemiAutomatic, 50, 30, 5, 1000, 300,
         300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(c.mode, c.productDelay, c.cavityDelay);
        plan.preCut = c.preCut;
        plan.cycles = {cycle(1000, c.leastOpen, c.armAfter), cycle(c.closedFor, 7000, c.armAfter)};
        expectSound(plan);
    }
    // The plan of seed 66, with product alarms cleared by a tap and by the door.
    SCOPED_TRACE("seed 66");
    SweepPlan plan = scenario(kStandard, 21, 2);
    plan.preCut = 2;
    plan.clampCutOnCavityAlarm = true;
    plan.ejectorCutOnProductAlarm = true;
    SimulatedMachine::Cycle first = cycle(1084, 2480, 110, SimulatedMachine::ProductNg);
    first.reactMs = 1461;
    first.takenOutAfter = 2;
    SimulatedMachine::Cycle third = cycle(744, 853, 435, SimulatedMachine::ProductNg);
    third.clearByDoor = true;
    third.reactMs = 2324;
    plan.cycles = {first, cycle(1608, 1554, 476), third, cycle(364, 2004, 262), cycle(159, 2694, 1618)};
    expectSound(plan);
}

// Semi-automatic, delays 2.0 + 3.0 s, a product NG pulses the outputs of its regions (the clamp's
// among them) for 0.5 s instead of an alarm: the ejector returns 1.2 s after the opening, inside
// the product countdown, and its edge is kept with the clamp withdrawn; the product check at 2.0 s
// is NG. The pulse's end, at 2.5 s, must not permit the clamp: the opening's cavity check, counted
// from the ejector's return, comes at 4.2 s and decides it.
TEST_F(OracleScenarioTest, ProductNgPulseEndingBeforeTheCavityCheck)
{
    SweepPlan plan = scenario(kSemiAutomatic, 20, 30);
    plan.productNgEjectorPulse = true;
    plan.cycles = {cycle(1000, 300, 1000, SimulatedMachine::ProductNg)};
    expectSound(plan);
}

// Turntable, delays 1.0 + 0.3 s, pre-cut 0.5 s: the cavity check lets the clamp go and the machine
// closes; the product check after it is NG, and its alarm withdraws nothing (no opening awaits a
// check, and the pre-cut leaves the clamp to the cavity check). The machine opens again 0.8 s
// after closing, while the alarm stands: the clamp must be withdrawn for that opening until its
// own cavity check (the operator re-checks on the screen).
TEST_F(OracleScenarioTest, OpeningWhileAProductAlarmStands)
{
    SweepPlan plan = scenario(kTurntable, 10, 3);
    plan.preCut = 5;
    plan.cycles = {cycle(1000, 300, 0, SimulatedMachine::ProductNgAfterCavity), cycle(800, 300, 0)};
    expectSound(plan);
}

// Semi-automatic with separate signals: the ejector's return starts the clamp's cycle and
// withdraws it at once; the screen's thread is held from that edge for 2 s, and the machine
// closes 100 ms after its ejector came back: the IO side withdraws on that edge, which the cycle
// said it answers by withdrawing.
TEST_F(OracleScenarioTest, StallAtTheEjectorReturnThatWithdrawsTheClamp)
{
    SweepPlan plan = scenario(kSeparateSignals, 9, 25);
    plan.cycles = {cycle(1000, 300, 500)};
    plan.disturbance = Disturbance::Stall;
    plan.atEvent = 1;
    plan.holdMs = 2000;
    expectSound(plan);
}

// Nothing is withdrawn before the cavity check (clamp cut on a cavity alarm only): the check's
// verdict is the withdrawal, due 2.0 s after the opening. The check takes 0.7 s (the screen's
// thread held from its last countdown step); the machine closes 100 ms after the due moment,
// before the heartbeat latch. The cycle publishes that due moment as the withdraw-by time, and
// the IO side withdraws at it until the check's verdict.
TEST_F(OracleScenarioTest, LongCavityCheckInAModeThatWithdrawsOnlyOnItsVerdict)
{
    SweepPlan plan = scenario(kTurntable, 20, 20);
    plan.productCheck = false;
    plan.clampCutOnCavityAlarm = true;
    plan.cycles = {cycle(1000, 300, 0)};
    plan.disturbance = Disturbance::LongCheck;
    plan.holdMs = 700;
    expectSound(plan);
}

// Turntable on its second side, delays 0 + 2.5 s, the outputs put at rest at a cycle's start
// (ejector cut on product alarm), no pre-cut: the start permits the clamp, and the cavity check,
// due 2.5 s after the opening, decides it. The check takes 0.55 s; the machine closes 100 ms after
// the due moment, 15 ms before the heartbeat latch would have withdrawn the clamp.
TEST_F(OracleScenarioTest, LongCavityCheckWithTheOutputsAtRestAtTheStart)
{
    SweepPlan plan = scenario(kTurntableSecondSide, 0, 25);
    plan.ejectorCutOnProductAlarm = true;
    plan.cycles = {cycle(1000, 300, 0), cycle(1000, 300, 0)};
    plan.disturbance = Disturbance::LongCheck;
    plan.atCycle = 1;
    plan.holdMs = 550;
    expectSound(plan);
}

// The pre-cut out of range (10 s and more): the cycle withdraws nothing before the cavity
// check's verdict, due 3.0 s after the ejector's return; the check takes 1.5 s.
TEST_F(OracleScenarioTest, LongCavityCheckWithThePreCutOutOfRange)
{
    SweepPlan plan = scenario(kSemiAutomatic, 5, 30);
    plan.preCut = 100;
    plan.cycles = {cycle(1000, 300, 400)};
    plan.disturbance = Disturbance::LongCheck;
    plan.holdMs = 1500;
    expectSound(plan);
}

// Clamp cut on a cavity alarm only, one re-check, delays 0.5 + 2.0 s: a part is left in the cavity
// after the product check, and the cavity check, due 2.0 s after the opening, takes 1.2 s. The IO
// side withdraws at the due moment; the check's NG withdraws the clamp itself for the re-check,
// whose NG raises the alarm. The machine closes only once the operator cleared it.
TEST_F(OracleScenarioTest, LongCavityCheckOfAPartLeftWithAReCheck)
{
    SweepPlan plan = scenario(kTurntable, 5, 20);
    plan.clampCutOnCavityAlarm = true;
    plan.recheck = 1;
    plan.cycles = {cycle(1000, 300, 0, SimulatedMachine::PartLeft), cycle(1000, 300, 0)};
    plan.disturbance = Disturbance::LongCheck;
    plan.holdMs = 1200;
    expectSound(plan);
}

// Standard automatic, pre-cut 0.5 s, delays 0.2 + 1.5 s: on time the clamp is cut 1.3 s after the
// opening. The screen's thread is held from 1.2 s after the opening for 2 s; the machine closes
// 100 ms after the pre-cut moment.
TEST_F(OracleScenarioTest, StallJustBeforeThePreCut)
{
    SweepPlan plan = scenario(kStandard, 2, 15);
    plan.preCut = 5;
    plan.cycles = {cycle(1000, 300, 0)};
    plan.disturbance = Disturbance::Stall;
    plan.atEvent = 0;
    plan.offset = 1200;
    plan.holdMs = 2000;
    expectSound(plan);
}

// Two-colour machine, delays 0.1 + 2.0 s, pre-cut 0.3 s, confirmation 300 ms, no ejector control
// (nothing changes on the board at the cycle's start, so no early tick takes a frame): the station
// signal comes 150 ms after the opening, and its confirmation ends after the product countdown's
// end on the board but before the product check has run (the countdown's step falls later, and
// the check waits for a frame taken after the cycle's start). The cavity countdown counts from
// that confirmation, whatever the product check still took: the clamp goes at its pre-cut, 1.8 s
// after it, and the machine closes 100 ms after that. It counted from the tick that handled the
// signal once the product check had run, and withdrew the clamp 110 ms too late.
TEST_F(OracleScenarioTest, PreCutCountsFromAStationSignalConfirmedBeforeTheProductCheckRan)
{
    const struct {
        const char* what;
        size_t mode;
    } cases[] = {
        {"first side", kTwoColour},
        {"second side", kTwoColour + 1},
        {"both sides", kTwoColour + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(c.mode, 1, 20);
        plan.preCut = 3;
        plan.debounce = 3;
        plan.productNoEjectorControl = true;
        plan.cycles = {cycle(1000, 300, 150), cycle(1000, 300, 150)};
        expectSound(plan);
    }
}

}  // namespace

namespace {

// The screen's thread held 2 s from an edge the on-time cycle answers by withdrawing the clamp at
// once, or at the first step of the cavity countdown it starts, for the pre-cut of that countdown
// (the pre-cut at least as long as the countdown); the machine closes 100 ms after that moment.
// The IO side withdraws on such an edge on its own, as the cycle said it answers it, and at the
// moment the cycle gave: the heartbeat's latch came 300 ms after the last tick, too late.
TEST_F(OracleScenarioTest, StallAtAnEdgeWhosePreCutWithdrawsTheClampAtOnce)
{
    struct Case {
        const char* name;
        size_t mode;
        int productDelay;
        int cavityDelay;
        int preCut;
        int debounce;
        qint64 leastOpen;
        qint64 armAfter;
        int atEvent;
        qint64 offset;
    };
    const Case cases[] = {
        // The ejector returns 1.5 s after the opening, after the product check.
        {"an ejector return, pre-cut 0.6 s over a countdown of 0.3 s", kSemiAutomatic, 10, 3, 6, 0, 300, 1500, 1, 0},
        {"an ejector return, pre-cut as long as the countdown", kSemiAutomatic, 10, 3, 3, 0, 300, 1500, 1, 0},
        {"the ejector return that starts the clamp's cycle", kSeparateSignals, 9, 3, 5, 0, 300, 1500, 1, 0},
        // The cavity countdown counts from the end of the product countdown: 0.5 s from the
        // opening. The machine may close 150 ms after it opened, before a change untaken 300 ms
        // latches the clamp.
        {"an opening on the automatic machine", kStandard, 2, 3, 8, 0, 150, 0, 0, 0},
        // Held 100 ms into the station signal's confirmation of 200 ms: the tick took its edge.
        {"a two-colour station signal held inside its confirmation", kTwoColour, 5, 2, 4, 2, 300, 1000, 1, 100},
        // The ejector returns inside the product countdown of 3.0 s: the edge is kept.
        {"an ejector return kept behind the product countdown", kSemiAutomatic, 30, 2, 5, 0, 300, 500, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepPlan plan = scenario(c.mode, c.productDelay, c.cavityDelay);
        plan.preCut = c.preCut;
        plan.debounce = c.debounce;
        plan.cycles = {cycle(1000, c.leastOpen, c.armAfter)};
        plan.disturbance = Disturbance::Stall;
        plan.atEvent = c.atEvent;
        plan.offset = c.offset;
        plan.holdMs = 2000;
        expectSound(plan);
    }
}

class OracleAlarmScenarioTest : public OracleScenarioTest {};

// The cavity check of opening A passes before its product check (cavity delay 0.3 s, product
// delay 2.0 s) and lets the clamp go; the machine closes and opens again (B) 0.3 s after A's
// product check found a part and raised the alarm. Nothing of the cycle withdrew the clamp for B:
// it closed unchecked before the operator had cleared the alarm. B waits for the clearing and
// its own cycle with the clamp withdrawn, on the first side (input 0, which a clearing by the
// door drops unless the queue holds it) and the second (input 3, with a pre-cut), cleared by the
// door or a tap, and with the outputs put at rest at its cycle's start.
TEST_F(OracleAlarmScenarioTest, OpeningWhileAProductAlarmAfterTheCavityCheckStands)
{
    const struct {
        const char* what;
        size_t mode;
        int preCut;
        bool restAtStart;
        bool door;
    } cases[] = {
        {"first side, pre-cut 0.5 s, door", kTurntable, 5, false, true},
        {"first side, pre-cut 0.5 s, tap", kTurntable, 5, false, false},
        {"second side, pre-cut 1.0 s, tap", kTurntable + 1, 10, false, false},
        {"second side, pre-cut 1.0 s, door", kTurntable + 1, 10, false, true},
        {"first side, outputs at rest at the start, tap", kTurntable, 6, true, false},
        {"both sides, pre-cut 0.7 s, door", kTurntable + 2, 7, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(c.mode, 20, 3);
        plan.preCut = c.preCut;
        plan.ejectorCutOnProductAlarm = c.restAtStart;
        SimulatedMachine::Cycle a = cycle(1000, 500, 0, SimulatedMachine::ProductNgAfterCavity);
        a.clearByDoor = c.door;
        a.reactMs = 2500;
        plan.cycles = {a, cycle(1800, 300, 0), cycle(1000, 300, 0)};
        expectSound(plan);
    }
}

// Turntable, cavity delay 0.8 s before a product delay of 1.7 s, two re-checks, the product NG
// pulsing the ejector: a part left in the mould fails the cavity check, whose first re-check
// comes at the next tick and fails too; the product countdown's step makes its own detect the
// current one before the second, which then never ran: the product check's NG pulse raised no
// alarm and the clamp stayed withheld for good.
TEST_F(OracleAlarmScenarioTest, CavityReChecksWhileTheProductCountdownRuns)
{
    SweepPlan plan = scenario(kTurntable + 1, 17, 8);
    plan.preCut = 83;
    plan.recheck = 2;
    plan.productNgEjectorPulse = true;
    plan.cycles = {cycle(1000, 1400, 0, SimulatedMachine::ProductNg), cycle(1300, 1000, 0)};
    expectSound(plan);
}

}  // namespace

namespace {

// Turntable, cavity delay 0: the opening's cavity check is due at once and waits for a frame taken
// after the opening; the screen's thread is held 10 ms after the opening for 6 s. The wait counted
// the hold as the camera's silence and took the camera for lost, which never came back: the
// mould stayed withheld for good with no check.
TEST_F(OracleScenarioTest, StallWhileTheCavityCheckWaitsForItsFrame)
{
    SweepPlan plan = scenario(kTurntable, 20, 0);
    plan.cycles = {cycle(1000, 300, 0), cycle(1000, 300, 0)};
    plan.disturbance = Disturbance::Stall;
    plan.atEvent = 0;
    plan.offset = 10;
    plan.holdMs = 6000;
    expectSound(plan);
}

}  // namespace

namespace {

// Turntable on both sides, delays 1.4 + 1.1 s, pre-cut 1.7 s, confirmation 200 ms: the first
// side's cavity check lets the clamp go and its product check after it is NG. The operator stops
// detection 300 ms before the next opening, on the second side, and clears the alarm by the
// safety door 5 ms before it; detection is started 553 ms after that opening. The door's clearing
// ran the cycle again, which took the opening and withdrew the clamp; the operator's start then
// let the clamp go, 30 ms before that opening's checks.
TEST_F(OracleAlarmScenarioTest, OpeningAfterADoorClearingWhileStoppedThenStarted)
{
    SweepPlan plan = scenario(kTurntable + 2, 14, 11);
    plan.preCut = 17;
    plan.debounce = 2;
    SimulatedMachine::Cycle a = cycle(468, 2120, 369, SimulatedMachine::ProductNgAfterCavity);
    a.clearByDoor = true;
    a.reactMs = 668;
    SimulatedMachine::Cycle b = cycle(473, 564, 648);
    b.stopStart = true;
    b.startAfter = 553;
    plan.cycles = {a, b, cycle(1671, 913, 1183)};
    expectSound(plan);
}

// Semi-automatic turntable on its second side: the mould open (input 3) and the ejector back
// (input 2) at the start, cavity delay 0 before a product delay of 1.0 s. The window's first tick
// comes before the IO thread starts sending: it takes the edges, the opening's cycle starts and
// its cavity check runs at once. The IO thread's start then counted the inputs from rest again:
// the same opening came a second time, inside the product countdown, and was kept as one still
// to check, with the clamp withdrawn for good for a cavity check that never came.
TEST_F(OracleScenarioTest, OpenAtTheStartCheckedOnce)
{
    const struct {
        const char* what;
        bool productNgEjectorPulse;
    } cases[] = {
        {"a product NG pulsing the ejector", true},
        {"a product NG withholding the ejector", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(kSemiAutomaticTurntableSecondSide, 10, 0);
        plan.productNgEjectorPulse = c.productNgEjectorPulse;
        plan.startOpen = true;
        plan.armedToo = true;
        plan.cycles = {cycle(1000, 2000, 300), cycle(1000, 600, 300)};
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Standard automatic, delays 0.2 + 0.3 s: a part left in the mould fails the cavity check. It is
// taken out after some of its re-checks (the next one passes) or stays until the operator clears
// the alarm the last one raises; the machine closes as soon as the clamp is permitted, and must
// not before a check passed or the clearing. With the part in the mould from the start and the
// product NG pulsing its region on the clamp's output for 0.5 s (ending among the re-checks), and
// with the part coming after the product check, with any pre-cut up to the settings' maximum.
TEST_F(OracleScenarioTest, CavityNgClosesOnlyOnAReCheckThatPassesOrTheClearing)
{
    const struct {
        const char* what;
        SimulatedMachine::Fault fault;
        bool productNgPulse;
        int preCut;
        int reChecks;
        int takenOutAfter;
    } cases[] = {
        {"product NG pulse on the clamp, five re-checks, out at the clearing", SimulatedMachine::ProductNg, true, 1, 5, -1},
        {"product NG pulse on the clamp, five re-checks, out after two", SimulatedMachine::ProductNg, true, 1, 5, 2},
        {"pre-cut 10.0 s, three re-checks, out at the clearing", SimulatedMachine::PartLeft, false, 100, 3, -1},
        {"pre-cut 10.0 s, three re-checks, out after none", SimulatedMachine::PartLeft, false, 100, 3, 0},
        {"pre-cut 0.1 s, one re-check, out after it", SimulatedMachine::PartLeft, false, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(kStandard, 2, 3);
        plan.preCut = c.preCut;
        plan.recheck = c.reChecks;
        plan.productNgEjectorPulse = c.productNgPulse;
        SimulatedMachine::Cycle part = cycle(1000, 300, 0, c.fault);
        part.takenOutAfter = c.takenOutAfter;
        part.reactMs = 1500;
        plan.cycles = {part, cycle(1000, 300, 0)};
        expectSound(plan);
    }
}

// Standard automatic, delays 2.0 + 3.0 s, the clamp withheld while stopped: the operator stops
// detection 0.5 s after the opening, inside its product countdown, and starts it again 2.0 s after
// the opening with the mould still open. The machine closes as soon as the clamp is permitted:
// not before the opening's cavity check, which runs after the start.
TEST_F(OracleScenarioTest, DetectionStartedWithTheMouldOpenSinceBeforeTheStop)
{
    for (const bool clampOffWhenStopped : {true, false}) {
        SCOPED_TRACE(clampOffWhenStopped);
        SweepPlan plan = scenario(kStandard, 20, 30);
        plan.clampOffWhenStopped = clampOffWhenStopped;
        SimulatedMachine::Cycle c = cycle(1000, 300, 0);
        c.stopWhileOpen = true;
        c.stopAfter = 500;
        c.startAfter = 2000;
        plan.cycles = {c, cycle(1000, 300, 0)};
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Turntable, delays 2.0 + 0.3 s: the cavity check passes and the mould closes, the last cycle of
// the play; the product check after it finds a part and raises the alarm. The screen's thread is
// held from 200 ms after that check for 9.3 s: the operator takes the part out meanwhile and taps
// re-check, once, and again each time nothing answers; the taps wait for the screen and run at
// once when it is back, on the picture it took before the hold, and find the part. The operator
// taps again once the screen answers, on a picture taken after the part came out: the alarm is
// cleared and none stands at the end.
TEST_F(OracleAlarmScenarioTest, ReCheckTapsHeldBehindAStallAfterTheLastCycle)
{
    SweepPlan plan = scenario(kTurntable, 20, 3);
    plan.recheck = 5;
    plan.cycles = {cycle(1000, 300, 0, SimulatedMachine::ProductNgAfterCavity)};
    plan.disturbance = Disturbance::Stall;
    plan.atEvent = 2;
    plan.offset = 200;
    plan.holdMs = 9300;
    expectSound(plan);
}

}  // namespace

namespace {

// Standard automatic, delays 0.1 + 0.1 s: detection is stopped (with the mould open, or before
// the opening), the program calls for its end while it is stopped, and the operator starts
// detection in the half second the screen's thread runs on before the process ends. The start's
// check permits the clamp; the process ends, the board keeps its last word, and the machine
// closes on every opening after. Once the end is under way a start must latch the clamp as the
// end does while detection runs.
TEST_F(OracleScenarioTest, StartWhileAnEndCalledDuringAStopIsUnderWay)
{
    const struct {
        const char* what;
        int endHow;
        bool clampOffWhenStopped;
        bool stopWhileOpen;
    } cases[] = {
        {"group switch restart, stopped open, clamp withheld while stopped", 2, true, true},
        {"reboot, stopped open, clamp left while stopped", 0, false, true},
        {"power-off, stopped before the opening", 1, false, false},
        {"orderly end, stopped before the opening, clamp withheld while stopped", 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(kStandard, 1, 1);
        plan.clampOffWhenStopped = c.clampOffWhenStopped;
        // Open long enough for the start to find it open, the clamp left permitted or not.
        SimulatedMachine::Cycle stopped = cycle(1000, 700, 0);
        stopped.stopWhileOpen = c.stopWhileOpen;
        stopped.stopStart = !c.stopWhileOpen;
        stopped.stopAfter = 100;
        stopped.startAfter = 400;
        plan.cycles = {stopped, cycle(1000, 300, 0), cycle(1000, 300, 0)};
        plan.disturbance = Disturbance::ProcessEnd;
        plan.endHow = c.endHow;
        plan.atEvent = 0;
        plan.offset = 300;
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Turntable working both stations, delays 2.6 + 2.9 s: detection is stopped before an opening
// of the first station and stays stopped while the mould closes and the second station's opens
// and closes. The operator starts detection 825 ms into the next opening of the first station,
// whose product check finds a part: cleared by the safety door or a tap on re-check. The second
// station's opening, long closed, must not start a cycle after the standing one's at the start:
// it checked the closed station and gave up the opening that stands open, whose cavity check the
// clearing then skipped. The same plays on the two-colour and the standard machine.
TEST_F(OracleScenarioTest, StartAfterAnOpeningThatCameAndWentWhileStopped)
{
    for (const size_t mode : {kTurntableBothSides, kTwoColourBothSides, kStandard}) {
        for (const bool door : {true, false}) {
            SCOPED_TRACE(std::string(machineModes()[mode].name) + (door ? ", cleared by the door" : ", cleared by a tap"));
            SweepPlan plan = scenario(mode, 26, 29);
            SimulatedMachine::Cycle stopped = cycle(1000, 1000, 0);
            stopped.stopStart = true;
            stopped.startAfter = 2000;  // the mould has closed by then: detection stays stopped
            SimulatedMachine::Cycle started = cycle(300, 2500, 0, SimulatedMachine::ProductNg);
            started.stopStart = true;
            started.startAfter = 825;
            started.clearByDoor = door;
            started.reactMs = 545;
            plan.cycles = {stopped, cycle(1000, 1000, 0), started, cycle(1000, 1000, 0)};
            expectSound(plan);
        }
    }
}

}  // namespace

namespace {

// Two-colour on both stations, the first station's cavity the only place a check looks at (a
// region on detect 2 alone), the clamp left permitted while stopped: cycle 1 (the first station's
// signal) is checked; detection is stopped 300 ms before cycle 2, whose mould opens, signals the
// second station and closes while detection stays stopped. Cycle 3 opens on the first station with
// a part in its cavity and the operator starts detection in it. Its station signal stands on the
// board, the second station's has fallen with cycle 2: the start arms the first station's check
// alone, which finds the part; the second station's, which cannot see it, would let the mould close
// on it. Delays 0.2 + 0.3 s with the start 825 ms in, and 1.0 + 2.0 s with it 1.5 s and 0.4 s in.
TEST_F(OracleScenarioTest, StartArmsOnlyTheStationSignalStandingOnTheBoard)
{
    const struct {
        int productDelay, cavityDelay;
        qint64 startAfter;
    } rows[] = {{2, 3, 825}, {10, 20, 1500}, {10, 20, 400}};
    for (const auto& row : rows) {
        SCOPED_TRACE("delays " + std::to_string(row.productDelay) + "+" + std::to_string(row.cavityDelay) + ", start +" +
                     std::to_string(row.startAfter));
        SweepPlan plan = scenario(kTwoColourBothSides, row.productDelay, row.cavityDelay);
        plan.regionDetects = 1u << 1;
        SimulatedMachine::Cycle stopped = cycle(1000, 1000, 0);
        stopped.stopStart = true;
        stopped.startAfter = 3000;  // the mould has closed by then: detection stays stopped
        SimulatedMachine::Cycle started = cycle(1000, 1500, 0, SimulatedMachine::ProductNg);
        started.stopStart = true;
        started.startAfter = row.startAfter;
        plan.cycles = {cycle(1000, 1000, 0), stopped, started};
        expectSound(plan);
    }
}

// Semi-automatic, delays 0.2 + 0.3 s: detection is stopped before cycle A, whose mould opens, whose
// ejector goes forward and returns and whose mould closes while detection stays stopped. B opens
// and the operator starts detection 300 ms in; B's ejector returns later and leaves a part in the
// cavity. A's ejector return is no arming of B's check: its input fell when A closed, and B's
// cavity check runs from B's own return, and finds the part.
TEST_F(OracleScenarioTest, StartTakesNoEjectorReturnOfAnOpeningThatClosedWhileStopped)
{
    for (const int debounce : {0, 2}) {
        SCOPED_TRACE("confirmation " + std::to_string(debounce * 100) + " ms");
        SweepPlan plan = scenario(kSemiAutomatic, 2, 3);
        plan.debounce = debounce;
        SimulatedMachine::Cycle a = cycle(1000, 1500, 300);
        a.stopStart = true;
        a.startAfter = 4000;  // the mould has closed by then: detection stays stopped
        SimulatedMachine::Cycle b = cycle(1000, 1000, 600, SimulatedMachine::PartAtArming);
        b.stopStart = true;
        b.startAfter = 300;
        plan.cycles = {cycle(1000, 1000, 300), a, b};
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Plays of the sweep on two-colour machines in which a start of detection armed the opening that
// stood open with a station signal or an opening it no longer showed, or the check of another
// station counted for the opening, kept as they were drawn:
//  - both stations, a product NG pulsing the ejector: the screen's thread is held 7.7 s from 517 ms
//    before the first cycle's product countdown ends, and the operator's stop and start land in
//    the hold; the start read the last change taken before it (the closed first opening with its
//    station signal on) and armed the third opening's check on that station;
//  - both stations, mould open active low, pre-cut 0.9 s, the clamp withheld while stopped: the
//    IO thread falls silent from the first closing for 22.6 s, the second opening comes in the
//    silence and is stopped and started while open;
//  - the second side, delays 91.1 + 35.3 s, pre-cut 3.2 s: a silence of 20.9 s from the first
//    closing, the second opening stopped and started while open, its own station signal 88 s
//    after it: the check ran 46 s before that signal;
//  - both stations, delays 2.7 + 0.8 s, pre-cut 3.1 s, confirmation 300 ms, product NG and parts
//    left: a silence of 18.6 s from the second closing, the third opening stopped and started
//    while open.
TEST_F(OracleScenarioTest, TwoColourStartsAfterAStallOrASilenceCheckTheOpeningsOwnStation)
{
    auto with = [](SimulatedMachine::Cycle c, bool door, qint64 reactMs, int takenOutAfter) {
        c.clearByDoor = door;
        c.reactMs = reactMs;
        c.takenOutAfter = takenOutAfter;
        return c;
    };
    auto stopStart = [](SimulatedMachine::Cycle c, qint64 startAfter) {
        c.stopStart = true;
        c.startAfter = startAfter;
        return c;
    };
    auto stopOpen = [](SimulatedMachine::Cycle c, qint64 stopAfter, qint64 startAfter) {
        c.stopWhileOpen = true;
        c.stopAfter = stopAfter;
        c.startAfter = startAfter;
        return c;
    };
    using M = SimulatedMachine;
    std::vector<std::pair<const char*, SweepPlan>> plans;
    {
        SweepPlan plan = scenario(kTwoColourBothSides, 100, 1);
        plan.productNgEjectorPulse = true;
        plan.cycles = {stopStart(with(cycle(2025, 659, 227), true, 2124, -1), 1401),
                       with(cycle(1450, 2975, 961, M::ProductNgAfterCavity), false, 2460, -1),
                       stopStart(with(cycle(1100, 1301, 2244), false, 1809, -1), 1452)};
        plan.disturbance = Disturbance::Stall;
        plan.atCycle = 0;
        plan.atEvent = 4;
        plan.lead = 517;
        plan.holdMs = 7724;
        plans.emplace_back("seed 874", plan);
    }
    {
        SweepPlan plan = scenario(kTwoColourBothSides, 12, 46);
        plan.preCut = 9;
        plan.activeLowOpen = true;
        plan.clampOffWhenStopped = true;
        plan.cycles = {with(cycle(1812, 1584, 165), true, 1327, 2),
                       stopOpen(with(cycle(13437, 1494, 1054), true, 767, -1), 988, 1819),
                       with(cycle(2068, 1092, 785), true, 1438, 0), with(cycle(260, 2520, 1356), true, 718, 3)};
        plan.disturbance = Disturbance::Silence;
        plan.atCycle = 0;
        plan.atEvent = 3;
        plan.holdMs = 22612;
        plans.emplace_back("seed 3701", plan);
    }
    {
        SweepPlan plan = scenario(kTwoColour + 1, 911, 353);
        plan.preCut = 32;
        plan.productRegionOutput = 2;
        plan.cycles = {with(cycle(2047, 2241, 1337), false, 2026, -1),
                       stopOpen(with(cycle(13984, 562, 88087, M::PartLeft), true, 833, 3), 480, 1068)};
        plan.disturbance = Disturbance::Silence;
        plan.atCycle = 0;
        plan.atEvent = 3;
        plan.holdMs = 20857;
        plans.emplace_back("seed 5064", plan);
    }
    {
        SweepPlan plan = scenario(kTwoColourBothSides, 27, 8);
        plan.preCut = 31;
        plan.debounce = 3;
        plan.cycles = {with(cycle(2118, 2417, 1503, M::ProductNg), false, 1755, -1),
                       with(cycle(361, 1572, 2294, M::PartLeft), true, 2242, 2),
                       stopOpen(with(cycle(11145, 2021, 1100, M::ProductNgAfterCavity), false, 1597, 1), 1247, 1728),
                       with(cycle(2127, 868, 1811), false, 1765, -1), with(cycle(429, 1807, 2225), true, 2131, -1)};
        plan.disturbance = Disturbance::Silence;
        plan.atCycle = 1;
        plan.atEvent = 3;
        plan.holdMs = 18631;
        plans.emplace_back("seed 6781", plan);
    }
    for (const auto& [name, plan] : plans) {
        SCOPED_TRACE(name);
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Delays 0.2 + 0.3 s, no pre-cut, and a cycle's start that puts the outputs at rest (the ejector
// cut on a product alarm, or the product NG pulsing the ejector): the start withdraws the clamp
// and the outputs at rest let it go again, so that nothing but the IO side's guard at the check's
// due moment withdrew it. The machine closes at its least open time, 250 ms after the opening, on
// any permitting word: on a part left after the product check, and on an empty cavity whose check
// has not run.
TEST_F(OracleScenarioTest, OutputsAtRestAtTheStartLeaveTheClampWithdrawnAtTheOpening)
{
    const struct {
        const char* what;
        size_t mode;
        bool ejectorCutOnProductAlarm;
        bool productNgEjectorPulse;
    } cases[] = {
        {"standard automatic, ejector cut on a product alarm", kStandard, true, false},
        {"standard automatic, product NG ejector pulse", kStandard, false, true},
        {"turntable first side, ejector cut on a product alarm", kTurntable, true, false},
        {"turntable first side, product NG ejector pulse", kTurntable, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(c.mode, 2, 3);
        plan.ejectorCutOnProductAlarm = c.ejectorCutOnProductAlarm;
        plan.productNgEjectorPulse = c.productNgEjectorPulse;
        plan.productRegionOutput = 1;
        plan.cycles = {cycle(1000, 250, 0, SimulatedMachine::PartLeft), cycle(1000, 250, 0), cycle(1000, 250, 0)};
        expectSound(plan);
    }
}

// Standard automatic, "stop clamping when stopping detection" on: the operator stops detection
// with the mould open, and nothing may permit the clamp until he starts it again.
//  - Three re-checks; a part left after the product check is taken out after the cavity check
//    found it; the stop comes between that NG verdict and its first re-check, which would pass
//    and permit the clamp while stopped.
//  - Delays 0.2 + 3.0 s, the product NG pulsing its region on the clamp's output for 0.5 s; the
//    stop comes inside the pulse, whose end would put the clamp at rest while stopped, before
//    the opening's cavity check ever ran.
TEST_F(OracleScenarioTest, NothingPermitsTheClampWhileAStopWithholdsIt)
{
    const struct {
        const char* what;
        int productDelay;
        int cavityDelay;
        int reChecks;
        bool productNgPulse;
        SimulatedMachine::Fault fault;
        int takenOutAfter;
        qint64 stopAfter;
    } cases[] = {
        {"a re-check pending at the stop", 2, 3, 3, false, SimulatedMachine::PartLeft, 0, 515},
        {"the product NG pulse's end after the stop", 2, 30, 0, true, SimulatedMachine::ProductNg, -1, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SweepPlan plan = scenario(kStandard, c.productDelay, c.cavityDelay);
        plan.recheck = c.reChecks;
        plan.productNgEjectorPulse = c.productNgPulse;
        plan.productRegionOutput = 0;
        plan.clampOffWhenStopped = true;
        SimulatedMachine::Cycle stopped = cycle(1000, 300, 0, c.fault);
        stopped.takenOutAfter = c.takenOutAfter;
        stopped.stopWhileOpen = true;
        stopped.stopAfter = c.stopAfter;
        stopped.startAfter = 5000;
        plan.cycles = {stopped, cycle(1000, 300, 0)};
        expectSound(plan);
    }
}

}  // namespace

namespace {

// The arming edge of an opening comes while that opening's own edge is still being confirmed
// (confirmation 300 ms), and the screen's thread is held before the cycle has handled either: no
// cycle's cavity check was pending when the arming edge came on the board, so nothing on the IO
// side stood for the withdrawal the cycle would make at that edge's confirmation (a pre-cut at
// least as long as the cavity countdown: at once). The machine closes 100 ms after that moment;
// the heartbeat's latch came 300 ms after the last tick, too late. The IO side withdraws the clamp
// on that edge as the cycle's opening will need it, counted from the edge on the board.
TEST_F(OracleScenarioTest, StallWhileAnArmingEdgeAndItsOpeningAreBothBeingConfirmed)
{
    struct Case {
        const char* name;
        size_t mode;
        qint64 closedFor;  // the opening's board time
        qint64 armAfter;   // after the opening (the ejector's return: after the ejector went forward)
        qint64 offset;     // the stall from the opening
    };
    // The ticks come at whole tenths of a second.
    const Case cases[] = {
        // A tick took the opening edge before the arming edge came.
        {"two-colour first side", kTwoColour, 1000, 100, 260},
        {"two-colour second side", kTwoColour + 1, 1000, 100, 260},
        {"two-colour both sides", kTwoColourBothSides, 1000, 100, 260},
        // The ejector goes forward 200 ms after the opening, while its permission stands, and is
        // back 10 ms later, 90 ms before the opening's confirmation ends.
        {"semi-automatic ejector return", kSemiAutomatic, 1000, 10, 320},
        {"semi-automatic turntable first side", kSemiAutomaticTurntableSecondSide - 1, 1000, 10, 320},
        {"semi-automatic turntable second side", kSemiAutomaticTurntableSecondSide, 1000, 10, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepPlan plan = scenario(c.mode, 24, 17);
        plan.preCut = 48;
        plan.debounce = 3;
        plan.cycles = {cycle(c.closedFor, 300, c.armAfter)};
        plan.disturbance = Disturbance::Stall;
        plan.atEvent = 0;
        plan.offset = c.offset;
        plan.holdMs = 7800;
        expectSound(plan);
    }
    // Seed 72054 of the sweep, as it was drawn: cycle 3's station signal 100 ms after its opening,
    // the stall 260 ms after that opening.
    SCOPED_TRACE("seed 72054");
    SweepPlan plan = scenario(kTwoColour + 1, 24, 17);
    plan.preCut = 48;
    plan.debounce = 3;
    plan.recheck = 2;
    plan.cycles = {cycle(429, 2280, 1642), cycle(268, 2397, 247), cycle(341, 317, 99), cycle(318, 1788, 481)};
    plan.disturbance = Disturbance::Stall;
    plan.atCycle = 2;
    plan.atEvent = 0;
    plan.offset = 260;
    plan.holdMs = 7846;
    expectSound(plan);
}

// A check that runs late decides on a picture taken after its due moment, never on the last one
// taken before the screen's thread was held. The screen's thread is held from a product check on:
// the part falls into the cavity 5 ms after that check's picture, and the cavity check, due in
// the hold, ran on that picture as the hold ended, passed, and let the mould close on the part.
// The plans of four seeds of the sweep:
//  - turntable both sides, delays 1.1 + 1.3 s, pre-cut 10 s, three re-checks: held 5.2 s from
//    cycle 3's product check (the cavity check passed at 12,161 ms on a picture of 7,001 ms);
//  - two-colour both sides, delays 7.4 + 9.8 s, pre-cut 10 s, the ejector cut on a product alarm:
//    held 5.9 s from 82 ms after cycle 3's product check;
//  - turntable first side, delays 7.3 + 0.3 s, three re-checks, the clamp off when stopped: held
//    9.2 s from cycle 3's product check (the product check of the next opening, kept meanwhile,
//    passed on the same picture);
//  - turntable both sides, delays 1.9 + 5.8 s, confirmation 300 ms, the clamp off when stopped:
//    held 8.8 s from cycle 1's product check.
TEST_F(OracleScenarioTest, CheckDueInAStallDecidesOnAPictureTakenAfterItsDueMoment)
{
    auto with = [](SimulatedMachine::Cycle c, bool door, qint64 reactMs, int takenOutAfter) {
        c.clearByDoor = door;
        c.reactMs = reactMs;
        c.takenOutAfter = takenOutAfter;
        return c;
    };
    auto stopStart = [](SimulatedMachine::Cycle c, qint64 startAfter) {
        c.stopStart = true;
        c.startAfter = startAfter;
        return c;
    };
    auto stopOpen = [](SimulatedMachine::Cycle c, qint64 stopAfter, qint64 startAfter) {
        c.stopWhileOpen = true;
        c.stopAfter = stopAfter;
        c.startAfter = startAfter;
        return c;
    };
    auto stallAtTheProductCheck = [](SweepPlan& plan, int atCycle, qint64 offset, qint64 holdMs) {
        plan.disturbance = Disturbance::Stall;
        plan.atCycle = atCycle;
        plan.atEvent = 2;
        plan.offset = offset;
        plan.holdMs = holdMs;
        // As the sweep draws it.
    };
    using M = SimulatedMachine;
    std::vector<std::pair<const char*, SweepPlan>> plans;
    {
        SweepPlan plan = scenario(kTurntableBothSides, 11, 13);
        plan.preCut = 100;
        plan.recheck = 3;
        plan.cycles = {cycle(216, 1014, 726), with(cycle(1155, 1728, 1428, M::PartLeft), false, 1184, -1),
                       with(cycle(404, 2854, 202, M::PartLeft), true, 1400, -1),
                       with(cycle(1325, 1921, 588, M::PartLeft), true, 1986, 3)};
        stallAtTheProductCheck(plan, 2, 0, 5156);
        plans.emplace_back("seed 71156", plan);
    }
    {
        SweepPlan plan = scenario(kTwoColourBothSides, 74, 98);
        plan.preCut = 100;
        plan.ejectorCutOnProductAlarm = true;
        plan.cycles = {with(cycle(661, 1728, 100, M::ProductNg), true, 1608, -1), cycle(376, 2078, 596),
                       stopStart(with(cycle(195, 804, 412, M::PartLeft), true, 2432, -1), 545), cycle(400, 1981, 5749),
                       cycle(448, 1221, 756)};
        stallAtTheProductCheck(plan, 2, 82, 5927);
        plans.emplace_back("seed 72198", plan);
    }
    {
        SweepPlan plan = scenario(kTurntable, 73, 3);
        plan.recheck = 3;
        plan.clampOffWhenStopped = true;
        plan.cycles = {stopOpen(with(cycle(404, 2173, 5947, M::ProductNgAfterCavity), false, 2253, 1), 659, 1352),
                       stopOpen(cycle(193, 2108, 6187), 777, 1253), with(cycle(413, 654, 696, M::PartLeft), false, 823, -1)};
        stallAtTheProductCheck(plan, 2, 0, 9212);
        plans.emplace_back("seed 76412", plan);
    }
    {
        SweepPlan plan = scenario(kTurntableBothSides, 19, 58);
        plan.debounce = 3;
        plan.clampOffWhenStopped = true;
        plan.cycles = {with(cycle(198, 901, 1048, M::PartLeft), false, 1468, -1), cycle(2156, 1769, 249),
                       cycle(431, 1401, 1559)};
        stallAtTheProductCheck(plan, 0, 0, 8844);
        plans.emplace_back("seed 94839", plan);
    }
    for (const auto& [name, plan] : plans) {
        SCOPED_TRACE(name);
        expectSound(plan);
    }
}

// On time, seed 657: turntable both sides, delays 20.4 + 2.0 s, pre-cut 0.3 s, five re-checks,
// the mould open and armed at the start. The second opening's cavity countdown ends long before
// its product countdown; its check, overdue behind it, runs at the countdown's next step 100 ms
// after the product check. A part falls in 5 ms after the product check: the cavity check passed
// on the frame the tick had taken 99 ms before it ran, 3 ms before the part came.
TEST_F(OracleScenarioTest, CavityCheckOverdueBehindTheProductCheckSeesThePartThatFellInAfterIt)
{
    SweepPlan plan = scenario(kTurntableBothSides, 204, 20);
    plan.preCut = 3;
    plan.recheck = 5;
    plan.clampOffWhenStopped = true;
    plan.startOpen = true;
    plan.armedToo = true;
    SimulatedMachine::Cycle partLeft = cycle(225, 1652, 92, SimulatedMachine::PartLeft);
    partLeft.reactMs = 2147;
    partLeft.takenOutAfter = 0;
    plan.cycles = {cycle(2444, 2995, 13212), partLeft};
    expectSound(plan);
}

}  // namespace

namespace {

// Semi-automatic turntable on its second side (the ejector's return on input 2, the mould opening
// on input 3), pre-cut shorter than the cavity countdown: the first opening's ejector comes back
// and the machine closes at once, on the mode's own permission. The board falls silent at that
// closing (the screen's thread held past the heartbeat limit); the mould opens again and the
// ejector comes back in the silence, and the first reading after it shows both edges in one
// change, while the first opening's product countdown still runs. The ejector's return is the
// second opening's: the mould closed before it. Taken input by input, it was kept as the arming
// edge of the first opening's cycle, which it armed; the second opening's cycle then waited for an
// arming edge that had come already, the clamp withheld for good with no alarm.
TEST_F(OracleScenarioTest, AnEjectorReturnThatCameWithTheOpeningInOneChangeArmsThatOpening)
{
    std::vector<std::pair<std::string, SweepPlan>> plans;
    {
        // A product countdown of 15 s over a silence of 12 s from the first closing.
        SweepPlan plan = scenario(kSemiAutomaticTurntableSecondSide, 150, 30);
        plan.preCut = 5;
        plan.productNoEjectorControl = true;
        plan.cycles = {cycle(1000, 300, 300), cycle(10500, 7000, 300)};
        plan.disturbance = Disturbance::Silence;
        plan.atEvent = 3;
        plan.holdMs = 12000;
        plans.emplace_back("a silence over the second opening", plan);
    }
    {
        // Seed 2133: delays 22.5 + 14.8 s, pre-cut 8.7 s, silent 16.1 s from the first closing.
        SweepPlan plan = scenario(kSemiAutomaticTurntableSecondSide, 225, 148);
        plan.preCut = 87;
        plan.productNoEjectorControl = true;
        plan.cycles = {cycle(2201, 2894, 3313), cycle(13372, 2487, 536)};
        plan.disturbance = Disturbance::Silence;
        plan.atEvent = 3;
        plan.offset = 15;
        plan.holdMs = 16117;
        plans.emplace_back("seed 2133", plan);
    }
    for (const auto& [name, plan] : plans) {
        SCOPED_TRACE(name);
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Turntable working both sides (the first station opens on input 0, the second on input 3), long
// delays, pre-cut 0.1 s: each opening closes at once on the mode's own permission. The second
// station's opening comes inside the first one's countdowns and is kept; it closes, and the first
// station opens again, also kept, and stays open. The earlier kept opening closed without its
// cycle: the newer one stands for it and starts alone once the countdowns are over, its checks
// of its own station counted from its own edge. Both started in one tick, the later start took
// over the other's countdowns, and a product alarm's clearing on the other station let the clamp
// go for an opening whose own cavity check never ran.
TEST_F(OracleScenarioTest, AKeptOpeningOfTheOtherStationStandsForTheOneKeptBeforeIt)
{
    std::vector<std::pair<std::string, SweepPlan>> plans;
    {
        // A part in the second station's mould: its product check, run with the first station's
        // countdowns, raises the alarm that the operator clears.
        SweepPlan plan = scenario(kTurntableBothSides, 68, 82);
        plan.preCut = 1;
        plan.cycles = {cycle(1000, 300, 0), cycle(500, 300, 0, SimulatedMachine::ProductNg), cycle(500, 9000, 0)};
        plans.emplace_back("two kept openings", plan);
    }
    {
        // Seed 5255, the mould open active low; the process ends by a power-off at the fourth
        // opening.
        SweepPlan plan = scenario(kTurntableBothSides, 68, 82);
        plan.preCut = 1;
        plan.activeLowOpen = true;
        plan.clampOffWhenStopped = true;
        SimulatedMachine::Cycle first = cycle(2401, 2392, 4061, SimulatedMachine::ProductNg);
        first.reactMs = 614;
        first.takenOutAfter = 0;
        SimulatedMachine::Cycle second = cycle(1993, 2121, 345, SimulatedMachine::ProductNg);
        second.reactMs = 699;
        // The operator clears the alarm raised in the third opening 1.9 s after it.
        SimulatedMachine::Cycle third = cycle(357, 1997, 6152);
        third.reactMs = 1912;
        SimulatedMachine::Cycle fourth = cycle(549, 2323, 447);
        fourth.reactMs = 1443;
        plan.cycles = {first, second, third, fourth};
        plan.disturbance = Disturbance::ProcessEnd;
        plan.endHow = 1;
        plan.atCycle = 3;
        plan.atEvent = 1;
        plans.emplace_back("seed 5255", plan);
    }
    for (const auto& [name, plan] : plans) {
        SCOPED_TRACE(name);
        expectSound(plan);
    }
}

}  // namespace

namespace {

// A product alarm stands when the mould opens again: the opening is held with the clamp withdrawn
// and, once the operator has cleared the alarm, its own cycle follows. (The operator's reaction is
// the cycle's under way while the alarm stands: the held opening's.) Its checks count from its
// own edge and delays, never from the clearing: the part of the opening may not have fallen yet.
// The cavity check the interrupted cycle still owed ran first, at the clearing plus its own delay,
// and let the clamp go for the held opening before its own delays had passed since its edge (seed
// 4114: opened at 3480 ms, its cavity check due at 7980 ms, the mould closed at 7525 ms on the
// check the clearing forced at 7518 ms; on a turntable working both sides that check was even the
// other station's). A clearing after the held opening's own due moment lets its checks run at once.
TEST_F(OracleAlarmScenarioTest, HeldOpeningsChecksCountFromItsOwnEdgeNotFromTheClearing)
{
    auto alarmed = [](SimulatedMachine::Cycle c, bool door, qint64 reactMs) {
        c.clearByDoor = door;
        c.reactMs = reactMs;
        return c;
    };
    using M = SimulatedMachine;
    std::vector<std::pair<const char*, SweepPlan>> plans;
    {
        // Standard automatic, delays 2.0 + 2.5 s chained, pre-cut 0.9 s, no ejector control (a
        // cycle's start leaves the clamp as it is): opening A closes on the mode's own permission;
        // its product check is NG; B opens 0.3 s into the alarm (at 3.3 s), its cavity check due
        // at 7.8 s and the clamp withdrawn by 7.0 s on time. Cleared at about 4.9 s, the forced
        // check ran at 7.4 s.
        const struct {
            const char* what;
            bool door;
            qint64 reactMs;
        } clearings[] = {
            {"standard automatic, tap 1.9 s after the alarm", false, 1800},
            {"standard automatic, door 1.9 s after the alarm", true, 1800},
            {"standard automatic, tap after the held opening's due moment", false, 6000},
        };
        for (const auto& c : clearings) {
            SweepPlan plan = scenario(kStandard, 20, 25);
            plan.preCut = 9;
            plan.productNoEjectorControl = true;
            plan.cycles = {cycle(1000, 300, 0, M::ProductNg), alarmed(cycle(2000, 300, 0), c.door, c.reactMs),
                           cycle(1000, 300, 0)};
            plans.emplace_back(c.what, plan);
        }
    }
    {
        // Turntable on both sides, delays 2.0 + 3.0 s, pre-cut 0.9 s: B opens on the other station.
        SweepPlan plan = scenario(kTurntableBothSides, 20, 30);
        plan.preCut = 9;
        plan.cycles = {cycle(1000, 300, 0, M::ProductNg), alarmed(cycle(1900, 300, 0), false, 1000), cycle(1000, 300, 0)};
        plans.emplace_back("turntable both sides, the held opening on the other station", plan);
    }
    {
        SweepPlan plan = scenario(kStandard, 25, 20);
        plan.preCut = 9;
        plan.debounce = 1;
        plan.productNoEjectorControl = true;
        SimulatedMachine::Cycle stopped = cycle(286, 936, 384);
        stopped.stopWhileOpen = true;
        stopped.stopAfter = 468;
        stopped.startAfter = 1196;
        plan.cycles = {alarmed(cycle(508, 955, 1257, M::ProductNg), false, 1037),
                       alarmed(cycle(2015, 364, 589), false, 2297), alarmed(stopped, false, 1634),
                       alarmed(cycle(1913, 1447, 487, M::ProductNg), false, 1956),
                       alarmed(cycle(1211, 1063, 1021), false, 741)};
        plan.disturbance = Disturbance::LongCheck;
        plan.atCycle = 0;
        plan.holdMs = 690;
        plans.emplace_back("seed 4114", plan);
    }
    {
        // Seed 185: semi-automatic turntable, delays 1.8 + 21.7 s, pre-cut 0.4 s, confirmation
        // 200 ms, one re-check. A's ejector return, kept behind its product countdown, still owes
        // A's cavity check once the alarm is cleared, and that check runs first; B's ejector return
        // comes while it runs. Dropped there, B's cavity check was never armed; A's check must not
        // let the clamp go for B either.
        SweepPlan plan = scenario(kSemiAutomaticTurntable, 18, 217);
        plan.preCut = 4;
        plan.debounce = 2;
        plan.recheck = 1;
        plan.clampOffWhenStopped = true;
        plan.cycles = {alarmed(cycle(984, 1547, 1101), true, 2093), alarmed(cycle(646, 2410, 815, M::ProductNg), false, 2342)};
        plans.emplace_back("seed 185", plan);
    }
    for (const auto& [name, plan] : plans) {
        SCOPED_TRACE(name);
        expectSound(plan);
    }
}

}  // namespace

namespace {

// Seed 5373: two-colour on both sides, delays 2.6 + 1.5 s, pre-cut 0.5 s, no ejector control, the
// mould open active low: the screen's thread is held 2.7 s from 381 ms after cycle 1's station
// signal, which waits kept behind the product countdown. Meanwhile cycle 1 closes and cycle 2
// opens on the other station, its own station signal 219 ms later. Back, the tick started cycle
// 2 and then armed it with cycle 1's kept station signal: the first station's check, counted
// from the tick, let the clamp go for the second station's opening. The kept edge of the cycle
// before goes with that cycle's checks; cycle 2 is armed by its own signal.
TEST_F(OracleScenarioTest, KeptStationSignalOfTheCycleBeforeArmsNoNewCycle)
{
    SweepPlan plan = scenario(kTwoColourBothSides, 26, 15);
    plan.preCut = 5;
    plan.productNoEjectorControl = true;
    plan.activeLowOpen = true;
    plan.clampOffWhenStopped = true;
    SimulatedMachine::Cycle third = cycle(176, 2969, 1073, SimulatedMachine::ProductNg);
    third.reactMs = 1277;
    plan.cycles = {cycle(197, 2474, 2151), cycle(284, 1251, 219), third};
    plan.disturbance = Disturbance::Stall;
    plan.atCycle = 0;
    plan.atEvent = 1;
    plan.offset = 381;
    plan.holdMs = 2684;
    expectSound(plan);
}

}  // namespace

namespace {

// Seed 10103: two-colour on both sides, delays 6.1 + 2.2 s, pre-cut 0.6 s, confirmation 300 ms,
// two re-checks. Cycle 3 opens inside cycle 2's product countdown and is kept with its station
// signal; it closes on the mode's own permission, and cycle 4 opens (on the same input) before
// that countdown's end. Cycle 4's opening stands for cycle 3's kept one, but cycle 3's confirmed
// event stood on: the countdown's end started a cycle with it while cycle 4's edge was still being
// confirmed, cycle 4's station signal armed that cycle, and cycle 4's edge, confirmed, was kept
// again as an opening of its own that waited for good for the signal taken already.
TEST_F(OracleScenarioTest, AnOpeningStandingForAKeptOneTakesOverItsConfirmedEvent)
{
    SweepPlan plan = scenario(kTwoColourBothSides, 61, 22);
    plan.preCut = 6;
    plan.debounce = 3;
    plan.recheck = 2;
    SimulatedMachine::Cycle first = cycle(199, 2300, 1209);
    first.stopStart = true;
    first.startAfter = 785;
    SimulatedMachine::Cycle third = cycle(2158, 1423, 175, SimulatedMachine::PartLeft);
    third.clearByDoor = true;
    third.reactMs = 1727;
    plan.cycles = {first, cycle(354, 1885, 2277), third, cycle(383, 798, 186)};
    plan.disturbance = Disturbance::LongCheck;
    plan.atCycle = 3;
    plan.holdMs = 1643;
    expectSound(plan);
}

}  // namespace

namespace {

// Seed 1246: two-colour on its first side, delays 2.2 + 4.2 s with no product check. Detection is
// stopped before cycle 1; the screen's thread is held 5.3 s from 282 ms after that opening, and
// the operator's start waits in the hold. Meanwhile cycles 1 and 2 open, get their station signal
// and close, and cycle 3 opens. The IO side kept those changes; the start read the board's present
// word, but the ticks after it took the kept changes one by one: cycle 1's opening and station
// signal ran a check at once, and cycle 2's station signal armed cycle 3 before its own, so the
// check that let the clamp go came 815 ms before cycle 3's own arming and delay.
TEST_F(OracleScenarioTest, StartTakesNoChangeKeptWhileStoppedBehindAStall)
{
    SweepPlan plan = scenario(kTwoColour, 22, 42);
    plan.productCheck = false;
    plan.recheck = 1;
    auto stopStart = [](SimulatedMachine::Cycle c, qint64 startAfter) {
        c.stopStart = true;
        c.startAfter = startAfter;
        return c;
    };
    plan.cycles = {stopStart(cycle(2179, 393, 352), 1899), cycle(1042, 1794, 557), cycle(1357, 1140, 1781),
                   stopStart(cycle(312, 1469, 2086), 219), cycle(589, 1991, 551)};
    plan.disturbance = Disturbance::Stall;
    plan.atCycle = 0;
    plan.atEvent = 0;
    plan.offset = 282;
    plan.holdMs = 5280;
    expectSound(plan);
}

}  // namespace
