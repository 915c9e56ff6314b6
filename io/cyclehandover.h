// What the IO thread keeps for a detection cycle that ticks late: the input words it saw change,
// in order, for the cycle's next ticks; and, for every edge at which the cycle on time withdraws
// outputs (a mould opening, an edge that arms the cavity check), a deadline. An edge the cycle has
// not handled by its deadline gets its withdrawing levels from the IO thread itself, held on the
// board until the cycle has handled that edge. A hold only ever withdraws: the cycle hands over
// the withdrawing levels alone (ControlPort::setOpenings filters them), and they are laid over the
// cycle's word. Shared by the GUI thread and the IO thread: every call is made with ioMutex held
// (IOWordLock), so a change and the board's input word move together.
#pragma once

#include <QtGlobal>

class CycleHandover {
public:
    // Changes kept at most. While full, further changes fold into the newest entry, which then
    // remembers the rises and falls it swallowed: no activation edge is ever lost, only the order
    // of the folded changes.
    static constexpr int kCapacity = 32;
    static constexpr int kInputs = 10;
    // Edges waiting for the cycle at most; beyond that the oldest unapplied one is applied at once.
    static constexpr int kEdgeCapacity = 64;
    static_assert(kCapacity >= 2, "folding needs the entry before the newest");

    struct Change {
        quint32 word = 0;       // input bits after the change
        // Bits that rose (fell) at some step inside a folded entry, whatever `word` shows at its end.
        quint32 rose = 0;
        quint32 fell = 0;
        qint64 atMs = 0;        // IO thread clock when the change came
        quint64 seq = 0;        // 1, 2, ... in the order kept; a folded entry takes the newest number
    };

    // What an activation edge on one board input withdraws on time: bits of `mask` go to the
    // levels of `levels` (the withdrawing ones). `confirmMs`: the cycle confirms the edge that
    // long after it (the input still active then) before it acts. An edge earlier than `fromMs`
    // (IO thread clock) falls inside a countdown and is dropped by the cycle, as on time.
    // Unarmed: the edge withdraws nothing (detection stopped, pulse mode...).
    struct Opening {
        bool armed = false;
        bool activeLow = false;
        quint32 mask = 0;
        quint32 levels = 0;
        qint64 confirmMs = 0;
        qint64 fromMs = 0;
        // A cut the on-time run makes `laterMs` after the confirmed edge (the clamp's pre-cut
        // before the cavity check the edge starts counting down).
        quint32 laterMask = 0;
        quint32 laterLevels = 0;
        qint64 laterMs = 0;
    };

    // An edge the IO thread withdrew for at its deadline (for its log line).
    struct Applied {
        int input = -1;      // board input, 0-based; -1 for the timed cut
        qint64 lateMs = 0;   // time since the edge
        quint32 word = 0;    // published word after the hold
    };

    // The time the cycle has to handle an edge itself (ms, after its confirmation time).
    static constexpr qint64 kDeadlineMs = 300;

    // IO thread: the board's inputs went from `before` to `word` at `atMs`. Keeps the change for
    // the cycle and starts a deadline for each armed activation edge in it. `sinceMs` (<= atMs):
    // the board may have shown the change from then on (the reading before this one); the
    // deadlines count from there, so that a change read a few passes late is not held later.
    void keep(quint32 before, quint32 word, qint64 atMs, qint64 sinceMs);
    void keep(quint32 before, quint32 word, qint64 atMs) { keep(before, word, atMs, atMs); }
    // IO thread, every pass: applies the withdrawing levels of each edge whose deadline has passed
    // unhandled to `published`. Returns how many edges it applied now (at most `room` are
    // described in `applied`).
    int applyDue(qint64 now, quint32* published, Applied* applied, int room);

    // GUI thread: the oldest kept change, or false when none is kept.
    bool take(Change* change);
    // The same without taking it.
    bool peek(Change* change) const
    {
        if (m_count == 0)
            return false;
        *change = at(0);
        return true;
    }
    // The input word at `atMs`, as far as the kept changes tell, starting from `taken`.
    quint32 wordAt(const Change& taken, qint64 atMs) const;
    // Number of the newest change kept so far (0 before the first).
    quint64 lastSeq() const { return m_lastSeq; }
    // GUI thread: the edges that withdraw, per board input.
    void setOpenings(const Opening (&openings)[kInputs]);
    // GUI thread: the cycle has handled every edge of the changes numbered up to `seq`: their
    // deadlines end and their holds go.
    void handled(quint64 seq);
    // GUI thread: the cycle on time cuts `mask` to `levels` at `atMs` (IO thread clock) whatever the
    // inputs do (the clamp's pre-cut before the cavity check); not done by then plus the
    // deadline, the IO thread applies it. One at a time; it lasts until dropTimedCut.
    void setTimedCut(quint32 mask, quint32 levels, qint64 atMs);
    // GUI thread: the cycle made the timed cut itself, or it no longer comes.
    void dropTimedCut();
    // Start of the cycle, stop of detection: everything kept and every deadline and hold go.
    void dropAll();
    // Stop of detection: every deadline and hold go (the changes stay for the ticks).
    void dropEdges();

    // `word` with the held withdrawing levels laid over it.
    quint32 withHold(quint32 word) const { return (word & ~m_holdMask) | (m_holdLevels & m_holdMask); }
    bool holding() const { return m_holdMask != 0; }
    quint32 holdMask() const { return m_holdMask; }
    // Changes kept and not yet taken.
    int kept() const { return m_count; }
    // Edges whose deadline runs or whose hold stands.
    int edgesWaiting() const { return m_edgeCount; }

private:
    struct Edge {
        int input = -1;
        qint64 atMs = 0;      // when the edge came (IO thread clock)
        qint64 dueFromMs = 0; // its deadline counts from here (<= atMs)
        qint64 laterMs = 0;   // its cut is due this long after the confirmed edge
        quint64 seq = 0;
        quint32 mask = 0;
        quint32 levels = 0;
        qint64 confirmMs = 0;
        bool activeAtConfirm = true;  // the input still active when the confirmation ends
        bool applied = false;
    };

    Change& at(int i) { return m_changes[(m_first + i) % kCapacity]; }
    const Change& at(int i) const { return m_changes[(m_first + i) % kCapacity]; }
    void addEdge(int input, qint64 atMs, qint64 dueFromMs, quint32 mask, quint32 levels, qint64 laterMs);
    void removeEdge(int i);
    void rebuildHold();

    Change m_changes[kCapacity];
    int m_first = 0;
    int m_count = 0;
    quint64 m_lastSeq = 0;
    Opening m_openings[kInputs];
    Edge m_edges[kEdgeCapacity];
    int m_edgeCount = 0;
    quint32 m_holdMask = 0;
    quint32 m_holdLevels = 0;
};
