// A cycle step that opens a modal box (the password box at the end of template sampling) spins an
// event loop in which the cycle's timers fire. Those ticks must keep the machine watched, and no
// cycle step may start inside the one that waits.
#include "tests/mainwindow/cyclefixture.h"

#include "io/iothread.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

namespace {

TEST_F(CycleTest, TicksDuringThePasswordBoxWatchButStartNoCycle)
{
    params->passwordEnabled = 1;
    params->triggerDelay[0] = 0;
    params->triggerDelay[1] = 0;
    build();
    window->saveAllFlag = true;

    // Template re-sampling: the next check of each enabled detect stores template 0; when the
    // last one is stored the password decides between region review and detection.
    window->runState = 2;
    window->cameraViews[0]->samplingPending[0] = true;
    window->cameraViews[0]->samplingPending[1] = true;

    struct Seen {
        bool boxShown = false;
        int checksDuringBox = -1;
        qint64 stampDuringBox = 0;
        bool clampLatchedForTheClosing = false;
        bool clampCutWhileLost = false;
        bool clampCutForTheOpening = false;
        bool runTimerArmed = false;
        size_t pollsAfterTenSeconds = 0;
    } seen;
    qint64 stampBefore = 0;
    QElapsedTimer boxOpen;
    // Each step waits for what it looks for on the board (at most kPatientWaitMs), never for a
    // fixed time; only the steps that look for something that must not happen let time pass.
    QElapsedTimer inStage;
    size_t pollsFrom = 0;
    QTimer watcher;
    int stage = 0;
    const auto next = [&] {
        ++stage;
        inStage.start();
    };
    const auto gaveUp = [&] { return inStage.elapsed() > kPatientWaitMs; };
    // Runs inside the box's event loop.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget())
            return;
        if (stage == 0) {
            seen.boxShown = true;
            boxOpen.start();
            stampBefore = window->cycleStamp;
            setInput(0, false);
            next();
        } else if (stage == 1 && inStage.elapsed() > 300 && !inputOnHost(0)) {
            controlPort->setOutput(0, false);
            controlPort->publishOutputs();
            pollsFrom = board.hostFrameCount(2);
            next();
        } else if (stage == 2 && inStage.elapsed() > 500 && board.hostFrameCount(2) - pollsFrom > 5) {
            // The mould's closing has waited for a tick longer than the IO side allows: it keeps
            // the clamp latched withdrawn whatever the cycle publishes, frame after frame.
            seen.clampLatchedForTheClosing = activeOnBoard(0);
            window->cameraViews[0]->cameraConnected = false;
            next();
        } else if (stage == 3 && (activeOnBoard(0) || gaveUp())) {
            seen.clampCutWhileLost = activeOnBoard(0);
            window->cameraViews[0]->cameraConnected = true;
            // The mould opens again while the box waits.
            setInput(0, true);
            next();
        } else if (stage == 4 && ((inStage.elapsed() > 1000 && inputOnHost(0) && activeOnBoard(0)) || gaveUp())) {
            // A second of ticks since the host has the opening: none may have run a check or
            // started a cycle.
            seen.checksDuringBox = checksRun(0, 0) + checksRun(0, 1);
            seen.stampDuringBox = window->cycleStamp;
            // No tick takes the opening while the box waits: the IO thread withdraws for it.
            seen.clampCutForTheOpening = activeOnBoard(0);
            next();
        } else if (stage == 5 && boxOpen.elapsed() > 11000) {
            // Past the IO thread's 10 s watchdog: the board must still be polled.
            pollsFrom = board.hostFrameCount(2);
            next();
        } else if (stage == 6 && (board.hostFrameCount(2) - pollsFrom > 20 || gaveUp())) {
            seen.pollsAfterTenSeconds = board.hostFrameCount(2) - pollsFrom;
            seen.runTimerArmed = window->runTimer->isActive();
            next();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        }
    });
    watcher.start(20);

    setInput(0, true);
    ASSERT_TRUE(waitFor([&] { return stage >= 7 && !QApplication::activeModalWidget(); }, 11000 + 6 * kPatientWaitMs));
    watcher.stop();

    ASSERT_TRUE(seen.boxShown);
    EXPECT_EQ(seen.checksDuringBox, 2) << "a check ran inside the sampling step";
    EXPECT_EQ(seen.stampDuringBox, stampBefore) << "a machine cycle started inside the sampling step";
    EXPECT_TRUE(seen.clampLatchedForTheClosing) << "a change no tick took during the box left the clamp released";
    EXPECT_TRUE(seen.clampCutWhileLost) << "a camera lost during the box left the clamp released";
    EXPECT_TRUE(seen.clampCutForTheOpening) << "an opening no tick took during the box left the clamp released";
    EXPECT_GT(seen.pollsAfterTenSeconds, 20u);
    EXPECT_TRUE(seen.runTimerArmed);

    // Password refused: detection goes on with the next mould opening.
    EXPECT_EQ(window->runState, 1);
    setInput(0, false);
    pump(200);
    setInput(0, true);
    EXPECT_TRUE(waitFor([] { return checksRun(0, 0) == 2; }, kPatientWaitMs));
}

}  // namespace
