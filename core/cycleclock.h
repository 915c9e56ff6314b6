// The clock of the machine cycle: the time its countdowns, its input confirmations and the IO
// thread's deadlines are read on, and the timer its countdowns run on. In the program it is the
// steady clock and QTimer. A test may install a simulated clock before it builds the window: from
// then on the time is what the test sets, and a CycleTimer fires only when the test fires the
// timers that fell due (SimulatedCycleClock::fireDue), so that a board sequence plays
// deterministically and without sleeping.
#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <vector>

class QTimer;
class CycleTimer;

namespace CycleClock {

// Milliseconds of the steady clock: not moved when the system clock is set.
qint64 steadyMilliseconds();
// A monotonic, thread-safe clock in milliseconds.
using Source = qint64 (*)();
// The steady clock, or the simulated clock's reading while one is installed (any thread).
Source source();
// Now on source() (ms).
inline qint64 nowMs() { return source()(); }
// A simulated clock is installed.
bool simulated();

}  // namespace CycleClock

// A timer of the cycle, used as a QTimer is (GUI thread only). On the steady clock it is a QTimer;
// on a simulated clock it keeps its due time and the simulated clock fires it.
class CycleTimer : public QObject {
    Q_OBJECT

public:
    explicit CycleTimer(QObject* parent = nullptr);
    ~CycleTimer() override;

    void start(int ms);
    void start();
    void stop();
    bool isActive() const;
    void setInterval(int ms);
    int interval() const;
    void setSingleShot(bool singleShot);
    bool isSingleShot() const;
    void setTimerType(Qt::TimerType type);

signals:
    void timeout();

private:
    friend class SimulatedCycleClock;
    // Steady clock.
    QTimer* m_timer = nullptr;
    // Simulated clock.
    int m_interval = 0;
    bool m_singleShot = false;
    bool m_active = false;
    qint64 m_dueAt = 0;
    quint64 m_startSeq = 0;
    quint64 m_firedInPass = 0;
};

// The simulated clock a test installs (one at a time, GUI thread; the IO side may read now() from
// any thread). Timers made while it is installed run on it; it must outlive them.
class SimulatedCycleClock {
public:
    explicit SimulatedCycleClock(qint64 startMs = 1000000);
    ~SimulatedCycleClock();
    SimulatedCycleClock(const SimulatedCycleClock&) = delete;
    SimulatedCycleClock& operator=(const SimulatedCycleClock&) = delete;

    static SimulatedCycleClock* installed();
    qint64 now() const;
    // Moves the time forward to `ms` (never back).
    void advanceTo(qint64 ms);
    // Due time of the earliest active timer; max qint64 when none runs.
    qint64 nextDue() const;
    // Fires every timer due by now, earliest first (as an event loop that comes back late fires
    // each overdue timer once): a repeating timer is due again an interval later, or an interval
    // from now when that is past already. A timer started while firing fires in a later call.
    // `afterEach` runs after each timer's slots. Returns how many fired.
    int fireDue(const std::function<void()>& afterEach = nullptr);

private:
    friend class CycleTimer;
    void add(CycleTimer* timer);
    void remove(CycleTimer* timer);
    void schedule(CycleTimer* timer);

    std::vector<CycleTimer*> m_timers;
    quint64 m_seq = 0;
    quint64 m_pass = 0;
};
