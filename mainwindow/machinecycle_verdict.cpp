// The cycle's verdict on a checked round and its alarm: the outputs a verdict sets, the re-check
// and the alarm it leads to, the alarm's raising and lifting, detection's start and stop, and the
// ticks of the alarm and the re-check. The checks themselves, the screens, the counters and the
// records stay the owner's.
#include "mainwindow/machinecycle.h"

#include "core/cycleclock.h"
#include "core/systemparam.h"
#include "mainwindow/cycletables.h"

#include <glog/logging.h>

#include <algorithm>

namespace cycle {

namespace {

// The check's detect as the outputs and the counters go by it: on a two-station machine the
// parity of its station's detect.
int verdictDetect(const SystemParam& p, int curDet)
{
    return p.machineType == 1 || p.machineType == 2 ? curDet & 1 : curDet;
}

// What a verdict sets once the alarm is raised or lifted (the lifting puts the outputs at rest
// first), and the timed cuts and pulses it starts.
void outputsAfterTheAlarm(const SystemParam& p, const Round& round, Verdict& v)
{
    const int d = v.detect;
    const bool ng = round.ng;
    const bool productPulse = d == 0 && p.productNgEjectorPulse;
    // The ejector stays cut while the mould closes after an OK cavity check.
    if (!ng && d == 1 && p.detectEnabled[0] && p.ejectorOffWhenClamping && !p.productNoEjectorControl
        && !p.productNgEjectorPulse)
        v.afterAlarm.set(kEjectorOutput, true);

    if (productPulse && ng) {
        for (int i = 0; i < 10; ++i) {
            if ((round.regionCuts >> i) & 1u)
                v.afterAlarm.set(kRegionOutputs[i], true);
        }
        if (!p.productNoEjectorControl)
            v.afterAlarm.set(kEjectorOutput, true);
        if (p.ejectorPulse > 0)
            v.ngPulseEndMs = p.ejectorPulse * 100;
    } else if (!ng) {
        if (p.clampCutAfterCavityOk && d == 1 && p.clampPulse > 0)
            v.clampCutMs = p.clampPulse * 100;
        if (p.ejectorCutAfterProductOk && d == 0 && p.ejectorPulse > 0)
            v.ejectorCutMs = p.ejectorPulse * 100;
    }
}

}  // namespace

bool MachineCycle::doorCheckDue()
{
    const TickState s = state();
    if (!s.params->doorTriggersDetection || s.runState == 3 || !(inEvt[1] || forcedInput == 1))
        return false;
    forcedInput = -1;
    // The cavity check a lifted product alarm forces runs here, not through a countdown: the
    // countdown's forcing goes too, or the next cycle's cavity delay would not follow its
    // product delay.
    forcedDetect = -1;
    return true;
}

bool MachineCycle::machineTickRuns(bool busy)
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    if (s.runState == 3) {
        if (p.machineType == 1) {
            if (inEvt[2] && p.mouldSide != 1)
                station = 1;
            if (inEvt[3] && p.mouldSide != 0)
                station = 0;
        }
        return false;
    }
    if (p.continuousTimedDetection && !busy && s.alarmState != 2)
        forcedInput = 0;
    return true;
}

std::array<int, 2> MachineCycle::delayedOutputs() const
{
    const SystemParam& p = *state().params;
    // Output 4 follows input 3 (when the product check runs) after the first delay and input 4
    // after the second.
    return {inEvt[3] && p.productCheckEnabled ? p.firstDelay : -1, inEvt[4] ? p.secondDelay : -1};
}

TickBranch MachineCycle::branch() const
{
    if (state().alarmState == 2)
        return TickBranch::Alarm;
    return reDetectPending != 0 ? TickBranch::ReCheck : TickBranch::Normal;
}

OutputChange MachineCycle::ngReaction(int parity) const
{
    const SystemParam& p = *state().params;
    OutputChange out;
    if (p.okNgPulseMode)
        return out;
    if (parity == 0) {
        if (!p.productNoEjectorControl && !p.productNgEjectorPulse) {
            out.set(kEjectorOutput, true);
            if (!p.preCutClamp && !p.clampCutOnCavityAlarm && !p.separateDetectSignals)
                out.set(kClampOutput, true);
        }
    } else {
        // Whatever the pre-cut: the mould must not close on what the check found, through its
        // re-checks too.
        out.set(kClampOutput, true);
    }
    if (retry[parity] == 0 && !(parity == 0 && p.productNgEjectorPulse))
        out.set(kAlarmOutput, true);
    return out;
}

Verdict MachineCycle::judge(const Round& round)
{
    const SystemParam& p = *state().params;
    const int curDet = state().curDet;
    Verdict v;
    const int d = verdictDetect(p, curDet);
    v.detect = d;
    const int parity = d & 1;
    const bool pulseMode = p.okNgPulseMode != 0;
    const bool productPulse = d == 0 && p.productNgEjectorPulse;
    const TickState s = state();
    const bool ng = round.ng;
    // A cavity check passed: the opening that awaited it has had it, and a clamp held for an
    // opening that waited at the start is this check's now (an alarm it lifts may hold it again
    // for the next opening). Before the verdict's outputs, which the queue would otherwise still
    // withhold. An NG one is no check: its opening awaits the re-check that passes, the clearing
    // of its alarm or the skip of the mould, the clamp withdrawn through every re-check. Nor is
    // one of another station's cavity, or one that ran before the opening's own arming was due:
    // it permits nothing, and the opening awaits its own.
    bool foreignCheck = false;
    if (parity == 1 && (pulseMode || !ng)) {
        // A capture's passing verdict lifts an alarm that stands (the operator's clearing); without
        // one it ran on no arming of the machine and stands for no opening's check.
        const bool capture = round.manual && s.alarmState != 2;
        foreignCheck = !pulseMode && (capture || !openings.checkCounts(curDet, m_board ? m_board->now() : 0));
        if (foreignCheck && capture) {
            LOG(INFO) << "Detection cycle: the capture of detect " << curDet + 1
                      << " passed; it is no opening's check and the clamp stays as it is";
        } else if (foreignCheck) {
            LOG(WARNING) << "Detection cycle: a passing cavity check of detect " << curDet + 1
                         << " is not the check of the opening that awaits one; the clamp stays as it is";
        } else {
            // A mould opening held behind the alarm whose cycle has not started yet awaits its
            // own check: this one was the cycle's before it.
            const int held = heldOpeningInput(s);
            if (held < 0 || !openings.openingWaitsOn(held))
                openings.releaseHolds();
            openings.cavityChecked();
        }
    } else if (parity == 1) {
        openings.cavityFailed(s.alarmState != 2 && retry[parity] != 0, m_board ? m_board->now() : 0);
    }

    if (!ng)
        v.outputs.set(kDelayedOutput, false);
    // An OK round's temperature alarm pulse, after the alarm's lifting.
    bool temperatureStep = false;
    if (pulseMode) {
        v.outputs.set(kClampOutput, ng);
        v.outputs.set(kEjectorOutput, !ng);
        v.outputs.set(kAlarmOutput, ng);
        if (p.clampPulse > 0)
            v.clampCutMs = p.clampPulse * 100;
        v.display = true;
        v.displayNg = ng;
        temperatureStep = !ng;
    } else if (ng) {
        if (productPulse) {
            v.display = true;
        } else if (s.alarmState == 2) {
            // An alarm already stands: only the counting.
        } else if (retry[parity] != 0) {
            reDetectPending = 1;
            reCheckDetect = curDet;
        } else {
            v.alarm = Verdict::Alarm::Raise;
        }
    } else {
        if (d == 0 && !p.productNoEjectorControl && !p.productNgEjectorPulse)
            v.outputs.set(kEjectorOutput, false);
        // An alarm lifted while a mould opening waits for its cycle: the machine would close on
        // this permission, which that opening's check, a tick later, withdraws again. The check
        // decides the clamp; until then it stays prohibited.
        const bool openingHeld = s.alarmState == 2 && heldOpeningInput(s) >= 0;
        if (d == 1 && !round.retrainPending && !openingHeld && !foreignCheck)
            v.outputs.set(kClampOutput, false);
        // A passed check of the other parity leaves a pending re-check to come.
        if (reCheckDetect < 0 || (reCheckDetect & 1) == parity)
            reDetectPending = 0;
        if (s.alarmState == 2 && (d != 0 || !p.productNgEjectorPulse)) {
            v.alarm = Verdict::Alarm::Lift;
            v.openingHeld = openingHeld;
        }
        v.display = true;
        temperatureStep = true;
    }

    if (temperatureStep && p.temperatureAlarmNoStop && round.temperatureNg) {
        v.afterAlarm.set(kAlarmOutput, true);
        v.alarmPulseEndMs = p.alarmPulse * 100;
    }
    outputsAfterTheAlarm(p, round, v);
    return v;
}

OutputChange MachineCycle::ngPulseEnds(quint32 regionCuts)
{
    syncRules();
    const TickState s = state();
    const SystemParam& p = *s.params;
    OutputChange out;
    if (!p.productNoEjectorControl)
        out.set(kEjectorOutput, false);
    if (p.productNgEjectorPulse) {
        const bool clampStays = s.alarmState == 2 || openingAwaitsCheck(s);
        for (int i = 0; i < 10; ++i) {
            if (((regionCuts >> i) & 1u) && !(kRegionOutputs[i] == kClampOutput && clampStays))
                out.set(kRegionOutputs[i], false);
        }
    }
    return out;
}

bool MachineCycle::alarmRaised(int d, bool doorCheck)
{
    // A product alarm before the cycle's cavity check withholds the clamp until it is cleared,
    // whatever the product check's own reaction (the pre-cut, a cut only on a cavity alarm,
    // separate signals and no ejector control leave the clamp permitted there): the mould stays
    // open on a cavity nobody has checked. So does one over a mould opening kept for its own
    // cycle: that opening is checked once the alarm is lifted, and stays withheld until then.
    // An alarm withholds the clamp while any opening of the queue awaits its check.
    syncRules();
    const bool product = (d & 1) == 0;
    const bool openingsWithhold = m_board && openings.withholdsClamp(m_board->now(), true);
    const bool cut = doorCheck || (product && (pendingCams[1] != 0 || openingEventWaits(state()) || openingsWithhold));
    openings.alarmStopsCycle(product && countdownTimers[1]->isActive() && pendingCams[1] != 0);
    // A product alarm over a cavity NG whose re-check is pending (a cavity delay shorter than the
    // product delay): that re-check still decides its opening once the alarm is lifted.
    if (!(product && openings.reCheckPending()))
        reDetectPending = 0;
    return cut;
}

bool MachineCycle::alarmLifted(int d, bool openingHeld)
{
    const SystemParam& p = *state().params;
    // A cavity countdown the alarm stopped is a check still owed: its edge came.
    const bool cavityOwed = openings.cavityOwed() && pendingCams[1] != 0;
    if (d != 0) {
        // Clearing a cavity alarm counts as the check of the opening that awaited one.
        openings.cavityChecked();
        return false;
    }
    // Cleared by the operator: when no cavity check of the cycle comes any more, the clearing is
    // the opening's check and the mould may close; else that check lets the clamp go, and the
    // opening awaits it. A cavity countdown the alarm stopped is such a check on every machine.
    const bool checkFollows = cavityOwed || openings.reCheckPending() || cavityCheckFollows(state());
    if (!checkFollows)
        openings.cavityChecked();
    else
        openings.alarmStopsCycle(false);
    // A mould opening that came while the alarm stood waits for its cycle, whose start keeps the
    // clamp withdrawn until its cavity check. That cycle's countdowns count from the opening's own
    // edge and from its own arming edges that came after it, not from the clearing: its checks
    // come their delays after those edges, at once where that moment has passed.
    const int held = openingHeld ? heldOpeningInput(state()) : -1;
    const bool heldWaits = held >= 0 && !p.okNgPulseMode;
    if (heldWaits) {
        openings.openingWaits(held, eventTime(held));
        const MachineRules& rules = machineRules(p.machineType);
        for (int pos = 0; pos < kTickInputs; ++pos) {
            if (!inEvt[pos] || evtAt[pos] <= 0)
                continue;
            const bool arms = cavityArmRole(rules, pos, p.mouldSide, p.semiAutomatic != 0) != nullptr;
            ownEdge[pos] = pos == held || (arms && evtAt[pos] >= evtAt[held]);
        }
    }
    // The cavity check of the interrupted cycle starts on the next tick with its own delay. Not
    // when a mould opening waits: that cycle's mould has closed since, and its check would look at
    // the waiting opening's cavity (on a turntable, maybe the other station's) before that
    // opening's own delays have passed; the waiting opening's own cycle, which follows at once,
    // gives the checks up and checks its own cavity.
    if (!heldWaits && ((p.machineType == 0 && !p.semiAutomatic) || cavityOwed)) {
        forcedInput = 1;
        forcedDetect = 1;
    }
    return !openingHeld && !p.okNgPulseMode && !checkFollows;
}

bool MachineCycle::detectionStarts(bool clampHeld)
{
    const SystemParam& p = *state().params;
    // Started while detecting (the clearing of a product alarm restarts detection): a cavity
    // countdown that runs ends at once in its check, and its opening keeps the clamp withdrawn
    // until then.
    const bool cavityComes = openings.cavityCountdownRuns();
    // The opening that waited keeps the clamp withdrawn until its cycle's cavity check, whatever
    // that cycle's start puts at rest; detection starts anew: no other cycle awaits a check.
    openings.releaseHolds();
    if (!cavityComes)
        openings.cycleGivenUp();
    int held = clampHeld ? heldOpeningInput(state()) : -1;
    qint64 heldAt = held >= 0 ? eventTime(held) : -1;
    // A mould standing open whose edge is still being confirmed (read while detection was
    // stopped, or by the first reading after a silence): its opening waits all the same, timed
    // once confirmed, and the clamp stays withdrawn until its cycle's cavity check.
    if (clampHeld && held < 0) {
        held = confirmingOpeningInput(state());
        heldAt = -1;
    }
    if (held >= 0)
        openings.openingWaits(held, heldAt);
    retry[0] = retry[1] = 0;
    reDetectPending = 0;
    return clampHeld || (cavityComes && !p.okNgPulseMode);
}

bool MachineCycle::mouldStandsOpenAtStart()
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    if (!m_board || p.okNgPulseMode)
        return false;
    const MachineRules& rules = machineRules(p.machineType);
    const qint64 now = m_board->now();
    // The changes the IO side kept while detection stood stopped, which a tick held by a stall has
    // not taken yet, are the stop's history: taken after the start, their edges would start cycles
    // of moulds that have closed since, or arm the standing opening with another's ejector return
    // or station signal. Taken here with no edge, before the present word is read: that word shows
    // every one of them, and a change that comes after it stays for the next tick.
    while (m_board->takeChange().kept) {
    }
    // The board as it is now: the change a tick took last may be one from before the stop, or
    // from before a stall the operator's tap waited through (a closed opening with its station
    // signal on).
    const Board::Present present = m_board->present();
    auto onNow = [&present](int pos) { return ((present.active >> pos) & 1u) != 0; };
    auto startsCycle = [&](int pos) {
        return cycleStartRole(rules, pos, p.mouldSide, p.separateDetectSignals != 0) != nullptr;
    };
    auto armsCavity = [&](int pos) { return cavityArmRole(rules, pos, p.mouldSide, p.semiAutomatic != 0) != nullptr; };
    // An event of an input that has fallen again came for an opening that closed while detection
    // was stopped: it would start a cycle of a closed mould, or arm the standing opening's cavity
    // check with another's ejector return or station signal (the check before that opening's own
    // arming edge, or on the other station's cavity).
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if ((startsCycle(pos) || armsCavity(pos)) && (inEvt[pos] || inputConfirmTimers[pos]->isActive()) && !onNow(pos))
            dropEvent(pos);
    }
    // Its event stands from now, confirmed: the input has stood active all along. One that waits
    // or is being confirmed already stays as it is.
    auto standsNow = [&](int pos) {
        if (inEvt[pos] || inputConfirmTimers[pos]->isActive())
            return;
        inEvt[pos] = true;
        evtAt[pos] = now;
        evtTick[pos] = 0;
        ownEdge[pos] = false;
    };
    bool open = false;
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (startsCycle(pos) && onNow(pos)) {
            standsNow(pos);
            open = true;
        }
    }
    if (!open)
        return false;
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (armsCavity(pos) && onNow(pos))
            standsNow(pos);
    }
    return true;
}

void MachineCycle::detectionStops()
{
    const TickState s = state();
    pendingCams[s.curDet & 1] = 0;
    stopCountdowns(s.detects);
    openings.cavityCountdownEnded();
    openings.releaseHolds();
}

void MachineCycle::operatorStops()
{
    // An alarm keeps its openings for the cycle that follows its lifting; the operator's stop
    // does not.
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (openings.keptEdge(pos))
            dropEvent(pos);
    }
    openings.clear();
    // A re-check pending has no opening left to decide: it would run while stopped, its verdict
    // setting the clamp (or raising an alarm) with detection stopped. The start counts anew.
    reDetectPending = 0;
    reCheckDetect = -1;
    retry[0] = retry[1] = 0;
}

AlarmTick MachineCycle::alarmTick()
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    AlarmTick t;
    // A mould opening while the alarm stands waits for its own cycle, whatever the alarm withdrew
    // when it came: the clamp stays withdrawn for it until that cycle's cavity check.
    t.cutClamp = heldOpeningInput(s) >= 0 && !p.okNgPulseMode;
    const bool door = inEvt[1];
    const bool semi = inEvt[2];
    if (!(door || forcedInput == 1 || (s.curDet > 0 && p.semiAutomatic && (semi || forcedInput == 2))))
        return t;
    // A mould opening kept for its own cycle, or one that came while the alarm stood, waits for it
    // beyond the alarm.
    if (!openings.keptEdge(0) && !openings.openingWaitsOn(0))
        inEvt[0] = false;
    inEvt[1] = false;
    forcedInput = -1;
    if (p.machineType == 2) {
        const bool in0 = s.inputActive[0];
        const bool in3 = s.inputActive[3];
        if (in0 && !in3)
            station = 1;
        else if (in3 && !in0)
            station = 0;
    }
    t.reCheck = true;
    return t;
}

ReCheck MachineCycle::beginReCheck()
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    ReCheck r;
    r.detect = reCheckDetect >= 0 ? reCheckDetect : s.curDet;
    const int parity = machineRules(p.machineType).twoStations ? r.detect & 1 : std::clamp(r.detect, 0, 1);
    if (retry[parity] <= 0)
        return r;
    retry[parity] -= 1;
    r.runs = true;
    r.cutClamp = parity == 1 && !p.okNgPulseMode;
    r.checks = r.detect >= 0 && r.detect < 4 && p.detectEnabled[r.detect] != 0;
    pendingCams[parity] = r.checks ? (1 << s.cameraCount) - 1 : 0;
    return r;
}

OutputChange MachineCycle::timedCutEnds(int output) const
{
    const TickState s = state();
    OutputChange out;
    if (s.params->okNgPulseMode) {
        out.set(kClampOutput, false);
        out.set(kEjectorOutput, false);
        if (output == kClampOutput)
            out.set(kAlarmOutput, false);
    } else if (s.runState != 3) {
        out.set(output, true);
    }
    return out;
}

void MachineCycle::manualCaptureStarts()
{
    retry[0] = retry[1] = 0;
}

OutputChange MachineCycle::manualCaptureAlarmed(int a) const
{
    const SystemParam& p = *state().params;
    OutputChange out;
    if (p.okNgPulseMode)
        return out;
    out.set(kClampOutput, true);
    if (a == 0 && !p.productNoEjectorControl && !p.productNgEjectorPulse)
        out.set(kEjectorOutput, true);
    return out;
}

OutputChange MachineCycle::reviewClosed() const
{
    const SystemParam& p = *state().params;
    OutputChange out;
    if (p.okNgPulseMode)
        return out;
    out.set(kClampOutput, false);
    if (p.machineType == 0 && p.ejectorOffWhenClamping && p.detectEnabled[0] && !p.productNoEjectorControl
        && !p.productNgEjectorPulse)
        out.set(kEjectorOutput, true);
    return out;
}

bool MachineCycle::keptArmingWaits() const
{
    const TickState s = state();
    if (s.runState == 3)
        return false;
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (openings.keptEdge(pos) && inEvt[pos])
            return true;
    }
    return false;
}

}  // namespace cycle
