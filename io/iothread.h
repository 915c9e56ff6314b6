// The IO thread: all traffic with the IO board. Every 5 ms it sends the output word when the
// board shows other outputs (a withdrawal the newest word has overtaken first, see
// PendingWithdrawal; the clamp's latch laid over it, see CycleHandover), polls the inputs and
// reports input changes; it falls silent while the detection cycle's heartbeat is more than 10 s
// old, the clamp latched withdrawn first while detection runs.
#pragma once

#include "core/cycleclock.h"
#include "io/boardpresence.h"
#include "io/cyclehandover.h"
#include "io/ioframe.h"
#include "io/pendingwithdrawal.h"

#include <QThread>

#include <atomic>

class IOSerialLine;

class IOThread : public QThread {
    Q_OBJECT

public:
    // Monotonic time in milliseconds. The wall clock is no good here: the program sets it.
    using MonotonicClock = qint64 (*)();

    // Heartbeat older than this silences the thread (ms).
    static constexpr qint64 kHeartbeatTimeoutMs = 10000;
    // The cycle is this far behind the withdraw-by time it gave when the IO thread withdraws the
    // clamp for it (ms): one tick.
    static constexpr qint64 kCycleBehindMs = 100;
    // Pause between passes (ms), while the line is closed (ms), and while silent (ms).
    static constexpr int kPassPauseMs = 5;
    // Passes between two input readings at most in steady polling: the two passes that read the
    // data words poll no inputs, and a reading answers the poll of the pass before.
    static constexpr int kReadingGapPasses = 4;
    static constexpr int kClosedPauseMs = 30;
    static constexpr int kSilentPauseMs = 1000;
    // Long pauses are slept in steps of this long (ms): a stop request, and the heartbeat's
    // return during a silence, end them at the next step.
    static constexpr int kPauseStepMs = 20;
    // Passes per cycle of the data-word commands: command 3 at pass 200, command 4 at pass 210.
    static constexpr int kBlock1Pass = 200;
    static constexpr int kBlock2Pass = 210;
    static constexpr int kBoardWordCount = 16;
    // A change the cycle has not taken this long, or a heartbeat this old while an opening awaits
    // its cavity check, latches the clamp withdrawn (ms; a tick comes every 100 ms).
    static constexpr qint64 kLateCycleMs = CycleHandover::kLatchAfterMs;
    // Falling silent, the thread first has the board show the latched clamp: it goes on passing
    // until the board echoes the word, at most this long (ms).
    static constexpr qint64 kSilenceGraceMs = 500;

    // `line` must outlive the thread. `clock` is for tests; it must be monotonic and thread-safe.
    explicit IOThread(IOSerialLine* line, MonotonicClock clock = &CycleClock::steadyMilliseconds,
                      QObject* parent = nullptr);
    ~IOThread() override;

    // Marks the detection cycle as alive. Any thread (the GUI thread calls it every tick).
    // Returns the time since the previous heartbeat (ms).
    qint64 heartbeat();
    // Time now on the thread's clock (ms).
    qint64 now() const { return m_clock(); }
    // The input changes handed to the cycle, and the clamp's latch. Only with ioMutex held.
    CycleHandover& handover() { return m_handover; }
    // Withdrawals the cycle published that no word sent has carried yet. Only with ioMutex held.
    PendingWithdrawal& withdrawals() { return m_withdrawals; }

    // The board's last echo shows `word` on the outputs of `mask`; any thread.
    bool boardShows(quint32 word, quint32 mask) const
    {
        const qint64 echo = m_lastEcho.load();
        return echo >= 0 && ((quint32(echo) ^ word) & mask) == 0;
    }

    // Data words of the last type-3 and type-4 frames. Read only while the thread is not running.
    quint32 boardWord(int i) const { return boardWords[i]; }

    // Whether the board answers (see BoardPresence); any thread.
    bool boardAnswering() const { return m_presence.answering(); }
    // While held, the thread polls but sends no output word: what a window publishes while it is
    // being built (a clamp permitted for a moment before a restored alarm prohibits it again)
    // never reaches the board. Any thread.
    void holdOutputs(bool held) { m_outputsHeld.store(held); }

    // Prepares the word an abrupt end of the process leaves on the board (io/endword.h): the
    // newest published word with the clamp withdrawn while detection runs, none while it is
    // stopped. Only with ioMutex held; called wherever the word or the cycle's facts change.
    void prepareEndWord();

    // One turn of the thread's loop in the calling thread: a pass (or the silence, or the wait
    // for a closed line); returns the pause before the next turn (ms). The thread runs it; a
    // test on a simulated clock runs it itself, the thread never started.
    int runTurn();
    // The last turn fell silent and the cycle beats again: the silent pause ends at its next
    // step, so that what the cycle published meanwhile (a start's latch) reaches the board
    // within a step rather than at the end of the pause. Any thread.
    bool silenceEnds() const { return m_silent.load() && m_clock() - lastBeat.load() <= kHeartbeatTimeoutMs; }

signals:
    // A type-2 frame brought input bits other than the previous ones; emitted in the IO thread
    // after `boardInputs` holds the new bits.
    void sigIOChange();
    // The board stopped answering (false) or answers again (true); emitted in the IO thread,
    // once per change, after the log line.
    void sigBoardAnswering(bool answering);

protected:
    void run() override;

private:
    // One pass; `latch`: latch the clamp for this reason first (see applyLatch).
    void runPass(CycleHandover::Latch latch = CycleHandover::Latch::None);
    // Polling goes on after a pause (or begins): the presence watch and the latch's readings
    // start anew.
    void resumePolling(qint64 now);
    void receiveFrames(quint32& wanted, bool& resend);
    void handleFrame(const BoardFrame& frame, quint32& wanted, bool& resend);
    // Latches the clamp when the cycle is late (see CycleHandover::latchDue) or for `reason`, and
    // has the word go out in this pass; returns why it latched now (None: it did not).
    CycleHandover::Latch applyLatch(quint32& wanted, bool& resend,
                                    CycleHandover::Latch reason = CycleHandover::Latch::None);
    // Withdraws the clamp in `wanted` once the time the cycle gave for it has come while the
    // opening awaits its check (see CycleHandover::withGuards), and has it sent.
    void guardWithdrawBy(quint32& wanted, bool& resend);
    void logLatch(CycleHandover::Latch reason, quint32 word);
    // Sleeps `ms`, waking early when the thread is asked to stop or a silence ends.
    void pause(int ms);

    // Board presence: a valid frame came; after the pass's reading, notes a lost board and the
    // garbage of the last minute, and tells whether this pass may send; reportBoard logs and
    // reports them once the pass's output word is written.
    struct BoardWatch {
        bool pollDue = false;
        bool lost = false;
        qint64 silentMs = 0;
        qint64 garbage = 0;
    };
    void noteBoardAnswer();
    BoardWatch watchBoard();
    void reportBoard(const BoardWatch& watch);

    IOSerialLine* m_line;
    MonotonicClock m_clock;
    // Time of the last heartbeat on m_clock (ms); written by any thread, read by the IO thread.
    std::atomic<qint64> lastBeat;
    // Guarded by ioMutex.
    CycleHandover m_handover;
    PendingWithdrawal m_withdrawals;

    // IO thread only from here on.
    IOFrameScanner m_scanner;
    int ioPassCount = 0;
    quint32 boardWords[kBoardWordCount] = {};
    int boardWordIndex = 0;
    // Whether the board answers; its answering() is an atomic that the lamp row reads.
    BoardPresence m_presence;
    // Polling ran in the previous loop turn (else the silence since is the host's own).
    bool m_polling = false;
    // IO thread clock when the last input word came from the board; -1 before the first.
    qint64 m_lastReadingMs = -1;
    // The board answered again after this long (ms), to be reported after the pass's write; -1 none.
    qint64 m_backAfterMs = -1;
    // IO thread clock when the heartbeat limit passed; -1 while the cycle beats.
    qint64 m_lateSince = -1;
    // Output bits of the board's last echo; -1 before the first. Written by the IO thread.
    std::atomic<qint64> m_lastEcho{-1};
    std::atomic<bool> m_outputsHeld{false};
    // The last turn fell silent (its pause is kSilentPauseMs). Written by the turn, read by
    // silenceEnds().
    std::atomic<bool> m_silent{false};
    // The withdraw-by time last reported as passed (IO thread only).
    qint64 m_withdrawByLogged = -1;
};
