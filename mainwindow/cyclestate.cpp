#include "mainwindow/cyclestate.h"

#include "core/systemparam.h"
#include "mainwindow/cycletables.h"

#include <algorithm>

namespace cycle {

namespace {

// detectEnabled has four entries (two stations of two checks).
bool detectEnabled(const SystemParam& p, int d)
{
    return d >= 0 && d < 4 && p.detectEnabled[d] != 0;
}

const MachineRules& rulesOf(const TickState& s)
{
    return machineRules(s.params->machineType);
}

const InputRole* startRole(const TickState& s, int pos)
{
    const SystemParam& p = *s.params;
    return cycleStartRole(rulesOf(s), pos, p.mouldSide, p.separateDetectSignals != 0);
}

const InputRole* armRole(const TickState& s, int pos)
{
    const SystemParam& p = *s.params;
    return cavityArmRole(rulesOf(s), pos, p.mouldSide, p.semiAutomatic != 0);
}

// The edge of `pos` arms the cavity check by its role and the cavity check's trigger input.
bool armsCavityCheck(const TickState& s, int pos)
{
    return armRole(s, pos) != nullptr && triggerMatches(rulesOf(s), s.params->triggerInput[1], pos);
}

bool countdownRuns(const TickState& s, int k)
{
    return k >= 0 && k < int(s.countdownRuns.size()) && s.countdownRuns[size_t(k)];
}

}  // namespace

StartReactions startReactions(const SystemParam& p)
{
    StartReactions reactions;
    reactions.machineType = p.machineType;
    reactions.separateSignals = p.separateDetectSignals;
    reactions.preCut = p.preCutClamp;
    reactions.clampCutOnCavityAlarm = p.clampCutOnCavityAlarm != 0;
    reactions.productNgEjectorPulse = p.productNgEjectorPulse != 0;
    reactions.ejectorCutOnProductAlarm = p.ejectorCutOnProductAlarm != 0;
    reactions.productNoEjectorControl = p.productNoEjectorControl != 0;
    return reactions;
}

bool cavityEnabled(const TickState& s)
{
    return detectEnabled(*s.params, 1) || (rulesOf(s).twoStations && detectEnabled(*s.params, 3));
}

bool countdownBusy(const TickState& s)
{
    for (int k = 0; k < s.detects; ++k) {
        if (countdownRuns(s, k))
            return true;
    }
    return false;
}

bool productAlarmStands(const TickState& s)
{
    const SystemParam& p = *s.params;
    const int d = p.machineType == 1 || p.machineType == 2 ? s.curDet & 1 : s.curDet;
    return s.alarmState == 2 && (d & 1) == 0;
}

int heldOpeningInput(const TickState& s)
{
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (s.event[size_t(pos)] && startRole(s, pos))
            return pos;
    }
    return -1;
}

int confirmingOpeningInput(const TickState& s)
{
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (s.confirming[size_t(pos)] && startRole(s, pos))
            return pos;
    }
    return -1;
}

bool openingEventWaits(const TickState& s)
{
    for (int pos = 0; pos < kTickInputs; ++pos) {
        if (!s.event[size_t(pos)] && !s.confirming[size_t(pos)])
            continue;
        if (startRole(s, pos) || armRole(s, pos))
            return true;
    }
    return false;
}

bool openingAwaitsCheck(const TickState& s)
{
    if (s.cameraCount <= 0 || !cavityEnabled(s))
        return false;
    if (s.openings->awaitsCheck())
        return true;
    // An event waiting behind a standing alarm or a lost camera starts nothing now: the cycle's
    // word withholds the clamp for it.
    if (!s.camerasOk || s.alarmState == 2)
        return false;
    return openingEventWaits(s);
}

bool keepsArmingEdge(const TickState& s, int pos)
{
    if (s.runState == 3 || s.alarmState == 2 || s.reDetectPending != 0 || s.detects < 2 || !countdownBusy(s))
        return false;
    // A mould opening while a countdown runs, the cavity countdown of the cycle before included,
    // starts its own cycle once the running checks are done, counted from its edge. Dropped, it
    // would close on the earlier cycle's check (a machine that closed on the mode's own
    // permission before that check ran and opened again inside its countdown).
    if (keptAsOpening(s, pos))
        return true;
    if (!armsCavityCheck(s, pos))
        return false;
    // The arming edge of a kept opening's cycle waits with it, as does that of an opening waiting
    // for its cycle (over an alarm cleared while the cycle before runs its cavity check).
    if (s.openings->keptOpening() || s.openings->anyOpeningWaits())
        return true;
    // The product countdown alone runs and the cavity check waits for its arming edge: this edge
    // arms it and starts its countdown, which does not run yet.
    return countdownRuns(s, 0) && !countdownRuns(s, 1) && s.pendingCavity != 0;
}

bool keptAsOpening(const TickState& s, int pos)
{
    if (s.params->okNgPulseMode || !cavityEnabled(s) || !startRole(s, pos))
        return false;
    // An edge that also arms the cavity check the running cycle still awaits (the ejector's return
    // that starts the clamp's cycle with separate signals) is that cycle's, unless an opening is
    // kept already: it then belongs to that opening.
    return s.pendingCavity == 0 || s.openings->keptOpening() || !armsCavityCheck(s, pos);
}

bool cavityCheckFollows(const TickState& s)
{
    const SystemParam& p = *s.params;
    if (s.pendingCavity == 0)
        return false;
    // The lift forces the cavity countdown of the interrupted cycle.
    if (p.machineType == 0 && !p.semiAutomatic)
        return true;
    for (int pos = 0; pos < kTickInputs; ++pos) {
        const InputRole* role = armRole(s, pos);
        if (!role || !triggerMatches(rulesOf(s), p.triggerInput[1], pos))
            continue;
        if (role->station >= 0 && p.mouldSide == 2 && role->station != s.station)
            continue;
        // An event waits, or the input has still to come on: its edge arms the check.
        const size_t i = size_t(pos);
        if (s.event[i] || s.confirming[i] || !s.inputActive[i])
            return true;
    }
    return false;
}

void countdownsFor(const TickState& s, int pos, int atStation, int (&delays)[2])
{
    const SystemParam& p = *s.params;
    const MachineRules& rules = rulesOf(s);
    delays[0] = delays[1] = -1;
    int chained = s.chainedDelay;
    // Trigger inputs and delays are stored for the two checks of a station.
    const int n = std::min(countdownCount(rules, s.detects), 2);
    for (int k = 0; k < n; ++k) {
        const int e = countdownDetect(rules, k, atStation);
        if (!detectEnabled(p, e) || countdownRuns(s, k))
            continue;
        // A forced countdown runs with its own delay alone.
        const bool forced = k == s.forcedDetect;
        if (!forced && !triggerMatches(rules, p.triggerInput[k], pos))
            continue;
        if (forced)
            chained = 0;
        // On the standard automatic machine the cavity delay counts from the end of the
        // product delay.
        int d = p.triggerDelay[k];
        if (k != 0 && p.machineType == 0 && !p.semiAutomatic && p.productCheckEnabled)
            d += chained;
        chained = d;
        delays[k] = d;
    }
}

std::array<qint64, kTickInputs> edgeWithdrawals(const TickState& s)
{
    const SystemParam& p = *s.params;
    const OpeningQueue& openings = *s.openings;
    std::array<qint64, kTickInputs> laterMs;
    laterMs.fill(-1);
    if (p.okNgPulseMode || !s.camerasOk || s.cameraCount <= 0)
        return laterMs;
    const bool cavity = cavityEnabled(s);
    if (s.alarmState == 2) {
        // A mould opening while a product alarm stands is held with the clamp withdrawn.
        for (int pos = 0; pos < kTickInputs && cavity && productAlarmStands(s); ++pos) {
            if (startRole(s, pos))
                laterMs[size_t(pos)] = 0;
        }
        return laterMs;
    }
    // Stopped, a re-check or a lost camera: the tick takes no edge into a cycle now.
    if (s.runState == 3 || s.reDetectPending != 0)
        return laterMs;
    const bool busy = countdownBusy(s);
    bool productCheck = false;
    for (int k = 0; k < s.detects; ++k)
        productCheck = productCheck || (k % 2 == 0 && detectEnabled(p, k));
    const StartReactions reactions = startReactions(p);
    // An opening edge the tick has yet to handle (being confirmed, or its event waiting): the
    // cycle it starts will need its arming edge, which may come before that start.
    int coming = heldOpeningInput(s);
    if (coming < 0)
        coming = confirmingOpeningInput(s);
    for (int pos = 0; pos < kTickInputs; ++pos) {
        qint64 later = -1;
        auto withdrawsAfter = [&later](qint64 ms) {
            if (ms >= 0)
                later = later < 0 ? ms : std::min(later, ms);
        };
        if (busy) {
            // Kept behind the product countdown, it withholds the clamp as the queue holds it.
            if (keepsArmingEdge(s, pos))
                withdrawsAfter(openings.keptWithdrawalAfter());
            laterMs[size_t(pos)] = later;
            continue;
        }
        // What the tick does with the event, step by step: the cycle's start, the arming of its
        // cavity check, the countdowns (and their pre-cut) with the station they select.
        int eventStation = s.station;
        const InputRole* start = startRole(s, pos);
        if (start) {
            // Outputs put at rest at the start never free the clamp the start withdraws.
            if (startOutputs(reactions, pos, productCheck).cutClamp)
                withdrawsAfter(0);
            if (start->station >= 0)
                eventStation = start->station;
        }
        bool cavityPending = start ? cavity : s.pendingCavity != 0;
        if (!cavityPending && cavity && coming >= 0 && armRole(s, pos)) {
            // No cycle's cavity check is pending, but it will be for this edge once the opening
            // edge ahead of it has started its cycle, on that opening's station.
            cavityPending = true;
            if (const InputRole* comingStart = startRole(s, coming); comingStart && comingStart->station >= 0)
                eventStation = comingStart->station;
        }
        if (cavityPending) {
            if (const InputRole* arm = armRole(s, pos)) {
                if (openings.armingWithdraws())
                    withdrawsAfter(0);
                if (arm->station >= 0)
                    eventStation = arm->station;
            }
            int delays[2];
            countdownsFor(s, pos, eventStation, delays);
            if (delays[1] >= 0)
                withdrawsAfter(openings.preCutAfter(qint64(delays[1]) * 100));
        }
        laterMs[size_t(pos)] = later;
    }
    return laterMs;
}

}  // namespace cycle
