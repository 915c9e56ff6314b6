#include "mainwindow/machinecycle.h"

#include "core/cycleclock.h"
#include "core/systemparam.h"
#include "mainwindow/cycletables.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace cycle {

MachineCycle::MachineCycle(QObject* parent)
    : QObject(parent)
{
    for (CycleTimer*& timer : inputConfirmTimers)
        timer = new CycleTimer(this);
    for (CycleTimer*& timer : countdownTimers) {
        timer = new CycleTimer(this);
        timer->setInterval(100);
        // A coarse timer may come up to 5 % early; a check must not start before its delay (the
        // ejector may still be moving).
        timer->setTimerType(Qt::PreciseTimer);
    }
    withdrawalTimer = new CycleTimer(this);
    withdrawalTimer->setSingleShot(true);
    // A withdrawal must not come late: a coarse timer may be 5 % late.
    withdrawalTimer->setTimerType(Qt::PreciseTimer);
    connect(withdrawalTimer, &CycleTimer::timeout, this, &MachineCycle::withdrawWhenDue);
}

TickState MachineCycle::state() const
{
    TickState s;
    if (standing)
        standing(s);
    Q_ASSERT(s.params);
    s.openings = &openings;
    s.reDetectPending = reDetectPending;
    s.station = station;
    s.camerasOk = camerasOk;
    s.pendingCavity = pendingCams[1];
    s.forcedDetect = forcedDetect;
    s.chainedDelay = chainedDelay;
    for (int k = 0; k < std::min(s.detects, 8); ++k)
        s.countdownRuns[size_t(k)] = countdownTimers[k]->isActive();
    for (int i = 0; i < kTickInputs; ++i) {
        s.event[size_t(i)] = inEvt[i];
        s.confirming[size_t(i)] = inputConfirmTimers[i]->isActive();
        s.inputActive[size_t(i)] = m_board && m_board->inputActive(i);
    }
    return s;
}

void MachineCycle::syncRules()
{
    const SystemParam& p = *state().params;
    ClampRules rules;
    rules.pulseMode = p.okNgPulseMode != 0;
    rules.preCut = p.preCutClamp;
    rules.cavityDelay = p.triggerDelay[1];
    openings.setRules(rules);
}

bool MachineCycle::takeReading(CycleHost& host)
{
    beginTick();
    syncRules();
    // A late tick takes the changes the IO side kept, one per tick, in order, and judges each at
    // the board time it came: a confirmation or a countdown that ended before it on the board ends
    // first (a confirmation reads the level the inputs had until this change), and the
    // confirmation time counts from the edge.
    if (!m_board)
        return false;
    confirmDueBy(m_board->nextChangeAt());
    const Board::Change change = m_board->takeChange();
    // A check that ends before this change on the board is not that change's check.
    if (change.kept) {
        for (int k = 0; k < std::min(state().detects, 8); ++k) {
            if (!countdownDueBy(k, change.at))
                continue;
            // Its last step: the check runs (or waits for frames, as on time).
            remaining[k] = std::min(remaining[k], 0.1f);
            host.countdownOver(k);
        }
    }
    // While a countdown runs, no input is taken: edges are dropped and no input is forced.
    const bool busy = countdownBusy(state());
    if (busy)
        forcedInput = -1;
    // The edges of one change in the order the tick handles events, the openings first: an arming
    // edge that came with an opening is that opening's (the mould closed before it, or it would not
    // have opened again), also where both are kept behind a countdown. Taken before it, it would
    // arm the running cycle, and the opening would wait for its own arming edge for good.
    const SystemParam& p = *state().params;
    int order[kTickInputs];
    eventOrder(machineRules(p.machineType), p.mouldSide, p.separateDetectSignals != 0, order);
    for (const int i : order) {
        if (change.edges & (1u << i))
            takeEdge(i, busy, change.age, change.at);
    }
    // An opening taken now awaits its check from here on, however long the step that follows.
    emit factsDue();
    return busy;
}

void MachineCycle::confirmDueBy(qint64 at)
{
    for (int i = 0; i < kTickInputs; ++i) {
        if (inputConfirmTimers[i]->isActive() && confirmEndAt[i] <= at)
            confirm(i);
    }
}

void MachineCycle::takeEdge(int i, bool busy, qint64 age, qint64 at)
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    const bool kept = busy && keepsArmingEdge(s, i);
    if (busy && !kept) {
        // Dropped, as every edge inside a countdown that neither opens the mould nor arms a check
        // that waits for it: an opening whose cavity check this edge would have armed gets none
        // while only the product countdown runs. Only the edge that would arm this cycle's cavity
        // check: another input's leaves that check to come.
        const MachineRules& rules = machineRules(p.machineType);
        if (s.countdownRuns[0] && !s.countdownRuns[1] &&
            cavityArmRole(rules, i, p.mouldSide, p.semiAutomatic != 0) && triggerMatches(rules, p.triggerInput[1], i))
            openings.cycleGivenUp();
        return;
    }
    // A mould opening kept again stands for the one kept before it, which closed without its
    // cycle: the edges kept after that one (its ejector's return or station signal) go with it,
    // or they would arm the new opening's cavity check before its own arming edge. So does the
    // other station's opening on a turntable working both sides: kept, both would start their
    // cycles in one tick, the later start taking over the other's countdowns.
    if (kept && keptAsOpening(s, i)) {
        const MachineRules& rules = machineRules(p.machineType);
        auto opensOnly = [&](int pos) { return !cavityArmRole(rules, pos, p.mouldSide, p.semiAutomatic != 0); };
        std::vector<int> gone;
        bool after = false;
        for (const Opening& o : openings.openings()) {
            const bool opening = o.input == i || (o.input >= 0 && opensOnly(o.input) && opensOnly(i));
            after = after || (o.state == OpeningState::Kept && opening);
            if (!after || o.state != OpeningState::Kept)
                continue;
            if (o.armKept && o.armInput >= 0 && o.armInput != i)
                gone.push_back(o.armInput);
            if (o.input >= 0 && o.input != i)
                gone.push_back(o.input);
        }
        for (const int input : gone) {
            dropEvent(input);
            openings.releaseKept(input);
        }
    }
    // A newer edge of an input stands for its kept one, and for that one's event if it was
    // confirmed already: left standing, the countdown's end would start (or arm) a cycle with it,
    // timed from the older edge, and this edge, once confirmed, would be kept again as an opening
    // of its own that waits for the arming edge the first one took.
    if (kept && openings.keptEdge(i))
        dropEvent(i);
    openings.releaseKept(i);
    const bool keptOpening = kept && keptAsOpening(state(), i);
    inputConfirmTimers[i]->stop();
    const qint64 confirmMs = qint64(p.inputDebounce) * 100;
    evtTick[i] = tickNumber;
    ownEdge[i] = false;
    if (p.inputDebounce == 0) {
        inEvt[i] = true;
        evtAt[i] = at;
    } else if (age < confirmMs) {
        inputConfirmTimers[i]->start(int(confirmMs - age));
        confirmEndAt[i] = at + confirmMs;
    } else {
        // Confirmed at once from the kept changes: an earlier edge whose confirmation ends before
        // this one's on the board is confirmed first, or this edge would be handled ahead of it
        // (an ejector return before the opening it follows). The level it reads is the one it had
        // at its end: no change lies between this one and that end.
        for (int j = 0; j < kTickInputs; ++j) {
            if (j != i && inputConfirmTimers[j]->isActive() && confirmEndAt[j] <= at + confirmMs)
                confirm(j);
        }
        inEvt[i] = m_board && m_board->activeAfter(i, confirmMs);
        evtAt[i] = at + confirmMs;
    }
    if (inEvt[i])
        holdOpeningBehindAlarm(i);
    // Taken: the opening it is or arms awaits its cavity check (the owner publishes that after
    // the tick's edges), its time known once confirmed. An edge gone again by its confirmation is
    // no opening.
    const bool confirming = inputConfirmTimers[i]->isActive();
    if (kept && (confirming || inEvt[i])) {
        const qint64 keptAt = confirming ? -1 : evtAt[i];
        if (keptOpening)
            openings.keepOpening(i, keptAt);
        else
            openings.keepArming(i, keptAt);
    }
}

void MachineCycle::confirm(int input, bool betweenTicks)
{
    if (input < 0 || input >= kTickInputs)
        return;
    inputConfirmTimers[input]->stop();
    inEvt[input] = m_board && m_board->inputActive(input);
    // Confirmed at the board time its confirmation ended (a late tick confirms it then), for the
    // tick that handles it: a timer fires between ticks, and an overdue one may fire before or
    // after the tick that comes late.
    evtAt[input] = m_board ? std::min(confirmEndAt[input], m_board->now()) : confirmEndAt[input];
    evtTick[input] = betweenTicks ? tickNumber + 1 : tickNumber;
    ownEdge[input] = false;
    if (inEvt[input])
        holdOpeningBehindAlarm(input);
    // A kept edge is confirmed (its opening timed from here) or was none.
    if (openings.keptEdge(input)) {
        openings.confirmKept(input, inEvt[input] ? evtAt[input] : -1);
        emit factsDue();
        return;
    }
    // An arming edge taken before the product countdown and confirmed while it runs waits for
    // that countdown alone, as one taken inside it: it is kept, and its cavity countdown counts
    // from its confirmation. So is one confirmed after the countdown's end on the board while its
    // check has still to run (its step is due, or it waits for a frame): the ticks take no event
    // until that check has run, and counted from then the clamp would go late by as much.
    if (inEvt[input] && keepsArmingEdge(state(), input)) {
        if (keptAsOpening(state(), input))
            openings.keepOpening(input, evtAt[input]);
        else
            openings.keepArming(input, evtAt[input]);
        emit factsDue();
    }
}

void MachineCycle::holdOpeningBehindAlarm(int input)
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    if (s.alarmState != 2 || p.okNgPulseMode || s.cameraCount <= 0 ||
        !cycleStartRole(machineRules(p.machineType), input, p.mouldSide, p.separateDetectSignals != 0))
        return;
    if (!cavityEnabled(s) || !productAlarmStands(s))
        return;
    // Its hold withdraws the clamp from here on.
    openings.openingWaits(input, eventTime(input));
    emit wordDue();
}

void MachineCycle::dropEvent(int pos)
{
    inEvt[pos] = false;
    evtAt[pos] = 0;
    ownEdge[pos] = false;
    inputConfirmTimers[pos]->stop();
}

qint64 MachineCycle::eventTime(int pos) const
{
    if (pos >= 0 && pos < kTickInputs && evtAt[pos] > 0)
        return evtAt[pos];
    return m_board ? m_board->now() : 0;
}

qint64 MachineCycle::countdownFrom(int pos, bool kept) const
{
    const qint64 now = m_board ? m_board->now() : 0;
    const bool fromBoard =
        pos >= 0 && pos < kTickInputs && evtAt[pos] > 0 && (evtTick[pos] == tickNumber || kept || ownEdge[pos]);
    return fromBoard ? std::min(evtAt[pos], now) : now;
}

void MachineCycle::handleEvents(CycleHost& host, bool busy)
{
    if (busy)
        return;
    const SystemParam& p = *state().params;
    const MachineRules& rules = machineRules(p.machineType);
    // An opening before the other events of the tick: an arming edge that came with it arms its
    // cycle's cavity check instead of going before the cycle exists.
    int order[kTickInputs];
    eventOrder(rules, p.mouldSide, p.separateDetectSignals != 0, order);
    // A mould opening kept for a cycle of its own (or one that came while an alarm stood) waits for
    // the running cycle's cavity check: the arming edge that cycle kept behind its product
    // countdown, or the check a lifted alarm forces for it, goes first and alone (its countdown
    // then runs), and one still being confirmed is waited for. Started first, the new opening's
    // cycle would take that edge or check for its own.
    const bool openingWaits = std::any_of(openings.openings().begin(), openings.openings().end(), [](const Opening& o) {
        return (o.state == OpeningState::Kept && o.input >= 0) || o.state == OpeningState::Waiting;
    });
    int first = -1;
    if (openingWaits) {
        if (forcedInput >= 0 && forcedDetect == 1)
            first = forcedInput;
        for (const Opening& o : openings.openings()) {
            const bool running = o.state == OpeningState::Running || o.state == OpeningState::CavityCountdown ||
                o.state == OpeningState::CutByAlarm;
            if (first >= 0 || !running || !o.armKept || o.armInput < 0)
                continue;
            if (inEvt[o.armInput])
                first = o.armInput;
            else if (inputConfirmTimers[o.armInput]->isActive())
                return;
        }
    }
    for (const int pos : order) {
        if (first >= 0 && pos != first)
            continue;
        if (!inEvt[pos] && forcedInput != pos)
            continue;
        inEvt[pos] = false;
        forcedInput = -1;
        // A kept opening's cavity check is due from its edge, maybe overdue already: what the
        // cycle's start puts at rest does not permit the clamp before it (the queue holds it).
        const bool kept = openings.keptEdge(pos);
        if (cycleStartRole(rules, pos, p.mouldSide, p.separateDetectSignals != 0)) {
            host.cycleStarting(pos);
            host.cycleStarted(startCycle(pos));
        }
        if (pendingCams[1] != 0) {
            const Arming arming = armCavity(pos);
            if (arming.arms)
                host.cavityArmed(arming.cutClamp);
        }
        openings.releaseKept(pos);
        const bool goOn = pendingCams[1] == 0 || startCountdowns(host, pos, kept);
        evtAt[pos] = 0;
        ownEdge[pos] = false;
        if (!goOn)
            return;
    }
}

bool MachineCycle::startCountdowns(CycleHost& host, int pos, bool kept)
{
    const std::array<int, 2> delays = countdownsFor(pos);
    for (int k = 0; k < 2; ++k) {
        if (delays[k] < 0)
            continue;
        if (k == forcedDetect)
            forcedDetect = -1;
        chainedDelay = delays[k];
        // Only an event handled by the tick in which it stood counts from the board: one that
        // waited (stopped, an alarm, a countdown) counts from now, as on time. A kept arming edge
        // counts from its edge too: it waited for the product countdown alone.
        if (startCountdown(k, pos, delays[k], kept) > 0) {
            host.countdownRuns(k);
            continue;
        }
        host.countdownOver(k);
        if (state().runState == 3)
            return false;
    }
    // The IO side learns by when the clamp must go for this cycle.
    emit factsDue();
    return true;
}

StartOutputs MachineCycle::startCycle(int pos)
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    for (int d = 0; d < std::min(s.detects, 8); ++d)
        pendingCams[d] = 0;
    for (int c = 0; c < s.cameraCount; ++c) {
        for (int d = 0; d < std::min(s.detects, 8); ++d) {
            if (d < 4 && p.detectEnabled[d])
                pendingCams[d & 1] |= 1 << c;
        }
    }
    retry[0] = 0;
    retry[1] = p.okNgPulseMode ? 0 : p.recheckCount;

    const StartOutputs outputs = p.okNgPulseMode ? StartOutputs{} : startOutputs(startReactions(p), pos, pendingCams[0] != 0);
    // An arming edge the cycle before kept behind its product countdown, still waiting, is that
    // cycle's: this start gives its checks up, and the edge must not arm this cycle's cavity check
    // (the other station's signal, or one before this opening's own ejector return). Only one
    // older than this opening's edge: a newer edge of its input stands for it already.
    std::vector<int> stale;
    for (const Opening& o : openings.openings()) {
        const bool cycle = o.state == OpeningState::Running || o.state == OpeningState::CavityCountdown ||
            o.state == OpeningState::CutByAlarm;
        if (cycle && o.armKept && o.armInput >= 0 && o.armInput != pos && inEvt[o.armInput] &&
            evtAt[o.armInput] < eventTime(pos))
            stale.push_back(o.armInput);
    }
    // A start that withdraws the clamp withdraws it for the opening in the queue: the outputs it
    // puts at rest, and any later step, leave it withdrawn until the opening's cavity check.
    openings.cycleStarted(pos, eventTime(pos), outputs.cutClamp);
    for (const int input : stale) {
        dropEvent(input);
        openings.releaseKept(input);
    }
    const MachineRules& rules = machineRules(p.machineType);
    if (const InputRole* role = cycleStartRole(rules, pos, p.mouldSide, p.separateDetectSignals != 0)) {
        if (role->station >= 0)
            station = role->station;
    }
    // It awaits its cavity check from here on; a cycle without one awaits nothing.
    if (pendingCams[1] == 0)
        openings.cycleGivenUp();
    return outputs;
}

MachineCycle::Arming MachineCycle::armCavity(int pos)
{
    const TickState s = state();
    const SystemParam& p = *s.params;
    const InputRole* role = cavityArmRole(machineRules(p.machineType), pos, p.mouldSide, p.semiAutomatic != 0);
    if (!role)
        return {};
    if (role->station >= 0)
        station = role->station;
    pendingCams[1] = 0;
    // Whether some camera runs it, at the station the input chose.
    if (cavityEnabled(state())) {
        for (int c = 0; c < s.cameraCount; ++c)
            pendingCams[1] |= 1 << c;
    }
    Arming arming;
    arming.arms = true;
    syncRules();
    arming.cutClamp = !p.okNgPulseMode && openings.armingWithdraws();
    if (pendingCams[1] != 0)
        openings.cavityArmed(pos, eventTime(pos));
    return arming;
}

std::array<int, 2> MachineCycle::countdownsFor(int pos) const
{
    const TickState s = state();
    int delays[2];
    cycle::countdownsFor(s, pos, station, delays);
    return {delays[0], delays[1]};
}

qint64 MachineCycle::startCountdown(int k, int pos, int delay, bool kept)
{
    // A countdown counts from the board time of its event: a late tick does not lengthen it.
    const qint64 now = m_board ? m_board->now() : 0;
    const qint64 from = countdownFrom(pos, kept);
    countdownEndAt[k] = from + qint64(std::max(delay, 0)) * 100;
    countdownStation[k] = station;
    if (k == 0)
        openings.productCountdownStarted(countdownEndAt[k]);
    else if (k == 1)
        openings.cavityCountdownStarted(pos, from, countdownEndAt[k], checkDetect(k));
    const qint64 leftTenths = std::max<qint64>((countdownEndAt[k] - now + 99) / 100, 0);
    remaining[k] = leftTenths / 10.0f;
    if (leftTenths == 0)
        return 0;
    // Its pre-cut moment counts from its start on the board: a countdown started late withholds
    // the clamp when the on-time run would have, not at one of its own steps, which fall later.
    if (k == 1)
        withdrawWhenDue();
    countdownTimers[k]->start(100);
    return leftTenths;
}

MachineCycle::Step MachineCycle::stepCountdown(int k)
{
    const qint64 now = m_board ? m_board->now() : 0;
    Step step;
    syncRules();
    if (countdownEndAt[k] <= 0 || !countdownTimers[k]->isActive()) {
        // Not a countdown running on the board (the safety door's or a manual capture's check, a
        // countdown over at its start): its steps count.
        const int steps = qRound(remaining[k] * 10.0f);
        step.preCut = k == 1 && openings.preCutStep(steps, 0, now);
        step.over = steps <= 1;
        if (!step.over)
            remaining[k] = (steps - 1) / 10.0f;
        return step;
    }
    // On the board's clock: over once its end has come, never before, however many of the timer's
    // steps came (a step held less than a step is followed by the next one on the timer's own
    // schedule, a few ms after it).
    const qint64 toEnd = countdownEndAt[k] - now;
    // Tenths left, this step's own included: the pre-cut comes with the step from which no more
    // than preCutClamp of them are left.
    const int stepsLeft = toEnd <= 0 ? 0 : int((toEnd + 99) / 100) + 1;
    step.preCut = k == 1 && openings.preCutStep(stepsLeft, countdownEndAt[k], now);
    step.over = toEnd <= 0;
    if (!step.over) {
        const qint64 tenths = (toEnd + 99) / 100;
        remaining[k] = tenths / 10.0f;
        // The next step on the board's 100 ms grid counted back from the end: the last one falls
        // on the end itself, so a step that came late costs the check nothing.
        countdownTimers[k]->start(int(toEnd - (tenths - 1) * 100));
    } else if (countdownTimers[k]->isActive()) {
        // A check that has to wait for its frames asks again every 100 ms.
        countdownTimers[k]->start(100);
    }
    return step;
}

bool MachineCycle::countdownDueBy(int k, qint64 at) const
{
    return countdownTimers[k]->isActive() && countdownEndAt[k] > 0 && countdownEndAt[k] <= at;
}

int MachineCycle::countdownDueBefore(int k) const
{
    if (k < 0 || k >= 8 || countdownEndAt[k] <= 0)
        return -1;
    const qint64 now = m_board ? m_board->now() : 0;
    int first = -1;
    for (int j = 0; j < std::min(state().detects, 8); ++j) {
        if (j == k || !countdownDueBy(j, now))
            continue;
        const bool before = countdownEndAt[j] < countdownEndAt[k] || (countdownEndAt[j] == countdownEndAt[k] && j < k);
        if (before && (first < 0 || countdownEndAt[j] < countdownEndAt[first]))
            first = j;
    }
    return first;
}

int MachineCycle::checkDetect(int k) const
{
    const MachineRules& rules = machineRules(state().params->machineType);
    const bool started = k == 1 && countdownStation[k] >= 0;
    return roundDetect(rules, k, started ? countdownStation[k] : station);
}

void MachineCycle::endCountdown(int k)
{
    remaining[k] = 0;
    countdownTimers[k]->stop();
    countdownEndAt[k] = 0;
    countdownStation[k] = -1;
    if (k == 1) {
        withdrawalTimer->stop();
        openings.cavityCountdownEnded();
    }
}

void MachineCycle::stopCountdowns(int count)
{
    for (int k = 0; k < std::min(count, 8); ++k) {
        countdownStation[k] = -1;
        if (countdownTimers[k]->isActive()) {
            countdownTimers[k]->stop();
            remaining[k] = 0;
            countdownEndAt[k] = 0;
        }
    }
}

Facts MachineCycle::facts()
{
    syncRules();
    const TickState s = state();
    const SystemParam& p = *s.params;
    Facts f;
    f.detecting = !p.okNgPulseMode && (s.runState != 3 || s.alarmState == 2);
    f.openingAwaits = f.detecting && openingAwaitsCheck(s);
    f.withdrawBy = f.openingAwaits ? openings.withdrawBy() : -1;
    f.verdictWithholds = f.openingAwaits && openings.verdictWithholds();
    f.confirmMs = qint64(p.inputDebounce) * 100;
    f.laterMs.fill(-1);
    if (f.detecting)
        f.laterMs = edgeWithdrawals(s);
    for (int i = 0; i < kTickInputs; ++i) {
        if (f.laterMs[size_t(i)] >= 0)
            f.edgeInputs |= 1u << i;
        if (inEvt[i] || inputConfirmTimers[i]->isActive())
            f.unanswered |= 1u << i;
    }
    return f;
}

bool MachineCycle::withholdsClamp()
{
    syncRules();
    return m_board && openings.withholdsClamp(m_board->now(), state().alarmState == 2);
}

bool MachineCycle::stopWithholdsClamp() const
{
    const TickState s = state();
    return s.runState == 3 && s.alarmState != 2 && s.params->clampOffWhenStopped == 1;
}

void MachineCycle::withdrawWhenDue()
{
    withdrawalTimer->stop();
    emit wordDue();
    if (!m_board)
        return;
    syncRules();
    const qint64 now = m_board->now();
    const qint64 at = openings.timedWithdrawBy();
    if (at > now)
        withdrawalTimer->start(int(std::min<qint64>(at - now, INT_MAX)));
}

}  // namespace cycle
