// The machine cycle through the IO board simulator: what the machine sees on the wire when the
// mould opens, when checks start, when a camera is lost, and how inputs are confirmed.
#include "core/texttable.h"
#include "tests/core/paramtestdb.h"
#include "tests/mainwindow/cyclefixture.h"

#include "widgets/warnbox.h"

#include <QTimer>

#include <algorithm>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

TEST_F(CycleTest, MouldOpenProhibitsClampAndEjectorOnTheWire)
{
    params->triggerDelay[0] = 20;
    params->triggerDelay[1] = 30;
    build();
    EXPECT_FALSE(activeOnBoard(0));
    EXPECT_FALSE(activeOnBoard(1));

    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0) && activeOnBoard(1); }, kPatientWaitMs));
    EXPECT_FALSE(activeOnBoard(2)) << "no alarm at a cycle start";
    EXPECT_TRUE(window->machineCycle.countdownTimers[0]->isActive());
    EXPECT_TRUE(window->machineCycle.countdownTimers[1]->isActive());
    EXPECT_EQ(window->phase, 1);
    EXPECT_EQ(window->machineCycle.pendingCams[0], 1);
    EXPECT_EQ(window->machineCycle.pendingCams[1], 1);
}

TEST_F(CycleTest, ChecksStartAfterTheirDelaysFromOneCycleStart)
{
    // Standard automatic machine: the cavity delay counts from the end of the product delay.
    params->triggerDelay[0] = 20;
    params->triggerDelay[1] = 30;
    build();
    window->saveAllFlag = true;

    // On the board's clock, which the countdowns count by, from a moment before the input changed
    // at the board: the IO thread cannot read the edge before it, so each check, counted from
    // that edge, comes no earlier than its delay after this moment, however late this thread runs.
    const qint64 beforeEdge = controlPort->boardNow();
    setInput(0, true);
    qint64 productAt = -1;
    qint64 cavityAt = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            if (productAt < 0 && checksRun(0, 0) == 1)
                productAt = controlPort->boardNow();
            if (cavityAt < 0 && checksRun(0, 1) == 1)
                cavityAt = controlPort->boardNow();
            return cavityAt >= 0;
        },
        5000 + kPatientWaitMs));
    // Each check waits its full delay; how much later its picture appears depends on the machine,
    // so only the lower bounds are checked.
    ASSERT_GE(productAt, 0);
    EXPECT_GE(productAt - beforeEdge, 2000);
    EXPECT_GE(cavityAt - beforeEdge, 5000);
    EXPECT_EQ(checksRun(0, 0), 1);
    EXPECT_EQ(window->phase, 2);
    EXPECT_EQ(window->machineCycle.pendingCams[0], 0);
    EXPECT_EQ(window->machineCycle.pendingCams[1], 0);
}

TEST_F(CycleTest, TriggerEdgeToCheckOnTheWire)
{
    // Delay 0 and no confirmation time: the check runs on the first frame taken after the edge.
    // A part left on the product check drives the alarm output at once, so the check's outcome
    // is on the wire as soon as the check has run.
    build();
    addPartRegion(0, 0);
    CycleCamera* camera = CycleCamera::opened().front();

    std::vector<double> toCycleStart;
    std::vector<double> toCheckDone;
    for (int round = 0; round < 10; ++round) {
        setInput(0, false);
        pump(60);
        window->StartDetect();
        ASSERT_TRUE(waitFor([this] { return heldOutputs() == restWord(); }, kPatientWaitMs));
        camera->setFrame(partLeftInCavity());
        waitFrameTaken(camera);

        const Clock::time_point edge = Clock::now();
        setInput(0, true);
        Clock::time_point start;
        Clock::time_point done;
        ASSERT_TRUE(waitFor([&] { return firstCommandWithActive(2, edge, &done); }, kPatientWaitMs))
            << "round " << round;
        EXPECT_EQ(window->machineCycle.pendingCams[0], 0) << "round " << round;
        ASSERT_TRUE(firstCommandWithActive(0, edge, &start));
        EXPECT_LE(start, done) << "the clamp is prohibited no later than the check's outcome";
        toCycleStart.push_back(msSince(edge, start));
        toCheckDone.push_back(msSince(edge, done));
    }
    std::sort(toCycleStart.begin(), toCycleStart.end());
    std::sort(toCheckDone.begin(), toCheckDone.end());
    std::cout << "edge -> clamp/ejector prohibited on the wire (cycle start): min "
              << toCycleStart.front() << " ms, median " << toCycleStart[5] << " ms, max " << toCycleStart.back()
              << " ms\n"
              << "edge -> alarm output on the wire (check done): min " << toCheckDone.front() << " ms, median "
              << toCheckDone[5] << " ms, max " << toCheckDone.back() << " ms" << std::endl;
    // The board is polled every 5 ms and the cycle reacts to the input word at once: an idle
    // machine shows medians of a few tens of ms (the figures above, printed, not asserted).
}

struct FrameCase {
    const char* name;
    bool partAtTrigger;
    bool partAtCheck;
};

class CurrentFrameTest : public CycleTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(CurrentFrameTest, InspectionRunsOnTheFrameCurrentAtTheCheck)
{
    // The check waits 3 s: time for the frame changed after the trigger to be grabbed first.
    params->triggerDelay[0] = 30;
    params->triggerDelay[1] = 200;
    build();
    addPartRegion(0, 0);
    CycleCamera* camera = CycleCamera::opened().front();
    const FrameCase& c = GetParam();
    camera->setFrame(c.partAtTrigger ? partLeftInCavity() : emptyCavity());
    waitFrameTaken(camera);

    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.countdownTimers[0]->isActive(); }, kPatientWaitMs));
    const std::vector<unsigned char> atCheck = c.partAtCheck ? partLeftInCavity() : emptyCavity();
    camera->setFrame(atCheck);
    waitFrameTaken(camera);
    ASSERT_TRUE(window->machineCycle.countdownTimers[0]->isActive()) << "the check ran before the new frame was grabbed";
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.pendingCams[0] == 0; }, kPatientWaitMs));

    CammerWidget* view = window->cameraViews[0];
    EXPECT_EQ(view->detectOk, !c.partAtCheck);
    EXPECT_EQ(view->displayBuffer, atCheck);
    if (c.partAtCheck) {
        EXPECT_TRUE(waitFor([this] { return activeOnBoard(2); }, kPatientWaitMs)) << "alarm output";
    } else {
        pump(100);
        EXPECT_FALSE(activeOnBoard(2)) << "alarm output";
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, CurrentFrameTest,
                         ::testing::Values(FrameCase{"PartRemovedBeforeTheCheck", true, false},
                                           FrameCase{"PartLeftBeforeTheCheck", false, true}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST_F(CycleTest, LostCameraProhibitsTheClampAndHoldsTheCycleUntilItIsBack)
{
    // The product check waits a second, so the ejector cut of the cycle start stays on the wire
    // long enough to be seen before the check's OK releases it.
    params->triggerDelay[0] = 10;
    build(2);
    CammerWidget* lost = window->cameraViews[1];
    lost->cameraConnected = false;
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0); }, kPatientWaitMs)) << "clamp not prohibited";
    EXPECT_FALSE(window->machineCycle.camerasOk);
    ASSERT_TRUE(sharedWarnbox);
    EXPECT_TRUE(sharedWarnbox->isVisible());
    // Between loss ticks the cycle waits 500 ms (after the 1 ms tick that follows the clamp's change).
    EXPECT_TRUE(waitFor([this] { return window->runTimer->interval() == 500; }, kPatientWaitMs));

    // Mould open while the camera is lost: no cycle starts.
    setInput(0, true);
    pump(800);
    EXPECT_FALSE(activeOnBoard(1));
    EXPECT_EQ(window->machineCycle.pendingCams[0], 0);
    EXPECT_FALSE(window->machineCycle.countdownTimers[0]->isActive());

    lost->cameraConnected = true;
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.camerasOk; }, kPatientWaitMs));
    EXPECT_FALSE(sharedWarnbox->isVisible());
    // The mould-open event waited and starts the cycle now.
    EXPECT_TRUE(waitFor([this] { return activeOnBoard(1); }, kPatientWaitMs));
}

TEST_F(CycleTest, CameraThatStopsAnsweringKeepsTheClampProhibitedUntilItIsBack)
{
    fillTextTable();
    currentLanguage = 0;
    params->triggerDelay[0] = 10;
    params->triggerDelay[1] = 10;
    build(2);
    addPartRegion(0, 1);
    CycleCamera* camera = CycleCamera::opened().at(1);
    camera->framesPerSecond = 0;
    camera->connected = false;
    camera->reconnects = false;
    // The watch asks once a second; the cycle reacts on its next tick.
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0); }, kPatientWaitMs)) << "clamp not prohibited";
    EXPECT_FALSE(window->cameraViews[1]->cameraConnected);
    EXPECT_EQ(camera->releases, 1);

    // Reconnection fails for a while, then frames come without a reconnection: still lost.
    pump(1500);
    camera->framesPerSecond = 10;
    pump(1500);
    EXPECT_TRUE(activeOnBoard(0));
    EXPECT_FALSE(window->machineCycle.camerasOk);
    EXPECT_EQ(camera->releases, 1);

    camera->connected = true;
    camera->reconnects = true;
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.camerasOk; }, kPatientWaitMs));
    EXPECT_TRUE(activeOnBoard(0)) << "the clamp waits for a cavity check";
    setInput(0, true);
    // A whole cycle with both cameras releases it: product check, result display, cavity check.
    ASSERT_TRUE(waitFor([this] { return !activeOnBoard(0); }, kPatientWaitMs)) << "the cavity check released the clamp";
    EXPECT_EQ(sqliteValue(QStringLiteral("RECORD.db"),
                          QStringLiteral("select remarks from RECORD where remarks like '%CYC1%' order by rowid")),
              QStringLiteral("第1次丢失相机, CYC1\n相机CYC1，重连成功"));
}

TEST_F(CycleTest, ConfirmationTimeRejectsShortPulsesAndDelaysHeldInputs)
{
    params->inputDebounce = 3;  // 300 ms
    params->triggerDelay[0] = 50;
    params->triggerDelay[1] = 50;
    build();

    pulseInput(0, 60);
    pump(600);
    EXPECT_FALSE(activeOnBoard(1)) << "a 60 ms pulse started a cycle";
    EXPECT_FALSE(window->machineCycle.countdownTimers[0]->isActive());

    // On the board's clock from before the edge: the confirmation counts from the IO thread's
    // reading of the edge, which comes after this moment however late this thread runs.
    const qint64 beforeEdge = controlPort->boardNow();
    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(1); }, kPatientWaitMs));
    EXPECT_GE(controlPort->boardNow() - beforeEdge, 300 - 10);
}

struct SeparateCase {
    const char* name;
    int input;
    bool clamp;
    bool ejector;
};

class SeparateSignalsTest : public CycleTest, public ::testing::WithParamInterface<SeparateCase> {};

TEST_P(SeparateSignalsTest, EachSignalCutsItsOwnOutput)
{
    params->separateDetectSignals = 1;
    params->semiAutomatic = 1;
    params->triggerDelay[0] = 50;
    params->triggerDelay[1] = 50;
    build();
    setInput(GetParam().input, true);
    // The signal's own output reaches the board, then a few ticks more change nothing else.
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0) == GetParam().clamp && activeOnBoard(1) == GetParam().ejector; },
                        kPatientWaitMs));
    pump(100);
    EXPECT_EQ(activeOnBoard(0), GetParam().clamp) << "clamp";
    EXPECT_EQ(activeOnBoard(1), GetParam().ejector) << "ejector";
}

INSTANTIATE_TEST_SUITE_P(Signals, SeparateSignalsTest,
                         ::testing::Values(SeparateCase{"MouldOpenCutsTheEjector", 0, false, true},
                                           SeparateCase{"EjectorBackCutsTheClamp", 2, true, false}),
                         [](const ::testing::TestParamInfo<SeparateCase>& info) { return info.param.name; });

TEST_F(CycleTest, PreCutWithholdsTheClampBeforeTheCavityCheckEnds)
{
    // Semi-automatic: input 2 starts the cavity countdown (2.0 s); with a pre-cut of 0.5 s the
    // clamp stays released until 0.5 s are left.
    params->semiAutomatic = 1;
    params->preCutClamp = 5;
    params->triggerDelay[0] = 0;
    params->triggerDelay[1] = 20;
    build();
    window->saveAllFlag = true;
    pulseInput(0);
    ASSERT_TRUE(waitFor([] { return checksRun(0, 0) == 1; }, kPatientWaitMs));
    EXPECT_FALSE(activeOnBoard(0));

    const Clock::time_point edge = Clock::now();
    setInput(2, true);
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.countdownTimers[1]->isActive(); }, kPatientWaitMs));
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0); }, kPatientWaitMs));
    EXPECT_EQ(checksRun(0, 1), 0) << "the clamp is withheld before the check";
    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs));
    const double checkAt = msSince(edge, Clock::now());
    // When the board took the command, not when this thread next looked: a loaded machine
    // delays the looking, not the pre-cut.
    Clock::time_point withheld;
    ASSERT_TRUE(firstCommandWithActive(0, edge, &withheld));
    const double clampAt = msSince(edge, withheld);
    std::cout << "clamp withheld " << clampAt << " ms after the edge, check seen " << checkAt << " ms after it"
              << std::endl;
    // Nominally 1600 ms after the edge and 400 ms before the check. Load only delays: withheld
    // at the edge would read about 0; withheld with the check is caught above (no check yet
    // when the board had the cut).
    EXPECT_GE(clampAt, 1000);
    EXPECT_LT(clampAt, checkAt);
}

TEST_F(CycleTest, InputTimeoutWarnsAndTheNextCycleStartClearsIt)
{
    params->inputTimeoutSeconds = 1;
    params->triggerDelay[0] = 0;
    params->triggerDelay[1] = 0;
    build();
    pulseInput(0);
    ASSERT_TRUE(waitFor([this] { return window->noInputWarned; }, kPatientWaitMs));
    // The warning publishes the clamp cut; the board holds it a poll later.
    EXPECT_TRUE(waitFor([this] { return activeOnBoard(0); }, kPatientWaitMs));
    EXPECT_TRUE(sharedWarnbox->isVisible());

    pulseInput(0);
    ASSERT_TRUE(waitFor([this] { return !window->noInputWarned; }, kPatientWaitMs));
    EXPECT_FALSE(sharedWarnbox->isVisible());
}

TEST_F(CycleTest, DelayedOutputFourFollowsItsInput)
{
    params->firstDelay = 3;  // 300 ms after input 3 (product check enabled)
    params->secondDelay = 0;
    build();
    // On the board's clock from before the edge, which the IO thread reads after this moment.
    const qint64 beforeEdge = controlPort->boardNow();
    setInput(3, true);
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(4); }, kPatientWaitMs));
    EXPECT_GE(controlPort->boardNow() - beforeEdge, 300 - 10);

    window->StartDetect();
    ASSERT_TRUE(waitFor([this] { return !activeOnBoard(4); }, kPatientWaitMs));
    // Input 4 drives the output without the delay: a minute's delay would not end within the
    // wait.
    params->firstDelay = 600;
    setInput(4, true);
    EXPECT_TRUE(waitFor([this] { return activeOnBoard(4); }, kPatientWaitMs)) << "output 4 waited for the delay";
}

}  // namespace

namespace {

// The safety door as the trigger of the cavity check runs it at once, also after a stop that
// interrupted the cycle's cavity countdown: nothing left of that countdown makes it wait for the
// delay. The mould has closed by the start: a start with the mould standing open runs that
// opening's cycle anew, and its countdown then takes no edge, the door's included, as every
// countdown does.
TEST_F(CycleTest, SafetyDoorRunsTheCavityCheckAtOnceAfterAnInterruptedCountdown)
{
    params->doorTriggersDetection = 1;
    params->triggerDelay[0] = 0;
    // A minute: a check that waited for it would not come within the waits below.
    params->triggerDelay[1] = 600;
    build();
    window->saveAllFlag = true;
    setInput(0, true);
    // The product check runs on the first frame taken after the edge.
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.countdownTimers[1]->isActive() && checksRun(0, 0) == 1; }, kPatientWaitMs));

    // The mould closed, and detection stopped and started again while the cavity countdown ran.
    setInput(0, false);
    ASSERT_TRUE(waitFor([] { return !inputOnHost(0); }, kPatientWaitMs));
    pump(300);
    window->StopDetect();
    window->StartDetect();
    pump(150);
    ASSERT_FALSE(window->machineCycle.countdownTimers[1]->isActive()) << "the start ran a cycle with the mould closed";

    setInput(1, true);
    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs)) << "the door ran the cavity check with a delay";
    EXPECT_EQ(window->safetyTrig, 0);
}

// A product alarm lifted with the door as trigger of the cavity check: the door's path runs the
// interrupted cycle's cavity check at once. The next machine cycle counts its cavity delay after
// the product delay again, as every cycle on the standard automatic machine does: its cavity
// check comes after its product check, not while the product may still be in the mould.
TEST_F(CycleTest, AfterAProductAlarmLiftedThroughTheDoorTheNextCavityCheckFollowsTheProductCheck)
{
    fillTextTable();
    currentLanguage = 0;
    params->doorTriggersDetection = 1;
    params->triggerDelay[0] = 10;  // the product check 1.0 s after the opening
    params->triggerDelay[1] = 5;   // the cavity check 0.5 s after that
    build();
    window->saveAllFlag = true;
    addPartRegion(0, 0);
    CycleCamera* camera = CycleCamera::opened().front();
    camera->setFrame(partLeftInCavity());
    waitFrameTaken(camera);
    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return window->alarmState == 2; }, kPatientWaitMs)) << "no product alarm";

    // An OK re-check lifts the product alarm; the cycle's cavity check follows through the door's path.
    camera->setFrame(emptyCavity());
    waitFrameTaken(camera);
    window->RunAlgorithm(0, 0);
    window->CheckNG(true);
    ASSERT_NE(window->alarmState, 2);
    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs)) << "the cycle's cavity check never ran";
    setInput(0, false);
    ASSERT_TRUE(waitFor([this] { return !inputOnHost(0) && window->alarmState == 0; }, kPatientWaitMs));
    pump(300);

    // The next cycle.
    const int productChecks = checksRun(0, 0);
    setInput(0, true);
    int productChecksAtTheCavityCheck = -1;
    ASSERT_TRUE(waitFor([&] {
        if (checksRun(0, 1) < 2)
            return false;
        productChecksAtTheCavityCheck = checksRun(0, 0);
        return true;
    }, kPatientWaitMs)) << "the next cycle's cavity check never ran";
    EXPECT_EQ(productChecksAtTheCavityCheck, productChecks + 1) << "the cavity check ran before the product check";
}

// A door event that stands while the countdowns run (its edge came before they started and its
// confirmation ended after) is one event: it steps the cavity countdown once, as a door event
// does, and the checks follow in their order, each once.
TEST_F(CycleTest, SafetyDoorEventDuringTheCountdownsActsOnce)
{
    params->doorTriggersDetection = 1;
    params->triggerDelay[0] = 10;  // the product check 1.0 s after the opening
    params->triggerDelay[1] = 5;   // the cavity check 0.5 s after that
    build();
    window->saveAllFlag = true;
    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return window->machineCycle.countdownTimers[0]->isActive() && window->machineCycle.countdownTimers[1]->isActive(); },
                        kPatientWaitMs));
    window->machineCycle.inEvt[1] = true;

    int productChecksBefore = -1;
    ASSERT_TRUE(waitFor([&] {
        if (checksRun(0, 1) == 0)
            return false;
        productChecksBefore = checksRun(0, 0);
        return true;
    }, kPatientWaitMs)) << "the cavity check never ran";
    EXPECT_EQ(productChecksBefore, 1) << "the cavity check ran before the product check";
    ASSERT_TRUE(waitFor([this] { return !window->machineCycle.countdownTimers[0]->isActive() && !window->machineCycle.countdownTimers[1]->isActive(); },
                        kPatientWaitMs));
    pump(300);
    EXPECT_EQ(checksRun(0, 1), 1) << "the door's one event ran the cavity check again at every tick";
    EXPECT_EQ(checksRun(0, 0), 1);
    EXPECT_FALSE(window->machineCycle.inEvt[1]);
}

// A capture of the cavity the operator asks for while an opening waits for its cavity check is
// no check of that opening: it ran before the opening's own arming and delay. The clamp the
// opening's start withdrew stays withdrawn until the opening's own check.
TEST_F(CycleTest, CavityCaptureBeforeTheOpeningsOwnCheckPermitsNothing)
{
    params->semiAutomatic = 1;     // the ejector's return arms the cavity check
    params->preCutClamp = 0;       // the clamp withdrawn at the opening
    params->triggerDelay[0] = 5;   // the product check 0.5 s after the opening
    params->triggerDelay[1] = 10;  // the cavity check 1.0 s after the ejector's return
    build();
    window->saveAllFlag = true;
    setInput(0, true);
    ASSERT_TRUE(waitFor([this] { return activeOnBoard(0) && checksRun(0, 0) == 1; }, kPatientWaitMs))
        << "the opening did not withdraw the clamp, or its product check never ran";
    window->SlotManualTrig(1);
    ASSERT_TRUE(waitFor([] { return checksRun(0, 1) == 1; }, kPatientWaitMs)) << "the capture never ran";
    pump(300);
    EXPECT_TRUE(activeOnBoard(0)) << "the capture's check permitted the clamp before the ejector's return";
    // The opening's own check comes 1.0 s after the ejector's return, and permits the clamp: the
    // board has no command permitting it before that (load only makes it later).
    const Clock::time_point ejectorBack = Clock::now();
    setInput(2, true);
    ASSERT_TRUE(waitFor([this] { return !activeOnBoard(0); }, 1000 + kPatientWaitMs))
        << "the opening's own cavity check never permitted the clamp";
    Clock::time_point permittedAt;
    {
        std::lock_guard<std::mutex> lock(commandsMutex);
        const int rest = params->outputRestState[0] != 0 ? 1 : 0;
        const auto permit = std::find_if(outputCommands.begin(), outputCommands.end(), [&](const OutputCommand& c) {
            return c.at >= ejectorBack && ((c.value >> 0) & 1) == rest;
        });
        ASSERT_NE(permit, outputCommands.end());
        permittedAt = permit->at;
    }
    EXPECT_GE(msSince(ejectorBack, permittedAt), 1000) << "the clamp was permitted before the opening's own cavity check";
    EXPECT_TRUE(waitFor([] { return checksRun(0, 1) == 2; }, kPatientWaitMs)) << "the opening's own check left no picture";
}

}  // namespace
