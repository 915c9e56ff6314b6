// The machine cycle of the main window: the tick (inputs, frames, camera watch, cycle start and
// check countdowns), the countdown end and the check of every camera. GUI thread only.
#include "mainwindow/mojuwizard.h"

#include "cameras/camerainterface.h"
#include "core/cycleclock.h"
#include "core/globals.h"
#include "core/systemparam.h"
#include "core/wallclock.h"
#include "detection/cammersingleton.h"
#include "detection/detectengine.h"
#include "detection/tooltype.h"
#include "io/controlport.h"
#include "mainwindow/cycletables.h"
#include "records/resstatistics.h"
#include "records/temperaturechartdata.h"
#include "settings/wizardparawidget.h"
#include "view/cammerwidget.h"
#include "view/camerareportform.h"
#include "view/drawroiwidget.h"
#include "view/camerawgtbox.h"
#include "view/camerawgtdatawidget.h"
#include "view/framefile.h"
#include "widgets/warnbox.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

constexpr int kInputs = 8;
constexpr int kClamp = 0;
constexpr int kEjector = 1;
constexpr int kAlarm = 2;
constexpr int kDelayedOutput = 4;
// Text ids: camera lost, no input signal.
constexpr int kCameraLostText = 39;
constexpr int kNoInputText = 335;
// The countdown's area in a camera view's title, in unscaled pixels.
constexpr int kCountdownX = 520;
constexpr int kCountdownY = 5;
constexpr int kCountdownWidth = 130;
constexpr int kCountdownHeight = 36;

// detectEnabled has four entries (two stations of two checks).
bool detectEnabled(const SystemParam& p, int d)
{
    return d >= 0 && d < 4 && p.detectEnabled[d] != 0;
}

int detectsInUse()
{
    return std::clamp(detectsPerCamera, 0, int(MoJuWizard::kDetects));
}

// The IO port as the cycle reads the board.
class PortBoard : public cycle::Board {
public:
    qint64 now() const override { return controlPort ? controlPort->boardNow() : CycleClock::nowMs(); }
    qint64 nextChangeAt() const override { return controlPort ? controlPort->nextChangeAt() : now(); }
    Change takeChange() override
    {
        Change change;
        if (!controlPort)
            return change;
        controlPort->takeInputs();
        change.at = controlPort->takenAt();
        change.age = controlPort->takenInputsAge();
        change.kept = controlPort->takenKeptChange();
        change.seq = controlPort->takenSeq();
        for (int i = 0; i < kInputs; ++i) {
            if (controlPort->inputEdge(i))
                change.edges |= 1u << i;
        }
        return change;
    }
    bool inputActive(int i) const override { return controlPort && controlPort->readBit(false, i); }
    bool activeAfter(int i, qint64 ms) const override { return controlPort && controlPort->activeAfter(i, ms); }
    Present present() const override
    {
        Present p;
        if (controlPort)
            p.active = controlPort->presentInputs(&p.seq);
        return p;
    }
};

}  // namespace

void MoJuWizard::setUpMachineCycle()
{
    static PortBoard board;
    machineCycle.setBoard(&board);
    machineCycle.standing = [this](cycle::TickState& s) { fillStanding(s); };
}

void MoJuWizard::connectCycleTimers()
{
    connect(runTimer, &CycleTimer::timeout, this, &MoJuWizard::Run);
    connect(noInputTimer, &CycleTimer::timeout, this, &MoJuWizard::InCheck);
    void (MoJuWizard::*const confirmSlots[kInputs])() = {
        &MoJuWizard::TimerCheckInput0, &MoJuWizard::TimerCheckInput1, &MoJuWizard::TimerCheckInput2,
        &MoJuWizard::TimerCheckInput3, &MoJuWizard::TimerCheckInput4, &MoJuWizard::TimerCheckInput5,
        &MoJuWizard::TimerCheckInput6, &MoJuWizard::TimerCheckInput7,
    };
    for (int i = 0; i < kInputs; ++i)
        connect(machineCycle.inputConfirmTimers[i], &CycleTimer::timeout, this, confirmSlots[i]);
    // The cycle asks for the word and the facts where its openings change.
    connect(&machineCycle, &cycle::MachineCycle::wordDue, this, &MoJuWizard::publishWord);
    connect(&machineCycle, &cycle::MachineCycle::factsDue, this, &MoJuWizard::publishWord);
    for (int k = 0; k < kDetects; ++k)
        connect(machineCycle.countdownTimers[k], &CycleTimer::timeout, this, [this, k]() { countdownTimeout(k); });
    // Output 4 goes active once the delay after input 3 (timer 0) or input 4 (timer 1) is over.
    for (CycleTimer* timer : out5Timers) {
        connect(timer, &CycleTimer::timeout, this, [this, timer]() {
            CycleStep step(*this);
            timer->stop();
            controlPort->setOutput(kDelayedOutput, true);
        });
    }
}

// ---- the tick ----

void MoJuWizard::Run()
{
    if (cycleStepDepth > 0) {
        tickDuringStep();
        return;
    }
    runTick();
}

MoJuWizard::CycleStep::CycleStep(MoJuWizard& window)
    : m_window(window)
{
    ++m_window.cycleStepDepth;
}

MoJuWizard::CycleStep::~CycleStep()
{
    if (--m_window.cycleStepDepth == 0)
        m_window.concludeStep();
}

void MoJuWizard::runTick()
{
    // The tick's outcome goes to the IO side once, as it ends: a check that a countdown over
    // before the change it took runs in it lets nothing go before the change's edges are handled.
    CycleStep step(*this);

    // Colour cameras balance their white once, 50 ticks after start-up or a camera's return.
    // The count stops there, so it never runs over.
    if (whiteBalanceTick < 50 && ++whiteBalanceTick == 50) {
        for (int c = 0; c < cameraCount; ++c) {
            if (cameraViews[c])
                cameraViews[c]->whiteBalanceOnce();
        }
    }

    for (int c = 0; c < cameraCount; ++c) {
        if (cameraViews[c])
            cameraViews[c]->grabFrame();
    }

    // The board's next change, its edges taken (a late tick takes the changes the IO side kept, one
    // per tick, in order).
    const bool busy = machineCycle.takeReading(*this);

    if (!camerasConnected()) {
        reportCameraLoss();
        return;
    }
    if (!machineCycle.camerasOk) {
        machineCycle.camerasOk = true;
        if (sharedWarnbox)
            sharedWarnbox->hide();
    }

    switch (machineCycle.branch()) {
    case cycle::TickBranch::Alarm:
        runAlarmBranch();
        break;
    case cycle::TickBranch::ReCheck:
        runReCheckBranch();
        break;
    case cycle::TickBranch::Normal:
        runNormalBranch(busy);
        break;
    }
}

void MoJuWizard::tickDuringStep()
{
    // The step that runs holds the frames, the inputs and the cycle state; only the watch of the
    // machine goes on.
    if (!camerasConnected()) {
        reportCameraLoss();
        publishWordBeforeWaiting();
        return;
    }
    runTimer->start(100);
    controlPort->heartbeat();
}

void MoJuWizard::finishTick()
{
    publishWord();
    runTimer->start(100);
    controlPort->heartbeat();
}

void MoJuWizard::finishTickStoppingWatch()
{
    noInputTimer->stop();
    finishTick();
}

bool MoJuWizard::camerasConnected() const
{
    for (int c = 0; c < cameraCount; ++c) {
        if (cameraViews[c] && !cameraViews[c]->cameraConnected)
            return false;
    }
    return true;
}

void MoJuWizard::reportCameraLoss()
{
    whiteBalanceTick = 0;
    withholdClamp(true);
    publishWord();
    if (sharedWarnbox) {
        sharedWarnbox->setText(tableText(kCameraLostText));
        sharedWarnbox->show();
    }
    noInputTimer->stop();
    runTimer->start(500);
    machineCycle.camerasOk = false;
    controlPort->heartbeat();
}

void MoJuWizard::runAlarmBranch()
{
    const cycle::AlarmTick t = machineCycle.alarmTick();
    if (t.cutClamp)
        withholdClamp(true);
    if (t.reCheck) {
        for (int c = 0; c < cameraCount; ++c)
            std::fill(std::begin(cameraViews[c]->detectResolved), std::end(cameraViews[c]->detectResolved), false);
        // The region panel saves its edits and re-runs the current detect on every camera whose
        // alarm is not resolved.
        regionPanel->SlotReCheck();
    }
    finishTickStoppingWatch();
}

void MoJuWizard::runReCheckBranch()
{
    const cycle::ReCheck r = machineCycle.beginReCheck();
    curDet = r.detect;
    if (!r.runs) {
        finishTickStoppingWatch();
        return;
    }
    // The clamp goes before the re-check runs.
    if (r.cutClamp)
        withholdClamp(true);
    publishWord();
    if (r.checks) {
        for (int c = 0; c < cameraCount; ++c)
            RunAlgorithm(c, curDet);
    }
    CheckNG(false);
    // The tables follow the verdict of the re-check.
    if (r.checks)
        updateCameraReports();
    finishTickStoppingWatch();
}

void MoJuWizard::runNormalBranch(bool busy)
{
    const SystemParam& p = *activeParams;
    const bool twoStations = cycle::machineRules(p.machineType).twoStations;

    // The safety door as trigger of the cavity check; its event stays for the input loop.
    if (machineCycle.doorCheckDue()) {
        for (int c = 0; c < cameraCount; ++c) {
            cameraViews[c]->detectResolved[1] = false;
            recState[c][1] = 1;
            if (twoStations) {
                cameraViews[c]->detectResolved[3] = false;
                recState[c][3] = 1;
            }
        }
        safetyTrig = 1;
        TimerUp(1);
        safetyTrig = 0;
        // While a countdown runs the loop below takes no event: the door's is spent here, or it
        // would step the cavity countdown, and then run its check, again at every tick.
        if (busy)
            machineCycle.inEvt[1] = false;
    }

    if (!machineCycle.machineTickRuns(busy)) {
        finishTickStoppingWatch();
        return;
    }
    if (!handleManualCapture())
        return;

    const std::array<int, 2> delays = machineCycle.delayedOutputs();
    for (size_t i = 0; i < delays.size(); ++i) {
        if (delays[i] == 0) {
            controlPort->setOutput(kDelayedOutput, true);
            publishWord();
        } else if (delays[i] > 0) {
            out5Timers[i]->start(delays[i] * 100);
        }
    }

    runInputEvents(busy);
}

void MoJuWizard::runInputEvents(bool busy)
{
    machineCycle.handleEvents(*this, busy);
    finishTick();
}

bool MoJuWizard::handleManualCapture()
{
    const SystemParam& p = *activeParams;
    if (manualTrig == detectsPerCamera)
        return true;
    const int a = manualTrig;
    manualTrig = detectsPerCamera;
    const bool twoStations = cycle::machineRules(p.machineType).twoStations;
    if (a < 0 || a >= detectsInUse() || !(detectEnabled(p, a) || (twoStations && detectEnabled(p, a + 2))))
        return true;

    stampRound(true);
    manualRound = true;
    if (a == 0)
        std::fill(std::begin(cutFlags), std::end(cutFlags), false);
    machineCycle.manualCaptureStarts();
    for (int c = 0; c < cameraCount; ++c)
        recState[c][a] = 1;
    TimerUp(a);
    // The capture's mark covers its own check only: the checks still to come of the machine's
    // cycle are counted, and stored under the cycle's round.
    manualRound = false;
    resumeCycleRound();
    if (alarmState != 2)
        return true;
    applyOutputs(machineCycle.manualCaptureAlarmed(a));
    finishTick();
    return false;
}

void MoJuWizard::stampRound(bool manual)
{
    if (resStatistics)
        resStatistics->checkDay();
    TemperatureChartData* store = TemperatureChartData::instance();
    RoundRecord header = store->round;
    // The day the round's rows are read back under goes by the clock the roll-over uses.
    header.roundStart = WallClock::now();
    header.manual = manual;
    store->setRoundInfo(header);
    if (!manual)
        cycleRoundStart = header.roundStart;

    const qint64 now = cycleClock();
    lastCycle = cycleStamp < 0 ? 0 : int(now - cycleStamp);
    cycleStamp = now;
}

qint64 MoJuWizard::cycleClock()
{
    // A steady clock: a cycle time read off the system clock turned negative, or a day long,
    // when the clock was set between two cycles.
    return CycleClock::nowMs() / 100;
}

void MoJuWizard::resumeCycleRound()
{
    TemperatureChartData* store = TemperatureChartData::instance();
    RoundRecord header = store->round;
    header.manual = false;
    // Before the first cycle the capture's time stays: rows never go without a round start.
    if (cycleRoundStart.isValid())
        header.roundStart = cycleRoundStart;
    store->setRoundInfo(header);
}

void MoJuWizard::cycleStarting(int)
{
    const SystemParam& p = *activeParams;
    const int detects = detectsInUse();

    std::fill(std::begin(cycleNgCam), std::end(cycleNgCam), false);
    stampRound();
    // The frames taken so far show the mould before it opened.
    for (int c = 0; c < cameraCount; ++c)
        cameraViews[c]->markCycleStart();
    endFrameWaits();

    if (noInputWarned) {
        noInputWarned = false;
        if (sharedWarnbox)
            sharedWarnbox->hide();
    } else if (p.inputTimeoutSeconds > 0) {
        // The stored timeout may exceed what a timer holds in milliseconds.
        noInputTimer->start(int(std::min<qint64>(qint64(p.inputTimeoutSeconds) * 1000, INT_MAX)));
    }

    doorReleaseFlag = 0;
    std::fill(std::begin(cutFlags), std::end(cutFlags), false);
    for (int c = 0; c < cameraCount; ++c) {
        for (int d = 0; d < detects; ++d) {
            cameraViews[c]->detectResolved[d] = false;
            recState[c][d] = 1;
        }
    }
}

void MoJuWizard::cycleStarted(const cycle::StartOutputs& outputs)
{
    if (!activeParams->okNgPulseMode) {
        setCycleStartOutputs(outputs);
        publishWord();
    }
}

void MoJuWizard::setCycleStartOutputs(const cycle::StartOutputs& out)
{
    // The outputs at rest never free a clamp the start withholds: the start's cut stands over
    // them, and the queue, the alarm and the stop still withhold it as the word is decided.
    if (out.restOutputs) {
        for (int o = 0; o < ControlPort::kIOCount; ++o) {
            if (o == kClamp)
                withholdClamp(out.cutClamp);
            else if (o != kAlarm)
                controlPort->setOutput(o, false);
        }
    }
    if (out.cutClamp)
        withholdClamp(true);
    if (out.cutEjector)
        controlPort->setOutput(kEjector, true);
}

void MoJuWizard::publishWord()
{
    if (!controlPort)
        return;
    if (cycleStepDepth == 0) {
        // A step of its own.
        CycleStep step(*this);
        return;
    }
    // Inside a step a withdrawal goes out at once, laid over the word last published; a
    // permission waits for the step's end, when everything it decided goes out together.
    decideClamp();
    controlPort->publishWithdrawals();
}

void MoJuWizard::publishWordBeforeWaiting()
{
    if (!controlPort)
        return;
    decideClamp();
    controlPort->publishOutputs();
}

void MoJuWizard::decideClamp()
{
    // The one place the word's clamp is decided: what the steps set, never permitting where the
    // queue of openings (with the alarm) withholds it, nor while the operator's stop does. The
    // queue's withholding stays with the steps' until one permits; the stop's lasts as long as
    // detection stays stopped.
    if (machineCycle.withholdsClamp())
        clampWithheld = true;
    controlPort->setOutput(kClamp, clampWithheld || machineCycle.stopWithholdsClamp());
}

void MoJuWizard::restOutputs()
{
    controlPort->resetOutputs();
    clampWithheld = false;
}

void MoJuWizard::concludeStep()
{
    if (!controlPort)
        return;
    decideClamp();
    controlPort->publishOutputs();
    const cycle::Facts f = machineCycle.facts();
    controlPort->setCycleFacts(f.detecting, f.openingAwaits, f.withdrawBy, f.verdictWithholds);
    controlPort->setEdgeWithdrawal(f.edgeInputs, f.confirmMs, f.laterMs);
    // The word answers the edges the ticks took, but for those the cycle still confirms or has
    // yet to handle.
    controlPort->edgesAnswered(f.unanswered);
    controlPort->releaseLatch();
}

void MoJuWizard::fillStanding(cycle::TickState& s) const
{
    s.params = activeParams;
    s.runState = runState;
    s.alarmState = alarmState;
    s.curDet = curDet;
    s.cameraCount = cameraCount;
    s.detects = detectsInUse();
}

bool MoJuWizard::mouldOpeningHeld() const
{
    return cycle::heldOpeningInput(tickState()) >= 0;
}

void MoJuWizard::cavityArmed(bool cutClamp)
{
    for (int c = 0; c < cameraCount; ++c)
        std::fill(std::begin(cameraViews[c]->detectResolved), std::end(cameraViews[c]->detectResolved), false);
    if (cutClamp)
        withholdClamp(true);
    if (!activeParams->okNgPulseMode)
        publishWord();
}

void MoJuWizard::countdownRuns(int)
{
    // The camera titles show the countdown.
    phase = 1;
    update();
}

void MoJuWizard::countdownOver(int k)
{
    TimerUp(k);
}

// ---- inputs ----

// A confirmation that ends between ticks is a step of its own: what it makes the cycle withhold
// or hand to the IO side goes out with its end, as a tick's.
void MoJuWizard::TimerCheckInput0() { CycleStep step(*this); machineCycle.confirm(0, true); }
void MoJuWizard::TimerCheckInput1() { CycleStep step(*this); machineCycle.confirm(1, true); }
void MoJuWizard::TimerCheckInput2() { CycleStep step(*this); machineCycle.confirm(2, true); }
void MoJuWizard::TimerCheckInput3() { CycleStep step(*this); machineCycle.confirm(3, true); }
void MoJuWizard::TimerCheckInput4() { CycleStep step(*this); machineCycle.confirm(4, true); }
void MoJuWizard::TimerCheckInput5() { CycleStep step(*this); machineCycle.confirm(5, true); }
void MoJuWizard::TimerCheckInput6() { CycleStep step(*this); machineCycle.confirm(6, true); }
void MoJuWizard::TimerCheckInput7() { CycleStep step(*this); machineCycle.confirm(7, true); }

void MoJuWizard::InCheck()
{
    CycleStep step(*this);
    withholdClamp(true);
    noInputTimer->stop();
    InsertRecord(tableText(kNoInputText));
    if (sharedWarnbox) {
        sharedWarnbox->setText(tableText(kNoInputText));
        sharedWarnbox->show();
    }
    noInputWarned = true;
}

// ---- countdown end and the check ----

void MoJuWizard::countdownTimeout(int k)
{
    // A countdown step inside a running step would change the current detect under it; the
    // timer comes again in 100 ms.
    if (cycleStepDepth > 0)
        return;
    TimerUp(k);
}

void MoJuWizard::TimerUp(int value)
{
    if (value < 0 || value >= kDetects)
        return;
    CycleStep step(*this);
    const SystemParam& p = *activeParams;
    const int k = value;

    // After a held thread the steps of the countdowns come in the order of their timers, not of
    // their ends: one whose end on the board came before this one's (its check maybe waiting for
    // frames) runs its check first, at this step rather than at its own next one. A verdict of it
    // that stops this countdown ends this step.
    const bool running = machineCycle.countdownTimers[k]->isActive();
    for (int earlier = machineCycle.countdownDueBefore(k); earlier >= 0; earlier = machineCycle.countdownDueBefore(k)) {
        TimerUp(earlier);
        if (machineCycle.countdownTimers[earlier]->isActive())
            break;  // still waiting for its frames: so does this one, on the same cameras
    }
    if (running && !machineCycle.countdownTimers[k]->isActive())
        return;

    // The countdown counts whole tenths of a second; `remaining` shows them in seconds.
    const cycle::MachineCycle::Step countdown = machineCycle.stepCountdown(k);
    if (countdown.preCut) {
        withholdClamp(true);
        publishWord();
    }

    curDet = machineCycle.checkDetect(k);

    if (!countdown.over) {
        for (int c = 0; c < cameraCount; ++c) {
            CammerWidget* view = cameraViews[c];
            view->update(int(kCountdownX * view->imageScaleX), int(kCountdownY * view->imageScaleY), kCountdownWidth,
                         kCountdownHeight);
        }
        return;
    }
    if (!checkFramesFresh(k))
        return;
    machineCycle.endCountdown(k);
    // On time: where the clamp waits for the verdict, the IO side withholds it meanwhile.
    if (k == 1)
        controlPort->checkRuns();
    modbusValues.clear();
    for (int c = 0; c < cameraCount; ++c)
        RunAlgorithm(c, curDet);
    writeValuesToModbus();
    bool allOk = true;
    for (int c = 0; c < cameraCount; ++c)
        allOk = allOk && cameraViews[c]->detectOk;
    CheckNG(false);
    updateCameraReports();
    phase = 2;
    // A kept arming event is handled at once: its cavity countdown runs from its edge.
    if (machineCycle.keptArmingWaits())
        runTimer->start(0);

    if (alarmState != 2 && allOk && k == 1 && machineCycle.reDetectPending == 0 && p.templateAutoUpdate) {
        autoUpdatePending = true;
        for (int c = 0; c < cameraCount; ++c)
            cameraViews[c]->SaveReTrainImage(1);
    }
}

void MoJuWizard::RunAlgorithm(int camera, int detect)
{
    if (camera < 0 || camera >= cameraCount || !cameraViews[camera] || detect < 0 || detect >= kDetects)
        return;
    CycleStep step(*this);
    const SystemParam& p = *activeParams;
    CammerWidget* view = cameraViews[camera];
    const int parity = detect & 1;

    // A capture the operator asked for is no check the machine's cycle awaits: that one still comes.
    if (!manualRound)
        machineCycle.pendingCams[parity] &= ~(1 << camera);
    if (saveAllFlag)
        saveTestImage(camera, detect);

    if (runState == 2) {
        // Template sampling: the present frame becomes template 0; nothing is inspected.
        if (!view->samplingPending[detect])
            return;
        if (detectEnabled(p, detect))
            view->SaveReTrainImage(detect);
        view->samplingPending[detect] = false;
        view->detectOk = true;
        for (int c = 0; c < cameraCount; ++c) {
            for (int j = 0; j < detectsInUse(); ++j) {
                if (cameraViews[c]->samplingPending[j] && detectEnabled(p, j)) {
                    view->update();
                    return;
                }
            }
        }
        StartDetect();
        if (!p.okNgPulseMode)
            withholdClamp(true);
        runState = 2;
        if (wizardWidget && wizardWidget->isVisible())
            wizardWidget->hide();
        // The password box spins an event loop; ticks during it only watch the machine, and the
        // word stands as this step left it.
        publishWordBeforeWaiting();
        if (checkPassword() == 0) {
            runState = 1;
            return;
        }
        // The operator reviews the new templates in the region editor; closing it goes on with
        // detection (BackTrain).
        noteLayoutBeforeEditor();
        alarmState = 3;
        regionPanel->enterEditMode(false);
        regionPanel->hide();
        applyAlarmState(3);
        regionReviewOpen = true;
        return;
    }

    if (view->engine) {
        view->engine->alignFrame(detect);
        view->engine->correctPosition(detect);
    }
    const std::vector<unsigned char>& shown = simulatedCameraFlag ? view->frameBuffer : view->grabBuffer;
    // The checked frame is shown in the run view and the live picture; the region editor's other
    // pictures (templates, recent NG frames, records) stay as their captions name them.
    if ((imageSource == -1 || imageSource == 1) && view->displayBuffer.size() == shown.size()) {
        std::memcpy(view->displayBuffer.data(), shown.data(), shown.size());
        view->displayChanged();
    }

    TemperatureChartData* store = TemperatureChartData::instance();
    RoundRecord record = store->round;
    record.camera = camera;
    store->setRoundInfo(record);
    if (view->engine)
        view->engine->inspectDetect(detect);

    if (!view->detectOk) {
        applyOutputs(machineCycle.ngReaction(parity));
        if (parity == 0 && p.productNgEjectorPulse) {
            const int regions = std::clamp(view->roiSet->roiCount[0], 0, CammerWidget::kRoisPerDetect);
            for (int r = 0; r < regions; ++r) {
                const int out = view->roiSet->outN[r];
                if (!view->roiOk[r] && out >= 0 && out < int(std::size(cutFlags)))
                    cutFlags[out] = true;
            }
        }
        if (recState[camera][detect] == 1 && machineCycle.retry[parity] == 0) {
            std::vector<unsigned char>& slot = view->recentNg[detect][view->recentNgCount[detect] % CammerWidget::kRecentNgFrames];
            slot = view->frameBuffer;
            view->recentNgCount[detect] += 1;
        }
    }
    publishWord();
    if (imageSource == -1 || imageSource == 1)
        view->update();
}

void MoJuWizard::saveTestImage(int camera, int detect)
{
    const CammerWidget* view = cameraViews[camera];
    const QString path = QStringLiteral("./originalimage/cammer%1%2/template%3.bmp")
                             .arg(camera + 1)
                             .arg(detect + 1)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
    // A picture that cannot be written is skipped.
    if (view->grabBuffer.size() == size_t(view->frameBytes))
        writeFrameFile(path, view->grabBuffer.data(), view->imageWidth, view->imageHeight, view->colourFrames);
}

void MoJuWizard::ResetRun()
{
    for (int c = 0; c < cameraCount; ++c) {
        CammerWidget* view = cameraViews[c];
        view->detectOk = true;
        view->imageRoisOk = true;
        view->tempRoisOk = true;
        for (int d = 0; d < detectsInUse(); ++d) {
            for (int r = 0; r < CammerWidget::kRoisPerDetect; ++r) {
                view->roiOk[d * CammerWidget::kRoisPerDetect + r] = 1;
                view->roiValue[d * CammerWidget::kRoisPerDetect + r] = 0;
            }
        }
    }
    for (int d = 0; d < detectsInUse(); ++d)
        machineCycle.remaining[d] = 0;
}

void MoJuWizard::updateCameraReports()
{
    for (int c = 0; c < cameraCount; ++c)
        updateCameraReport(c);
}

void MoJuWizard::updateCameraReport(int c)
{
    const int d = std::clamp(curDet, 0, kDetects - 1);
    if (c < 0 || c >= cameraCount || !cameraViews[c])
        return;
    const CammerWidget* view = cameraViews[c];
    const CammerSingleton& set = *view->roiSet;
    QList<CameraReportRow>& rows = cameraReports[c];
    rows.clear();
    const int regions = std::clamp(set.roiCount[d], 0, CammerWidget::kRoisPerDetect);
    for (int j = 0; j < regions; ++j) {
        const int s = d * CammerWidget::kRoisPerDetect + j;
        CameraReportRow row{j + 1, toolTypeName(set.toolType[s]), 0, 0, double(view->roiValue[s]), view->roiOk[s] != 0};
        switch (set.toolType[s]) {
        case 6:  // similarity
            row.lower = set.sensitivity[s];
            break;
        case 1:  // spot
            row.lower = set.sensitivity[s];
            row.upper = set.area[s];
            break;
        case 9:  // temperature: signed 16-bit limits
            row.lower = qint16(set.sensitivity[s] & 0xFFFF);
            row.upper = qint16(set.area[s] & 0xFFFF);
            break;
        default:
            row.upper = set.area[s];
            break;
        }
        rows.append(row);
    }
    // The table is found by its object name under the camera's cell.
    if (CameraWgt_DataWidget* cell = cameraBox ? cameraBox->dataWidgetAt(c) : nullptr)
        if (auto* form = cell->findChild<CameraReportForm*>(QStringLiteral("CameraReportForm")))
            form->setRows(rows);
}
