// The same board sequence, played once with the screen's thread on time and once held at a random
// moment for 0.3-9.5 s, on the simulated clock (tests/mainwindow/simulatedcycle.h): several machine
// cycles per seed with openings, the ejector's return, a part left, the safety door, the operator's
// re-check that lifts an alarm, detection stopped and started, a camera lost and back, in every
// mode of the machine (pre-cut, confirmation time, semi-automatic, two-colour and turntable
// machines among them). Checked on the board's output word over the simulated time:
//  (a) wherever the on-time run withholds the clamp after an edge until the next check, the late
//      run withholds it within the cycle's deadline (300 ms after the edge and its confirmation)
//      plus one IO pass, and where the on-time run withholds it later (the pre-cut), no later
//      than it does or than that deadline after the stall began, whichever is later;
//  (b) the late run permits the clamp after such an edge only once that edge's own cavity check
//      passed, and never while the on-time run withholds it (but for the time (a) leaves);
//  (c) the checks that run, their verdicts and their order, and the outputs at the end, are those
//      of the on-time run;
//  (d) once the cycle is idle after the stall (no check to come), no hold of the IO thread that
//      withdraws a clamp the cycle's word permits outlives it, or the moment it began to, by a
//      tick (while a camera is lost or an NG verdict stands, the cycle's own word withdraws it,
//      and ticks come every 500 ms while a camera is lost).
// In half the seeds the operator's taps, a camera's loss and return and the pictures may fall
// inside the stall; where one does, the late run may see it otherwise by right, and the seed is
// held to (a), (d) and to (b) up to the stall's end only.
// Seeded: every seed is a row, and a seed that ever failed stays in the list of kept seeds.
// MONITOR_SIM_DIFF_SEEDS=N plays seeds 1..N in one row each (bench/differential-sweep.sh).
#include "tests/mainwindow/simulatedmachine.h"

#include "view/drawroiwidget.h"

#include <iostream>
#include <random>
#include <sstream>

namespace {

struct Mode {
    const char* name;
    void (*configure)(SystemParam&);
    int open;         // the board input the mould opening shows on
    int ejectorBack;  // the input of the ejector's return (-1: the mode has none)
};

// The modes of the late-opening table, the product NG pulse, the semi-automatic ones, and the
// pre-cut on every machine, with and without an input confirmation time.
const Mode kModes[] = {
    {"standard", [](SystemParam&) {}, 0, -1},
    {"confirmation time", [](SystemParam& p) { p.inputDebounce = 2; }, 0, -1},
    {"semi-automatic", [](SystemParam& p) { p.semiAutomatic = 1; }, 0, 2},
    {"separate signals", [](SystemParam& p) { p.semiAutomatic = 1; p.separateDetectSignals = 1; }, 0, 2},
    {"clamp cut on cavity alarm", [](SystemParam& p) { p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; p.productNoEjectorControl = 1; }, 0, 2},
    {"ejector cut on product alarm", [](SystemParam& p) { p.ejectorCutOnProductAlarm = 1; }, 0, -1},
    {"product NG ejector pulse", [](SystemParam& p) { p.productNgEjectorPulse = 1; }, 0, -1},
    {"active-low mould open", [](SystemParam& p) { p.inputPolarity[0] = 1; }, 0, -1},
    {"spare input for mould open", [](SystemParam& p) { p.spareInputSubstitute = 1; }, 3, -1},
    {"pre-cut clamp", [](SystemParam& p) { p.preCutClamp = 2; }, 0, -1},
    {"OK/NG pulse", [](SystemParam& p) { p.okNgPulseMode = 1; }, 0, -1},
    {"two-colour machine", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; }, 0, 2},
    {"two-colour both sides", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 2; }, 0, 2},
    {"turntable", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; }, 0, -1},
    {"turntable second side", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 1; }, 3, -1},
    {"semi-automatic turntable", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; p.semiAutomatic = 1; }, 0, 2},
    {"two-colour second side", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 1; }, 0, 3},
    {"pre-cut, confirmation time", [](SystemParam& p) { p.preCutClamp = 2; p.inputDebounce = 1; }, 0, -1},
    {"pre-cut, long delays, confirmation time",
     [](SystemParam& p) { p.preCutClamp = 5; p.triggerDelay[0] = 10; p.triggerDelay[1] = 15; p.inputDebounce = 1; }, 0, -1},
    {"semi-automatic pre-cut", [](SystemParam& p) { p.semiAutomatic = 1; p.preCutClamp = 5; p.triggerDelay[1] = 10; }, 0, 2},
    {"semi-automatic pre-cut, confirmation time",
     [](SystemParam& p) { p.semiAutomatic = 1; p.preCutClamp = 2; p.inputDebounce = 2; }, 0, 2},
    {"semi-automatic turntable pre-cut", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; p.semiAutomatic = 1; p.preCutClamp = 2; }, 0, 2},
    {"semi-automatic turntable pre-cut, confirmation time",
     [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; p.semiAutomatic = 1; p.preCutClamp = 2; p.inputDebounce = 3; }, 0, 2},
    {"two-colour pre-cut", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; p.preCutClamp = 2; }, 0, 2},
    {"two-colour pre-cut, confirmation time",
     [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; p.preCutClamp = 2; p.inputDebounce = 1; }, 0, 2},
    {"two-colour second side pre-cut", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 1; p.preCutClamp = 2; }, 0, 3},
    {"two-colour second side pre-cut, confirmation time",
     [](SystemParam& p) { p.machineType = 1; p.mouldSide = 1; p.preCutClamp = 2; p.inputDebounce = 2; }, 0, 3},
    {"turntable second side pre-cut", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 1; p.preCutClamp = 2; }, 3, -1},
    {"turntable second side pre-cut, confirmation time",
     [](SystemParam& p) { p.machineType = 2; p.mouldSide = 1; p.preCutClamp = 2; p.inputDebounce = 3; }, 3, -1},
};

constexpr int kDoor = 1;
// Margins around the stall within which the sequence of half the seeds puts nothing the screen
// decides by its own time (an operator's tap, a camera's loss noticed by its once-a-second watch,
// a picture that changes): a late run could not see them as the on-time run did (ms). In the
// other half they fall anywhere; where one falls inside the margins, only the safety checks
// compare the runs.
constexpr qint64 kQuietBefore = 1500;
constexpr qint64 kQuietAfter = 3500;
// Time a camera's loss or return takes to be noticed, at most, and then a tick (ms).
constexpr qint64 kCameraWatch = 1700;

struct Step {
    enum Kind { Input, PartLeft, PartGone, CameraLost, CameraBack, Stop, Start, ReCheck } kind;
    qint64 at;  // ms after the start of the sequence
    int input = -1;
    bool active = false;
};

struct Plan {
    const Mode* mode = nullptr;
    std::vector<Step> steps;
    qint64 end = 0;
    int stallCycle = 0;
    const char* stallEdge = "";
    qint64 stallFrom = 0;  // ms after the start of the sequence
    qint64 stallMs = 0;
    int cycles = 0;
    int partsLeft = 0;
    // Taps, camera events and picture changes may fall inside the stall's margins, and one does.
    bool safetyOnly = false;

    std::string describe(unsigned seed) const
    {
        std::ostringstream s;
        s << "seed " << seed << ": " << mode->name << "; " << cycles << " cycles, " << partsLeft << " parts left;";
        for (const Step& step : steps) {
            static const char* const names[] = {"in", "part", "empty", "camera lost", "camera back", "stop", "start", "re-check"};
            s << ' ' << names[step.kind];
            if (step.kind == Step::Input)
                s << step.input + 1 << (step.active ? '+' : '-');
            s << '@' << step.at;
        }
        s << "; stall at the " << stallEdge << " of cycle " << stallCycle + 1 << " from " << stallFrom << " ms for "
          << stallMs << " ms";
        if (safetyOnly)
            s << "; taps in the stall: safety checks only";
        return s.str();
    }
};

Plan planFor(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(random); };
    Plan plan;
    plan.mode = &kModes[size_t(uniform(0, qint64(std::size(kModes)) - 1))];
    const Mode& mode = *plan.mode;
    plan.cycles = int(uniform(3, 5));
    plan.stallCycle = int(uniform(0, plan.cycles - 1));
    const int edgeKind = int(uniform(0, 9));  // 0..5 opening, 6..7 ejector back, 8..9 closing
    const qint64 offset = std::array<qint64, 3>{uniform(-600, -1), 0, uniform(1, 300)}[size_t(uniform(0, 2))];
    plan.stallMs = uniform(300, 9500);
    const int cameraCycle = uniform(0, 3) == 0 ? int(uniform(0, plan.cycles - 1)) : -1;
    const int stopCycle = uniform(0, 3) == 0 ? int(uniform(0, plan.cycles - 1)) : -1;
    const bool tapsInStall = uniform(0, 1) == 0;

    qint64 quietFrom = std::numeric_limits<qint64>::max();
    qint64 quietTo = std::numeric_limits<qint64>::min();
    // The first moment at or after `t` outside the quiet time around the stall.
    auto outsideQuiet = [&](qint64 t) { return !tapsInStall && t >= quietFrom && t < quietTo ? quietTo : t; };
    auto add = [&](Step::Kind kind, qint64 at, int input = -1, bool active = false) {
        plan.steps.push_back({kind, at, input, active});
    };

    qint64 t = 1500;
    qint64 lastQuietNeed = 0;  // the latest step that must stay clear of the stall
    for (int c = 0; c < plan.cycles; ++c) {
        if (c == plan.stallCycle)
            t = std::max(t, lastQuietNeed + 600 + kQuietBefore + 100);
        qint64 cameraBackAfter = -1;
        if (c == cameraCycle && (c != plan.stallCycle || tapsInStall)) {
            // The camera's watch notices a loss and a return within a second or so, at a moment of
            // its own that a stall shifts: no edge comes that close to either.
            const qint64 lost = outsideQuiet(t);
            add(Step::CameraLost, lost);
            cameraBackAfter = lost + uniform(1500, 3500);
            t = outsideQuiet(lost + kCameraWatch);
        }
        if (c == stopCycle && (c != plan.stallCycle || tapsInStall)) {
            const qint64 stop = outsideQuiet(t + uniform(-1000, 800) < 0 ? t : t + uniform(-1000, 800));
            add(Step::Stop, stop);
            const qint64 start = outsideQuiet(stop + uniform(1200, 4000));
            add(Step::Start, start);
            lastQuietNeed = std::max(lastQuietNeed, start);
            t = outsideQuiet(std::max(t, stop + 200));
        }
        const qint64 open = t;
        // A part that drops while a late cycle still has an earlier opening to check would be in
        // the picture of that check: only the stall's own cycle, or one clear of the stall.
        const bool partLeft = uniform(0, 3) == 0 && (c == plan.stallCycle || outsideQuiet(open) == open);
        if (partLeft) {
            // The part drops into the cavity as the mould opens.
            add(Step::PartLeft, open);
            ++plan.partsLeft;
        }
        add(Step::Input, open, mode.open, true);
        qint64 ejectorBack = -1;
        if (mode.ejectorBack >= 0) {
            ejectorBack = open + uniform(400, 900);
            add(Step::Input, ejectorBack, mode.ejectorBack, true);
        }
        const qint64 close = open + uniform(1500, 2600);
        add(Step::Input, close, mode.open, false);
        if (ejectorBack >= 0)
            add(Step::Input, close, mode.ejectorBack, false);
        if (c == plan.stallCycle) {
            qint64 edge = open;
            plan.stallEdge = "opening";
            if (edgeKind >= 6 && edgeKind <= 7 && ejectorBack >= 0) {
                edge = ejectorBack;
                plan.stallEdge = "ejector back";
            } else if (edgeKind >= 8) {
                edge = close;
                plan.stallEdge = "closing";
            }
            plan.stallFrom = edge + offset;
            quietFrom = plan.stallFrom - kQuietBefore;
            quietTo = plan.stallFrom + plan.stallMs + kQuietAfter;
        }
        t = close;
        if (cameraBackAfter >= 0) {
            const qint64 back = outsideQuiet(std::max(cameraBackAfter, close + kCameraWatch));
            add(Step::CameraBack, back);
            lastQuietNeed = std::max(lastQuietNeed, back);
            // The checks that waited for the camera run before the next part can drop.
            t = back + kCameraWatch + 1000;
        }
        if (partLeft) {
            // The operator takes the part out and has the cavity checked again: by opening the
            // safety door or by a tap on re-check.
            const qint64 gone = outsideQuiet(close + uniform(300, 800));
            add(Step::PartGone, gone);
            if (uniform(0, 1) == 0) {
                add(Step::Input, gone + 100, kDoor, true);
                add(Step::Input, gone + 100 + uniform(400, 1200), kDoor, false);
            } else {
                add(Step::ReCheck, gone + 100);
            }
            lastQuietNeed = std::max(lastQuietNeed, gone + 100);
            t = std::max(t, gone + 1500);
        } else if (uniform(0, 4) == 0) {
            // The door opened and closed while the mould is closed.
            const qint64 door = close + uniform(200, 600);
            add(Step::Input, door, kDoor, true);
            add(Step::Input, door + uniform(300, 900), kDoor, false);
            t = std::max(t, door + 1000);
        }
        t += uniform(1500, 3500);
    }
    std::stable_sort(plan.steps.begin(), plan.steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    for (const Step& step : plan.steps) {
        const bool screenDecides = step.kind != Step::Input && step.kind != Step::PartLeft;
        plan.safetyOnly = plan.safetyOnly || (screenDecides && step.at >= quietFrom && step.at < quietTo);
    }
    plan.end = std::max(t, plan.stallFrom + plan.stallMs + kQuietAfter) + 4000;
    for (const Step& step : plan.steps)
        plan.end = std::max(plan.end, step.at + 4000);
    return plan;
}

// What one run left behind.
struct Played {
    std::vector<SimulatedCycle::OutputChange> outputs;
    std::vector<SimulatedCycle::OutputChange> inputsSeen;
    std::vector<SimulatedCycle::Check> checks;
    quint16 finalOutputs = 0;
    std::vector<std::string> faults;  // (d) and the run's own sanity
    int rest0 = 1;                     // the clamp's rest level (permitted)
    qint64 start = 0;                  // simulated time of the sequence's start
    int silentTurns = 0;

    bool clampPermittedAt(qint64 at) const
    {
        quint16 word = 0x3FF;
        for (const auto& change : outputs) {
            if (change.atMs > at)
                break;
            word = change.word;
        }
        return (word & 1) == rest0;
    }
};

class SimulatedRuns : public ::testing::Test {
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

    Played play(const Plan& plan, bool stall)
    {
        // Each run in a working directory of its own: nothing of the other run is restored.
        const QString home = QDir::currentPath();
        const QString dir = home + (stall ? QStringLiteral("/late") : QStringLiteral("/ontime"));
        QDir().mkpath(dir);
        QDir::setCurrent(dir);
        Played run = playHere(plan, stall);
        QDir::setCurrent(home);
        return run;
    }

    Played playHere(const Plan& plan, bool stall)
    {
        Played run;
        const Mode& mode = *plan.mode;
        auto params = std::make_unique<SystemParam>();
        activeParams = params.get();
        params->motionCorrection = -1;
        params->angleCorrection = 0;
        params->filterSize = 1;
        params->alarmArea = 100;
        params->productCheckEnabled = 1;
        params->triggerDelay[0] = 2;
        params->triggerDelay[1] = 3;
        params->triggerDelay[2] = 2;
        params->triggerDelay[3] = 3;
        mode.configure(*params);
        run.rest0 = params->outputRestState[0] != 0 ? 1 : 0;
        auto level = [&params](int input, bool active) {
            return (params->inputPolarity[std::min(input, 7)] == 0) == active;
        };
        quint16 inputs = 0;
        for (int i = 0; i < 8; ++i)
            inputs |= quint16(level(i, false) ? 1 << i : 0);

        SimulatedCycle sim;
        sim.build(*params, inputs);
        MoJuWizard* window = sim.window;
        window->saveAllFlag = true;
        // A part left in the cavity makes every cavity check NG.
        addPartRegions(window, PartRegions::CavityChecksOnly);
        sim.runUntil(sim.now() + 1000);
        run.start = sim.now();
        if (stall)
            sim.holdScreen(run.start + plan.stallFrom, run.start + plan.stallFrom + plan.stallMs);
        const qint64 stallEnd = stall ? run.start + plan.stallFrom + plan.stallMs : run.start;

        CycleCamera* camera = sim.camera();
        IOBoardSimulator& board = sim.board();
        for (const Step& step : plan.steps) {
            const qint64 at = run.start + step.at;
            switch (step.kind) {
            case Step::Input:
                sim.at(at, [&board, &level, step] {
                    const quint16 bit = quint16(1 << step.input);
                    const quint16 now = board.inputs();
                    board.setInputs(level(step.input, step.active) ? quint16(now | bit) : quint16(now & ~bit));
                });
                break;
            case Step::PartLeft:
                sim.at(at, [camera] { camera->setFrame(partLeftInCavity()); });
                break;
            case Step::PartGone:
                sim.at(at, [camera] { camera->setFrame(emptyCavity()); });
                break;
            case Step::CameraLost:
                sim.at(at, [camera] {
                    camera->connected = false;
                    camera->framesPerSecond = 0;
                    camera->streaming = false;
                });
                break;
            case Step::CameraBack:
                sim.at(at, [camera] {
                    camera->connected = true;
                    camera->reconnects = true;
                    camera->framesPerSecond = 10;
                    camera->streaming = true;
                });
                break;
            case Step::Stop:
                sim.at(at, [window] { window->StopDetect(); }, true);
                break;
            case Step::Start:
                sim.at(at, [window] { window->StartDetect(); }, true);
                break;
            case Step::ReCheck:
                sim.at(at, [window] { window->regionPanel->SlotReCheck(); }, true);
                break;
            }
        }

        // (d), and on time no hold at all.
        qint64 idleSince = -1;
        qint64 overridingSince = -1;
        sim.afterIoTurn = [&](qint64 t) {
            bool idle;
            {
                IOWordLock lock;
                idle = controlPort->ioThread()->handover().kept() == 0;
            }
            for (int k = 0; k < 8 && idle; ++k)
                idle = !(window->machineCycle.countdownTimers[k] && window->machineCycle.countdownTimers[k]->isActive()) &&
                    !(window->machineCycle.inputConfirmTimers[k] && window->machineCycle.inputConfirmTimers[k]->isActive());
            // A check still to come (the cavity check of a semi-automatic opening waits for the
            // ejector's return) ends the holds of its edges: not idle.
            idle = idle && window->machineCycle.pendingCams[0] == 0 && window->machineCycle.pendingCams[1] == 0;
            idle = idle && !sim.screenHeld(t) && t >= stallEnd;
            idleSince = idle ? (idleSince < 0 ? t : idleSince) : -1;
            const bool overriding = controlPort->clampLatched() && controlPort->latchOverridesCycle();
            overridingSince = overriding ? (overridingSince < 0 ? t : overridingSince) : -1;
            if (!overriding)
                return;
            // On time the IO thread's latch never withdraws what the cycle's word permits.
            if (!stall && run.faults.empty())
                run.faults.push_back("on time, the IO thread held an opening at " + std::to_string(t - run.start) + " ms");
            const qint64 since = std::max(idleSince, overridingSince);
            if (stall && idleSince >= 0 && t - since > 100 + IOThread::kPassPauseMs && run.faults.empty())
                run.faults.push_back("a hold stood " + std::to_string(t - idleSince) + " ms after the cycle fell idle, at " +
                                     std::to_string(t - run.start) + " ms");
        };
        sim.runUntil(run.start + plan.end);
        sim.afterIoTurn = [](qint64) {};
        run.outputs = sim.outputChanges();
        run.inputsSeen = sim.inputsSeen();
        run.checks = sim.checks();
        run.finalOutputs = sim.outputsAt(sim.now());
        run.silentTurns = int(sim.silentTurns.size());
        if (controlPort->clampLatched())
            run.faults.push_back("a hold stood at the end");
        sim.close();
        activeParams = nullptr;
        return run;
    }
};

class SimulatedDifferentialTest : public SimulatedRuns, public ::testing::WithParamInterface<unsigned> {};

// The cavity checks (odd detects) of a run, in order.
std::vector<SimulatedCycle::Check> cavityChecks(const Played& run)
{
    std::vector<SimulatedCycle::Check> out;
    for (const auto& check : run.checks)
        if (check.detect % 2 == 1)
            out.push_back(check);
    return out;
}

std::string checkList(const Played& run)
{
    std::ostringstream s;
    for (const auto& check : run.checks)
        s << ' ' << check.detect + 1 << (check.ok ? "ok" : "NG") << '@' << check.atMs - run.start;
    return s.str();
}

// One seed: both runs and checks (a)-(d). Returns the longest edge-to-withdrawal (ms) the late run
// needed where the on-time run withholds the clamp after an edge (-1 when none).
qint64 compareRuns(const Plan& plan, const Played& onTime, const Played& late, const SystemParam& params)
{
    qint64 longest = -1;
    const qint64 confirmMs = qint64(params.inputDebounce) * 100;
    const qint64 pass = IOThread::kPassPauseMs;
    // The IO thread may read an edge a few passes after the board shows it (the passes that read
    // the data words poll no inputs), but counts its deadline from the reading before: the
    // withdrawal comes within the deadline plus the pass that applies it.
    const qint64 allowance = confirmMs + IOThread::kLateCycleMs + pass;
    const qint64 stallEnd = plan.stallFrom + plan.stallMs;

    EXPECT_EQ(onTime.silentTurns, 0) << "the IO thread fell silent on time";
    EXPECT_EQ(late.silentTurns, 0) << "the IO thread fell silent: the stall outlasted its heartbeat limit";
    for (const std::string& fault : onTime.faults)
        ADD_FAILURE() << fault;
    for (const std::string& fault : late.faults)
        ADD_FAILURE() << fault;

    // Times (after the start of the sequence) the screen's watch or an operator decides the
    // clamp by moments of their own, which the stall shifts: while a camera is lost, and from a
    // start of detection tapped inside the stall's margins until they end.
    std::vector<std::pair<qint64, qint64>> screenDecides;
    for (const Step& step : plan.steps) {
        if (step.kind == Step::CameraLost)
            screenDecides.emplace_back(step.at, plan.end);
        if (step.kind == Step::CameraBack && !screenDecides.empty())
            screenDecides.back().second = step.at + kCameraWatch;
    }
    if (plan.safetyOnly) {
        for (const Step& step : plan.steps)
            if (step.kind == Step::Start || step.kind == Step::ReCheck || step.kind == Step::Stop)
                screenDecides.emplace_back(step.at, std::max(step.at, stallEnd) + kQuietAfter);
    }
    auto decidedByScreen = [&](qint64 t) {
        for (const auto& [from, to] : screenDecides)
            if (t >= from && t < to)
                return true;
        return false;
    };

    const auto onTimeCavity = cavityChecks(onTime);
    const auto lateCavity = cavityChecks(late);

    // The edges after which the on-time run withholds the clamp until the next cavity check: at
    // the edge (its tick), at an arming edge or at the pre-cut.
    struct Edge {
        qint64 at;          // after the start of the sequence
        qint64 withheldAt;  // on time
        qint64 bound;       // the late run withholds within this long after the edge
        qint64 seenAt;      // when the late run's IO thread read it
    };
    std::vector<Edge> withholding;
    for (const Step& step : plan.steps) {
        if (step.kind != Step::Input || !step.active || step.input == kDoor)
            continue;
        const qint64 at = onTime.start + step.at;
        if (!onTime.clampPermittedAt(at) || decidedByScreen(step.at))
            continue;
        qint64 nextCheck = std::numeric_limits<qint64>::max();
        for (const auto& check : onTimeCavity) {
            if (check.atMs >= at) {
                nextCheck = check.atMs;
                break;
            }
        }
        qint64 withheldAt = -1;
        for (const auto& change : onTime.outputs) {
            if (change.atMs > at && change.atMs < nextCheck && (change.word & 1) != onTime.rest0) {
                withheldAt = change.atMs;
                break;
            }
        }
        if (withheldAt < 0 || decidedByScreen(withheldAt - onTime.start))
            continue;
        // Withheld at a later edge (an arming edge after the opening): that edge's own; at a start
        // of detection (an opening that came while stopped): the start's.
        bool later = false;
        for (const Step& other : plan.steps)
            later = later || (((other.kind == Step::Input && other.active && other.input != kDoor) || other.kind == Step::Start) &&
                              other.at > step.at && onTime.start + other.at < withheldAt);
        if (later)
            continue;
        // At the edge: within its deadline. Later (the pre-cut): no later than on time. Either way no
        // later than the IO side's latch once the heartbeat is old while the opening awaits its
        // check.
        const qint64 bound = std::max(withheldAt - at <= allowance ? allowance : withheldAt - at + pass,
                                      plan.stallFrom + IOThread::kLateCycleMs + pass - step.at);
        const bool high = params.inputPolarity[std::min(step.input, 7)] == 0;
        qint64 seenAt = plan.end;
        for (const auto& seen : late.inputsSeen) {
            if (seen.atMs >= late.start + step.at && (((seen.word >> step.input) & 1) != 0) == high) {
                seenAt = seen.atMs - late.start;
                break;
            }
        }
        withholding.push_back({step.at, withheldAt - onTime.start, bound, seenAt});
    }

    // (a)
    for (const Edge& edge : withholding) {
        const qint64 at = late.start + edge.at;
        qint64 withdrawnAfter = late.clampPermittedAt(at) ? -1 : 0;
        for (const auto& change : late.outputs) {
            if (withdrawnAfter >= 0)
                break;
            if (change.atMs > at && (change.word & 1) != late.rest0)
                withdrawnAfter = change.atMs - at;
        }
        EXPECT_TRUE(withdrawnAfter >= 0 && withdrawnAfter <= edge.bound)
            << "(a) the clamp withdrawn " << withdrawnAfter << " ms after the edge at " << edge.at
            << " ms; on time withheld at " << edge.withheldAt << " ms";
        if (edge.withheldAt - edge.at <= allowance)
            longest = std::max(longest, withdrawnAfter);
    }

    // (b) A permission after a withholding edge only once that edge's own cavity check (or a
    // re-check after it) passed. Where taps fall inside the stall, the late run may stop, start
    // or re-check at other moments by right: not compared.
    if (!plan.safetyOnly) {
        bool permitted = late.clampPermittedAt(late.start);
        for (const auto& change : late.outputs) {
            if (change.atMs <= late.start)
                continue;
            const bool now = (change.word & 1) == late.rest0;
            const qint64 tp = change.atMs - late.start;
            if (now && !permitted) {
                // The latest withholding edge before this permission: an opening for the cycle
                // once the IO thread has read it (a word the pass that reads it sends was
                // published before) and its confirmation time is over, and withheld on time.
                const Edge* last = nullptr;
                for (const Edge& edge : withholding)
                    if (std::max(edge.seenAt + confirmMs + pass, edge.withheldAt) <= tp)
                        last = &edge;
                if (last) {
                    size_t own = 0;
                    while (own < onTimeCavity.size() && onTimeCavity[own].atMs - onTime.start < last->at)
                        ++own;
                    size_t doneBy = 0;
                    while (doneBy < lateCavity.size() && lateCavity[doneBy].atMs <= change.atMs)
                        ++doneBy;
                    EXPECT_TRUE(own < lateCavity.size() && doneBy > own && lateCavity[doneBy - 1].ok)
                        << "(b) the clamp permitted at " << tp << " ms after the edge at " << last->at
                        << " ms before that edge's own cavity check passed";
                }
            }
            permitted = now;
        }
    }
    // (b) Never permitted while the on-time run withholds it: where the on-time run withholds
    // after an edge, no later than that edge's bound allows; elsewhere within the deadline. A
    // withholding that begins with a check's verdict (in the modes whose opening leaves the clamp
    // permitted) comes with that check, which a late run makes late by right.
    // Where taps fall inside the stall, compared up to the stall's end (the IO side alone): after
    // it the late run may see a picture, a re-check or a camera differently by right.
    qint64 withheldSince = -1;
    qint64 lateBy = 0;
    for (qint64 t = 0; t <= plan.end; t += pass) {
        if (decidedByScreen(t) || onTime.clampPermittedAt(onTime.start + t)) {
            withheldSince = -1;
            continue;
        }
        if (withheldSince < 0) {
            withheldSince = t;
            lateBy = t + allowance;
            for (const auto& check : onTime.checks)
                if (check.atMs - onTime.start <= t && check.atMs - onTime.start > t - 2 * pass)
                    lateBy = plan.end;
            for (const Edge& edge : withholding)
                if (edge.withheldAt <= t && edge.withheldAt > t - pass)
                    lateBy = edge.at + edge.bound;
        }
        if (plan.safetyOnly && t >= stallEnd)
            break;
        if (late.clampPermittedAt(late.start + t) && t > lateBy) {
            ADD_FAILURE() << "(b) the clamp permitted at " << t << " ms while the on-time run withholds it since "
                          << withheldSince << " ms; checks on time:" << checkList(onTime);
            break;
        }
    }

    // (c)
    if (plan.safetyOnly)
        return longest;
    std::vector<std::pair<int, bool>> onTimeChecks, lateChecks;
    for (const auto& check : onTime.checks)
        onTimeChecks.emplace_back(check.detect, check.ok);
    for (const auto& check : late.checks)
        lateChecks.emplace_back(check.detect, check.ok);
    EXPECT_EQ(lateChecks, onTimeChecks) << "(c) checks on time:" << checkList(onTime) << "\n    late:" << checkList(late);
    EXPECT_EQ(late.finalOutputs, onTime.finalOutputs)
        << std::hex << "(c) outputs at the end: late 0x" << late.finalOutputs << ", on time 0x" << onTime.finalOutputs;
    return longest;
}

TEST_P(SimulatedDifferentialTest, LateRunEndsAsTheOnTimeRun)
{
    const unsigned seed = GetParam();
    const Plan plan = planFor(seed);
    std::cout << "[ plan ] " << plan.describe(seed) << std::endl;
    const Played onTime = play(plan, false);
    const Played late = play(plan, true);
    SystemParam params;
    plan.mode->configure(params);
    const qint64 longest = compareRuns(plan, onTime, late, params);
    if (longest >= 0)
        std::cout << "[ measured ] seed " << seed << ": edge -> clamp withdrawn on the board " << longest << " ms" << std::endl;
}

// Seeds that failed once, each a row for good. Up to 3621 they failed while the test was first
// made, on its plan or bookkeeping; the plan has changed since (more modes, taps inside the stall),
// so they stand for other sequences now and stay as rows. With the pre-cut, confirmation-time,
// semi-automatic, two-colour and turntable modes added, 119 of the first 300 seeds failed on the
// IO side as it was (the IO side never withdrew, or let go before the opening's check): among them
// 156, 159, 162, 165, 211, 237, 248. On the bookkeeping: a withholding that begins with a check's
// verdict in a mode whose opening leaves the clamp permitted (213, 278); a semi-automatic opening's
// hold while its cavity check waits for the ejector's return taken for one left over (151). On the
// mended IO side, in the first 2000-seed sweep: a semi-automatic turntable's ejector return inside
// the product countdown (dropped by the cycle, as on time, so no cavity check came) left the
// clamp held for good (309, 616, 1433). With the IO side's latch: a cavity countdown started by a
// late tick past its pre-cut moment withheld the clamp only at its next step, 100 ms on (204,
// 295, 297). A cavity countdown started late whose pre-cut moment was still to come withheld the
// clamp at its own next step, up to 100 ms after the on-time run's (688, 923, 1109, 1458, 1477,
// 1731). With an NG cavity verdict that awaits its clearing: a start tapped inside the stall
// latched until a reading made after it, one or two ticks after the tick that took the changes
// kept (157). On the bookkeeping: a hold while a camera was lost, when the cycle's own word
// withdrew the clamp and ticks came every 500 ms (181, 368, 543, 607, 664, 772).
const unsigned kKeptSeeds[] = {1,    3,    8,    15,   21,   22,   24,   25,   26,  32,  33,  36,  37,  41,
                               45,   49,   52,   56,   59,   60,   65,   70,   77,  80,  81,  82,  85,  86,
                               89,   90,   91,   92,   96,   103,  108,  110,  118, 123, 127, 130, 137, 138,
                               151,  156,  157,  159,  162,  165,  167,  181,  204, 211, 213, 237, 248, 278,
                               290,  295,  297,  309,  355,  368,  422,  543,  607, 616, 664, 688, 772, 923,
                               937,  1109, 1251, 1352, 1433, 1458, 1477, 1601, 1641, 1731, 3621};

// The kept seeds and further ones up to 200 rows in CI; MONITOR_SIM_DIFF_SEEDS=N: seeds 1..N (the
// sweep).
std::vector<unsigned> seeds()
{
    const int sweep = qEnvironmentVariableIntValue("MONITOR_SIM_DIFF_SEEDS");
    std::vector<unsigned> out;
    if (sweep > 0) {
        for (unsigned s = 1; s <= unsigned(sweep); ++s)
            out.push_back(s);
        return out;
    }
    out.assign(std::begin(kKeptSeeds), std::end(kKeptSeeds));
    for (unsigned s = 1; out.size() < 200; ++s)
        if (std::find(std::begin(kKeptSeeds), std::end(kKeptSeeds), s) == std::end(kKeptSeeds))
            out.push_back(s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimulatedDifferentialTest, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "Seed" + std::to_string(info.param); });

}  // namespace

namespace {

// ---- the pre-cut with the screen's thread held around an edge ----

// One opening (and the ejector's return, where the mode has one) with the screen's thread held
// from `stallFrom` after the edge for `stallMs`; the clamp must be withheld from the moment the
// on-time run withholds it (its pre-cut) until the opening's cavity check, whatever the late cycle
// reconstructs.
struct PreCutStall {
    const char* name;
    Mode mode;
    qint64 openAt;     // after the start of the sequence
    qint64 ejectorBackAfter;  // -1: none
    qint64 closeAfter;        // the machine closes the mould this long after the last edge
    bool stallAtEjectorBack;
    qint64 stallFrom;  // after the edge
    qint64 stallMs;
};

void PrintTo(const PreCutStall& c, std::ostream* os)
{
    *os << c.mode.name << ", held from " << c.stallFrom << " ms after the edge for " << c.stallMs << " ms";
}

class PreCutStallTest : public SimulatedRuns, public ::testing::WithParamInterface<PreCutStall> {};

TEST_P(PreCutStallTest, ClampWithheldFromTheOnTimePreCutUntilTheOpeningsCheck)
{
    const PreCutStall& c = GetParam();
    Plan plan;
    plan.mode = &c.mode;
    plan.cycles = 1;
    plan.steps.push_back({Step::Input, c.openAt, c.mode.open, true});
    qint64 last = c.openAt;
    if (c.ejectorBackAfter >= 0) {
        last = c.openAt + c.ejectorBackAfter;
        plan.steps.push_back({Step::Input, last, c.mode.ejectorBack, true});
    }
    plan.steps.push_back({Step::Input, last + c.closeAfter, c.mode.open, false});
    if (c.ejectorBackAfter >= 0)
        plan.steps.push_back({Step::Input, last + c.closeAfter, c.mode.ejectorBack, false});
    plan.stallEdge = c.stallAtEjectorBack ? "ejector back" : "opening";
    plan.stallFrom = (c.stallAtEjectorBack ? last : c.openAt) + c.stallFrom;
    plan.stallMs = c.stallMs;
    plan.end = std::max(last + c.closeAfter, plan.stallFrom + plan.stallMs) + 4000;

    const Played onTime = play(plan, false);
    const Played late = play(plan, true);
    SystemParam params;
    c.mode.configure(params);

    // On time: the clamp is withheld before the cavity check, and the check permits it.
    const auto onTimeCavity = cavityChecks(onTime);
    const auto lateCavity = cavityChecks(late);
    ASSERT_EQ(onTimeCavity.size(), 1u);
    ASSERT_EQ(lateCavity.size(), 1u) << "the opening was never checked";
    qint64 withheld = -1;
    for (const auto& change : onTime.outputs)
        if (withheld < 0 && change.atMs > onTime.start + c.openAt && (change.word & 1) != onTime.rest0)
            withheld = change.atMs - onTime.start;
    ASSERT_GE(withheld, 0);
    ASSERT_LT(withheld, onTimeCavity[0].atMs - onTime.start);
    // Late: withheld from then on (one IO pass allowed) until its own check ran.
    const qint64 checkedAt = lateCavity[0].atMs - late.start;
    for (qint64 t = withheld + IOThread::kPassPauseMs; t < checkedAt; t += IOThread::kPassPauseMs)
        ASSERT_FALSE(late.clampPermittedAt(late.start + t))
            << "the clamp permitted at " << t << " ms, withheld on time from " << withheld << " ms, checked at " << checkedAt << " ms";
    // Countdowns counted from the edge's board time (a confirmation that ended between two ticks
    // included): those over on the board by the thread's return end in the tick it comes back
    // with, one step for all, as the on-time run's ended before.
    std::vector<qint64> due;
    for (size_t i = 0; i < onTime.checks.size() && i < late.checks.size(); ++i)
        if (onTime.checks[i].atMs - onTime.start < plan.stallFrom + plan.stallMs &&
            late.checks[i].atMs - late.start >= plan.stallFrom)
            due.push_back(late.checks[i].atMs);
    for (const qint64 at : due)
        EXPECT_EQ(at, due.front()) << "checks late:" << checkList(late) << "; on time:" << checkList(onTime);
    compareRuns(plan, onTime, late, params);
}

std::vector<PreCutStall> preCutStalls()
{
    // Semi-automatic, pre-cut 0.5 s, product delay 0.5 s, cavity delay 2.0 s: on time the clamp is
    // cut 1.6 s after the ejector's return and permitted by the check 0.4 s later; the machine
    // closes 2.1 s after the return. Held 5 s from 0.1 s before the return.
    const Mode semi{"semi-automatic pre-cut",
                    [](SystemParam& p) { p.semiAutomatic = 1; p.preCutClamp = 5; p.triggerDelay[0] = 5; p.triggerDelay[1] = 20; }, 0, 2};
    // Automatic, confirmation 100 ms: pre-cut 0.2 s with delays 0.2 s + 0.3 s, and pre-cut 0.5 s
    // with delays 1.0 s + 1.5 s; held 3 s from 30-90 ms after the opening.
    const Mode shortDelays{"pre-cut, confirmation time",
                           [](SystemParam& p) { p.preCutClamp = 2; p.triggerDelay[0] = 2; p.triggerDelay[1] = 3; p.inputDebounce = 1; }, 0, -1};
    const Mode longDelays{"pre-cut, long delays, confirmation time",
                          [](SystemParam& p) { p.preCutClamp = 5; p.triggerDelay[0] = 10; p.triggerDelay[1] = 15; p.inputDebounce = 1; }, 0, -1};
    // Semi-automatic turntable, pre-cut 0.2 s, confirmation 300 ms, delays 0.2 s + 1.0 s: the
    // ejector returns 270 ms after the opening, before the opening's confirmation ends; held 1.5 s
    // from 50 ms after the opening. The late tick takes the return with its confirmation over and
    // must not handle it before the opening it follows.
    const Mode turntable{"semi-automatic turntable pre-cut, confirmation time",
                         [](SystemParam& p) {
                             p.machineType = 2;
                             p.mouldSide = 0;
                             p.semiAutomatic = 1;
                             p.preCutClamp = 2;
                             p.inputDebounce = 3;
                             p.triggerDelay[0] = p.triggerDelay[2] = 2;
                             p.triggerDelay[1] = p.triggerDelay[3] = 10;
                         },
                         0, 2};
    std::vector<PreCutStall> out;
    out.push_back({"SemiAutomatic", semi, 1500, 1500, 2100, true, -100, 5000});
    out.push_back({"ReturnInsideTheOpeningsConfirmation", turntable, 1500, 270, 2000, false, 50, 1500});
    for (const qint64 from : {30, 50, 70, 90}) {
        out.push_back({"ShortDelays", shortDelays, 1500, -1, 2600, false, from, 3000});
        out.push_back({"LongDelays", longDelays, 1500, -1, 3200, false, from, 3000});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Stall, PreCutStallTest, ::testing::ValuesIn(preCutStalls()),
                         [](const ::testing::TestParamInfo<PreCutStall>& info) {
                             return std::string(info.param.name) + "Open" + std::to_string(info.param.openAt) + "From" +
                                 std::to_string(info.param.stallFrom < 0 ? 0 : info.param.stallFrom);
                         });

}  // namespace

namespace {

// ---- the absolute check: no mould closes on an opening whose cavity check has not run ----
//
// A machine that answers the monitor's outputs, played once with the screen's thread on time and
// once held (a stall of 0.3 s to over 10 s at an opening, an arming edge or a product check, and
// a long check of every camera where its cavity countdown ends). The mould opens, the ejector
// moves only while it is permitted and returns (the arming input; the two-colour machine's comes
// by itself), and the mould closes as soon as the clamp is permitted after the machine's least
// open time. Its timings are drawn at random: the arming edge inside the product countdown, a
// product NG or a part left in the cavity (the operator takes it out and has it checked again, by
// the safety door or by a tap), detection stopped before an opening and started with the mould
// open. Checked on each run by itself:
//  (e) no mould closes on an opening whose cavity check has not run since it opened, unless the
//      operator cleared an alarm meanwhile (the clearing is its check), detection was stopped as it
//      closed, or the mode has no cavity check to wait for (the OK/NG pulse mode);
//  (f) no run stays stuck: every opening closes, and no alarm stands at the end.
// The machine is the one of tests/mainwindow/simulatedmachine.h: it looks at the board every 5 ms
// whatever the program does, and never closes sooner than 100 ms after the moment by which the
// mode's on-time cycle withdraws the clamp (its confirmation time, its pre-cut, or, where nothing
// is withheld before the check, the check itself).

struct MachineCycle {
    qint64 closedFor = 0;   // the mould stays closed this long before it opens (ms)
    qint64 leastOpen = 0;   // the machine closes no sooner after the opening
    qint64 armAfter = 0;    // the arming input after the ejector starts (two-colour: after the opening)
    int fault = 0;          // 0 none, 1 product NG, 2 a part left in the cavity
    bool stopStart = false; // detection stopped while the mould is closed, started `startAfter` after the opening
    qint64 startAfter = 0;
    bool clearByDoor = false;
    qint64 reactMs = 0;     // the operator's reaction to an alarm
};

struct OraclePlan {
    const Mode* mode = nullptr;
    int productDelay = 2;
    int cavityDelay = 3;
    int clampOffWhenStopped = 0;
    std::vector<MachineCycle> cycles;
    // The late run: held `stallMs` from `stallOffset` after event `stallEvent` (0 opening, 1 arming
    // input, 2 product check) of cycle `stallCycle`; and the check of cycle `longCheckCycle` (-1
    // none) takes `longCheckMs`.
    int stallCycle = 0;
    int stallEvent = 0;
    qint64 stallOffset = 0;
    qint64 stallMs = 0;
    int longCheckCycle = -1;
    qint64 longCheckMs = 0;

    std::string describe(unsigned seed) const
    {
        std::ostringstream s;
        s << "seed " << seed << ": " << mode->name << "; delays " << productDelay << '+' << cavityDelay
          << ", clamp off when stopped " << clampOffWhenStopped << ';';
        for (const MachineCycle& c : cycles) {
            static const char* const faults[] = {"", " product NG", " part left"};
            s << " [closed " << c.closedFor << " open>=" << c.leastOpen << " arm+" << c.armAfter << faults[c.fault];
            if (c.fault)
                s << (c.clearByDoor ? " door" : " tap") << '+' << c.reactMs;
            if (c.stopStart)
                s << " stopped, start+" << c.startAfter;
            s << ']';
        }
        static const char* const events[] = {"opening", "arming input", "product check"};
        s << "; stall at the " << events[stallEvent] << " of cycle " << stallCycle + 1 << " +" << stallOffset << " for "
          << stallMs << " ms";
        if (longCheckCycle >= 0)
            s << "; cavity check of cycle " << longCheckCycle + 1 << " takes " << longCheckMs << " ms";
        return s.str();
    }
};

OraclePlan oraclePlanFor(unsigned seed)
{
    std::mt19937 random(seed * 2654435761u + 12345u);
    auto uniform = [&random](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(random); };
    OraclePlan plan;
    plan.mode = &kModes[size_t(uniform(0, qint64(std::size(kModes)) - 1))];
    plan.productDelay = std::array<int, 3>{2, 5, 10}[size_t(uniform(0, 2))];
    plan.cavityDelay = std::array<int, 3>{3, 10, 20}[size_t(uniform(0, 2))];
    plan.clampOffWhenStopped = int(uniform(0, 1));
    const int cycles = int(uniform(3, 5));
    for (int i = 0; i < cycles; ++i) {
        MachineCycle c;
        c.closedFor = uniform(800, 2500);
        c.leastOpen = uniform(300, 3000);
        // Half of the arming edges fall inside the product countdown where the ejector may move.
        c.armAfter = uniform(0, 1) == 0 ? uniform(50, std::max<qint64>(60, plan.productDelay * 100 - 100)) : uniform(50, 1500);
        const int fault = int(uniform(0, 9));
        c.fault = fault < 2 ? 1 : fault < 4 ? 2 : 0;
        c.stopStart = uniform(0, 5) == 0;
        c.startAfter = uniform(100, 2000);
        c.clearByDoor = uniform(0, 1) == 0;
        c.reactMs = uniform(500, 2500);
        plan.cycles.push_back(c);
    }
    plan.stallCycle = int(uniform(0, cycles - 1));
    plan.stallEvent = int(uniform(0, 2));
    plan.stallOffset = uniform(0, 300);
    plan.stallMs = uniform(0, 3) == 0 ? uniform(10000, 12500) : uniform(300, 9500);
    if (uniform(0, 1) == 0) {
        plan.longCheckCycle = int(uniform(0, cycles - 1));
        plan.longCheckMs = uniform(300, 2500);
    }
    return plan;
}

// What the mode's on-time cycle withholds, and from when.
struct Design {
    bool exempt = false;      // no clamp permission to wait for (the OK/NG pulse mode)
    bool cutAtOpen = false;   // at the opening (after its confirmation)
    bool cutAtArm = false;    // at the arming edge
    int preCut = 0;           // tenths before the cavity countdown ends; 0 none
    bool armGated = false;    // the arming input is the ejector's return
    qint64 confirmMs = 0;
    qint64 cavityCountMs = 0; // the cavity countdown from its edge (after the product delay where chained)
};

Design designOf(const SystemParam& p, const Mode& mode)
{
    Design d;
    d.exempt = p.okNgPulseMode != 0;
    // The outputs a start puts at rest never free the clamp it withdraws.
    const bool separateOpen = p.machineType == 0 && p.separateDetectSignals == 1;
    d.cutAtOpen = !d.exempt && !p.preCutClamp && !p.clampCutOnCavityAlarm && !separateOpen;
    d.cutAtArm = !d.exempt && mode.ejectorBack >= 0 && !p.preCutClamp;
    d.preCut = p.preCutClamp >= 1 && p.preCutClamp <= 99 ? p.preCutClamp : 0;
    d.armGated = mode.ejectorBack >= 0 && p.machineType != 1;
    d.confirmMs = qint64(p.inputDebounce) * 100;
    const bool chained = p.machineType == 0 && !p.semiAutomatic && p.productCheckEnabled;
    d.cavityCountMs = qint64(p.triggerDelay[1] + (chained ? p.triggerDelay[0] : 0)) * 100;
    return d;
}

struct Closing {
    int cycle;
    qint64 openedAt;  // simulated time
    qint64 closedAt;
    bool stopped;     // detection was stopped as the mould closed
};

struct MachineRun {
    std::vector<Closing> closings;
    std::vector<SimulatedCycle::Check> checks;
    std::vector<qint64> clearings;  // an alarm ended
    std::vector<std::string> faults;
    qint64 start = 0;
    qint64 longestWithdrawal = -1;  // edge -> clamp withdrawn on the board, where the mode withholds at the edge
};

class SimulatedOracleTest : public SimulatedRuns, public ::testing::WithParamInterface<unsigned> {
protected:
    MachineRun playMachine(const OraclePlan& plan, bool late)
    {
        const QString home = QDir::currentPath();
        const QString dir = home + (late ? QStringLiteral("/oracle-late") : QStringLiteral("/oracle-ontime"));
        QDir().mkpath(dir);
        QDir::setCurrent(dir);
        MachineRun run = playMachineHere(plan, late);
        QDir::setCurrent(home);
        return run;
    }

    MachineRun playMachineHere(const OraclePlan& plan, bool late)
    {
        MachineRun run;
        const Mode& mode = *plan.mode;
        auto params = std::make_unique<SystemParam>();
        activeParams = params.get();
        params->motionCorrection = -1;
        params->angleCorrection = 0;
        params->filterSize = 1;
        params->alarmArea = 100;
        params->productCheckEnabled = 1;
        params->triggerDelay[0] = params->triggerDelay[2] = plan.productDelay;
        params->triggerDelay[1] = params->triggerDelay[3] = plan.cavityDelay;
        params->clampOffWhenStopped = plan.clampOffWhenStopped;
        mode.configure(*params);
        const int rest0 = params->outputRestState[0] != 0 ? 1 : 0;
        auto level = [&params](int input, bool active) { return (params->inputPolarity[std::min(input, 7)] == 0) == active; };
        quint16 inputs = 0;
        for (int i = 0; i < 8; ++i)
            inputs |= quint16(level(i, false) ? 1 << i : 0);

        SimulatedCycle sim;
        sim.build(*params, inputs);
        const Design design = designOf(*params, mode);
        MoJuWizard* window = sim.window;
        window->saveAllFlag = true;
        addStationRegions(window);
        sim.runUntil(sim.now() + 1000);
        run.start = sim.now();

        // The machine of tests/mainwindow/simulatedmachine.h, with the operator at it.
        const MachineMode machineMode{mode.name, mode.configure, {mode.open, mode.open}, {mode.ejectorBack, mode.ejectorBack}};
        SimulatedMachine machine(sim, *params, machineMode);
        // Its judgement (e) knows no close on the mode's own permission: the machine waits for the
        // mode's withdraw-by time before it closes.
        machine.closeAfterWithdrawBy = true;
        std::vector<SimulatedMachine::Cycle> cycles;
        for (const MachineCycle& each : plan.cycles) {
            SimulatedMachine::Cycle c;
            c.closedFor = each.closedFor;
            c.leastOpen = each.leastOpen;
            c.armAfter = each.armAfter;
            c.fault = each.fault == 1 ? SimulatedMachine::ProductNg : each.fault == 2 ? SimulatedMachine::PartLeft : SimulatedMachine::NoFault;
            c.clearByDoor = each.clearByDoor;
            c.reactMs = each.reactMs;
            c.stopStart = each.stopStart;
            c.startAfter = each.startAfter;
            cycles.push_back(c);
        }
        machine.play(cycles);

        // The late run's stall and long check, at the machine's events.
        bool stallDone = !late, longCheckDone = !late || plan.longCheckCycle < 0;
        machine.onLook = [&](qint64 t) {
            if (machine.openings().empty())
                return;
            const SimulatedMachine::Opening& o = machine.openings().back();
            if (o.closedAt >= 0 || sim.screenHeld(t))
                return;
            if (!stallDone && o.cycle == plan.stallCycle) {
                qint64 anchor = -1;
                if (plan.stallEvent == 0 || (plan.stallEvent == 1 && mode.ejectorBack < 0))
                    anchor = o.openedAt;
                else if (plan.stallEvent == 1)
                    anchor = o.armedAt;
                else
                    for (const auto& check : sim.checks())
                        if (check.detect % 2 == 0 && check.atMs >= o.openedAt)
                            anchor = check.atMs;
                if (anchor >= 0 && t >= anchor + plan.stallOffset) {
                    stallDone = true;
                    machine.holdScreenFor(plan.stallMs);
                    return;
                }
            }
            if (!longCheckDone && o.cycle == plan.longCheckCycle && window->machineCycle.countdownTimers[1]->isActive() &&
                window->machineCycle.remaining[1] <= 0.11f) {
                longCheckDone = true;
                machine.holdScreenFor(plan.longCheckMs);
            }
        };

        qint64 cap = plan.stallMs + plan.longCheckMs + 10000;
        for (const MachineCycle& cycle : plan.cycles)
            cap += cycle.closedFor + cycle.leastOpen + cycle.armAfter + cycle.reactMs + 8000;
        machine.runToEnd(cap);
        for (const SimulatedMachine::Opening& o : machine.openings())
            if (o.closedAt >= 0)
                run.closings.push_back({o.cycle, o.openedAt, o.closedAt, o.stoppedAtClose});
        run.clearings = machine.clearings();
        // (f), and none withheld once its checks ran; (e) is judged below with every clearing.
        for (const std::string& fault : machine.judge())
            if (fault.find("with no cavity check") == std::string::npos)
                run.faults.push_back("(f) " + fault);
        run.checks = sim.checks();

        // Edge -> clamp withdrawn on the board, where the mode withholds at the edge.
        const auto& outputs = sim.outputChanges();
        auto withdrawnAfter = [&](qint64 at) -> qint64 {
            if ((sim.outputsAt(at) & 1) != rest0)
                return -1;
            for (const auto& change : outputs)
                if (change.atMs > at && (change.word & 1) != rest0)
                    return change.atMs - at;
            return -1;
        };
        for (const Closing& closing : run.closings) {
            if (design.cutAtOpen && !closing.stopped)
                run.longestWithdrawal = std::max(run.longestWithdrawal, withdrawnAfter(closing.openedAt));
        }
        sim.close();
        activeParams = nullptr;
        return run;
    }

    // (e) and (f) on one run.
    void judge(const OraclePlan& plan, const MachineRun& run, const char* which)
    {
        SystemParam params;
        plan.mode->configure(params);
        const bool exempt = params.okNgPulseMode != 0;
        for (const std::string& fault : run.faults)
            ADD_FAILURE() << which << ": " << fault;
        std::ostringstream checks;
        for (const auto& check : run.checks)
            checks << ' ' << check.detect + 1 << (check.ok ? "ok" : "NG") << '@' << check.atMs - run.start;
        for (const auto& clearing : run.clearings)
            checks << " cleared@" << clearing - run.start;
        for (const Closing& closing : run.closings) {
            if (exempt || closing.stopped)
                continue;
            bool checked = false;
            for (const auto& check : run.checks)
                checked = checked || (check.detect % 2 == 1 && check.atMs >= closing.openedAt && check.atMs <= closing.closedAt);
            for (const qint64 clearing : run.clearings)
                checked = checked || (clearing >= closing.openedAt && clearing <= closing.closedAt);
            EXPECT_TRUE(checked) << which << ": (e) the mould of cycle " << closing.cycle + 1 << " opened at "
                                 << closing.openedAt - run.start << " ms closed at " << closing.closedAt - run.start
                                 << " ms with no cavity check"
                                 << (plan.cycles[size_t(closing.cycle)].stopStart ? " (detection started with the mould open)" : "")
                                 << "; checks:" << checks.str();
        }
    }
};

TEST_P(SimulatedOracleTest, NoMouldClosesOnAnUncheckedOpening)
{
    const unsigned seed = GetParam();
    const OraclePlan plan = oraclePlanFor(seed);
    std::cout << "[ oracle ] " << plan.describe(seed) << std::endl;
    const MachineRun onTime = playMachine(plan, false);
    judge(plan, onTime, "on time");
    const MachineRun late = playMachine(plan, true);
    judge(plan, late, "late");
    std::cout << "[ oracle measured ] seed " << seed << ": edge -> clamp withdrawn on the board " << late.longestWithdrawal
              << " ms late, " << onTime.longestWithdrawal << " ms on time" << std::endl;
}

// Seeds that failed once, each a row for good. On the cycle and IO side as they were before the
// IO side's latch: detection started with the mould open, which the start's word permitted (7,
// 8, 24, 25, 35); a stall or a long check in a mode whose opening leaves the clamp permitted
// until the check (17, 21, 45, 49, 53); a stall past the IO thread's 10 s silence (23); a stall
// at a two-colour arming edge with the pre-cut and a confirmation time (50). On time and late: a
// semi-automatic turntable's ejector return taken before the product countdown and confirmed
// inside it, whose cavity countdown then counted from the product check (437). On the turntable,
// an opening that came and closed while detection was stopped started its cycle at the start; its
// cavity check, shorter than its product delay, let the clamp go, and the product countdown still
// running dropped the machine's next opening, which closed unchecked (676). Late, with a
// confirmation time: the arming edge taken after the stall with its confirmation over was handled
// before the opening whose confirmation was still running, found no cycle to arm and was lost, the clamp latched for good (893, 959, 986). Two-colour
// second side, openings kept while the product countdown of the cycle that waited for the start
// ran: their arming edges were dropped, the clamp latched for good (901). A start the operator
// tapped during a stall, taken after the last closing, checked an opening that had come and gone
// while stopped and raised an alarm the operator had no time left to clear (1601).
const unsigned kOracleKeptSeeds[] = {7, 8, 17, 21, 23, 24, 25, 35, 45, 49, 50, 53, 437, 676, 893, 901, 959, 986, 1601};

// The kept seeds and further ones up to 40 rows in CI; MONITOR_SIM_DIFF_SEEDS=N: seeds 1..N (the
// sweep).
std::vector<unsigned> oracleSeeds()
{
    const int sweep = qEnvironmentVariableIntValue("MONITOR_SIM_DIFF_SEEDS");
    std::vector<unsigned> out;
    if (sweep > 0) {
        for (unsigned s = 1; s <= unsigned(sweep); ++s)
            out.push_back(s);
        return out;
    }
    out.assign(std::begin(kOracleKeptSeeds), std::end(kOracleKeptSeeds));
    const auto listed = [](const auto& seeds, unsigned s) { return std::find(std::begin(seeds), std::end(seeds), s) != std::end(seeds); };
    for (unsigned s = 1; out.size() < 40; ++s)
        if (!listed(kOracleKeptSeeds, s))
            out.push_back(s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimulatedOracleTest, ::testing::ValuesIn(oracleSeeds()),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
