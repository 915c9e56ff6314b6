#include "mainwindow/openingqueue.h"

#include <algorithm>

namespace cycle {

namespace {

// The earlier of two board times, -1 standing for none.
std::int64_t earliest(std::int64_t a, std::int64_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

}  // namespace

bool OpeningQueue::isCycle(const Opening& o)
{
    return o.state == OpeningState::Running || o.state == OpeningState::CavityCountdown ||
        o.state == OpeningState::CutByAlarm;
}

Opening* OpeningQueue::cycleEntry()
{
    for (Opening& o : m_openings) {
        if (isCycle(o))
            return &o;
    }
    return nullptr;
}

const Opening* OpeningQueue::cycleEntry() const
{
    return const_cast<OpeningQueue*>(this)->cycleEntry();
}

void OpeningQueue::keepOpening(int input, std::int64_t at)
{
    Opening o;
    o.input = input;
    o.openedAt = at;
    o.state = OpeningState::Kept;
    m_openings.push_back(o);
}

void OpeningQueue::keepArming(int input, std::int64_t at)
{
    // The newest opening without an arming edge: a kept one, or one waiting for its cycle over an
    // alarm, came after the running cycle.
    for (auto it = m_openings.rbegin(); it != m_openings.rend(); ++it) {
        const bool opening = it->state == OpeningState::Kept || it->state == OpeningState::Waiting || isCycle(*it);
        if (it->armInput >= 0 || !opening)
            continue;
        it->armInput = input;
        it->armedAt = at;
        it->armKept = true;
        return;
    }
    Opening o;
    o.armInput = input;
    o.armedAt = at;
    o.armKept = true;
    o.state = OpeningState::Kept;
    m_openings.push_back(o);
}

void OpeningQueue::confirmKept(int input, std::int64_t at)
{
    for (auto it = m_openings.begin(); it != m_openings.end();) {
        if (it->state == OpeningState::Kept && it->input == input && it->input >= 0 && it->openedAt < 0) {
            if (at < 0) {
                it = m_openings.erase(it);
                continue;
            }
            it->openedAt = at;
        }
        if (it->armKept && it->armInput == input && it->armedAt < 0) {
            if (at >= 0) {
                it->armedAt = at;
            } else if (it->input < 0) {
                it = m_openings.erase(it);
                continue;
            } else {
                it->armKept = false;
                it->armInput = -1;
            }
        }
        ++it;
    }
}

bool OpeningQueue::keptEdge(int input) const
{
    return std::any_of(m_openings.begin(), m_openings.end(), [input](const Opening& o) {
        return (o.state == OpeningState::Kept && o.input == input) || (o.armKept && o.armInput == input);
    });
}

bool OpeningQueue::keptOpening() const
{
    return std::any_of(m_openings.begin(), m_openings.end(),
                       [](const Opening& o) { return o.state == OpeningState::Kept && o.input >= 0; });
}

bool OpeningQueue::anyOpeningWaits() const
{
    return std::any_of(m_openings.begin(), m_openings.end(),
                       [](const Opening& o) { return o.state == OpeningState::Waiting; });
}

void OpeningQueue::releaseKept(int input)
{
    for (auto it = m_openings.begin(); it != m_openings.end();) {
        if (it->armKept && it->armInput == input) {
            it->armKept = false;
            it->armInput = -1;
            it->armedAt = -1;
        }
        if (it->state == OpeningState::Kept && (it->input == input || (it->input < 0 && it->armInput < 0))) {
            it = m_openings.erase(it);
            continue;
        }
        ++it;
    }
}

void OpeningQueue::openingWaits(int input, std::int64_t at)
{
    m_openings.erase(std::remove_if(m_openings.begin(), m_openings.end(),
                                    [input](const Opening& o) {
                                        return o.state == OpeningState::Waiting && o.input == input;
                                    }),
                     m_openings.end());
    Opening o;
    o.input = input;
    o.openedAt = at;
    o.state = OpeningState::Waiting;
    o.clampHeld = true;
    m_openings.push_back(o);
}

bool OpeningQueue::openingWaitsOn(int input) const
{
    return std::any_of(m_openings.begin(), m_openings.end(), [input](const Opening& o) {
        return o.state == OpeningState::Waiting && o.input == input;
    });
}

bool OpeningQueue::cycleStarted(int input, std::int64_t at, bool startWithdraws)
{
    // The opening that waited for this start: kept for it, or waiting with this input, else the
    // first that waits.
    auto taken = std::find_if(m_openings.begin(), m_openings.end(), [input](const Opening& o) {
        return (o.state == OpeningState::Kept || o.state == OpeningState::Waiting) && o.input == input;
    });
    if (taken == m_openings.end())
        taken = std::find_if(m_openings.begin(), m_openings.end(),
                             [](const Opening& o) { return o.state == OpeningState::Waiting; });
    Opening cycle;
    cycle.input = input;
    cycle.openedAt = at;
    if (taken != m_openings.end()) {
        cycle = *taken;
        cycle.input = input;
        if (cycle.openedAt < 0)
            cycle.openedAt = at;
        cycle.clampHeld = taken->clampHeld || taken->state == OpeningState::Kept;
        m_openings.erase(taken);
    }
    cycle.state = OpeningState::Running;
    cycle.startWithdraws = startWithdraws;
    cycle.productDue = -1;
    cycle.cavityFrom = -1;
    cycle.cavityDue = -1;
    // A start before the cavity check of a cycle that holds the clamp stands for that opening (the
    // ejector's return that starts the clamp's cycle with separate signals): the hold goes on until
    // the check this cycle runs.
    if (const Opening* running = cycleEntry())
        cycle.clampHeld = cycle.clampHeld || running->clampHeld;
    // A new cycle resets the checks still pending of the one before.
    m_openings.erase(std::remove_if(m_openings.begin(), m_openings.end(), isCycle), m_openings.end());
    m_openings.insert(m_openings.begin(), cycle);
    return cycle.clampHeld;
}

Opening* OpeningQueue::cycleEntryOrNew(int input, std::int64_t at)
{
    if (Opening* cycle = cycleEntry())
        return cycle;
    Opening o;
    o.input = input;
    o.openedAt = at;
    m_openings.insert(m_openings.begin(), o);
    return &m_openings.front();
}

void OpeningQueue::cavityArmed(int input, std::int64_t at)
{
    // Armed with no cycle the queue knows of (its alarm's clearing stood for its check): the edge
    // stands for an opening of its own.
    Opening* cycle = cycleEntryOrNew(input, at);
    if (!(cycle->armKept && cycle->armInput == input && cycle->armedAt >= 0))
        cycle->armedAt = at;
    cycle->armInput = input;
    cycle->armKept = false;
}

void OpeningQueue::productCountdownStarted(std::int64_t due)
{
    if (Opening* cycle = cycleEntry())
        cycle->productDue = due;
}

void OpeningQueue::cavityCountdownStarted(int input, std::int64_t from, std::int64_t due, int detect)
{
    Opening* cycle = cycleEntryOrNew(input, from);
    cycle->state = OpeningState::CavityCountdown;
    cycle->cavityFrom = from;
    cycle->cavityDue = due;
    cycle->checkDetect = detect;
    cycle->checkFrom = due;
}

bool OpeningQueue::checkCounts(int detect, std::int64_t at) const
{
    const Opening* cycle = cycleEntry();
    if (!cycle)
        return true;
    if (cycle->checkDetect >= 0 && detect != cycle->checkDetect)
        return false;
    return cycle->checkFrom < 0 || at >= cycle->checkFrom;
}

void OpeningQueue::cavityCountdownEnded()
{
    Opening* cycle = cycleEntry();
    if (cycle && cycle->state == OpeningState::CavityCountdown) {
        cycle->state = OpeningState::Running;
        cycle->cavityFrom = -1;
        cycle->cavityDue = -1;
    }
}

void OpeningQueue::cavityChecked()
{
    m_openings.erase(std::remove_if(m_openings.begin(), m_openings.end(), isCycle), m_openings.end());
}

void OpeningQueue::cavityFailed(bool reCheckLeft, std::int64_t at)
{
    Opening* cycle = cycleEntry();
    if (!cycle)
        return;
    cycle->state = OpeningState::Running;
    cycle->cavityFrom = -1;
    cycle->cavityDue = -1;
    // The first NG verdict stands for the withdrawal: the re-checks' own come later.
    if (cycle->failedAt < 0)
        cycle->failedAt = at;
    cycle->reCheck = reCheckLeft;
}

bool OpeningQueue::reCheckPending() const
{
    const Opening* cycle = cycleEntry();
    return cycle && cycle->reCheck;
}

bool OpeningQueue::verdictWithholds() const
{
    return !m_rules.pulseMode &&
        std::any_of(m_openings.begin(), m_openings.end(), [](const Opening& o) { return o.failedAt >= 0; });
}

void OpeningQueue::alarmStopsCycle(bool productAlarmOverCavityCountdown)
{
    Opening* cycle = cycleEntry();
    if (cycle && cycle->state == OpeningState::CavityCountdown) {
        cycle->state = productAlarmOverCavityCountdown ? OpeningState::CutByAlarm : OpeningState::Running;
        cycle->cavityFrom = -1;
        cycle->cavityDue = -1;
    } else if (cycle && cycle->state == OpeningState::CutByAlarm && !productAlarmOverCavityCountdown) {
        cycle->state = OpeningState::Running;
    }
    releaseHolds();
}

bool OpeningQueue::cavityOwed() const
{
    const Opening* cycle = cycleEntry();
    return cycle && cycle->state == OpeningState::CutByAlarm;
}

bool OpeningQueue::clampHeld() const
{
    const Opening* cycle = cycleEntry();
    return cycle && cycle->clampHeld;
}

bool OpeningQueue::cavityCountdownRuns() const
{
    const Opening* cycle = cycleEntry();
    return cycle && cycle->state == OpeningState::CavityCountdown;
}

void OpeningQueue::releaseHolds()
{
    m_openings.erase(std::remove_if(m_openings.begin(), m_openings.end(),
                                    [](const Opening& o) { return o.state == OpeningState::Waiting; }),
                     m_openings.end());
    for (Opening& o : m_openings)
        o.clampHeld = false;
}

bool OpeningQueue::awaitsCheck() const
{
    // A waiting opening's edge stands in the window's events until its tick takes it.
    return std::any_of(m_openings.begin(), m_openings.end(),
                       [](const Opening& o) { return o.state != OpeningState::Waiting; });
}

std::int64_t OpeningQueue::preCutAt(std::int64_t cavityDue) const
{
    // preCut tenths before the end, the end's own step counted.
    return cavityDue - std::int64_t(m_rules.preCut - 1) * 100;
}

std::int64_t OpeningQueue::preCutOf(const Opening& o) const
{
    // A pre-cut at or beyond its countdown withdraws from the countdown's start (never a board
    // time before it, which may lie before the clock's zero).
    return std::max(preCutAt(o.cavityDue), o.cavityFrom);
}

bool OpeningQueue::preCutStep(int stepsLeft, std::int64_t cavityDue, std::int64_t now) const
{
    if (m_rules.pulseMode || !timedPreCut())
        return false;
    return m_rules.preCut >= stepsLeft || (cavityDue > 0 && now >= preCutAt(cavityDue));
}

std::int64_t OpeningQueue::preCutAfter(std::int64_t countdownMs) const
{
    if (m_rules.pulseMode || !timedPreCut())
        return -1;
    return std::max<std::int64_t>(preCutAt(countdownMs), 0);
}

std::int64_t OpeningQueue::keptWithdrawalAfter() const
{
    // An edge at 0: its withdrawal, maybe before the edge, is due from the edge on.
    return timesWithdrawal() ? std::max<std::int64_t>(keptWithdrawal(0), 0) : -1;
}

std::int64_t OpeningQueue::keptWithdrawal(std::int64_t at) const
{
    if (at < 0)
        return -1;
    return timedPreCut() ? std::max(preCutAt(at + std::int64_t(std::max(m_rules.cavityDelay, 0)) * 100), at) : at;
}

std::int64_t OpeningQueue::keptWithdrawBy() const
{
    if (!timesWithdrawal())
        return -1;
    std::int64_t by = -1;
    for (const Opening& o : m_openings) {
        if (o.state == OpeningState::Kept && o.input >= 0)
            by = earliest(by, keptWithdrawal(o.openedAt));
        if (o.armKept)
            by = earliest(by, keptWithdrawal(o.armedAt));
    }
    return by;
}

std::int64_t OpeningQueue::checkWithdrawal(const Opening& o) const
{
    // Its pre-cut moment; without a timed pre-cut, the check's own due moment.
    return timedPreCut() ? preCutOf(o) : o.cavityDue;
}

std::int64_t OpeningQueue::withdrawBy() const
{
    if (m_rules.pulseMode)
        return -1;
    // Where the cycle withdraws nothing before the check (no pre-cut, with the clamp cut on a
    // cavity alarm only or the outputs at rest at the start), the check's due
    // moment stands: a machine closing while the check runs would close on what it looks at. The
    // IO side then withholds the clamp from that moment until the check's verdict is published,
    // for as long as the check takes, where the cycle's own word leaves it permitted.
    std::int64_t by = keptWithdrawBy();
    // Where the cycle withholds nothing for a kept edge, its check is due its cavity delay after it.
    const std::int64_t delay = std::int64_t(std::max(m_rules.cavityDelay, 0)) * 100;
    for (const Opening& o : m_openings) {
        if (!timesWithdrawal() && o.state == OpeningState::Kept && o.input >= 0 && o.openedAt >= 0)
            by = earliest(by, o.openedAt + delay);
        if (!timesWithdrawal() && o.armKept && o.armedAt >= 0)
            by = earliest(by, o.armedAt + delay);
        // Its start withdrew the clamp: from its opening on.
        if (isCycle(o) && o.startWithdraws && o.openedAt >= 0)
            by = earliest(by, o.openedAt);
        if (o.state == OpeningState::CavityCountdown && o.cavityDue >= 0)
            by = earliest(by, checkWithdrawal(o));
        // Its check was NG: withdrawn from that verdict on, through its re-checks.
        if (o.failedAt >= 0)
            by = earliest(by, o.failedAt);
    }
    return by;
}

std::int64_t OpeningQueue::timedWithdrawBy() const
{
    if (!timesWithdrawal())
        return -1;
    std::int64_t by = keptWithdrawBy();
    for (const Opening& o : m_openings) {
        if (!isCycle(o))
            continue;
        // Its start withdrew the clamp: from its opening on, whatever that start put at rest.
        if (o.startWithdraws && o.openedAt >= 0)
            by = earliest(by, o.openedAt);
        // Without a pre-cut, from the edge that armed its cavity check on.
        if (armingWithdraws() && o.armInput >= 0 && !o.armKept && o.armedAt >= 0)
            by = earliest(by, o.armedAt);
        if (timedPreCut() && o.state == OpeningState::CavityCountdown && o.cavityDue >= 0)
            by = earliest(by, preCutOf(o));
    }
    return by;
}

bool OpeningQueue::withholdsClamp(std::int64_t now, bool alarm) const
{
    if (m_rules.pulseMode)
        return false;
    if (alarm && !m_openings.empty())
        return true;
    if (std::any_of(m_openings.begin(), m_openings.end(),
                    [](const Opening& o) { return o.clampHeld || o.failedAt >= 0; }))
        return true;
    const std::int64_t by = timedWithdrawBy();
    return by >= 0 && by <= now;
}

}  // namespace cycle
