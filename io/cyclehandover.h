// What the IO thread keeps for a detection cycle that ticks late: the input words it saw change,
// in order, for the cycle's next ticks; and the latch that holds the clamp withdrawn while the
// cycle cannot answer for it. The IO thread latches when a change stays untaken by every tick too
// long, when the cycle's heartbeat is too old while an opening it has taken awaits its cavity
// check, and when it is about to stop its traffic; while latched, every word it sends keeps the
// clamp withdrawn whatever the cycle publishes. So does every word it sends once the time by which
// the cycle said the clamp must go for an opening has come, until the cycle says the opening was
// checked. Only the cycle lets go, once it has taken a
// reading of the inputs made after the latch (and after any pause of the traffic) and every change
// kept, and no opening awaits its check (or the cycle's own word withholds the clamp for a verdict
// that stands over the openings awaiting); or when detection stops. A latch set because the process
// ends is never let go, unless the end is called off (the system refused the reboot). Nothing
// latches while detection is stopped; an end called then latches once detection starts, before
// the process has ended (the start's check must not permit the clamp the board keeps after it).
// The IO side decides nothing of the cycle's own: it knows neither the machine's modes nor its
// delays, only what the cycle tells it.
// Shared by the GUI thread and the IO thread: every call is made with ioMutex held (IOWordLock),
// so a change and the board's input word move together.
#pragma once

#include <QtGlobal>

#include <array>

class CycleHandover {
public:
    // Changes kept at most. While full, further changes fold into the newest entry, which then
    // remembers the rises and falls it swallowed: no activation edge is ever lost, only the order
    // of the folded changes.
    static constexpr int kCapacity = 32;
    static_assert(kCapacity >= 2, "folding needs the entry before the newest");

    struct Change {
        quint32 word = 0;       // input bits after the change
        // Bits that rose (fell) at some step inside a folded entry, whatever `word` shows at its end.
        quint32 rose = 0;
        quint32 fell = 0;
        qint64 atMs = 0;        // IO thread clock when the change came
        // The board may have shown it from then on (the reading before); its untaken time counts
        // from here.
        qint64 fromMs = 0;
        quint64 seq = 0;        // 1, 2, ... in the order kept; a folded entry takes the newest number
        quint64 reading = 0;    // number of the reading that brought it (see noteReading)
    };

    // A change untaken this long, or the heartbeat this old while an opening awaits its check,
    // latches the clamp withdrawn (ms; a tick comes every 100 ms).
    static constexpr qint64 kLatchAfterMs = 300;
    // The board answers a poll within this long or never (ms): a receive that begins this long
    // after the latch finds every answer to a poll sent before it, so the readings after that
    // receive were made after the latch.
    static constexpr qint64 kReplyWithinMs = 100;
    // The cycle lets go only while the IO thread's newest reading is at most this old (ms): a
    // reading taken before a stall of the IO thread says nothing of the mould now.
    static constexpr qint64 kLiveReadingMs = 100;

    // Why the clamp is latched.
    enum class Latch {
        None,
        Untaken,     // a change of the inputs untaken by every tick
        Heartbeat,   // no heartbeat while an opening awaits its check
        Silence,     // the IO thread falls silent (the heartbeat limit)
        ProcessEnd,  // the program ends its process (a restart, a reboot)
        Start,       // changes kept while the window was built wait for the cycle's first ticks
        EndRefused,  // the system refused the reboot or power-off: the process goes on
    };

    // IO thread: the board's inputs changed to `word` at `atMs`; the board may have shown the
    // change from `sinceMs` (<= atMs) on. Kept for the cycle.
    void keep(quint32 word, qint64 atMs, qint64 sinceMs);
    void keep(quint32 word, qint64 atMs) { keep(word, atMs, atMs); }

    // IO thread: a reading of the inputs came at `atMs` (before any keep() of its change).
    void noteReading(qint64 atMs)
    {
        ++m_readings;
        m_lastReadingMs = atMs;
        if (m_pausedFromMs >= 0 && m_readings > m_pauseFreshFrom)
            m_pausedFromMs = -1;
    }
    // IO thread: a receive that began at `startedMs` left nothing waiting on the line.
    void noteDrained(qint64 startedMs)
    {
        if (m_freshFrom == kNever && startedMs >= m_cleanAtMs)
            m_freshFrom = m_readings + 1;
        if (m_pausedFromMs >= 0 && m_pauseFreshFrom == kNever && startedMs >= m_pauseCleanAtMs)
            m_pauseFreshFrom = m_readings + 1;
    }
    // IO thread: polling resumes after a pause (silence, a closed line): what the thread read
    // before says nothing of what happened meanwhile. A change the readings find up to the first
    // one made after the pause may have come at any time since the last reading before it: the
    // edge guards count its confirmation and pre-cut from then, and hold its withdrawal past the
    // cycle's answer until no opening awaits its check.
    void trafficResumed(qint64 atMs);
    // Readings so far; the newest is the board's present word.
    quint64 readings() const { return m_readings; }
    // The newest reading was made within kLiveReadingMs of `now` (none yet: false).
    bool readingLive(qint64 now) const { return m_lastReadingMs >= 0 && now - m_lastReadingMs <= kLiveReadingMs; }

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
    // Changes kept and not yet taken.
    int kept() const { return m_count; }

    // The outputs the latch holds and their withdrawn levels (the clamp's, and the spare output's
    // when it mirrors the clamp).
    void setLatchLevels(quint32 mask, quint32 levels)
    {
        m_latchMask = mask;
        m_latchLevels = levels & mask;
    }
    // The cycle's facts: detection runs (the latch may engage), an opening it has taken awaits
    // its cavity check, and the board time by which the clamp must be withdrawn for it (-1: none
    // known yet). `verdictWithholds`: a verdict found NG stands over an opening, and the cycle's
    // own word withholds the clamp until it is re-checked, cleared or skipped, whatever else comes:
    // the latch then holds nothing the cycle would permit once it reads the board afresh.
    // Detection runs while the process ends: latched for the end (see latchForEndUnderway).
    void setCycleFacts(bool detecting, bool openingAwaits, qint64 withdrawByMs = -1, bool verdictWithholds = false)
    {
        if (detecting)
            latchForEndUnderway();
        m_detecting = detecting;
        m_openingAwaits = openingAwaits;
        m_verdictWithholds = detecting && verdictWithholds;
        m_withdrawByMs = detecting && openingAwaits ? withdrawByMs : -1;
        if (!detecting)
            m_edgeGuardCount = 0;
    }
    bool detecting() const { return m_detecting; }
    bool openingAwaits() const { return m_openingAwaits; }
    bool verdictWithholds() const { return m_verdictWithholds; }
    // The untaken time of changes kept before `ms` counts from `ms` (the start of the cycle).
    void countFrom(qint64 ms) { m_countFromMs = ms; }
    qint64 withdrawBy() const { return m_withdrawByMs; }
    // The cycle runs the check its withdraw-by time stands for: where its word leaves the clamp
    // permitted until the verdict, the IO side withholds it for as long as the check takes, and
    // the cycle is not behind.
    void checkRuns() { m_checkRunsForMs = m_withdrawByMs; }
    bool checkRunsFor(qint64 withdrawByMs) const { return withdrawByMs >= 0 && withdrawByMs == m_checkRunsForMs; }
    // The withdraw-by time has come at `now` while the opening awaits its check.
    bool withdrawDue(qint64 now) const { return m_withdrawByMs >= 0 && now >= m_withdrawByMs; }
    // IO thread, every pass: latches when a change has stayed untaken, or the heartbeat has been
    // `heartbeatAgeMs` old while an opening awaits its check, for kLatchAfterMs. Returns why it
    // latched now (None when it did not).
    Latch latchDue(qint64 now, qint64 heartbeatAgeMs);
    // Latches at `now` for `reason` unless detection is stopped; true when it latched now. Latched
    // already, the readings that let go count from now; the end of the process makes it final
    // (called while stopped, it is remembered for a start: latchForEndUnderway).
    bool latchNow(Latch reason, qint64 now);
    // GUI thread, detection started from a stop at `now`, before the start's facts and word are
    // handed over (detection runs from here on): latches for `reason` as latchNow, but where the
    // newest reading is live the changes kept carry all the IO thread has read, so the
    // cycle lets go once it has taken the newest of them (none kept: any reading), without
    // waiting for a reading made after now. Latched already, or no live reading: as latchNow.
    bool latchUntilTaken(Latch reason, qint64 now);
    // GUI thread, detection starts or runs: where the end of the process was called while it was
    // stopped, and not called off, the clamp latches for that end now, for good, as latchNow
    // would have while detection ran. True when it latched now.
    bool latchForEndUnderway();
    // The end of the process did not come at `now` (the system refused the command): a latch for
    // it becomes one the cycle lets go as any other, on readings made from now on, and an end
    // called while detection was stopped no longer latches a start. True when there was a latch.
    bool endCalledOff(qint64 now);
    // GUI thread, at `now`: the cycle has taken the changes up to `takenSeq`, and the reading
    // `takenReading`. Lets go of the latch when that reading was made after the latch, no change
    // is left untaken, the IO thread reads the board, and no opening awaits its check unless a
    // verdict withholds the clamp in the cycle's own word (setCycleFacts); or when
    // detection is stopped. Never a latch for the end of the process. True when it let go now.
    bool release(quint64 takenSeq, quint64 takenReading, qint64 now);
    bool latched() const { return m_latch != Latch::None; }
    Latch latchReason() const { return m_latch; }
    // `word` with the latch laid over it.
    quint32 withLatch(quint32 word) const
    {
        return latched() ? withdrawn(word) : word;
    }
    // `word` with the clamp at its withdrawn level, latched or not (the word of an abrupt end).
    quint32 withdrawn(quint32 word) const { return (word & ~m_latchMask) | m_latchLevels; }
    // ... and with the clamp withdrawn once the withdraw-by time has come or an edge the cycle
    // answers by withdrawing it has stood its confirmation time: the word to send.
    quint32 withGuards(quint32 word, qint64 now) const
    {
        return latched() || withdrawDue(now) || edgeWithdrawalDue(now) ? (word & ~m_latchMask) | m_latchLevels : word;
    }

    // Input bits of the board an edge withdrawal may name.
    static constexpr int kEdgeBits = 8;
    // The cycle's answer to edges it has not taken yet: the input bits (as the board reports
    // them) in `mask` whose move to their level in `levels` the cycle, as it stands now, answers
    // by withdrawing the clamp once the input has stood there `confirmMs`, and `laterMs` [bit]
    // after that (its countdown's pre-cut step; 0 at once). From then on every word sent
    // withdraws the clamp, whatever the cycle publishes, until the cycle has ended a tick that
    // answered the change (edgesAnswered). An input back at its other level within the
    // confirmation time withdraws nothing, as the cycle confirms nothing. An input that moved to
    // its level since the answer this one replaces, and stands there, is guarded as this answer
    // says, counted from its move: the cycle answers it so, though it came under the old answer
    // (before or while the tick that publishes this one ran).
    void setEdgeWithdrawal(quint32 mask, quint32 levels, qint64 confirmMs,
                           const std::array<qint64, kEdgeBits>& laterMs = {});
    // GUI thread, at the end of a tick that had taken the changes up to `takenSeq`: the cycle's
    // word answers them, but for the edges of the input bits in `unanswered`, which it took and
    // has still to confirm or handle (their withdrawal stands until a later tick answers them).
    void edgesAnswered(quint64 takenSeq, quint32 unanswered = 0);
    // A change the cycle has not answered yet brought an input the cycle answers by withdrawing
    // the clamp to its level, and it has stood there its confirmation time by `now`.
    bool edgeWithdrawalDue(qint64 now) const;

private:
    // Edges awaiting the cycle's answer (see setEdgeWithdrawal). At most kEdgeGuards: further
    // ones fold into the newest, which then withdraws at the earliest of their times.
    struct EdgeGuard {
        quint64 seq = 0;        // the change that brought the edge
        quint32 bits = 0;       // inputs that moved to their level and have not left it
        qint64 confirmedMs = 0; // its confirmation time over
        qint64 dueMs = 0;       // the cycle's answer withdraws the clamp
        // Found after a pause: the cycle's answer counts from the reading, and ends the withdrawal
        // only once no opening awaits its check.
        bool ageUnknown = false;
    };
    static constexpr int kEdgeGuards = 4;
    // keep(): the move from the board's previous word to `word` at `atMs`.
    void guardEdges(quint32 word, qint64 atMs);
    // Guards `bits`, moved to their level by change `seq` at `atMs` (`sinceMs`: from when the
    // withdrawal counts), as the cycle's answer stands.
    void addEdgeGuard(quint64 seq, quint32 bits, qint64 atMs, qint64 sinceMs, bool ageUnknown);

    Change& at(int i) { return m_changes[(m_first + i) % kCapacity]; }
    const Change& at(int i) const { return m_changes[(m_first + i) % kCapacity]; }

    Change m_changes[kCapacity];
    int m_first = 0;
    int m_count = 0;
    quint64 m_lastSeq = 0;
    qint64 m_countFromMs = 0;

    static constexpr quint64 kNever = ~quint64(0);
    // Readings of the inputs so far, and the time of the newest (-1: none yet).
    quint64 m_readings = 0;
    qint64 m_lastReadingMs = -1;
    // The first reading that was made after the latch (kNever until a receive that began at
    // m_cleanAtMs or later drained the line).
    quint64 m_freshFrom = 0;
    qint64 m_cleanAtMs = 0;
    // The last reading before a pause of the traffic, while the readings after it may still find
    // a change that came during the pause (-1: none); the first reading made after the pause
    // (kNever until a receive that began at m_pauseCleanAtMs or later drained the line).
    qint64 m_pausedFromMs = -1;
    qint64 m_pauseCleanAtMs = 0;
    quint64 m_pauseFreshFrom = kNever;

    bool m_detecting = false;
    bool m_openingAwaits = false;
    bool m_verdictWithholds = false;
    qint64 m_withdrawByMs = -1;
    qint64 m_checkRunsForMs = -1;
    Latch m_latch = Latch::None;
    // The end of the process was called and not called off: detection that runs latches for it.
    bool m_endUnderway = false;
    quint32 m_edgeMask = 0;
    quint32 m_edgeLevels = 0;
    qint64 m_edgeConfirmMs = 0;
    std::array<qint64, kEdgeBits> m_edgeLaterMs{};
    EdgeGuard m_edgeGuards[kEdgeGuards];
    int m_edgeGuardCount = 0;
    // Per input bit, its last move: the change that brought it, when, from when a withdrawal
    // counts, and whether found after a pause.
    struct BitMove {
        quint64 seq = 0;
        qint64 atMs = 0;
        qint64 sinceMs = 0;
        bool ageUnknown = false;
    };
    std::array<BitMove, kEdgeBits> m_bitMoves{};
    // The newest change when the cycle last published its answer (setEdgeWithdrawal).
    quint64 m_answerPublishedSeq = 0;
    // The board's word as the newest change left it.
    quint32 m_boardWord = 0;
    // Until the port says otherwise: the clamp (output 0) at its withdrawn level, low.
    quint32 m_latchMask = 0x001u;
    quint32 m_latchLevels = 0;
};
