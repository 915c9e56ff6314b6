// The machine cycle in a class of its own: no widget, no camera, no IO port. It takes the input
// edges a tick hands it at their board times and confirms them on its own timers, keeps every
// opening it has taken and not yet checked in one queue, handles the events in the machine's order
// (a cycle's start, the arming of its cavity check, the countdowns on the board's clock), gives a
// checked round its verdict (the outputs it sets, the re-check or the alarm it leads to) and decides
// the alarm's raising and lifting, and answers what the IO side is told (facts()) and whether the
// openings withhold the clamp from the word (withholdsClamp()). It reads the board through
// cycle::Board and returns the outputs each step sets; the checks themselves and the effects on
// cameras, screens and records are its owner's (CycleHost), who sets the outputs on the board. The
// run and alarm state, the current detect and the cameras its owner fills in through `standing`.
// The main window owns one and publishes when it signals; a test drives one with a board, a host
// and a state of its own.
#pragma once

#include "mainwindow/cyclestate.h"
#include "mainwindow/openingqueue.h"

#include <QObject>
#include <QtGlobal>

#include <array>
#include <functional>

class CycleTimer;

namespace cycle {

// The board as the cycle reads it.
class Board {
public:
    virtual ~Board() = default;
    // Board time: the IO thread's clock, ms.
    virtual qint64 now() const = 0;
    // Board time of the change the next takeChange takes: the oldest the IO side kept for the
    // cycle, now when none is kept.
    virtual qint64 nextChangeAt() const = 0;
    // A change of the inputs as a tick takes it.
    struct Change {
        // Its board time, and how long ago that is.
        qint64 at = 0;
        qint64 age = 0;
        // One the IO side kept (a late tick), not the present word.
        bool kept = false;
        // Inputs (bit i) that rose in it.
        quint32 edges = 0;
        // Its number among the changes the IO side kept (see Present::seq).
        quint64 seq = 0;
    };
    // Takes that change: the inputs read from here on are its own.
    virtual Change takeChange() = 0;
    // Input i's level as the tick took it.
    virtual bool inputActive(int i) const = 0;
    // Input i stayed active for `ms` after the change the tick took (the changes kept after it
    // on the board included).
    virtual bool activeAfter(int i, qint64 ms) const = 0;
    // The board's present word as the IO side read it last, whatever change a tick took before
    // (a stop or a stall may lie between): the inputs (bit i) active in it, and the number of the
    // newest change it shows (every change numbered up to it is in it).
    struct Present {
        quint32 active = 0;
        quint64 seq = 0;
    };
    virtual Present present() const = 0;
};

// What the cycle asks of its owner while it handles the events of a tick: the owner's part of each
// step (cameras, screens, records, the check itself) and the outputs on the board.
class CycleHost {
public:
    virtual ~CycleHost() = default;
    // A machine cycle is about to start on input `pos`: the round's record, the cameras' frames,
    // the no-input watch, the views' results.
    virtual void cycleStarting(int pos) = 0;
    // It started and sets `outputs` (none in the pulse mode): out with the word and the facts.
    virtual void cycleStarted(const StartOutputs& outputs) = 0;
    // The running cycle's cavity check was armed; `cutClamp`: the clamp goes at once.
    virtual void cavityArmed(bool cutClamp) = 0;
    // Countdown k runs (its steps come on its timer), or is over already and its check runs now.
    virtual void countdownRuns(int k) = 0;
    virtual void countdownOver(int k) = 0;
};

// What the cycle tells the IO side beside its word.
struct Facts {
    // Detection runs (also while an alarm stands: its opening still awaits its check); never in
    // the pulse mode, where no cycle holds the clamp.
    bool detecting = false;
    // An opening the cycle has taken awaits its cavity check, and the board time by which the
    // clamp must be withdrawn for the earliest such opening (-1: none).
    bool openingAwaits = false;
    qint64 withdrawBy = -1;
    // An opening's cavity check was NG and that verdict stands: the cycle's word withholds the
    // clamp until a re-check passes, the alarm is cleared or the mould is skipped.
    bool verdictWithholds = false;
    // Inputs whose activation edge the IO side withdraws the clamp for, `laterMs[i]` after the
    // edge's confirmation of `confirmMs` (-1: the tick answers it otherwise).
    quint32 edgeInputs = 0;
    qint64 confirmMs = 0;
    std::array<qint64, kTickInputs> laterMs{};
    // Inputs whose edge the tick has not answered yet: its event waits or is being confirmed.
    quint32 unanswered = 0;
};

// The outputs the cycle decides on: the clamp's and the ejector's permissions (active: withheld),
// the alarm, the delayed output; the region outputs of the product check's NG pulse.
constexpr int kClampOutput = 0;
constexpr int kEjectorOutput = 1;
constexpr int kAlarmOutput = 2;
constexpr int kDelayedOutput = 4;
// The output each region output number drives.
constexpr int kRegionOutputs[10] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 0};

// Outputs a step sets: bit o of `active` goes active, bit o of `rest` at rest; the last set() of an
// output holds.
struct OutputChange {
    quint32 active = 0;
    quint32 rest = 0;
    void set(int o, bool on)
    {
        const quint32 bit = 1u << o;
        active = on ? active | bit : active & ~bit;
        rest = on ? rest & ~bit : rest | bit;
    }
    // Whether it sets output o, and to `on`.
    bool sets(int o, bool on) const { return (((on ? active : rest) >> o) & 1u) != 0; }
};

// A checked round as its verdict reads it.
struct Round {
    // Some camera is NG; some temperature region is.
    bool ng = false;
    bool temperatureNg = false;
    // Region output numbers (bits) the NG regions of the product check cut.
    quint32 regionCuts = 0;
    // Templates sampled anew are retrained at the end of the result display: an OK cavity check
    // leaves the clamp withheld until then.
    bool retrainPending = false;
    // A capture the operator asked for: it ran on no arming of the machine, so its verdict is no
    // opening's check.
    bool manual = false;
};

// What a checked round's verdict does, in this order: `outputs`; the alarm raised or lifted; the
// result display; `afterAlarm` (the lifting puts the outputs at rest first); the timers.
struct Verdict {
    // The check as the outputs, the counters and the pictures go by it: the current detect, its
    // station's parity on a two-station machine.
    int detect = 0;
    OutputChange outputs;
    OutputChange afterAlarm;
    enum class Alarm { None, Raise, Lift };
    Alarm alarm = Alarm::None;
    // Lift: a mould opening that came while the alarm stood waits for its own cycle.
    bool openingHeld = false;
    // The result is shown for 2 s; red (an NG round in the pulse mode) or green.
    bool display = false;
    bool displayNg = false;
    // Timers to start (ms; -1: none): the clamp's timed cut, the ejector's timed cut, the end of
    // the ejector's NG pulse, the end of the temperature alarm's pulse.
    int clampCutMs = -1;
    int ejectorCutMs = -1;
    int ngPulseEndMs = -1;
    int alarmPulseEndMs = -1;
};

// A re-check's start (beginReCheck).
struct ReCheck {
    // The detect it runs (the NG round's), whether it runs (re-checks were left), whether its
    // cameras check (the detect is enabled), and whether the clamp goes now.
    int detect = 0;
    bool runs = false;
    bool checks = false;
    bool cutClamp = false;
};

// A tick while an alarm stands (alarmTick).
struct AlarmTick {
    // A mould opening waits over the alarm: the clamp stays withdrawn for it.
    bool cutClamp = false;
    // The trigger of the alarm's detect came: the cameras whose alarm is not resolved check again.
    bool reCheck = false;
};

// The branch a tick takes once the cameras are there.
enum class TickBranch { Alarm, ReCheck, Normal };

class MachineCycle : public QObject {
    Q_OBJECT

public:
    // Makes the confirmation and withdrawal timers on the cycle's clock (a simulated one when a
    // test has installed it).
    explicit MachineCycle(QObject* parent = nullptr);

    // The board read from now on; it must outlive the cycle's use of it.
    void setBoard(Board* board) { m_board = board; }
    // Fills the owner's part of a TickState: the parameters, the run and alarm state, the current
    // detect and the cameras; the rest is the cycle's own.
    std::function<void(TickState&)> standing;

    // Where the cycle stands now.
    TickState state() const;
    // The clamp rules of the state's parameters handed to the queue.
    void syncRules();

    // A tick's reading of the board: the confirmations over by the next change end, that change is
    // taken (a countdown over before it on the board ends first, its check run by the host), and
    // its edges are taken. Returns whether a countdown runs: the tick then takes no event.
    bool takeReading(CycleHost& host);
    // A tick begins: an event that stands from here on stands in this tick.
    void beginTick() { ++tickNumber; }
    // Ends each running confirmation whose end on the board falls at or before `at`.
    void confirmDueBy(qint64 at);
    // Takes the edge of input `i` the IO side reported, made `age` ms ago at board time `at`:
    // confirmed, waiting for its confirmation, kept while a countdown runs (`busy`: a mould opening
    // for a cycle of its own, an arming edge a check waits for), or dropped.
    void takeEdge(int i, bool busy, qint64 age, qint64 at);
    // Input `input`'s confirmation is over: its event stands when the input is still active.
    // `betweenTicks`: its timer fired, the next tick handles it.
    void confirm(int input, bool betweenTicks = false);
    // Drops the event and the confirmation of input `pos`.
    void dropEvent(int pos);
    // Board time of input `pos`'s event; now when none is known.
    qint64 eventTime(int pos) const;
    // Board time from which a countdown that input `pos`'s event starts now counts: the event's
    // own when the tick in which it stood handles it (or it is a kept arming edge: it waited for
    // the product countdown alone, or it waited behind a product alarm for its own cycle), else
    // now.
    qint64 countdownFrom(int pos, bool kept) const;

    // ---- the events of a tick ----
    // Handles the events waiting (and the forced input), in the machine's order: an event of an
    // input that starts a cycle starts it, one that arms the cavity check arms it, and each starts
    // its countdowns; none while a countdown runs (`busy`). Stops early when a check run at once
    // stopped detection.
    void handleEvents(CycleHost& host, bool busy);

    // ---- a machine cycle ----
    // A machine cycle starts on input `pos`'s event: every enabled check is to run on each camera,
    // the re-checks are counted anew, the opening waiting or kept for it becomes its cycle (one
    // without a cavity check awaits nothing), the station follows the input. Returns how the start
    // sets the outputs (nothing in the pulse mode).
    StartOutputs startCycle(int pos);
    // Input `pos`'s event arms the running cycle's cavity check (on every camera, where some camera
    // runs one; on a two-station machine for the input's station).
    struct Arming {
        // The input arms a cavity check.
        bool arms = false;
        // The arming withdraws the clamp at once (no pre-cut).
        bool cutClamp = false;
    };
    Arming armCavity(int pos);
    // The delays (tenths) of the countdowns 0 and 1 that input `pos`'s event starts now, -1 where
    // none starts (see cycle::countdownsFor).
    std::array<int, 2> countdownsFor(int pos) const;

    // ---- the countdowns (100 ms steps on the board's clock) ----
    // Starts countdown k of `delay` tenths for input `pos`'s event (`kept`: a kept arming edge)
    // from countdownFrom: its end on the board goes to the queue, a cavity countdown's pre-cut is
    // timed. Returns the whole tenths left now; at 0 it is over already, its timer not started.
    qint64 startCountdown(int k, int pos, int delay, bool kept);
    // One step of countdown k: whether its pre-cut has come (the clamp goes now), and whether it is
    // over (its check is due). A countdown timed on the board is over once its end has come there,
    // whatever the timer's steps did, and its next step is set on the board's 100 ms grid counted
    // back from that end, so that its last step falls on the end.
    struct Step {
        bool preCut = false;
        bool over = false;
    };
    Step stepCountdown(int k);
    // Countdown k's end on the board falls at or before `at`: its last step is due.
    bool countdownDueBy(int k, qint64 at) const;
    // Another countdown whose end on the board has come and fell before countdown k's (at the
    // same end, the lower one): its check runs before k's, as on time. The earliest such, -1 when
    // none or when k is not timed on the board.
    int countdownDueBefore(int k) const;
    // Countdown k is over and its check runs now.
    void endCountdown(int k);
    // The detect countdown k's check runs: a cavity countdown checks the station it was started
    // for (the station its arming chose), whatever an event handled since has made current; any
    // other check the station now.
    int checkDetect(int k) const;
    // Stops the first `count` countdowns (detection stopped).
    void stopCountdowns(int count);

    // ---- the machine's tick ----
    // The safety door triggers the cavity check now (its event, or the one a lifted product
    // alarm forced): the forcing goes, the countdown's too (the check runs here).
    bool doorCheckDue();
    // The machine's tick goes on: false while detection is stopped (the two-colour machine still
    // follows its stations, events wait for the start); continuous timed detection forces a check
    // when no countdown runs (`busy`).
    bool machineTickRuns(bool busy);
    // The delays (tenths) after which this tick's events of input 3 and input 4 set the delayed
    // output (0: at once; -1: none).
    std::array<int, 2> delayedOutputs() const;

    // ---- the verdict and the alarm ----
    // The branch this tick takes: the alarm's, a re-check's, or the machine's.
    TickBranch branch() const;
    // The outputs camera results NG in a check of `parity` set at once (none in the pulse mode).
    OutputChange ngReaction(int parity) const;
    // The verdict of the round the current detect checked: a cavity check's opening has had its
    // check (whatever the verdict), a re-check waits when NG with re-checks left.
    Verdict judge(const Round& round);
    // The end of the product check's NG pulse (regions `regionCuts`): the outputs it puts at rest;
    // a region on the clamp's output leaves it withheld while an opening awaits its check or an
    // alarm stands.
    OutputChange ngPulseEnds(quint32 regionCuts);
    // An alarm of detect `d` is raised (`doorCheck`: by the check the safety door triggered):
    // whether it withdraws the clamp (a product alarm while an opening awaits its check). A
    // product alarm over a running cavity countdown owes that check. Before detection stops.
    bool alarmRaised(int d, bool doorCheck);
    // The alarm of detect `d` is lifted by an OK check (`openingHeld`: an opening waits over it).
    // A product alarm: the opening's check follows (forced where the interrupted cycle's cavity
    // check is owed, unless a mould opening waits: its own cycle follows, counted from its own
    // edges) or the clearing was it; returns whether the clamp is permitted now. A cavity alarm:
    // its opening has had its check (detection starts anew).
    bool alarmLifted(int d, bool openingHeld);
    // Detection starts (`clampHeld`: an opening waits for its first tick, its edge confirmed or
    // still being confirmed): no cycle awaits a check but the opening that waits and a cavity
    // countdown that runs; returns whether the clamp stays withdrawn.
    bool detectionStarts(bool clampHeld);
    // Detection starts from a stop, read on the board's present word (not the change a tick took
    // last, before the stop or a stall the start's tap waited through): the events of inputs that
    // start a cycle or arm its cavity check and have fallen since they came (an opening that came
    // and closed while detection was stopped, its ejector return or station signal) go, in every
    // mode. With the mould standing open (an input that starts a cycle is active), its opening
    // waits for the first tick as one that came while detection was stopped, whatever ran of its
    // cycle before, armed only by the arming inputs active now, as at a program start. Returns
    // whether the mould stands open. Never in the pulse mode.
    bool mouldStandsOpenAtStart();
    // Detection stops (by an alarm or the operator): the countdowns and the check under way.
    void detectionStops();
    // The operator stopped detection: nothing awaits a check, the kept edges and the pending
    // re-checks go.
    void operatorStops();
    // A tick while an alarm stands: the opening it holds, the trigger of a check again.
    AlarmTick alarmTick();
    // A tick with a re-check pending: it starts when re-checks are left (one is used).
    ReCheck beginReCheck();
    // The timed cut of `output` (the clamp's or the ejector's, started by a verdict) is due: in the
    // pulse mode the pulse ends (the clamp and the ejector at rest, and the alarm after the
    // clamp's), else the output is withheld while detection runs.
    OutputChange timedCutEnds(int output) const;
    // A manual capture of detect `a` runs: it is checked once, without re-checks. Returns what it
    // leaves withheld when it raised an alarm (the clamp, and the ejector after a product check).
    void manualCaptureStarts();
    OutputChange manualCaptureAlarmed(int a) const;
    // The operator closed the review of templates sampled anew: detection goes on, the clamp free
    // (the ejector cut while the mould closes, where it is so).
    OutputChange reviewClosed() const;
    // An event kept during the countdown that ended arms the next one at once.
    bool keptArmingWaits() const;

    // What the IO side is told now.
    Facts facts();
    // The openings withhold the clamp from the word now (OpeningQueue::withholdsClamp).
    bool withholdsClamp();
    // The operator's stop withholds the clamp from the word now: detection stopped (not by an
    // alarm) with "stop clamping when stopping detection" on. Nothing a step sets while stopped
    // (a re-check, the end of the product NG pulse, a timed cut) permits it; the start decides
    // the clamp afresh.
    bool stopWithholdsClamp() const;
    // Asks for the word (wordDue) and sets withdrawalTimer for the queue's next timed withdrawal:
    // its moment is on the board's clock, however late its countdown started. Also the timer's
    // timeout.
    void withdrawWhenDue();

    // Every opening taken and not yet checked: edges kept behind the product countdown, the
    // running cycle awaiting its cavity check, an opening waiting over a stop or an alarm, a
    // cavity countdown an alarm stopped.
    OpeningQueue openings;
    // Per input: a confirmed event waits for the tick; the board time at which it stood, its
    // confirmation included; the board time at which its running confirmation ends; the tick in
    // which it stood (for a confirmation that ends between ticks, the next one).
    bool inEvt[kTickInputs] = {};
    qint64 evtAt[kTickInputs] = {};
    qint64 confirmEndAt[kTickInputs] = {};
    quint64 evtTick[kTickInputs] = {};
    // Input i's event waited behind a product alarm for its own cycle (the mould opening that
    // came while the alarm stood, the arming edges after it): the tick that handles it counts its
    // countdowns from its own board time, however many ticks later (countdownFrom).
    bool ownEdge[kTickInputs] = {};
    // Ticks so far.
    quint64 tickNumber = 0;
    // The input confirmations (their timeouts go to the owner, which calls confirm).
    CycleTimer* inputConfirmTimers[kTickInputs] = {};
    // The countdowns' 100 ms steps (their timeouts go to the owner, which calls stepCountdown).
    CycleTimer* countdownTimers[8] = {};
    // Seconds left of countdown k (drawn by the camera titles).
    float remaining[8] = {};
    // Board time at which countdown k ends; 0 for one started otherwise than by an input.
    qint64 countdownEndAt[8] = {};
    // The station countdown k was started for; -1 when none runs.
    int countdownStation[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

    // Wakes the cycle at the board time of the queue's next timed withdrawal.
    CycleTimer* withdrawalTimer = nullptr;

    // Per detect parity: bit c set while camera c still has to run that check in this cycle.
    int pendingCams[8] = {};
    // Two-station machines: 1 the first station (detects 0 and 1), 0 the second (2 and 3).
    int station = 1;
    // Input treated as triggered on the next tick; -1 none.
    int forcedInput = -1;
    // Detect whose countdown starts on the next input trigger regardless of its trigger input.
    int forcedDetect = -1;
    // Re-checks left for detect parity 0 and 1 in this cycle.
    int retry[2] = {};
    // An NG round with re-checks left waits for its re-check.
    int reDetectPending = 0;
    // The detect that round checked: the re-check runs it again, whatever detect a countdown
    // still running (the product countdown after a short cavity delay) has made current since.
    int reCheckDetect = -1;
    // False while a camera is lost.
    bool camerasOk = true;
    // Delay (tenths) of the last countdown started by the present trigger, added to the cavity
    // delay of the standard automatic machine.
    int chainedDelay = 0;

signals:
    // The word must go out again: the openings may withhold the clamp from now.
    void wordDue();
    // What the IO side is told has changed: an opening taken, kept or confirmed.
    void factsDue();

private:
    // Starts the countdowns of input `pos`'s event (`kept`: a kept arming edge). False when a
    // check run at once stopped detection.
    bool startCountdowns(CycleHost& host, int pos, bool kept);
    // A mould opening of `input` confirmed while a product alarm stands waits in the queue for
    // the alarm's clearing and its own cycle, the clamp withdrawn from its edge.
    void holdOpeningBehindAlarm(int input);

    Board* m_board = nullptr;
};

}  // namespace cycle
