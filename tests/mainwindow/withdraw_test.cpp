// The IO side only ever withdraws, whenever the screen's thread stalls: a change the cycle has not
// taken in time latches the clamp withdrawn until the cycle has taken it and checked the opening
// in it; a latch never permits what the cycle's word withholds; a late run ends as the on-time
// run; and the start hands the cycle what the IO thread read while the window was built.
#include "tests/core/logcapture.h"
#include "tests/mainwindow/cyclefixture.h"

#include "io/iothread.h"
#include "tests/support/iopasshold.h"

#include <condition_variable>
#include <iostream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class WithdrawTest : public CycleTest {
protected:
    // The machine plays `machine` in a thread of its own from `edgeAt` on; the screen's thread
    // (this one) runs its events until `edgeAt + offset`, then is held (no event, timer or tick
    // runs) until `holdMs` after that and until the machine is done.
    void holdAround(Clock::time_point edgeAt, std::chrono::milliseconds offset, int holdMs,
                    const std::function<void()>& machine)
    {
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
        std::thread player([&] {
            std::this_thread::sleep_until(edgeAt);
            machine();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            doneChanged.notify_all();
        });
        const Clock::time_point heldAt = edgeAt + offset;
        waitFor([&] { return Clock::now() >= heldAt; }, kPatientWaitMs);
        {
            std::unique_lock<std::mutex> lock(mutex);
            const bool finished = doneChanged.wait_for(lock, std::chrono::milliseconds(holdMs + 3 * kPatientWaitMs),
                                                       [&] { return done; });
            EXPECT_TRUE(finished) << "the machine never finished its part while the screen's thread was held";
        }
        player.join();
        std::this_thread::sleep_until(heldAt + std::chrono::milliseconds(holdMs));
    }
    bool changesTaken() const
    {
        IOWordLock lock;
        return controlPort->ioThread()->handover().kept() == 0;
    }
    // The cycle's word and the IO thread's hold as the board gets them, bits 0..9.
    static quint16 sentWord()
    {
        IOWordLock lock;
        return quint16(publishedOutputs & 0x3FF);
    }
    // Output commands with output o changing from its withdrawn level to its rest level after `since`.
    int permitsAfter(int o, Clock::time_point since)
    {
        std::lock_guard<std::mutex> lock(commandsMutex);
        const int rest = params->outputRestState[o] != 0 ? 1 : 0;
        int permits = 0;
        bool permitted = false;
        for (const OutputCommand& command : outputCommands) {
            if (command.at <= since)
                continue;
            const bool now = ((command.value >> o) & 1) == rest;
            permits += now && !permitted ? 1 : 0;
            permitted = now;
        }
        return permits;
    }
    // The window as the program builds it, with `between` run after the window is whole and
    // before the IO thread proper starts (the early polls run, the outputs held).
    void buildWith(const std::function<void()>& between)
    {
        const int station = params->deriveMachineFields();
        detectsPerCamera = SystemParam::detectsForMachineType(params->machineType);
        initialStationSet = station >= 0;
        if (initialStationSet)
            initialStation = station;
        CycleCamera::attach(1);
        window = new MoJuWizard;
        between();
        controlPort->startIOThread();
        for (CycleCamera* camera : CycleCamera::opened())
            camera->setFrame(emptyCavity());
    }
};

// ---- a stall that begins before, at or after the edge ----

struct StallStart {
    const char* name;
    int offsetMs;  // the screen's thread is held from this long after the edge (negative: before)
};

class StallAroundTheEdgeTest : public WithdrawTest, public ::testing::WithParamInterface<StallStart> {};

TEST_P(StallAroundTheEdgeTest, ClampWithdrawnWithinTheDeadlineAndTheOpeningCheckedOnReturn)
{
    build();
    addPartRegion(0, 1);
    window->saveAllFlag = true;
    CycleCamera* camera = CycleCamera::opened().front();
    waitFrameTaken(camera);
    ASSERT_FALSE(activeOnBoard(0));
    LogCapture log;

    const Clock::time_point edge = Clock::now() + 600ms;
    bool withdrawnWhileHeld = false;
    holdAround(edge, std::chrono::milliseconds(GetParam().offsetMs), 3000, [&] {
        setInput(0, true);
        withdrawnWhileHeld = spinUntil([this] { return activeOnBoard(0); }, kPatientWaitMs);
        // The machine closes the mould after 2 s, permitted or not.
        std::this_thread::sleep_until(edge + 2s);
        setInput(0, false);
        spinUntil([] { return !inputOnHost(0); }, kPatientWaitMs);
    });
    const Clock::time_point resumed = Clock::now();
    ASSERT_TRUE(withdrawnWhileHeld) << "the clamp was not withdrawn on the board while the screen's thread was held";
    Clock::time_point withdrawnAt;
    ASSERT_TRUE(firstCommandWithActive(0, edge, &withdrawnAt));
    EXPECT_LT(withdrawnAt, resumed) << "withdrawn only once the screen's thread was back";
    std::cout << "[ measured ] held from " << GetParam().offsetMs << " ms after the edge: mould-open edge -> clamp withdrawn on the board "
              << msSince(edge, withdrawnAt) << " ms" << std::endl;

    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs))
        << "the opening was never checked once the screen's thread was back";
    ASSERT_TRUE(waitFor([this] { return !activeOnBoard(0); }, kPatientWaitMs))
        << "the clamp was never permitted after the opening's check";
    EXPECT_EQ(permitsAfter(0, withdrawnAt), 1) << "permitted once, by the check";
    EXPECT_EQ(checksRun(0, 0), 1) << "one product check: the opening counted once";
}

INSTANTIATE_TEST_SUITE_P(Stall, StallAroundTheEdgeTest,
                         ::testing::Values(StallStart{"QuarterSecondBefore", -250}, StallStart{"TenthBefore", -100},
                                           StallStart{"AtTheEdge", 0}, StallStart{"JustAfter", 20}),
                         [](const ::testing::TestParamInfo<StallStart>& info) { return info.param.name; });

// ---- a hold never permits ----

TEST_F(WithdrawTest, CameraLostBeforeTheLateOpeningsTickKeepsTheClampWithdrawn)
{
    // The opening puts every output but the alarm at rest: it withdraws nothing, so nothing is
    // held; the camera loss the cycle finds on its return withdraws the clamp, on the board too.
    params->ejectorCutOnProductAlarm = 1;
    params->triggerDelay[0] = 100;
    build();
    CycleCamera* camera = CycleCamera::opened().front();
    waitFrameTaken(camera);
    // The camera is found gone just before the screen's thread is held: the tick that takes the
    // opening, on the thread's return, is the one that reports the loss.
    camera->framesPerSecond = 0;
    camera->connected = false;
    window->cameraViews[0]->cameraConnected = false;
    holdAround(Clock::now() + 1s, -1000ms, 1500, [&] {
        setInput(0, true);
        spinUntil([] { return inputOnHost(0); }, kPatientWaitMs);
    });
    ASSERT_TRUE(waitFor([this] { return !window->machineCycle.camerasOk; }, kPatientWaitMs)) << "the camera loss was never found";
    EXPECT_TRUE(waitFor([this] { return activeOnBoard(0); }, kPatientWaitMs))
        << "the board kept the clamp permitted against the cycle's word";
    EXPECT_EQ(sentWord(), heldOutputs());
    EXPECT_FALSE(controlPort->sentBit(0) == (params->outputRestState[0] != 0)) << "the lamp row shows the clamp withdrawn";
}

TEST_F(WithdrawTest, StoppingDetectionLetsGoOfTheHold)
{
    params->inputDebounce = 3;
    build();
    CycleCamera* camera = CycleCamera::opened().front();
    waitFrameTaken(camera);
    holdAround(Clock::now() + 1s, -1000ms, 1500, [&] {
        setInput(0, true);
        spinUntil([this] { return activeOnBoard(0); }, kPatientWaitMs);
    });
    ASSERT_TRUE(activeOnBoard(0)) << "the IO thread did not withdraw at the late opening";
    // The operator's stop, answered as the screen's thread comes back.
    window->StopDetect();
    ASSERT_TRUE(waitFor([this] { return changesTaken() && !window->machineCycle.inputConfirmTimers[0]->isActive(); }, kPatientWaitMs));
    EXPECT_TRUE(waitFor([this] { return heldOutputs() == restWord(); }, kPatientWaitMs))
        << "the board keeps 0x" << std::hex << heldOutputs() << ", the stop's word is 0x" << restWord();
    EXPECT_FALSE(controlPort->clampLatched());
}

// ---- cavity-arming edges ----

struct ArmCase {
    const char* name;
    std::function<void(SystemParam&)> configure;
    int armInput;
    int cavityDetect;  // the detect of the cavity check the edge arms
};

class CavityArmTest : public WithdrawTest, public ::testing::WithParamInterface<ArmCase> {};

TEST_P(CavityArmTest, LateCavityArmingEdgeWithdrawsTheClamp)
{
    const ArmCase& c = GetParam();
    params->clampCutOnCavityAlarm = 1;
    params->productCheckEnabled = 0;
    c.configure(*params);
    build();
    window->saveAllFlag = true;
    addPartRegion(0, 1);
    CycleCamera* camera = CycleCamera::opened().front();
    waitFrameTaken(camera);
    // The mould opens on time: in this mode its cycle leaves the clamp permitted.
    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return changesTaken() && !window->machineCycle.inEvt[0] && window->machineCycle.pendingCams[1] != 0; },
                        kPatientWaitMs));
    ASSERT_FALSE(activeOnBoard(0));
    bool withdrawnWhileHeld = false;
    holdAround(Clock::now() + 1s, -1000ms, 2500, [&] {
        setInput(c.armInput, true);
        withdrawnWhileHeld = spinUntil([this] { return activeOnBoard(0); }, kPatientWaitMs);
    });
    EXPECT_TRUE(withdrawnWhileHeld) << "the late cavity-arming edge left the clamp permitted";
    ASSERT_TRUE(waitFor([&c] { return checksRun(0, c.cavityDetect) == 1; }, kPatientWaitMs)) << "no cavity check on return";
    EXPECT_TRUE(waitFor([this] { return !activeOnBoard(0); }, kPatientWaitMs)) << "the check never permitted the clamp";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CavityArmTest,
    ::testing::Values(ArmCase{"SemiAutomaticInput2", [](SystemParam& p) { p.semiAutomatic = 1; }, 2, 1},
                      ArmCase{"TwoColourInput3", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 2; }, 3, 3}),
    [](const ::testing::TestParamInfo<ArmCase>& info) { return info.param.name; });

// ---- a late run ends as the on-time run ----

struct LateRunCase {
    const char* name;
    bool separateSignals;
};

class LateRunTest : public WithdrawTest, public ::testing::WithParamInterface<LateRunCase> {};

TEST_P(LateRunTest, EjectorBackInsideTheHeldStallRunsTheCavityCheckAsOnTime)
{
    // Product delay 0.5 s; the ejector is back 1.5 s after the mould opened: on time the product
    // check has run by then, and the ejector-back edge arms (and, with separate signals, cuts the
    // clamp for) the cavity check.
    params->semiAutomatic = 1;
    params->separateDetectSignals = GetParam().separateSignals ? 1 : 0;
    params->triggerDelay[0] = 5;
    params->triggerDelay[1] = 3;
    build();
    window->saveAllFlag = true;
    addPartRegion(0, 1);
    CycleCamera* camera = CycleCamera::opened().front();
    waitFrameTaken(camera);
    const Clock::time_point edge = Clock::now() + 1s;
    holdAround(edge, -1000ms, 4500, [&] {
        setInput(0, true);
        spinUntil([] { return inputOnHost(0); }, kPatientWaitMs);
        std::this_thread::sleep_until(edge + 1500ms);
        setInput(2, true);
        spinUntil([] { return inputOnHost(2); }, kPatientWaitMs);
    });
    ASSERT_TRUE(activeOnBoard(0)) << "the clamp is permitted at the end of the stall";
    ASSERT_TRUE(waitFor([this] { return !activeOnBoard(0); }, kPatientWaitMs)) << "the clamp was never permitted";
    EXPECT_EQ(checksRun(0, 1), 1) << "the clamp was permitted without the cavity check";
    EXPECT_EQ(checksRun(0, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, LateRunTest,
                         ::testing::Values(LateRunCase{"SeparateSignals", true}, LateRunCase{"SemiAutomatic", false}),
                         [](const ::testing::TestParamInfo<LateRunCase>& info) { return info.param.name; });

// ---- a start that puts the outputs at rest ----

struct RestAtStartCase {
    const char* name;
    bool semiAutomatic;
    bool ejectorCutOnProductAlarm;
    bool productNgEjectorPulse;
};

class RestAtStartTest : public WithdrawTest, public ::testing::WithParamInterface<RestAtStartCase> {};

// Delays 0.2 + 0.3 s, no pre-cut: the opening's start withdraws the clamp, and the outputs it puts
// at rest (the ejector cut on a product alarm, or the product NG pulsing the ejector) leave it
// withdrawn. A part lies in the cavity. The cycle's word withholds the clamp from the tick that
// took the opening on, before any check; the board shows it withdrawn and keeps it so through the
// cavity check, which finds the part.
TEST_P(RestAtStartTest, OpeningWithdrawsTheClampOnTheBoardThoughItsStartPutsTheOutputsAtRest)
{
    const RestAtStartCase& c = GetParam();
    params->semiAutomatic = c.semiAutomatic ? 1 : 0;
    params->ejectorCutOnProductAlarm = c.ejectorCutOnProductAlarm ? 1 : 0;
    params->productNgEjectorPulse = c.productNgEjectorPulse ? 1 : 0;
    params->ejectorPulse = 5;
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 3;
    build();
    window->saveAllFlag = true;
    addPartRegion(0, 1);
    CycleCamera* camera = CycleCamera::opened().front();
    camera->setFrame(partLeftInCavity());
    waitFrameTaken(camera);
    ASSERT_FALSE(activeOnBoard(0));
    const int rest = params->outputRestState[0] != 0 ? 1 : 0;
    // The word as the cycle hands the IO side the facts of the opening it took: out of the tick
    // that started its cycle, before its product check.
    bool taken = false;
    bool withheldInTheStartsWord = false;
    const QMetaObject::Connection watch = QObject::connect(&window->machineCycle, &cycle::MachineCycle::factsDue, [&] {
        if (taken || window->machineCycle.openings.openings().empty())
            return;
        taken = true;
        withheldInTheStartsWord = checksRun(0, 0) == 0 && int(controlPort->outputs() & 1u) != rest;
    });

    const Clock::time_point edge = Clock::now();
    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0); }, kPatientWaitMs)) << "the clamp was never withdrawn on the board";
    Clock::time_point withdrawnAt;
    ASSERT_TRUE(firstCommandWithActive(0, edge, &withdrawnAt));
    ASSERT_TRUE(waitFor([] { return checksRun(0, 0) == 1; }, kPatientWaitMs)) << "no product check";
    QObject::disconnect(watch);
    ASSERT_TRUE(taken) << "the cycle never took the opening";
    EXPECT_TRUE(withheldInTheStartsWord) << "the start's word permits the clamp: only the IO side's guard withdrew it";
    std::cout << "[ measured ] " << c.name << ": mould-open edge -> clamp withdrawn on the board "
              << msSince(edge, withdrawnAt) << " ms" << std::endl;

    if (c.semiAutomatic)
        setInput(2, true);
    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs)) << "no cavity check";
    ASSERT_TRUE(waitFor([this] { return window->alarmState == 2; }, kPatientWaitMs)) << "the part raised no alarm";
    EXPECT_EQ(permitsAfter(0, withdrawnAt), 0) << "the clamp was permitted after the opening with the part in the cavity";
    EXPECT_TRUE(activeOnBoard(0));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RestAtStartTest,
    ::testing::Values(RestAtStartCase{"StandardEjectorCutOnProductAlarm", false, true, false},
                      RestAtStartCase{"StandardProductNgEjectorPulse", false, false, true},
                      RestAtStartCase{"SemiAutomaticEjectorCutOnProductAlarm", true, true, false},
                      RestAtStartCase{"SemiAutomaticProductNgEjectorPulse", true, false, true}),
    [](const ::testing::TestParamInfo<RestAtStartCase>& info) { return info.param.name; });

// ---- a withdrawal overtaken before the IO thread's next pass ----

// The clamp's pre-cut and the cavity check that permits the clamp again, both overdue when the
// screen's thread returns, come in one step: the board still gets the cut before the check's
// permission, as on time. The IO thread is stopped inside a pass while they are published, so
// that both words meet it in its next pass.
TEST_F(WithdrawTest, PreCutAndTheCavityCheckInOneStepWithdrawOnTheBoardBeforeThePermission)
{
    // The product check 0.2 s after the opening, the cavity check 1.0 s after that, the clamp cut
    // 0.1 s before it (the opening itself leaves the clamp permitted in this mode).
    params->preCutClamp = 2;
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 10;
    build();
    window->saveAllFlag = true;
    addPartRegion(0, 1);
    CycleCamera* camera = CycleCamera::opened().front();
    waitFrameTaken(camera);
    const int rest = params->outputRestState[0] != 0 ? 1 : 0;
    auto clampCutInTheWord = [&] { return int(controlPort->outputs() & 1u) != rest; };

    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.countdownTimers[1]->isActive(); }, kPatientWaitMs));
    // The screen's thread is held from here on (no tick, no timer runs) until the cavity
    // countdown is over on the board.
    ASSERT_FALSE(clampCutInTheWord()) << "the pre-cut came before the screen's thread was held";
    ASSERT_TRUE(spinUntil([this] { return !activeOnBoard(0); }, kPatientWaitMs));
    IOPassHold pass(controlPort->ioThread());
    pass.arm();
    setInput(9, true);
    ASSERT_TRUE(pass.waitHeld(kPatientWaitMs)) << "the IO thread never read the input change";
    // The board's clamp as the IO thread was held: the commands it recorded so far, and what the
    // last of them said. A frame the IO thread wrote before this moment may still be on its way
    // and come in later; it says what the board already holds.
    size_t heldFrom = 0;
    bool cutAtHold = false;
    {
        std::lock_guard<std::mutex> lock(commandsMutex);
        heldFrom = outputCommands.size();
        cutAtHold = !outputCommands.empty() && (outputCommands.back().value & 1) != rest;
    }
    ASSERT_FALSE(cutAtHold) << "the board had the clamp cut before the IO thread was held";
    const qint64 checkDue = window->machineCycle.countdownEndAt[1];
    ASSERT_TRUE(spinUntil([&] { return controlPort->boardNow() > checkDue; }, kPatientWaitMs));

    // Back: the pre-cut, the check and its permission.
    ASSERT_TRUE(waitFor([&] { return checksRun(0, 1) == 1 && !clampCutInTheWord(); }, kPatientWaitMs))
        << "the cavity check never permitted the clamp";
    EXPECT_EQ(checksRun(0, 0), 1);
    const size_t polls = board.hostFrameCount(2);
    pass.release();
    ASSERT_TRUE(waitFor([&] { return board.hostFrameCount(2) >= polls + 3 && heldOutputs() == (controlPort->outputs() & 0x3FF); },
                        kPatientWaitMs));

    // The clamp on the board from its state as the IO thread stopped, each change once.
    std::vector<bool> clampCut{cutAtHold};
    {
        std::lock_guard<std::mutex> lock(commandsMutex);
        for (size_t i = heldFrom; i < outputCommands.size(); ++i) {
            const bool cut = (outputCommands[i].value & 1) != rest;
            if (clampCut.back() != cut)
                clampCut.push_back(cut);
        }
    }
    EXPECT_EQ(clampCut, (std::vector<bool>{false, true, false})) << "permitted, cut, then permitted by the check";
    EXPECT_FALSE(activeOnBoard(0));
}

// ---- the start ----

TEST_F(WithdrawTest, AnOpeningOverWhileTheWindowIsBuiltIsCheckedOnceTheCycleStarts)
{
    params->inputPolarity[1] = 1;  // an active-low safety door, closed (high) throughout
    board.setInputs(0x002);
    const Clock::time_point before = Clock::now();
    buildWith([this] {
        // The mould opens and closes before the cycle starts: the window is still being built.
        setInput(0, true);
        ASSERT_TRUE(spinUntil([] { return inputOnHost(0); }, kPatientWaitMs));
        setInput(0, false);
        ASSERT_TRUE(spinUntil([] { return !inputOnHost(0); }, kPatientWaitMs));
    });
    window->saveAllFlag = true;
    doorReleaseFlag = 0;
    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs)) << "the opening was never checked";
    ASSERT_TRUE(waitFor([this] { return changesTaken() && heldOutputs() == restWord(); }, kPatientWaitMs));
    EXPECT_EQ(checksRun(0, 0), 1);
    EXPECT_EQ(doorReleaseFlag, 0) << "the closed active-low door read as released";
    // The board got the clamp withdrawn from its first word until the opening's check.
    std::lock_guard<std::mutex> lock(commandsMutex);
    ASSERT_FALSE(outputCommands.empty());
    const int rest = params->outputRestState[0] != 0 ? 1 : 0;
    EXPECT_GE(outputCommands.front().at, before);
    EXPECT_NE(outputCommands.front().value & 1, rest) << "the first word the board got permits the clamp";
}

struct StartOpenCase {
    const char* name;
    bool activeLow;
};

class StartWithTheMouldOpenTest : public WithdrawTest, public ::testing::WithParamInterface<StartOpenCase> {};

TEST_P(StartWithTheMouldOpenTest, FirstWordWithdrawsAndTheOpeningIsChecked)
{
    params->inputPolarity[0] = GetParam().activeLow ? 1 : 0;
    board.setInputs(GetParam().activeLow ? 0x000 : 0x001);
    const Clock::time_point before = Clock::now();
    buildWith([] {});
    window->saveAllFlag = true;
    ASSERT_TRUE(waitFor([this] { return checksRun(0, 1) == 1; }, kPatientWaitMs)) << "the open mould was never checked";
    ASSERT_TRUE(waitFor([this] { return !activeOnBoard(0); }, kPatientWaitMs));
    std::lock_guard<std::mutex> lock(commandsMutex);
    ASSERT_FALSE(outputCommands.empty());
    const int rest = params->outputRestState[0] != 0 ? 1 : 0;
    EXPECT_GE(outputCommands.front().at, before);
    EXPECT_NE(outputCommands.front().value & 1, rest) << "the first word the board got permits the clamp";
    int permits = 0;
    bool permitted = false;
    for (const OutputCommand& command : outputCommands) {
        const bool now = (command.value & 1) == rest;
        permits += now && !permitted ? 1 : 0;
        permitted = now;
    }
    EXPECT_EQ(permits, 1) << "the clamp was permitted before the opening's check";
}

INSTANTIATE_TEST_SUITE_P(Polarity, StartWithTheMouldOpenTest,
                         ::testing::Values(StartOpenCase{"ActiveHigh", false}, StartOpenCase{"ActiveLow", true}),
                         [](const ::testing::TestParamInfo<StartOpenCase>& info) { return info.param.name; });

}  // namespace
