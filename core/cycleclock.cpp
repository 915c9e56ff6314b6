/*
 * Backs CycleClock and CycleTimer with either the steady clock or a test's SimulatedCycleClock,
 * switched by one file-level pointer and one atomic time. A CycleTimer picks its mode once, in its
 * constructor. With no clock installed it wraps a QTimer and forwards every call. Otherwise it
 * registers with the clock, keeps its own interval, due time and flags, and fires only through
 * fireDue. So a clock must be installed before the timers it is to drive are made.
 */
#include "core/cycleclock.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace {

// Null while the steady clock is in use; only the clock's constructor and destructor set and clear
// it.
SimulatedCycleClock* g_simulated = nullptr;
// The simulated time (ms); read by any thread through the Source function.
std::atomic<qint64> g_simulatedNow{0};

qint64 simulatedMilliseconds()
{
    return g_simulatedNow.load();
}

}  // namespace

namespace CycleClock {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Source source()
{
    // The choice is made at each call, so a Source taken before a clock is installed keeps reading
    // the steady clock.
    return g_simulated ? &simulatedMilliseconds : &steadyMilliseconds;
}

bool simulated()
{
    return g_simulated != nullptr;
}

}  // namespace CycleClock

CycleTimer::CycleTimer(QObject* parent) : QObject(parent)
{
    // From here on a null m_timer marks a simulated timer, even after its clock is gone.
    if (SimulatedCycleClock* clock = SimulatedCycleClock::installed()) {
        clock->add(this);
        return;
    }
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CycleTimer::timeout);
}

CycleTimer::~CycleTimer()
{
    if (!m_timer && SimulatedCycleClock::installed())
        SimulatedCycleClock::installed()->remove(this);
}

void CycleTimer::start(int ms)
{
    if (m_timer) {
        m_timer->start(ms);
        return;
    }
    m_interval = std::max(ms, 0);
    start();
}

void CycleTimer::start()
{
    if (m_timer) {
        m_timer->start();
        return;
    }
    // Due one interval after the simulated now: at 1000000 with interval 50 it falls due at
    // 1000050. With no clock installed the timer is only marked active and never falls due.
    m_active = true;
    if (SimulatedCycleClock* clock = SimulatedCycleClock::installed()) {
        m_dueAt = clock->now() + m_interval;
        clock->schedule(this);
    }
}

void CycleTimer::stop()
{
    if (m_timer)
        m_timer->stop();
    else
        m_active = false;
}

bool CycleTimer::isActive() const
{
    return m_timer ? m_timer->isActive() : m_active;
}

void CycleTimer::setInterval(int ms)
{
    if (m_timer) {
        m_timer->setInterval(ms);
        return;
    }
    // As QTimer: an active timer starts its new interval now.
    m_interval = std::max(ms, 0);
    if (m_active)
        start();
}

int CycleTimer::interval() const
{
    return m_timer ? m_timer->interval() : m_interval;
}

void CycleTimer::setSingleShot(bool singleShot)
{
    if (m_timer)
        m_timer->setSingleShot(singleShot);
    else
        m_singleShot = singleShot;
}

bool CycleTimer::isSingleShot() const
{
    return m_timer ? m_timer->isSingleShot() : m_singleShot;
}

void CycleTimer::setTimerType(Qt::TimerType type)
{
    if (m_timer)
        m_timer->setTimerType(type);
}

SimulatedCycleClock::SimulatedCycleClock(qint64 startMs)
{
    g_simulatedNow.store(startMs);
    g_simulated = this;
}

SimulatedCycleClock::~SimulatedCycleClock()
{
    for (CycleTimer* timer : m_timers)
        timer->m_active = false;
    if (g_simulated == this)
        g_simulated = nullptr;
}

SimulatedCycleClock* SimulatedCycleClock::installed()
{
    return g_simulated;
}

qint64 SimulatedCycleClock::now() const
{
    return g_simulatedNow.load();
}

void SimulatedCycleClock::advanceTo(qint64 ms)
{
    // Time never moves back, and advancing fires nothing; the timers fire only when fireDue is
    // called afterwards.
    if (ms > g_simulatedNow.load())
        g_simulatedNow.store(ms);
}

qint64 SimulatedCycleClock::nextDue() const
{
    qint64 due = std::numeric_limits<qint64>::max();
    for (const CycleTimer* timer : m_timers) {
        if (timer->m_active)
            due = std::min(due, timer->m_dueAt);
    }
    return due;
}

int SimulatedCycleClock::fireDue(const std::function<void()>& afterEach)
{
    // Fixed for the whole call, so a slot that advances the time makes no further timers due here.
    const qint64 now = g_simulatedNow.load();
    // Each call gets a fresh pass number. A timer whose m_firedInPass equals it has already fired
    // in this call, so each timer fires at most once per call, however overdue it is.
    const quint64 pass = ++m_pass;
    int fired = 0;
    for (;;) {
        // The earliest due timer not fired in this pass; among equals, the one started first.
        CycleTimer* next = nullptr;
        for (CycleTimer* timer : m_timers) {
            if (!timer->m_active || timer->m_dueAt > now || timer->m_firedInPass == pass)
                continue;
            if (!next || timer->m_dueAt < next->m_dueAt ||
                (timer->m_dueAt == next->m_dueAt && timer->m_startSeq < next->m_startSeq))
                next = timer;
        }
        if (!next)
            return fired;
        // Due time and activity are updated before the signal, so a slot sees the timer's next
        // state and may still change it.
        next->m_firedInPass = pass;
        if (next->m_singleShot) {
            next->m_active = false;
        } else {
            // Catches up once, not once per missed interval: interval 100, due 1000100 and now
            // 1000350 give 1000200, which is still past, so the timer is due at 1000450. The
            // minimum of 1 keeps a zero interval from making the timer due again within the same
            // time.
            next->m_dueAt += std::max(next->m_interval, 1);
            if (next->m_dueAt <= now)
                next->m_dueAt = now + std::max(next->m_interval, 1);
        }
        ++fired;
        // The slot may stop, restart or delete timers: the list is searched anew.
        emit next->timeout();
        if (afterEach)
            afterEach();
    }
}

void SimulatedCycleClock::add(CycleTimer* timer)
{
    m_timers.push_back(timer);
}

void SimulatedCycleClock::remove(CycleTimer* timer)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}

void SimulatedCycleClock::schedule(CycleTimer* timer)
{
    timer->m_startSeq = ++m_seq;
    // Started in the middle of a pass: it waits for a later one.
    timer->m_firedInPass = m_pass;
}
