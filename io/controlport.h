// The detection cycle's view of the machine: keeps the wanted output word with the outputs' rest
// levels, turns the board's input bits into edges with their polarity, and owns the IO thread.
// Every operation runs in the GUI thread.
#pragma once

#include <QObject>

#include "io/cyclehandover.h"

class IOThread;

class ControlPort : public QObject {
    Q_OBJECT

public:
    // Outputs and inputs 0..9 (1..10 on the board's terminals).
    static constexpr int kIOCount = 10;
    static constexpr int kDoorInput = 1;
    static constexpr int kAlarmOutput = 2;
    // The spare output (mirrors another output) and the spare input (stands in for input 0..2).
    static constexpr int kSpareOutput = 3;
    static constexpr int kSpareInput = 3;
    // A heartbeat that comes longer than this after the previous one is logged (ms).
    static constexpr qint64 kTickGapLogMs = 1000;

    // Opens the serial line, puts the outputs at rest and publishes them.
    explicit ControlPort(QObject* parent = nullptr);
    ~ControlPort() override;

    // Starts the IO thread polling the board with its output commands held (see
    // IOThread::holdOutputs): the window calls it before it probes the cameras, so the board is
    // polled and watched from the first second.
    void startPolling();
    // Creates and starts the IO thread (at the calling thread's priority) unless it runs, lets
    // its output commands go, and connects its sigIOChange to the main window's cycle slot Run(),
    // delivered queued in the GUI thread, unless a receiver is connected already.
    void startIOThread();
    // The same with another receiver of Run(); null connects nothing (a later call may).
    void startIOThread(QObject* cycleReceiver);
    IOThread* ioThread() const { return m_ioThread; }

    // Output i (0..9) to its active (true) or rest (false) level; the spare output follows when it
    // mirrors output i. Not published.
    void setOutput(int i, bool active);
    // Every output to its rest level. Not published.
    void resetOutputs();
    // Hands the output word to the IO thread; emits sigIOChange when it differs from the word last
    // reported. A cut in it reaches the board even when a newer word permits again before the IO
    // thread's next pass (see PendingWithdrawal).
    void publishOutputs();
    // True exactly once for each activation edge of input pos (0..7). Also watches the safety door.
    bool inputEdge(int pos);
    // Takes the input word the next inputEdge calls read: the oldest change the IO thread kept for
    // the cycle, so that a late tick handles every change in order; the board's present word when
    // none is kept. Called once at the start of a tick; without it inputEdge reads the board.
    void takeInputs();
    // Board time (IO thread clock) of the next change takeInputs would take; now when none is kept.
    qint64 nextChangeAt() const;
    // How long ago (ms) the board showed the word taken last; 0 for the present word.
    qint64 takenInputsAge() const { return m_takenAge; }
    // Input i's logical state `ms` after the board showed the word taken last, as far as the kept
    // changes tell (the present state once they are all older).
    bool activeAfter(int i, qint64 ms) const;

    // An activation edge on input pos (0..7) that on time starts a machine cycle or starts or arms
    // the cavity check: the IO thread withdraws the clamp (and the ejector with `cutEjector`, and
    // the spare output when it mirrors one of them) when the cycle has not taken the edge
    // `deadlineMs` after its confirmation time `confirmMs`, and holds them until that edge's check.
    struct Opening {
        bool cutEjector = false;
        qint64 confirmMs = 0;
        qint64 deadlineMs = CycleHandover::kDeadlineMs;
    };
    // Replaces the edges kept ready; `armed` bit pos says which of `openings` apply.
    void setOpenings(quint32 armed, const Opening (&openings)[8]);
    // Withdrawing levels the IO thread applied are held on the board over what the cycle publishes.
    bool openingHeld() const;
    // The same for an edge (not the timed cut).
    bool edgeHeld() const;
    // Edges of the IO thread whose deadline runs or whose hold stands.
    bool openingWaiting() const;
    // The cycle has taken every edge of the changes up to number `seq` (see takenSeq): their
    // deadlines end. What the IO thread holds for them stays until their check, or until the
    // cycle's own word withdraws the same outputs.
    void edgesTaken(quint64 seq);
    // The cycle dropped the edge of input pos (0..7) in the change it took last: it fell inside a
    // running countdown, as on time, and no check comes for it. Its deadline and hold go.
    void edgeDropped(int pos);
    // A check ran for the edges up to `seq`: what the IO thread holds for them goes, the ejector's
    // alone after a product check (`cavity` false), everything after a cavity check.
    void checked(quint64 seq, bool cavity);
    // The cycle cuts the clamp at board time `atMs` on its own (the pre-cut before the cavity
    // check of the edges up to `seq`); the IO thread makes the cut then should the cycle not have.
    // Cleared when it no longer comes; once made, it is held as an edge's cut.
    void setTimedClampCut(qint64 atMs, quint64 seq);
    void clearTimedClampCut();
    // Detection stopped: every deadline and hold of the IO thread goes.
    void releaseAllOpenings();
    // Number of the change taken last (takeInputs); when none was kept, the newest change seen.
    quint64 takenSeq() const { return m_taken.seq; }
    // Time on the IO thread's clock (ms), the clock of the changes' board times.
    qint64 boardNow() const;
    // The last take got a change the IO thread kept (not the present word).
    bool takenKeptChange() const { return m_takenKept; }
    // Board time (IO thread clock) of the change taken last.
    qint64 takenAt() const { return m_taken.atMs; }
    // Output i: its level (1 = high). Input i: its logical state, polarity applied, as taken at the
    // last inputEdge call.
    bool readBit(bool isOutput, int i) const;
    // Output i (0..9) as handed to the board: the cycle's word with what the IO thread holds.
    bool sentBit(int i) const;
    // The detection cycle is alive; called at the end of every tick.
    void heartbeat();

    quint32 outputs() const { return outputWord; }
    // Outputs 0..9 to the levels of `word` (bits 10..31 stay 1), to try what a step would set.
    // Not published.
    void setOutputWord(quint32 word) { outputWord = word | ~0x3FFu; }

signals:
    // A newly published output word differs from the last published one.
    void sigIOChange();

private:
    quint32 restBit(int i) const;
    // The outputs whose active level withdraws a permission (the clamp's and the ejector's cut,
    // and the spare output's when it mirrors one of them), and those levels.
    void withdrawingLevels(quint32* mask, quint32* levels) const;
    // Hands `word` to the IO thread as the word to send. Only with ioMutex held.
    void setPublished(quint32 word);
    // Hands the cycle's word with the IO thread's hold laid over it; held bits the word withdraws
    // itself for edges the cycle has taken go. Only with ioMutex held.
    void publishWithHold();
    // The clamp's (or the ejector's) withdrawing bits: its own and the spare output's when it mirrors it.
    quint32 outputGroup(int o) const;
    bool inputActiveLow(int i) const;
    // The spare input put in place of the input it stands in for.
    quint32 substituteSpare(quint32 word) const;
    void releaseDoor();

    // Input level seen at the previous inputEdge call, per input.
    quint8 prevInput[16] = {};
    // Wanted output levels; bits 10..31 stay 1.
    quint32 outputWord = 0xFFFFFFFFu;
    // Input bits as last taken from the board, spare input substituted.
    quint32 inputWord = 0;
    IOThread* m_ioThread = nullptr;
    QObject* m_cycleReceiver = nullptr;
    // The change taken for this tick, and whether inputEdge reads it (GUI thread only).
    CycleHandover::Change m_taken;
    bool m_inputsTaken = false;
    qint64 m_takenAge = 0;
    bool m_takenKept = false;
    // Inputs whose folded rise or fall this tick has already reported.
    quint32 m_foldedReported = 0;
    // The cycle has taken the edges of the changes up to this number (edgesTaken).
    quint64 m_takenThrough = 0;
};
