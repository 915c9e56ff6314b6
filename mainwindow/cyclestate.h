// What the machine cycle decides about the edges it takes, from where it stands and nothing else:
// no window, no timer, no board. The main window hands its state over (MoJuWizard::tickState())
// and acts on the answers; tests ask the same questions of a state they build.
#pragma once

#include "mainwindow/cycletables.h"
#include "mainwindow/openingqueue.h"

#include <QtGlobal>

#include <array>

struct SystemParam;

namespace cycle {

constexpr int kTickInputs = 8;

// Where the cycle stands at a moment of its tick.
struct TickState {
    const SystemParam* params = nullptr;
    const OpeningQueue* openings = nullptr;
    // 3: stopped (by the operator or an alarm); 2: an NG alarm stands; a re-check pending.
    int runState = 1;
    int alarmState = 0;
    int reDetectPending = 0;
    int station = 1;
    int curDet = 0;
    int cameraCount = 0;
    bool camerasOk = true;
    // Detects per camera in use.
    int detects = 0;
    // Cameras (bits) still to run the current cycle's cavity check.
    int pendingCavity = 0;
    // Countdown k runs (k < detects).
    std::array<bool, 8> countdownRuns{};
    // The delay the last countdown started with, and the countdown a lifted alarm forces (-1: none).
    int chainedDelay = 0;
    int forcedDetect = -1;
    // Per input: an event waits for the tick to handle it; its edge is being confirmed; its level
    // as the tick took it.
    std::array<bool, kTickInputs> event{};
    std::array<bool, kTickInputs> confirming{};
    std::array<bool, kTickInputs> inputActive{};
};

// How a machine cycle's start sets the outputs, by the parameters.
StartReactions startReactions(const SystemParam& p);
// Some camera runs a cavity check (on a two-station machine, on either station).
bool cavityEnabled(const TickState& s);
// A countdown runs: the tick takes no event.
bool countdownBusy(const TickState& s);
// An NG alarm of a product check stands (a cavity alarm's clearing stands for the cavity check
// of an opening that came meanwhile).
bool productAlarmStands(const TickState& s);
// The input of a confirmed mould opening that waits for its machine cycle (an event of an input
// that starts a cycle, not yet handled), or -1.
int heldOpeningInput(const TickState& s);
// The input of a mould opening edge still being confirmed (an input that starts a cycle), or -1.
int confirmingOpeningInput(const TickState& s);
// An edge that starts a cycle or arms the cavity check is being confirmed or waits for its tick.
bool openingEventWaits(const TickState& s);
// An opening the cycle has taken awaits its cavity check: a machine cycle started whose cavity
// check has not run, or an edge that starts a cycle or arms the cavity check being confirmed or
// waiting for its tick. Never in a mode without a cavity check.
bool openingAwaitsCheck(const TickState& s);
// An edge of input `pos` that comes while a countdown runs is kept, not dropped: a mould opening
// (whatever countdown runs, the cavity countdown of the cycle before included) starts its own
// cycle once the running checks are done, awaiting its own check meanwhile; the arming edge of
// such a kept opening, or of one waiting for its cycle, waits with it; and while the product
// countdown alone runs, the edge that arms the running cycle's cavity check arms it and starts its
// countdown, which does not run yet.
bool keepsArmingEdge(const TickState& s, int pos);
// An edge of `pos` kept while a countdown runs opens a cycle of its own (else it arms a cycle).
bool keptAsOpening(const TickState& s, int pos);
// After a product alarm is lifted: the cycle's cavity check still comes (forced on the standard
// automatic machine, or by an arming edge still to be handled or to come).
bool cavityCheckFollows(const TickState& s);
// The delays (tenths) of the countdowns 0 and 1 an event of `pos` starts now with `atStation`
// selected, -1 where none starts.
void countdownsFor(const TickState& s, int pos, int atStation, int (&delays)[2]);
// For each input, how long after its activation edge (its confirmation over) the next tick, as
// the cycle stands, has the clamp withdrawn for it (-1: it answers the edge otherwise), by the
// steps that tick takes: the start of a cycle that withholds it, the arming of the cavity check
// without a pre-cut, the pre-cut of the cavity countdown it starts (at once when the pre-cut is
// longer than that countdown), a kept edge while the product countdown runs, an opening while a
// product alarm stands. An arming edge counts so also where no cavity check is pending yet but an
// opening edge still being confirmed (or waiting for its tick) will start the cycle it arms.
std::array<qint64, kTickInputs> edgeWithdrawals(const TickState& s);

}  // namespace cycle
