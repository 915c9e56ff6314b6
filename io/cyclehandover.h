// What the IO thread keeps for a detection cycle that ticks late: the input words it saw change,
// in order, for the cycle's next ticks; and, for every edge that on time starts a machine cycle or
// starts or arms the cavity check, a deadline. An edge the cycle has not taken by its deadline gets
// its withdrawing levels from the IO thread itself, and they stay on the board until the check
// that edge leads to has run (or the cycle's own word withdraws the same outputs once it has taken
// the edge, or detection stops): never merely because the cycle took the edge. A hold only ever
// withdraws: the cycle hands over the withdrawing levels alone (ControlPort::setOpenings filters
// them), and they are laid over the cycle's word. Shared by the GUI thread and the IO thread: every
// call is made with ioMutex held (IOWordLock), so a change and the board's input word move together.
#pragma once

#include <QtGlobal>

class CycleHandover {
public:
    // Changes kept at most. While full, further changes fold into the newest entry, which then
    // remembers the rises and falls it swallowed: no activation edge is ever lost, only the order
    // of the folded changes.
    static constexpr int kCapacity = 32;
    // Board inputs, and the cycle's logical inputs that may start a check.
    static constexpr int kInputs = 10;
    static constexpr int kOpenings = 8;
    // Edges waiting for the cycle or held at most; beyond that a new edge is folded into the
    // newest one, which is withdrawn at once.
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

    // The time the cycle has to take an edge itself (ms, after its confirmation time).
    static constexpr qint64 kDeadlineMs = 300;

    // What an activation edge of one logical input withdraws: bits of `mask` go to the levels of
    // `levels` (the withdrawing ones). `boardInput`: the board input it shows on (two logical
    // inputs may share one). `confirmMs`: the cycle confirms the edge that long after it (the
    // input still active then) before it acts; `deadlineMs`: the time after that the cycle has to
    // take it (shorter where the on-time run withdraws sooner). Unarmed: the edge withdraws
    // nothing (detection stopped, pulse mode...).
    struct Opening {
        bool armed = false;
        int boardInput = -1;
        bool activeLow = false;
        quint32 mask = 0;
        quint32 levels = 0;
        qint64 confirmMs = 0;
        qint64 deadlineMs = kDeadlineMs;
    };

    // An edge the IO thread withdrew for at its deadline (for its log line).
    struct Applied {
        int input = -1;      // board input, 0-based; -1 for the timed cut
        qint64 lateMs = 0;   // time since the edge
        quint32 word = 0;    // published word after the hold
    };

    // IO thread: the board's inputs went from `before` to `word` at `atMs`. Keeps the change for
    // the cycle and starts a deadline for each armed activation edge in it. `sinceMs` (<= atMs):
    // the board may have shown the change from then on (the reading before this one); the
    // deadlines count from there, so that a change read a few passes late is not held later.
    void keep(quint32 before, quint32 word, qint64 atMs, qint64 sinceMs);
    void keep(quint32 before, quint32 word, qint64 atMs) { keep(before, word, atMs, atMs); }
    // IO thread, every pass: applies the withdrawing levels of each edge whose deadline has passed
    // untaken, and of the timed cut once due, to `published`. Returns how many it applied now (at
    // most `room` are described in `applied`).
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
    // GUI thread: the edges that withdraw, per logical input.
    void setOpenings(const Opening (&openings)[kOpenings]);
    // GUI thread: the cycle has taken every edge of the changes numbered up to `seq`: their
    // deadlines end. What the IO thread applied for them stays.
    void taken(quint64 seq);
    // GUI thread: the cycle dropped the edge of logical input `input` in the change numbered `seq`
    // (it fell inside a running countdown, as on time): no check comes for it, its deadline and
    // hold go.
    void dropped(quint64 seq, int input);
    // GUI thread: a check ran for the edges up to `seq`: the bits of `mask` they hold go, and so do
    // their deadlines, and the timed cut when it belongs to them.
    void checked(quint64 seq, quint32 mask);
    // GUI thread: the cycle publishes `word` having taken the edges up to `seq`: the bits it
    // withdraws itself are no longer held for them.
    void cycleWord(quint32 word, quint64 seq);
    // GUI thread: the cycle on time cuts `mask` to `levels` at `atMs` (IO thread clock) whatever the
    // inputs do (the clamp's pre-cut before the cavity check), for the edges up to `seq`; not made
    // by then, the IO thread makes it. One at a time, in a place of its own: a full edge list never
    // drops it.
    void setTimedCut(quint32 mask, quint32 levels, qint64 atMs, quint64 seq);
    // GUI thread: the timed cut no longer comes; once applied it stays as a hold.
    void dropTimedCut();
    // Start of the cycle, stop of detection: everything kept and every deadline and hold go.
    void dropAll();
    // Stop of detection: every deadline and hold go (the changes stay for the ticks).
    void dropEdges();

    // `word` with the held withdrawing levels laid over it.
    quint32 withHold(quint32 word) const { return (word & ~m_holdMask) | (m_holdLevels & m_holdMask); }
    bool holding() const { return m_holdMask != 0; }
    quint32 holdMask() const { return m_holdMask; }
    // Bits held for an edge (not for the timed cut).
    quint32 edgeHoldMask() const;
    // Changes kept and not yet taken.
    int kept() const { return m_count; }
    // Edges whose deadline runs or whose hold stands, and the timed cut while set.
    int edgesWaiting() const { return m_edgeCount + (m_timed.set ? 1 : 0); }

private:
    struct Edge {
        int input = -1;       // logical input; -1 for a hold of no edge of its own
        int boardInput = -1;
        qint64 atMs = 0;      // when the edge came (IO thread clock)
        qint64 dueFromMs = 0; // its deadline counts from here (<= atMs)
        qint64 dueAfterMs = 0;  // confirmation time and deadline
        qint64 confirmMs = 0;
        bool activeLow = false;
        quint64 seq = 0;
        quint32 mask = 0;
        quint32 levels = 0;
        bool activeAtConfirm = true;  // the input still active when the confirmation ends
        bool applied = false;
    };
    struct TimedCut {
        bool set = false;
        bool applied = false;
        qint64 atMs = 0;
        quint64 seq = 0;
        quint32 mask = 0;
        quint32 levels = 0;
    };

    Change& at(int i) { return m_changes[(m_first + i) % kCapacity]; }
    const Change& at(int i) const { return m_changes[(m_first + i) % kCapacity]; }
    void addEdge(int input, const Opening& opening, qint64 atMs, qint64 dueFromMs);
    // Withdrawn now and held until the check of the edges up to `seq`; folded into the newest
    // edge when the list is full.
    void holdAsEdge(quint64 seq, quint32 mask, quint32 levels);
    void removeEdge(int i);
    // Edges with no bit left to hold or wait for go.
    void removeEmptyEdges();
    void rebuildHold();

    Change m_changes[kCapacity];
    int m_first = 0;
    int m_count = 0;
    quint64 m_lastSeq = 0;
    Opening m_openings[kOpenings];
    Edge m_edges[kEdgeCapacity];
    int m_edgeCount = 0;
    TimedCut m_timed;
    quint32 m_holdMask = 0;
    quint32 m_holdLevels = 0;
};
