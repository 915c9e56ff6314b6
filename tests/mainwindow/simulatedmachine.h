// An injection-moulding machine on the simulated clock (tests/mainwindow/simulatedcycle.h) that
// answers the monitor's outputs as the real one does, with the operator who stands at it. It
// looks at the board every 5 ms whatever the program does (its IO thread silent, its screen's
// thread held, its process ended): it opens the mould when its cycle says so, moves the ejector
// only while the ejector is permitted and then shows its return (the arming input; the two-colour
// machine's station signal comes by itself), and closes the mould as soon as it finds the clamp
// permitted after its least open time (once its arming input came), on any permitting word. The
// moment by which the mode's cycle, on time, has withdrawn the clamp for the opening ("withdraw
// by": at the opening, at the arming edge, at the pre-cut, or the cavity check itself where the
// mode withdraws nothing before it) is noted: a close sooner than that moment plus the reading
// and one tick's margin closes on a permission the mode itself gives. With `closeAfterWithdrawBy`
// the machine closes no sooner than that.
// The operator clears an alarm once the part is out of the picture: by the safety door or a tap
// on re-check. A part left in the cavity may also be taken out after the cavity check and some of
// its re-checks found it, so that the next re-check passes.
// Each station's cavity has a place of its own in the picture, which only that station's checks
// look at (the first station's detects 1 and 2, the second's 3 and 4): a part left in the mould of
// a cycle lies in its station's place.
// The judgement, on every run by itself:
//  - no mould closes on an opening whose own cavity check has not passed: a check of its
//    station's cavity that ran after its own arming edge (the opening, where nothing else arms
//    the check) and its delay, on time or late (a cleared cavity alarm stands for such a check;
//    an NG verdict, or another station's check, is none), unless it closed on the mode's own
//    permission (before its withdraw-by time and the margin), detection was stopped as it closed
//    with "stop clamping when stopping detection" off, or the mode has no cavity check to wait
//    for (the OK/NG pulse mode);
//  - no check passes on a picture taken before the cavity's last change: the part in its place
//    fell in (or went) after the picture the check decided on, before the check ran;
//  - with "stop clamping when stopping detection" on, the board never permits the clamp while
//    the operator's stop stands (once its word had a reading and a tick's margin to get there);
//  - none stays withheld once every check of its opening ran: the clamp comes within a bounded
//    time after the opening's last check passed, with no alarm standing and no countdown left;
//  - every cycle of the plan ends and no alarm stands at the end, unless the process ended.
#pragma once

#include "tests/mainwindow/simulatedcycle.h"

#include "core/shellrunner.h"
#include "view/drawroiwidget.h"

#include <array>
#include <sstream>
#include <string>

// The picture with a part left in the cavity of `station` (1 the first, 0 the second): the first
// station's place is that of partLeftInCavity(), the second's lies right of it.
inline std::vector<unsigned char> partInStation(int station)
{
    if (station != 0)
        return partLeftInCavity();
    std::vector<unsigned char> frame = emptyCavity();
    for (int y = 100; y < 130; ++y)
        std::memset(frame.data() + size_t(y) * CycleCamera::kWidth + 250, 250, 30);
    return frame;
}

// A region over each station's place for each of its checks on the first camera of `window`
// (`detects`, bit d: detect d + 1 has one): a part in one station's cavity makes that station's
// checks NG and no other's. On a machine of one station only detects 1 and 2 are in use. The regions stand saved (a re-check asks nothing).
inline void addStationRegions(MoJuWizard* window, unsigned detects = 0xF)
{
    // Detects 0 and 1 the first station's place, 2 and 3 the second's.
    addRegions(window, detects, [](int d) { return d < 2 ? QRect(100, 60, 120, 120) : QRect(230, 60, 80, 120); });
}

// What the machine shows its cycle on: the input of the mould opening and of the arming signal
// (the ejector's return, or the two-colour machine's station signal; -1 none), for even and odd
// cycles (a machine working both stations alternates).
struct MachineMode {
    const char* name;
    void (*configure)(SystemParam&);
    std::array<int, 2> open;
    std::array<int, 2> arm;
};

// The machine modes the cycle tells apart (machine type, mould side, semi-automatic, separate
// signals), each with the inputs the machine shows its cycle on.
inline const std::vector<MachineMode>& machineModes()
{
    static const std::vector<MachineMode> modes = {
        {"standard automatic", [](SystemParam&) {}, {0, 0}, {-1, -1}},
        {"standard semi-automatic", [](SystemParam& p) { p.semiAutomatic = 1; }, {0, 0}, {2, 2}},
        {"standard semi-automatic, separate signals",
         [](SystemParam& p) { p.semiAutomatic = 1; p.separateDetectSignals = 1; }, {0, 0}, {2, 2}},
        {"two-colour first side", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; }, {0, 0}, {2, 2}},
        {"two-colour second side", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 1; }, {0, 0}, {3, 3}},
        {"two-colour both sides", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 2; }, {0, 0}, {2, 3}},
        {"turntable first side", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; }, {0, 0}, {-1, -1}},
        {"turntable second side", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 1; }, {3, 3}, {-1, -1}},
        {"turntable both sides", [](SystemParam& p) { p.machineType = 2; p.mouldSide = 2; }, {0, 3}, {-1, -1}},
        {"semi-automatic turntable first side",
         [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; p.semiAutomatic = 1; }, {0, 0}, {2, 2}},
        {"semi-automatic turntable second side",
         [](SystemParam& p) { p.machineType = 2; p.mouldSide = 1; p.semiAutomatic = 1; }, {3, 3}, {2, 2}},
    };
    return modes;
}

class SimulatedMachine {
public:
    // The machine looks at the board this often (ms).
    static constexpr qint64 kLookMs = 5;
    // After the moment by which the cycle withdraws the clamp on time, the machine may close this
    // much later: the IO thread's reading of the edge (a few passes), the tick, one pass to send.
    static constexpr qint64 kMarginMs = 100;
    // The clamp comes within this long once every check of the opening ran.
    static constexpr qint64 kWithheldBoundMs = 2000;
    // The machine closes no sooner than the withdraw-by time plus kMarginMs (the mode's own
    // permission excused), instead of on the first permitting word after its least open time.
    bool closeAfterWithdrawBy = false;
    static constexpr int kDoor = 1;

    // A part in the picture before the opening, after the product check, after the cavity check,
    // or left by the ejector as it returns (with the arming input).
    enum Fault { NoFault, ProductNg, PartLeft, ProductNgAfterCavity, PartAtArming };

    struct Cycle {
        qint64 closedFor = 1000;  // closed this long before it opens (ms)
        // Or it opens at this time after the start of the play (ms), when the mould is closed
        // then; a cycle whose time passed while the mould stood open is left out. -1: closedFor.
        qint64 openAtMs = -1;
        qint64 leastOpen = 1000;  // closes no sooner after the opening
        qint64 armAfter = 500;    // the arming input after the ejector went forward (or after the opening)
        Fault fault = NoFault;    // product NG; a part left in the cavity; product NG after the cavity check
        bool clearByDoor = false;
        qint64 reactMs = 1000;    // the operator's reaction to an alarm
        bool stopStart = false;   // detection stopped before the opening, started `startAfter` after it
        qint64 startAfter = 0;
        // Detection stopped `stopAfter` after the opening, the mould standing open, and started
        // `startAfter` after the opening (later than the stop).
        bool stopWhileOpen = false;
        qint64 stopAfter = 0;
        // A part in the cavity at its cavity check is taken out once that check and this many of
        // its re-checks found it (0-3); -1: it stays until the operator clears the alarm.
        int takenOutAfter = -1;
    };

    struct Opening {
        int cycle = 0;
        qint64 openedAt = -1;
        qint64 armedAt = -1;
        qint64 closedAt = -1;
        // By when the on-time cycle has withdrawn the clamp (-1: not known yet); whether the mode
        // withdraws it before the check at all.
        qint64 withdrawBy = -1;
        bool withholds = false;
        bool stoppedAtClose = false;
        bool stoppedAtOpen = false;  // detection stood stopped as it opened
        bool afterEnd = false;       // opened after the process ended
        // The detect of its station's cavity check (0-3).
        int cavityDetect = 1;
    };

    SimulatedMachine(SimulatedCycle& sim, const SystemParam& params, const MachineMode& mode)
        : m_sim(sim), m_params(params), m_mode(mode)
    {
    }

    // The board's input word at the build: every input at rest, the mould open (and its arming
    // input on, with `armedToo`) when it starts open.
    quint16 initialInputs(bool open, bool armedToo = false) const
    {
        quint16 inputs = 0;
        for (int i = 0; i < 8; ++i) {
            const bool active = (open && i == inputOf(m_mode.open, 0)) || (open && armedToo && i == inputOf(m_mode.arm, 0));
            inputs |= quint16(level(i, active) ? 1 << i : 0);
        }
        return inputs;
    }

    // Plays `cycles` from now on. With `startOpen` the mould stood open at the build (since
    // `openedAt`), the first cycle's opening; with `armedToo` its arming input came with it.
    void play(std::vector<Cycle> cycles, bool startOpen = false, qint64 openedAt = -1, bool armedToo = false)
    {
        m_cycles = std::move(cycles);
        m_start = m_sim.now();
        m_c = 0;
        if (m_cycles.empty()) {
            m_phase = Done;
        } else if (startOpen) {
            openMould(openedAt < 0 ? m_start : openedAt, false);
            if (armedToo && inputOf(m_mode.arm, 0) >= 0)
                m_openings.back().armedAt = m_openings.back().openedAt;
            noteWithdrawBy(m_openings.back());
        } else {
            m_phase = Closed;
            m_openAt = openTimeOf(0, m_start);
        }
        lookEvery();
    }

    // Called at every look, after the machine's own turn (disturbances anchored to its events).
    std::function<void(qint64)> onLook = [](qint64) {};

    // The process ends: `how` runs on the screen's thread at `atMs` (a reboot, a power-off, the
    // restart of a group switch), which goes on running for `livesOnMs`, its IO thread for
    // `ioLivesOnMs` (-1: as long); then neither runs again.
    void endProcessAt(qint64 atMs, std::function<void(MoJuWizard*)> how, qint64 livesOnMs = 500, qint64 ioLivesOnMs = -1)
    {
        MoJuWizard* window = m_sim.window;
        m_sim.at(atMs, [this, window, how, livesOnMs, ioLivesOnMs] {
            m_endCalledAt = m_sim.now();
            how(window);
            m_endedAt = m_sim.now() + livesOnMs;
            m_sim.at(m_endedAt, [this, window] { m_stoppedAtEnd = window->runState == 3 && window->alarmState != 2; });
            m_sim.holdScreen(m_endedAt, std::numeric_limits<qint64>::max() / 2);
            m_sim.endIoAt(m_sim.now() + (ioLivesOnMs < 0 ? livesOnMs : ioLivesOnMs));
        }, true);
    }
    qint64 endedAt() const { return m_endedAt; }
    qint64 endCalledAt() const { return m_endCalledAt; }

    bool done() const { return m_phase == Done; }
    int cycleNow() const { return m_c; }
    const std::vector<Opening>& openings() const { return m_openings; }
    const std::vector<qint64>& cavityClearings() const { return m_cavityClearings; }
    const std::vector<qint64>& clearings() const { return m_clearings; }
    const std::vector<std::string>& faults() const { return m_faults; }
    qint64 start() const { return m_start; }
    // The mode withdraws nothing at all (the OK/NG pulse mode): no opening waits for its check.
    bool exempt() const { return m_params.okNgPulseMode != 0; }

    // Plays until every cycle ended (or the process did and the machine had time for one more
    // cycle), at most `capMs`; then gives the operator `tailMs` more.
    void runToEnd(qint64 capMs, qint64 tailMs = 3000)
    {
        const qint64 cap = m_start + capMs;
        while (!done() && m_sim.now() < cap && (m_endedAt < 0 || m_sim.now() < m_endedAt + 8000))
            m_sim.runUntil(m_sim.now() + 500);
        // The tail counts from the end of the screen's last hold, also of one that began in it (a
        // stall at a check after the last closing): the operator's taps wait for the screen.
        qint64 tailFrom = std::max(m_sim.now(), m_heldUntil);
        m_sim.runUntil(tailFrom + tailMs);
        while (m_heldUntil > tailFrom) {
            tailFrom = m_heldUntil;
            m_sim.runUntil(tailFrom + tailMs);
        }
        // A check that came after the last closing may have raised an alarm: the operator clears it.
        for (qint64 extra = 0; m_endedAt < 0 && m_sim.window->alarmState == 2 && extra < 10000; extra += 500)
            m_sim.runUntil(m_sim.now() + 500);
    }

    // The screen's thread is held from now for `ms` (a stall, a long check).
    void holdScreenFor(qint64 ms)
    {
        m_sim.holdScreen(m_sim.now(), m_sim.now() + ms);
        m_heldUntil = std::max(m_heldUntil, m_sim.now() + ms);
    }

    // The clamp on the board now.
    bool clampPermitted() const { return permitted(0); }

    // The judgement (see the top of this file); empty when the run is sound.
    std::vector<std::string> judge() const
    {
        std::vector<std::string> out = m_faults;
        const std::string checks = checkList();
        for (const SimulatedCycle::Check& check : m_sim.checks()) {
            if (!check.ok || !check.stale)
                continue;
            std::ostringstream s;
            s << "the check of detect " << check.detect + 1 << " passed at " << check.atMs - m_start
              << " ms on a picture taken at " << check.pictureAtMs - m_start << " ms, before the cavity's change at "
              << check.changedAtMs - m_start << " ms; checks:" << checks << "; clamp" << clampTimeline();
            out.push_back(s.str());
        }
        for (const Opening& o : m_openings) {
            // A close while stopped is excused only where the stop leaves the clamp permitted.
            if (o.closedAt < 0 || exempt() || (o.stoppedAtClose && m_params.clampOffWhenStopped != 1))
                continue;
            // Closed on the permission the mode gives until it withdraws the clamp.
            if (o.withdrawBy >= 0 && o.closedAt < o.withdrawBy + kMarginMs)
                continue;
            if (!ownCheckPassed(o, o.closedAt)) {
                std::ostringstream s;
                s << "the mould of cycle " << o.cycle + 1 << " opened at " << o.openedAt - m_start << " ms"
                  << (o.armedAt >= 0 ? ", armed at " + std::to_string(o.armedAt - m_start) + " ms" : std::string())
                  << " closed at " << o.closedAt - m_start << " ms with no cavity check passed; checks:" << checks
                  << "; clamp" << clampTimeline();
                out.push_back(s.str());
            }
        }
        if (m_endedAt < 0) {
            if (!done()) {
                std::ostringstream s;
                s << "stuck: cycle " << m_c + 1 << " of " << m_cycles.size()
                  << (m_phase == Open ? " open since " : " closed, opening at ")
                  << (m_phase == Open ? m_openings.back().openedAt : m_openAt) - m_start << " ms; clamp "
                  << (clampPermitted() ? "permitted" : "withheld") << ", alarm state " << m_sim.window->alarmState
                  << ", run state " << m_sim.window->runState << "; checks:" << checks << "; clamp" << clampTimeline();
                out.push_back(s.str());
            } else if (m_sim.window->alarmState == 2) {
                out.push_back("an alarm stands at the end; checks:" + checks);
            }
        }
        return out;
    }

    // The moment from which a check of `o` is its own: its arming edge (its opening where
    // nothing else arms the check) and the delay of its cavity check (-1 before that edge came).
    qint64 ownCheckFrom(const Opening& o) const
    {
        const SystemParam& p = m_params;
        const qint64 edge = m_mode.arm[size_t(o.cycle & 1)] >= 0 ? o.armedAt : o.openedAt;
        if (edge < 0)
            return -1;
        const bool chained = p.machineType == 0 && !p.semiAutomatic && p.productCheckEnabled;
        const qint64 tenths = qint64(p.triggerDelay[1]) + (chained ? qint64(p.triggerDelay[0]) : 0);
        return edge + tenths * 100;
    }
    // A check of the station of `o` that passed from its own arming edge and delay on, or a
    // cavity alarm cleared after it opened, by `to`.
    bool ownCheckPassed(const Opening& o, qint64 to) const
    {
        const qint64 from = ownCheckFrom(o);
        for (const SimulatedCycle::Check& check : m_sim.checks())
            if (from >= 0 && check.detect == o.cavityDetect && check.ok && check.atMs >= from && check.atMs <= to)
                return true;
        for (const qint64 clearing : m_cavityClearings)
            if (clearing >= o.openedAt && clearing <= to)
                return true;
        return false;
    }

    // The clamp withdrawn on the board at or after `at`: when (-1 never).
    qint64 withdrawnFrom(qint64 at) const
    {
        if (!permittedOnBoardAt(at))
            return at;
        for (const SimulatedCycle::OutputChange& change : m_sim.outputChanges())
            if (change.atMs > at && (change.word & 1) != rest(0))
                return change.atMs;
        return -1;
    }
    bool permittedOnBoardAt(qint64 at) const { return (m_sim.outputsAt(at) & 1) == rest(0); }

    // The checks: "<detect><ok|NG>@<ms>"; the clamp: "+t" permitted from t, "-t" withdrawn (ms
    // after the start).
    std::string checkList() const
    {
        std::ostringstream s;
        for (const SimulatedCycle::Check& check : m_sim.checks())
            s << ' ' << check.detect + 1 << (check.ok ? "ok" : "NG") << '@' << check.atMs - m_start;
        for (const qint64 clearing : m_clearings)
            s << " cleared@" << clearing - m_start;
        return s.str();
    }
    std::string clampTimeline() const
    {
        std::ostringstream s;
        int last = -1;
        for (const SimulatedCycle::OutputChange& change : m_sim.outputChanges()) {
            const int clamp = (change.word & 1) == rest(0) ? 1 : 0;
            if (clamp != last)
                s << ' ' << (clamp ? '+' : '-') << change.atMs - m_start;
            last = clamp;
        }
        return s.str();
    }
    std::string openingList() const
    {
        std::ostringstream s;
        for (const Opening& o : m_openings) {
            s << " [" << o.cycle + 1 << ": open@" << o.openedAt - m_start;
            if (o.armedAt >= 0)
                s << " arm@" << o.armedAt - m_start;
            if (o.withdrawBy >= 0)
                s << " by@" << o.withdrawBy - m_start;
            if (o.closedAt >= 0)
                s << " closed@" << o.closedAt - m_start;
            s << ']';
        }
        if (m_endCalledAt >= 0)
            s << " end called@" << m_endCalledAt - m_start << " ended@" << m_endedAt - m_start;
        return s.str();
    }

private:
    enum Phase { Closed, Open, Done };

    static int inputOf(const std::array<int, 2>& inputs, int cycle) { return inputs[size_t(cycle & 1)]; }
    // The station cycle `c` works (1 the first, 0 the second): the two-colour machine's station
    // signal, the turntable's opening input; a machine of one station works the first.
    int stationOf(int c) const
    {
        if (m_params.machineType == 1)
            return inputOf(m_mode.arm, c) == 3 ? 0 : 1;
        if (m_params.machineType == 2)
            return inputOf(m_mode.open, c) == 3 ? 0 : 1;
        return 1;
    }
    // The part left in the mould of the cycle now.
    std::vector<unsigned char> partHere() const { return partInStation(stationOf(m_c)); }
    bool level(int input, bool active) const { return (m_params.inputPolarity[std::min(input, 7)] == 0) == active; }
    int rest(int output) const { return m_params.outputRestState[output] != 0 ? 1 : 0; }
    bool permitted(int output) const { return ((m_sim.board().heldOutputs() >> output) & 1) == rest(output); }
    void setInput(int input, bool active)
    {
        if (input < 0)
            return;
        const quint16 bit = quint16(1 << input);
        const quint16 now = m_sim.board().inputs();
        m_sim.board().setInputs(level(input, active) ? quint16(now | bit) : quint16(now & ~bit));
    }
    int openInput() const { return inputOf(m_mode.open, m_c); }
    int armInput() const { return inputOf(m_mode.arm, m_c); }
    // The arming input is the ejector's return: it comes only after the ejector moved.
    // In the OK/NG pulse mode the ejector's level tells the verdict, not a permission.
    bool armGated() const { return armInput() >= 0 && m_params.machineType != 1 && !m_params.okNgPulseMode; }

    qint64 openTimeOf(int c, qint64 closedAt) const
    {
        const Cycle& cycle = m_cycles[size_t(c)];
        return cycle.openAtMs >= 0 ? m_start + cycle.openAtMs : closedAt + cycle.closedFor;
    }

    void lookEvery()
    {
        m_sim.at(m_sim.now() + kLookMs, [this] {
            look(m_sim.now());
            lookEvery();
        });
    }

    void openMould(qint64 t, bool setInputs = true)
    {
        if (setInputs)
            setInput(openInput(), true);
        Opening o;
        o.cycle = m_c;
        o.openedAt = t;
        o.afterEnd = m_endedAt >= 0 && t >= m_endedAt;
        o.stoppedAtOpen = !o.afterEnd && m_sim.window && m_sim.window->runState == 3;
        o.cavityDetect = stationOf(m_c) == 0 ? 3 : 1;
        m_openings.push_back(o);
        m_phase = Open;
        m_forwardAt = -1;
        m_partPlaced = false;
        m_partTakenOut = false;
        m_startTapped = false;
        m_readySince = -1;
        if (armInput() < 0)
            noteWithdrawBy(m_openings.back());
    }

    // By when the mode's cycle withdraws the clamp on time for `o`, once the edges it counts from
    // are known.
    void noteWithdrawBy(Opening& o) const
    {
        const SystemParam& p = m_params;
        if (exempt())
            return;
        const qint64 confirm = qint64(p.inputDebounce) * 100;
        const bool armed = armInput() >= 0;
        if (armed && o.armedAt < 0)
            return;
        // The outputs a start puts at rest never free the clamp it withdraws.
        const bool separateOpen = p.machineType == 0 && p.separateDetectSignals == 1;
        const bool cutAtOpen = !p.preCutClamp && !p.clampCutOnCavityAlarm && !separateOpen;
        const qint64 from = (armed ? o.armedAt : o.openedAt) + confirm;
        const bool chained = p.machineType == 0 && !p.semiAutomatic && p.productCheckEnabled;
        const qint64 tenths = qint64(p.triggerDelay[1]) + (chained ? qint64(p.triggerDelay[0]) : 0);
        if (cutAtOpen) {
            o.withdrawBy = o.openedAt + confirm;
            o.withholds = true;
        } else if (armed && p.preCutClamp == 0) {
            o.withdrawBy = from;
            o.withholds = true;
        } else if (p.preCutClamp >= 1) {
            // At or beyond its countdown: from the countdown's start.
            o.withdrawBy = from + std::max<qint64>(tenths - p.preCutClamp + 1, 0) * 100;
            o.withholds = true;
        } else {
            // Nothing withdrawn before the check: its verdict is the withdrawal.
            o.withdrawBy = from + tenths * 100;
        }
    }

    void look(qint64 t)
    {
        operatorTurn(t);
        machineTurn(t);
        watchWithheld(t);
        watchStopped(t);
        onLook(t);
    }

    // With "stop clamping when stopping detection" on, nothing permits the clamp while the
    // operator's stop stands: its word (the stop's own, a re-check's, a pulse's end, a timed cut)
    // withholds it. The stop's word has a reading and a tick's margin to reach the board.
    void watchStopped(qint64 t)
    {
        MoJuWizard* window = m_sim.window;
        const bool alive = m_endedAt < 0 || t < m_endCalledAt;
        const bool stopped = alive && m_params.clampOffWhenStopped == 1 && window->runState == 3 && window->alarmState != 2;
        if (!stopped) {
            m_stoppedSince = -1;
            return;
        }
        if (m_stoppedSince < 0)
            m_stoppedSince = t;
        if (t - m_stoppedSince <= kMarginMs || !permitted(0) || m_permittedWhileStoppedReported)
            return;
        m_permittedWhileStoppedReported = true;
        std::ostringstream s;
        s << "the clamp is permitted at " << t - m_start << " ms while detection stands stopped since "
          << m_stoppedSince - m_start << " ms with the clamp withheld when stopped; checks:" << checkList()
          << "; clamp" << clampTimeline();
        m_faults.push_back(s.str());
    }

    // The operator's tap on the start/stop button, as the screen lets it through: the bottom bar
    // that carries the button gives way to the region panel while an alarm stands, so a tap then
    // does nothing (the operator clears the alarm first); a stop tap with detection stopped, or a
    // start tap with it running, changes nothing either.
    static void tapStartStop(MoJuWizard* window, bool start)
    {
        if (window->alarmState == 2 || (window->runState == 3) != start)
            return;
        if (start)
            window->StartDetect();
        else
            window->StopDetect();
    }

    // The operator: an alarm is cleared once the part is out of the picture.
    void operatorTurn(qint64 t)
    {
        if (m_endedAt >= 0 && t >= m_endedAt)
            return;
        MoJuWizard* window = m_sim.window;
        const bool alarm = window->alarmState == 2;
        if (alarm && !m_alarmBefore)
            m_alarmDetect = window->curDet;
        if (m_alarmBefore && !alarm) {
            m_clearings.push_back(t);
            if (m_alarmDetect % 2 == 1)
                m_cavityClearings.push_back(t);
        }
        m_alarmBefore = alarm;
        if (!alarm) {
            m_reactingSince = -1;
            return;
        }
        if (m_reactingSince >= 0 && t - m_reactingSince <= 4000)
            return;
        m_reactingSince = t;
        const Cycle* cycle = m_c < int(m_cycles.size()) ? &m_cycles[size_t(m_c)] : nullptr;
        const qint64 react = cycle ? cycle->reactMs : 1000;
        CycleCamera* camera = m_sim.camera();
        m_sim.at(t + react, [camera] { camera->setFrame(emptyCavity()); });
        if (cycle && cycle->clearByDoor) {
            m_sim.at(t + react + 100, [this] { setInput(kDoor, true); });
            m_sim.at(t + react + 500, [this] { setInput(kDoor, false); });
        } else {
            // The tap waits for the screen's thread; the button is gone once the alarm is lifted
            // (by an earlier tap that waited with it).
            m_sim.at(t + react + 100, [window] {
                if (window->alarmState == 2)
                    window->regionPanel->SlotReCheck();
            }, true);
        }
    }

    void machineTurn(qint64 t)
    {
        if (m_phase == Done)
            return;
        const Cycle& cycle = m_cycles[size_t(m_c)];
        MoJuWizard* window = m_sim.window;
        const bool alive = m_endedAt < 0 || t < m_endedAt;
        if (m_phase == Closed) {
            if (cycle.stopStart && !m_stopTapped && t >= m_openAt - 300) {
                m_stopTapped = true;
                if (alive)
                    m_sim.at(t, [window] { tapStartStop(window, false); }, true);
            }
            if (cycle.fault == ProductNg && !m_partPlaced && t >= m_openAt - 200) {
                m_sim.camera()->setFrame(partHere());
                m_partPlaced = true;
            }
            if (t >= m_openAt) {
                const bool placed = m_partPlaced;
                openMould(t);
                m_partPlaced = placed;
            }
            return;
        }
        Opening& o = m_openings.back();
        // The operator stops detection with the mould standing open.
        if (cycle.stopWhileOpen && !m_stopTapped && t >= o.openedAt + cycle.stopAfter) {
            m_stopTapped = true;
            if (alive)
                m_sim.at(t, [window] { tapStartStop(window, false); }, true);
        }
        // The operator starts detection he stopped (a mould open at the build had no stop before it).
        if ((cycle.stopStart || cycle.stopWhileOpen) && m_stopTapped && !m_startTapped && t >= o.openedAt + cycle.startAfter) {
            m_startTapped = true;
            m_startTappedAt = t;
            m_permittedAtStart = permitted(0);
            if (alive)
                m_sim.at(t, [window] { tapStartStop(window, true); }, true);
        }
        if (armInput() >= 0 && o.armedAt < 0) {
            if (!armGated()) {
                if (t >= o.openedAt + cycle.armAfter)
                    arm(o, t);
            } else if (m_forwardAt < 0) {
                if (t >= o.openedAt + 200 && permitted(1))
                    m_forwardAt = t;
            } else if (t >= m_forwardAt + cycle.armAfter) {
                arm(o, t);
            }
        }
        if (!m_partPlaced && (cycle.fault == PartLeft || cycle.fault == ProductNgAfterCavity)) {
            bool productChecked = false, cavityChecked = false;
            for (const SimulatedCycle::Check& check : m_sim.checks()) {
                if (check.atMs < o.openedAt)
                    continue;
                (check.detect % 2 == 0 ? productChecked : cavityChecked) = true;
            }
            if ((cycle.fault == PartLeft && productChecked) || (cycle.fault == ProductNgAfterCavity && cavityChecked && !productChecked)) {
                m_sim.camera()->setFrame(partHere());
                m_partPlaced = true;
            }
        }
        // A part the cavity check found, taken out after that check and some of its re-checks.
        if (m_partPlaced && !m_partTakenOut && cycle.takenOutAfter >= 0) {
            int found = 0;
            for (const SimulatedCycle::Check& check : m_sim.checks())
                found += check.atMs >= o.openedAt && check.detect % 2 == 1 && !check.ok ? 1 : 0;
            if (found > cycle.takenOutAfter) {
                m_sim.camera()->setFrame(emptyCavity());
                m_partTakenOut = true;
            }
        }
        if (armInput() >= 0 && o.armedAt < 0)
            return;
        qint64 earliest = o.openedAt + cycle.leastOpen;
        if (closeAfterWithdrawBy && o.withdrawBy >= 0)
            earliest = std::max(earliest, o.withdrawBy + kMarginMs);
        if (t < earliest || (!exempt() && !permitted(0)))
            return;
        setInput(openInput(), false);
        setInput(armInput(), false);
        o.closedAt = t;
        // Detection stopped as it closed, or when the process ended: the operator had it unguarded.
        // So is a close within the reading-and-tick margin after the operator started it again
        // with the clamp permitted: it closes on the permission the stop gave.
        const bool justStarted = m_startTapped && m_permittedAtStart && t < m_startTappedAt + kMarginMs;
        o.stoppedAtClose = alive ? (window->runState == 3 && window->alarmState != 2) || justStarted : m_stoppedAtEnd;
        // The operator who stopped detection for this opening starts it again as he meant to,
        // though the mould closed first (a stop tap that came with the close).
        if ((cycle.stopStart || cycle.stopWhileOpen) && m_stopTapped && !m_startTapped && alive)
            m_sim.at(std::max(t, o.openedAt + cycle.startAfter), [window] { tapStartStop(window, true); }, true);
        ++m_c;
        while (m_c < int(m_cycles.size()) && m_cycles[size_t(m_c)].openAtMs >= 0 && m_start + m_cycles[size_t(m_c)].openAtMs < t)
            ++m_c;
        m_phase = m_c < int(m_cycles.size()) ? Closed : Done;
        if (m_phase == Closed)
            m_openAt = openTimeOf(m_c, t);
        m_stopTapped = false;
        m_partPlaced = false;
    }

    void arm(Opening& o, qint64 t)
    {
        if (m_cycles[size_t(m_c)].fault == PartAtArming && !m_partPlaced) {
            m_sim.camera()->setFrame(partHere());
            m_partPlaced = true;
        }
        setInput(armInput(), true);
        o.armedAt = t;
        noteWithdrawBy(o);
    }

    // No opening stays withheld once every check of it ran: its last cavity check passed (after
    // the last alarm of it), no alarm stands, no countdown or re-check is left, detection runs and
    // the screen's thread runs.
    void watchWithheld(qint64 t)
    {
        if (m_phase != Open || exempt() || (m_endedAt >= 0 && t >= m_endCalledAt)) {
            m_readySince = -1;
            return;
        }
        const Opening& o = m_openings.back();
        const Cycle& cycle = m_cycles[size_t(m_c)];
        MoJuWizard* window = m_sim.window;
        bool ready = !m_sim.screenHeld(t) && window->alarmState != 2 && window->runState != 3 &&
            window->machineCycle.reDetectPending == 0 && window->manualTrig == detectsPerCamera;
        for (int k = 0; k < MoJuWizard::kDetects && ready; ++k)
            ready = !(window->machineCycle.countdownTimers[k] && window->machineCycle.countdownTimers[k]->isActive()) &&
                !(k < 8 && window->machineCycle.inputConfirmTimers[k] && window->machineCycle.inputConfirmTimers[k]->isActive());
        ready = ready && window->machineCycle.pendingCams[0] == 0 && window->machineCycle.pendingCams[1] == 0;
        ready = ready && (armInput() < 0 || o.armedAt >= 0);
        ready = ready && t >= o.openedAt + cycle.leastOpen && (o.withdrawBy < 0 || t >= o.withdrawBy + kMarginMs);
        if (ready) {
            // Its last own cavity check passed, after the opening and after its last alarm.
            qint64 lastAlarm = o.openedAt;
            for (const qint64 c : m_clearings)
                if (c >= o.openedAt)
                    lastAlarm = c;
            const qint64 from = ownCheckFrom(o);
            bool passed = false;
            for (const SimulatedCycle::Check& check : m_sim.checks())
                if (from >= 0 && check.detect == o.cavityDetect && check.atMs >= from)
                    passed = check.ok;
            ready = passed || (!m_cavityClearings.empty() && m_cavityClearings.back() >= lastAlarm && lastAlarm > o.openedAt);
        }
        if (!ready) {
            m_readySince = -1;
            return;
        }
        if (m_readySince < 0)
            m_readySince = t;
        if (t - m_readySince > kWithheldBoundMs && !m_withheldReported) {
            m_withheldReported = true;
            std::ostringstream s;
            s << "the mould of cycle " << o.cycle + 1 << " opened at " << o.openedAt - m_start
              << " ms stays withheld " << t - m_readySince << " ms after every check of it ran (since "
              << m_readySince - m_start << " ms); checks:" << checkList() << "; clamp" << clampTimeline();
            m_faults.push_back(s.str());
        }
    }

    SimulatedCycle& m_sim;
    const SystemParam& m_params;
    const MachineMode& m_mode;
    std::vector<Cycle> m_cycles;
    std::vector<Opening> m_openings;
    std::vector<qint64> m_clearings;
    std::vector<qint64> m_cavityClearings;
    std::vector<std::string> m_faults;
    Phase m_phase = Done;
    int m_c = 0;
    qint64 m_start = 0;
    qint64 m_openAt = 0;
    qint64 m_forwardAt = -1;
    bool m_partPlaced = false;
    bool m_partTakenOut = false;
    bool m_stopTapped = false;
    bool m_startTapped = false;
    qint64 m_startTappedAt = -1;
    bool m_permittedAtStart = false;
    bool m_alarmBefore = false;
    int m_alarmDetect = 0;
    qint64 m_reactingSince = -1;
    qint64 m_readySince = -1;
    bool m_withheldReported = false;
    qint64 m_stoppedSince = -1;
    bool m_permittedWhileStoppedReported = false;
    qint64 m_heldUntil = -1;
    qint64 m_endCalledAt = -1;
    qint64 m_endedAt = -1;
    bool m_stoppedAtEnd = false;
};
