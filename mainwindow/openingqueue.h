// Holds every mould opening the machine cycle has taken and not yet checked, on the board's clock,
// and says from them whether one awaits its cavity check and by when the clamp must go.
#pragma once

#include <cstdint>
#include <vector>

namespace cycle {

// How the clamp follows the openings, from the cycle's parameters.
struct ClampRules {
    // The OK/NG pulse mode: no cycle withholds the clamp for an opening.
    bool pulseMode = false;
    // Tenths of a second before the cavity countdown's end at which the clamp is withheld (its last
    // step counted); 0 withholds it at once. A pre-cut at or beyond its countdown withholds it from
    // the countdown's start.
    int preCut = 0;
    // The cavity check's delay from its arming edge, in tenths of a second.
    int cavityDelay = 0;
};

// Where an opening stands.
enum class OpeningState {
    // Came while detection was stopped or an alarm stood: its edge waits for the first tick of
    // detection, and its cycle's start keeps the clamp withheld until its cavity check.
    Waiting,
    // Taken while the product countdown ran: its cycle starts once that countdown is over, and its
    // cavity countdown counts from its edge.
    Kept,
    // Its machine cycle runs; the cavity check is armed or still to be armed.
    Running,
    // Its cavity countdown runs, to `cavityDue`.
    CavityCountdown,
    // A product alarm stopped its cavity countdown: that check is owed once the alarm is lifted.
    CutByAlarm,
};

// One opening; board times in ms of the IO thread's clock, -1 where not (yet) known.
struct Opening {
    int input = -1;
    // The board time its edge stood, confirmation included (-1 while being confirmed).
    std::int64_t openedAt = -1;
    // The input whose edge arms its cavity check, and when that edge stood.
    int armInput = -1;
    std::int64_t armedAt = -1;
    // The arming edge came while the product countdown ran and waits for it.
    bool armKept = false;
    std::int64_t productDue = -1;
    // Its cavity countdown runs from `cavityFrom` to `cavityDue`.
    std::int64_t cavityFrom = -1;
    std::int64_t cavityDue = -1;
    OpeningState state = OpeningState::Running;
    // Its cavity check found the cavity NG at this board time: it awaits a re-check that passes,
    // the operator's clearing or the skip of the mould, the clamp withdrawn meanwhile.
    std::int64_t failedAt = -1;
    // The re-check of that NG verdict is pending (re-checks were left).
    bool reCheck = false;
    // The start of its cycle does not permit the clamp: it waited for that start.
    bool clampHeld = false;
    // The check that counts as its own: the detect of its station's cavity check, and the board
    // time from which one counts (its arming edge and its delay), both as its cavity countdown
    // was started (-1: not known, any).
    int checkDetect = -1;
    std::int64_t checkFrom = -1;
    // Its cycle's start withdrew the clamp (no pre-cut): withdrawn from `openedAt` on until its
    // cavity check, whatever else that start or a later step put at rest.
    bool startWithdraws = false;
};

class OpeningQueue {
public:
    void setRules(const ClampRules& rules) { m_rules = rules; }
    const ClampRules& rules() const { return m_rules; }
    const std::vector<Opening>& openings() const { return m_openings; }

    // ---- the edges ----
    // An opening edge of `input` is kept behind the product countdown; `at` its board time, -1
    // while it is being confirmed.
    void keepOpening(int input, std::int64_t at);
    // An arming edge of `input` is kept behind the product countdown: it belongs to the newest
    // opening still without one (a kept opening or one waiting for its cycle, else the running
    // cycle's); with none, it stands for an opening of its own.
    void keepArming(int input, std::int64_t at);
    // The kept edge of `input` is confirmed at `at`, or rejected (its input fell again) with -1:
    // a rejected opening goes, a rejected arming edge leaves its opening waiting for another.
    void confirmKept(int input, std::int64_t at);
    // An edge of `input` is kept (an opening or an arming edge waiting for the product countdown).
    bool keptEdge(int input) const;
    bool keptOpening() const;
    // The kept edge of `input` is handled now (or replaced by a newer edge of the same input).
    void releaseKept(int input);

    // An opening of `input` that came while detection was stopped or an alarm stood waits for the
    // first tick of detection; its cycle's start keeps the clamp withheld.
    void openingWaits(int input, std::int64_t at);
    // An opening of `input` waits so (see openingWaits).
    bool openingWaitsOn(int input) const;
    // Some opening waits so.
    bool anyOpeningWaits() const;

    // ---- the cycle ----
    // A machine cycle starts on an edge of `input` at board time `at`: the opening waiting or kept
    // for it becomes its cycle, else a new one opens. The previous cycle's checks are given up
    // (its cycle's start resets them); a hold of that cycle goes on with this one, until the cavity
    // check this one runs. `startWithdraws`: the start withdraws the clamp from the opening on
    // (timed as a withdrawal due at its edge). Returns whether the start keeps the clamp withheld.
    bool cycleStarted(int input, std::int64_t at, bool startWithdraws = false);
    // The running cycle's cavity check is armed by an edge of `input` at `at` (a kept edge keeps
    // its own time); with no cycle, the edge opens one.
    void cavityArmed(int input, std::int64_t at);
    // The running cycle's countdowns run to their board-time ends; a cavity countdown without a
    // cycle (forced after an alarm) opens one. The cavity countdown's check runs `detect` (its
    // station's; -1 any): only a check of that detect from `due` on is the opening's own.
    void productCountdownStarted(std::int64_t due);
    void cavityCountdownStarted(int input, std::int64_t from, std::int64_t due, int detect = -1);
    // The cavity countdown ended (its check runs now) or was stopped.
    void cavityCountdownEnded();
    // A cavity check of `detect` that started at board time `at` and passed is the running
    // cycle's own: of its station, from its arming edge and its delay on. A check of another
    // station, or one run before its own arming was due (an arming it did not have), is no check
    // of it. True with no cycle (nothing awaits).
    bool checkCounts(int detect, std::int64_t at) const;
    // The running cycle's cavity check passed (or an alarm's clearing or the skip of the mould
    // stands for it): its opening has had its check.
    void cavityChecked();
    // The running cycle's cavity check was NG at board time `at`: its opening still awaits its
    // check, the clamp withdrawn, and `reCheckLeft` a re-check of it is pending. With no cycle
    // nothing awaits (a manual capture's check).
    void cavityFailed(bool reCheckLeft, std::int64_t at);
    // The running cycle's cavity check was NG and its re-check is pending.
    bool reCheckPending() const;
    // An opening's cavity check was NG and it still awaits its check: the queue withholds the clamp
    // for it whatever else comes (withholdsClamp). Never in the pulse mode.
    bool verdictWithholds() const;
    // The running cycle's cavity check will not come: its arming edge was lost while no countdown
    // could take it, or detection started anew.
    void cycleGivenUp() { cavityChecked(); }

    // ---- alarms and stops ----
    // An alarm stops detection: a product alarm over the running cavity countdown owes that check
    // once lifted; the holds of waiting openings go (the lift sets them again).
    void alarmStopsCycle(bool productAlarmOverCavityCountdown);
    // The alarm stopped the running cycle's cavity countdown (see alarmStopsCycle).
    bool cavityOwed() const;
    // The start of the running cycle keeps the clamp withheld (see cycleStarted).
    bool clampHeld() const;
    // The running cycle's cavity countdown runs: its check still comes.
    bool cavityCountdownRuns() const;
    // The holds go (detection stopped, or the cavity check that ended them ran).
    void releaseHolds();
    // Stopped by the operator: nothing awaits a check any more.
    void clear() { m_openings.clear(); }

    // ---- what follows for the clamp ----
    // An opening the cycle has taken awaits its cavity check.
    bool awaitsCheck() const;
    // The board time by which the clamp must be withdrawn for the earliest opening awaiting its
    // check whose withdrawal is timed (-1: none): a kept edge at once, or at the pre-cut step of
    // an opening whose cavity check was NG at that verdict. Without a timed pre-cut that moment is
    // the check's due moment, also where nothing is withdrawn before the check's verdict (the
    // clamp cut on a cavity alarm only): never in the pulse mode.
    std::int64_t withdrawBy() const;
    // The board time of the pre-cut step of a cavity countdown that ends at `cavityDue`.
    std::int64_t preCutAt(std::int64_t cavityDue) const;
    // A step of the cavity countdown ending at `cavityDue` (0: a check run at once, with no
    // countdown) with `stepsLeft` tenths left withholds the clamp at board time `now`: its own
    // step has come, or the board has passed the pre-cut moment.
    bool preCutStep(int stepsLeft, std::int64_t cavityDue, std::int64_t now) const;
    // How long after its start a cavity countdown of `countdownMs` withdraws the clamp for its
    // pre-cut: 0 at once (the pre-cut is longer than the countdown), else the pre-cut step; -1
    // when the mode has no timed pre-cut.
    std::int64_t preCutAfter(std::int64_t countdownMs) const;
    // The edge that arms the cavity check withdraws the clamp at once (no pre-cut).
    bool armingWithdraws() const { return !m_rules.pulseMode && m_rules.preCut == 0; }
    // How long after its edge an edge kept behind the product countdown withdraws the clamp: at
    // once, or at the pre-cut step of its cavity countdown counted from its edge; -1 never.
    std::int64_t keptWithdrawalAfter() const;
    // The queue's openings withhold the clamp at board time `now`, whatever the steps of the
    // cycle set: while an alarm stands over any opening; while an opening's cavity check was NG
    // (through its re-checks, until one passes or the alarm is cleared); while an opening that waited for its
    // cycle's start holds it, until that cycle's cavity check; once the withdrawal the mode times
    // for an opening has come (a kept edge's, the opening's whose start withdraws the clamp, the
    // arming edge's without a pre-cut, the pre-cut step of its cavity countdown). Never in the pulse mode; where the cycle withdraws nothing
    // before the check's verdict, only the alarm and the holds withhold it.
    bool withholdsClamp(std::int64_t now, bool alarm) const;
    // The earliest of those timed withdrawals, the moment the clamp goes for an opening awaiting
    // its check (-1: none timed).
    std::int64_t timedWithdrawBy() const;

private:
    bool timedPreCut() const { return m_rules.preCut >= 1; }
    bool timesWithdrawal() const { return !m_rules.pulseMode && m_rules.preCut >= 0; }
    // The pre-cut moment of `o`'s cavity countdown, never before that countdown's start.
    std::int64_t preCutOf(const Opening& o) const;
    // The withdrawal of a kept edge at `at`.
    std::int64_t keptWithdrawal(std::int64_t at) const;
    std::int64_t keptWithdrawBy() const;
    // The withdrawal for the cavity countdown of `o`: its pre-cut moment, or its end.
    std::int64_t checkWithdrawal(const Opening& o) const;
    // The entry of the running cycle (Running, CavityCountdown or CutByAlarm), or null.
    Opening* cycleEntry();
    const Opening* cycleEntry() const;
    // The running cycle's entry, or a new one for an edge of `input` at `at` that opens it.
    Opening* cycleEntryOrNew(int input, std::int64_t at);
    static bool isCycle(const Opening& o);

    ClampRules m_rules;
    // In the order the openings came on the board.
    std::vector<Opening> m_openings;
};

}  // namespace cycle
