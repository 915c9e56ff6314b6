// The same board sequence, played once with the cycle ticking on time and once with the screen's
// thread held at a random moment around the machine's edges: the late run must end as the
// on-time run (the same checks, the same verdict on the board, no hold left), and wherever the
// on-time run withdraws the clamp at an edge, the late run has it withdrawn on the board while the
// screen's thread is still held. Seeded: every seed is a row, and a seed that ever failed stays.
// On the real clock and the real wire (pty and board simulator); the same and more on a simulated
// clock in differential_sim_test.cpp.
#include "tests/mainwindow/cyclefixture.h"

#include "io/iothread.h"

#include <QDir>

#include <condition_variable>
#include <iostream>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Mode {
    const char* name;
    void (*configure)(SystemParam&);
    int ejectorBack;   // the input the ejector's return shows on (-1: the mode has none)
    int cavityDetect;  // the detect of the cavity check
};

const Mode kModes[] = {
    {"standard", [](SystemParam&) {}, -1, 1},
    {"confirmation time", [](SystemParam& p) { p.inputDebounce = 2; }, -1, 1},
    {"semi-automatic", [](SystemParam& p) { p.semiAutomatic = 1; }, 2, 1},
    {"separate signals", [](SystemParam& p) { p.semiAutomatic = 1; p.separateDetectSignals = 1; }, 2, 1},
    {"clamp cut on cavity alarm", [](SystemParam& p) { p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; }, 2, 1},
    {"ejector cut on product alarm", [](SystemParam& p) { p.ejectorCutOnProductAlarm = 1; }, -1, 1},
    {"product NG ejector pulse", [](SystemParam& p) { p.productNgEjectorPulse = 1; }, -1, 1},
    {"active-low mould open", [](SystemParam& p) { p.inputPolarity[0] = 1; }, -1, 1},
    {"two-colour machine", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; }, 2, 1},
    {"pre-cut clamp", [](SystemParam& p) { p.preCutClamp = 2; }, -1, 1},
    {"turntable", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; }, -1, 1},
};

// A few seeds in CI: the many run on the simulated clock (differential_sim_test.cpp and its sweep,
// bench/differential-sweep.sh). MONITOR_DIFF_SEEDS seeds here, with stalls up to the IO thread's
// heartbeat limit, for a long run on the wire.
unsigned seedCount()
{
    const int n = qEnvironmentVariableIntValue("MONITOR_DIFF_SEEDS");
    return n > 0 ? unsigned(n) : 16u;
}

bool longSweep()
{
    return qEnvironmentVariableIntValue("MONITOR_DIFF_SEEDS") > 0;
}

// One seed's board sequence and stall, in ms from the start of a run.
struct Plan {
    const Mode* mode = nullptr;
    bool partLeft = false;
    int openAt = 0;
    int ejectorBackAt = -1;
    int closeAt = 0;
    int stallFrom = 0;  // relative to the opening (negative: before)
    int stallMs = 0;
};

Plan planFor(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Plan plan;
    plan.mode = &kModes[size_t(uniform(0, int(std::size(kModes)) - 1))];
    plan.partLeft = uniform(0, 3) == 0;
    plan.openAt = uniform(600, 900);
    if (plan.mode->ejectorBack >= 0)
        plan.ejectorBackAt = plan.openAt + uniform(400, 900);
    plan.closeAt = plan.openAt + uniform(1500, 2200);
    plan.stallFrom = uniform(-500, 300);
    plan.stallMs = uniform(300, longSweep() ? 9500 : 2600);
    return plan;
}

struct Outcome {
    int checks[4] = {};
    quint16 finalOutputs = 0;
    int clampPermits = 0;     // after the opening
    bool holdLeft = false;
    double withdrawnAfterMs = -1;  // late run: opening -> clamp withdrawn on the board
    bool withdrawnWhileHeld = false;
};

class DifferentialTest : public CycleTest, public ::testing::WithParamInterface<unsigned> {
protected:
    bool activeLevel(int input) const { return params->inputPolarity[input] == 0; }
    void setLogical(int input, bool active) { setInput(input, active == activeLevel(input)); }

    // Plays the plan on the board from `t0`; with `stall`, holds the screen's thread as planned.
    Outcome play(const Plan& plan, bool stall)
    {
        // Each run in a working directory of its own: nothing of the other run (an alarm left
        // standing, counters) is restored.
        const QString home = QDir::currentPath();
        const QString dir = home + (stall ? QStringLiteral("/late") : QStringLiteral("/ontime"));
        QDir().mkpath(dir);
        QDir::setCurrent(dir);
        Outcome out = playHere(plan, stall);
        QDir::setCurrent(home);
        return out;
    }
    Outcome playHere(const Plan& plan, bool stall)
    {
        Outcome out;
        params = std::make_unique<SystemParam>();
        activeParams = params.get();
        params->motionCorrection = -1;
        params->angleCorrection = 0;
        params->filterSize = 1;
        params->alarmArea = 100;
        params->productCheckEnabled = 1;
        params->triggerDelay[0] = 2;
        params->triggerDelay[1] = 3;
        plan.mode->configure(*params);
        board.setInputs(params->inputPolarity[0] != 0 ? 0x001 : 0x000);
        {
            std::lock_guard<std::mutex> lock(commandsMutex);
            outputCommands.clear();
        }
        CycleCamera::opened().clear();
        build();
        window->saveAllFlag = true;
        addPartRegion(0, plan.mode->cavityDetect);
        CycleCamera* camera = CycleCamera::opened().front();
        camera->setFrame(plan.partLeft ? partLeftInCavity() : emptyCavity());
        waitFrameTaken(camera);

        const Clock::time_point t0 = Clock::now() + 200ms;
        const Clock::time_point opening = t0 + std::chrono::milliseconds(plan.openAt);
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
        std::thread player([&] {
            std::this_thread::sleep_until(opening);
            setLogical(0, true);
            if (plan.ejectorBackAt >= 0) {
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(plan.ejectorBackAt));
                setLogical(plan.mode->ejectorBack, true);
            }
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(plan.closeAt));
            setLogical(0, false);
            if (plan.ejectorBackAt >= 0)
                setLogical(plan.mode->ejectorBack, false);
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            doneChanged.notify_all();
        });
        Clock::time_point resumed = Clock::now();
        if (stall) {
            const Clock::time_point heldAt = opening + std::chrono::milliseconds(plan.stallFrom);
            waitFor([&] { return Clock::now() >= heldAt; }, kPatientWaitMs);
            // Held: no event, timer or tick runs on this thread.
            std::this_thread::sleep_until(heldAt + std::chrono::milliseconds(plan.stallMs));
            resumed = Clock::now();
        }
        waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return done;
        }, 10000 + kPatientWaitMs);
        player.join();
        // Idle: the closing reached the cycle, every kept change is taken, no countdown or
        // confirmation runs and the board holds what the cycle publishes.
        waitFor([&] {
            IOWordLock lock;
            const bool closedOnHost = ((boardInputs & 1u) != 0) != activeLevel(0);
            return controlPort->ioThread()->handover().kept() == 0 && closedOnHost;
        }, kPatientWaitMs);
        const bool settled = waitFor([&] {
            for (CycleTimer* t : window->machineCycle.countdownTimers)
                if (t && t->isActive())
                    return false;
            for (CycleTimer* t : window->machineCycle.inputConfirmTimers)
                if (t && t->isActive())
                    return false;
            return window->alarmState != 1 && heldOutputs() == (controlPort->outputs() & 0x3FF);
        }, kPatientWaitMs);
        EXPECT_TRUE(settled) << "the cycle never came to rest";
        pump(300);  // a few idle ticks: a hold left over would show now
        for (int d = 0; d < 4; ++d)
            out.checks[d] = checksRun(0, d);
        out.finalOutputs = heldOutputs();
        out.holdLeft = controlPort->clampLatched();
        {
            std::lock_guard<std::mutex> lock(commandsMutex);
            const int rest = params->outputRestState[0] != 0 ? 1 : 0;
            bool permitted = true;
            bool withdrawn = false;
            for (const OutputCommand& command : outputCommands) {
                if (command.at < opening)
                    continue;
                const bool now = (command.value & 1) == rest;
                if (!now && !withdrawn) {
                    withdrawn = true;
                    out.withdrawnAfterMs = std::chrono::duration<double, std::milli>(command.at - opening).count();
                    out.withdrawnWhileHeld = command.at < resumed;
                }
                out.clampPermits += now && !permitted ? 1 : 0;
                permitted = now;
            }
        }
        closeProgram();
        return out;
    }
};

TEST_P(DifferentialTest, LateRunEndsAsTheOnTimeRun)
{
    const unsigned seed = GetParam();
    const Plan plan = planFor(seed);
    std::cout << "[ plan ] seed " << seed << ": " << plan.mode->name << (plan.partLeft ? ", part left" : "")
              << ", open at " << plan.openAt << " ms, ejector back at " << plan.ejectorBackAt << ", close at "
              << plan.closeAt << "; stall from " << plan.stallFrom << " ms for " << plan.stallMs << " ms" << std::endl;
    const Outcome onTime = play(plan, false);
    if (HasFatalFailure())
        return;
    const Outcome late = play(plan, true);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(late.checks[d], onTime.checks[d]) << "checks of detect " << d;
    EXPECT_EQ(late.finalOutputs, onTime.finalOutputs) << std::hex << "late 0x" << late.finalOutputs << ", on time 0x"
                                                      << onTime.finalOutputs;
    // A pre-cut and the check both overdue when the screen's thread returns come in one step;
    // the cut still reaches the board before the permission (seed 6). The IO side's latch keeps
    // the clamp withdrawn from the stall until the cycle has checked the opening, across the
    // permissions the on-time run gives meanwhile (a pause, never a check); where the opening
    // leaves the clamp permitted on time, it withdraws it all the same: one permission more at
    // most, and one at least where the on-time run gives one.
    const int deadline = int(IOThread::kLateCycleMs) + params->inputDebounce * 100;
    EXPECT_LE(late.clampPermits, onTime.clampPermits + 1) << "the clamp permitted more times";
    EXPECT_GE(late.clampPermits, std::min(onTime.clampPermits, 1)) << "the clamp never permitted";
    EXPECT_FALSE(late.holdLeft) << "a hold outlived the stall";
    EXPECT_FALSE(onTime.holdLeft);
    // Where the on-time run withdraws the clamp at the opening and the stall covers the opening's
    // deadline, the IO thread withdrew it while the screen's thread was held.
    const bool stallCoversDeadline = plan.stallFrom <= 0 && plan.stallFrom + plan.stallMs > deadline + 200;
    if (onTime.withdrawnAfterMs >= 0 && onTime.withdrawnAfterMs < deadline && stallCoversDeadline) {
        EXPECT_TRUE(late.withdrawnWhileHeld) << "withdrawn " << late.withdrawnAfterMs << " ms after the opening";
        std::cout << "[ measured ] seed " << seed << ": opening -> clamp withdrawn on the board " << late.withdrawnAfterMs
                  << " ms (on time " << onTime.withdrawnAfterMs << " ms)" << std::endl;
    }
}

// Seeds; a seed that ever failed stays in the list.
INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest, ::testing::Range(1u, seedCount() + 1));

}  // namespace
