// The check's wait for frames taken after the mould opened and after its due moment. GUI thread only.
#include "mainwindow/mojuwizard.h"

#include "core/cycleclock.h"
#include "core/globals.h"
#include "view/cammerwidget.h"

#include <QTimer>

#include <limits>

namespace {

// The countdown asks again every 100 ms while it waits; a longer gap is a held thread.
constexpr qint64 kFrameAskGapMs = 1000;

}  // namespace

bool MoJuWizard::checkFramesFresh(int k)
{
    if (manualRound || safetyTrig) {
        // The check runs now on the picture as it is: a wait of this countdown ends here.
        freshFrameWaitSince[k] = -1;
        return true;
    }
    // A countdown timed on the board decides on the cavity as it stands from its end on: a check
    // that runs late (the screen's thread held, a long step, a silence) takes no frame from before
    // it, such as the last one taken before the hold. Any other check takes a frame taken since
    // its cycle started.
    const qint64 due = machineCycle.countdownEndAt[k] > 0 ? machineCycle.countdownEndAt[k] : std::numeric_limits<qint64>::min();
    const qint64 now = CycleClock::nowMs();
    // A camera counted as lost is waited for too: its check runs once it is back and has sent
    // a frame.
    bool fresh = true;
    for (int c = 0; c < cameraCount; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        // The frame the last tick took shows this cycle but was taken before now (up to a tick
        // before, or before a hold): the camera's newest, if it has one, is taken now, so that
        // the check sees the cavity as it stands when it runs. A cycle without a frame yet waits
        // for the ticks' frames as it always has (its checks keep their order behind that wait).
        if (view->cameraConnected && view->hasFrameSinceCycleStart() && !view->hasFrameFrom(now))
            view->grabFrame();
        fresh = fresh && view->cameraConnected && view->hasFrameFrom(due);
    }
    if (fresh) {
        freshFrameWaitSince[k] = -1;
        return true;
    }
    // The countdown stays armed: the ticks go on taking frames (and beating the IO heart) and
    // the countdown's next step asks again.
    // The screen's thread held (a long step, a stall) took no frame meanwhile, whatever the
    // camera sent: after such a gap between two asks the wait starts anew, or the hold would read
    // as the camera's silence and take it for lost.
    if (freshFrameWaitSince[k] < 0 || now - freshFrameAskedAt[k] > kFrameAskGapMs)
        freshFrameWaitSince[k] = now;
    freshFrameAskedAt[k] = now;
    if (!machineCycle.countdownTimers[k]->isActive())
        machineCycle.countdownTimers[k]->start(100);
    if (now - freshFrameWaitSince[k] > CammerWidget::kFrameSilenceLimitMs) {
        for (int c = 0; c < cameraCount; ++c) {
            if (cameraViews[c] && !cameraViews[c]->hasFrameFrom(due))
                cameraViews[c]->reportFrameSilence();
        }
        freshFrameWaitSince[k] = now;
    }
    return false;
}

void MoJuWizard::endFrameWaits()
{
    for (qint64& since : freshFrameWaitSince)
        since = -1;
}
