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
    // Hands the IO thread the word last published with the withdrawals of the wanted word laid
    // over it (the clamp's and the ejector's at their withdrawing levels), nothing else: a step
    // that has not ended lets its withdrawals go out at once and keeps its permissions back.
    void publishWithdrawals();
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

    // The cycle's facts for the clamp's latch (see CycleHandover), handed to the IO thread at
    // once: detection runs (neither stopped by the operator nor in the OK/NG pulse mode), an
    // opening the cycle has taken awaits its cavity check (from the edge that arms it until that
    // check ran), and the board time by which the clamp must be withdrawn for it (-1: not known).
    void setCycleFacts(bool detecting, bool openingAwaits, qint64 withdrawByMs = -1, bool verdictWithholds = false);
    // The cycle's check for the withdraw-by time it gave runs now (see CycleHandover::checkRuns).
    void checkRuns();
    // The inputs (bit i: input 0..7) whose activation edge the cycle, as it stands now, answers by
    // withdrawing the clamp once the input has stood active `confirmMs` (its confirmation time),
    // and `laterMs` [i] after that (0: at once): the IO thread withdraws it then on its own when
    // the cycle has not answered the edge yet (see CycleHandover::setEdgeWithdrawal). Handed to
    // the IO thread at once.
    void setEdgeWithdrawal(quint32 inputs, qint64 confirmMs, const std::array<qint64, 8>& laterMs = {});
    // A tick has ended: the cycle's word answers the changes it took, but for the edges of
    // `unansweredInputs` (bit i: input i), which it still confirms or has yet to handle.
    void edgesAnswered(quint32 unansweredInputs = 0);
    // The cycle lets go of the latch: it does when the cycle has taken a reading made after the
    // latch and every change kept, and no opening awaits its check, or when detection is stopped;
    // never a latch for the end of the process. The one call that ever lets go.
    void releaseLatch();
    // The program is about to end its process (a restart, a reboot, a power-off, SIGTERM, the exit
    // button): while detection runs the clamp is latched withdrawn for good and, while the IO
    // thread runs, the board is seen to show it (bounded) before the call returns. While it is
    // stopped the stopped word stands; detection started before the process has ended latches
    // then (detectionStarts, setCycleFacts).
    void latchBeforeProcessEnd();
    // The cycle starts detection, before it publishes the start's word: where the end of the
    // process was called while detection was stopped, the clamp is latched withdrawn for that
    // end from this word on, as latchBeforeProcessEnd latches it while detection runs.
    void detectionStarts();
    // The system refused the reboot or power-off and the process goes on: the end's latch stays
    // until the cycle lets go of it as of any other, once it has taken a reading made from now on.
    void endCalledOff();
    // The IO thread holds the clamp latched withdrawn.
    bool clampLatched() const;
    // ... and the board gets it withdrawn where the cycle's word permits it.
    bool latchOverridesCycle() const;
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
    // The inputs 0..7 (bit i) active in the board's present word, polarity applied, whatever change
    // the cycle took last; `seq` gets the number of the newest change that word shows (0 without
    // the IO thread).
    quint32 presentInputs(quint64* seq) const;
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
    // Hands `word` with the clamp's latch laid over it. Only with ioMutex held.
    void publishWithHold(quint32 word);
    // The clamp's (or the ejector's) withdrawing bits: its own and the spare output's when it mirrors it.
    quint32 outputGroup(int o) const;
    bool inputActiveLow(int i) const;
    // The board's bit of input `input` (the spare input's for the input it stands in for).
    int boardInputBit(int input) const;
    // The spare input put in place of the input it stands in for.
    quint32 substituteSpare(quint32 word) const;
    void releaseDoor();
    // The cycle's edges count from every input at its inactive level.
    void inputsAtRest();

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
};
