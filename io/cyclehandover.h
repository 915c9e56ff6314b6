// What the IO thread keeps for a detection cycle that ticks late: the input words it saw change,
// in order, for the cycle's next ticks; and the latch that holds the clamp withdrawn while the
// cycle cannot answer for it. The IO thread latches when a change stays untaken by every tick too
// long, when the cycle's heartbeat is too old while an opening it has taken awaits its cavity
// check, and when it is about to stop its traffic; while latched, every word it sends keeps the
// clamp withdrawn whatever the cycle publishes. Only the cycle lets go, once it has taken every
// change up to the one that latched and no opening awaits its check, or when detection stops.
// Nothing latches while detection is stopped. The IO side decides nothing of the cycle's own: it
// knows neither the machine's modes nor its delays, only what the cycle tells it.
// Shared by the GUI thread and the IO thread: every call is made with ioMutex held (IOWordLock),
// so a change and the board's input word move together.
#pragma once

#include <QtGlobal>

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
    };

    // A change untaken this long, or the heartbeat this old while an opening awaits its check,
    // latches the clamp withdrawn (ms; a tick comes every 100 ms).
    static constexpr qint64 kLatchAfterMs = 300;

    // Why the clamp is latched.
    enum class Latch {
        None,
        Untaken,     // a change of the inputs untaken by every tick
        Heartbeat,   // no heartbeat while an opening awaits its check
        Silence,     // the IO thread falls silent (the heartbeat limit)
        ProcessEnd,  // the program ends its process (a restart, a reboot)
        Start,       // changes kept while the window was built wait for the cycle's first ticks
    };

    // IO thread: the board's inputs changed to `word` at `atMs`; the board may have shown the
    // change from `sinceMs` (<= atMs) on. Kept for the cycle.
    void keep(quint32 word, qint64 atMs, qint64 sinceMs);
    void keep(quint32 word, qint64 atMs) { keep(word, atMs, atMs); }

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
    // The cycle's facts: detection runs (the latch may engage), and an opening it has taken awaits
    // its cavity check.
    void setCycleFacts(bool detecting, bool openingAwaits)
    {
        m_detecting = detecting;
        m_openingAwaits = openingAwaits;
    }
    bool detecting() const { return m_detecting; }
    bool openingAwaits() const { return m_openingAwaits; }
    // The untaken time of changes kept before `ms` counts from `ms` (the start of the cycle).
    void countFrom(qint64 ms) { m_countFromMs = ms; }
    // IO thread, every pass: latches when a change has stayed untaken, or the heartbeat has been
    // `heartbeatAgeMs` old while an opening awaits its check, for kLatchAfterMs. Returns why it
    // latched now (None when it did not).
    Latch latchDue(qint64 now, qint64 heartbeatAgeMs);
    // Latches now for `reason` unless detection is stopped; true when it latched now.
    bool latchNow(Latch reason);
    // GUI thread: the cycle has taken the changes up to `takenSeq`. Lets go of the latch when
    // that covers the change that latched and no opening awaits its check, or detection is
    // stopped; true when it let go now.
    bool release(quint64 takenSeq);
    bool latched() const { return m_latch != Latch::None; }
    Latch latchReason() const { return m_latch; }
    // `word` with the latch laid over it.
    quint32 withLatch(quint32 word) const
    {
        return latched() ? (word & ~m_latchMask) | m_latchLevels : word;
    }

private:
    Change& at(int i) { return m_changes[(m_first + i) % kCapacity]; }
    const Change& at(int i) const { return m_changes[(m_first + i) % kCapacity]; }

    Change m_changes[kCapacity];
    int m_first = 0;
    int m_count = 0;
    quint64 m_lastSeq = 0;
    qint64 m_countFromMs = 0;

    bool m_detecting = false;
    bool m_openingAwaits = false;
    Latch m_latch = Latch::None;
    // The newest change kept when the latch engaged.
    quint64 m_latchSeq = 0;
    // Until the port says otherwise: the clamp (output 0) at its withdrawn level, low.
    quint32 m_latchMask = 0x001u;
    quint32 m_latchLevels = 0;
};
