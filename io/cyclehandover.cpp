#include "io/cyclehandover.h"

void CycleHandover::keep(quint32 word, qint64 atMs, qint64 sinceMs)
{
    ++m_lastSeq;
    guardEdges(word, atMs);
    if (m_count < kCapacity) {
        Change& change = at(m_count++);
        change = Change{};
        change.word = word;
        change.atMs = atMs;
        change.fromMs = qMin(sinceMs, atMs);
        change.seq = m_lastSeq;
        change.reading = m_readings;
        return;
    }
    // Full: the newest entry takes this change too, remembering what it passed through since
    // the entry before it (a bit low there and high at any later step rose in between). Its
    // untaken time still counts from its first change.
    const quint32 older = at(m_count - 2).word;
    Change& newest = at(m_count - 1);
    newest.rose |= (newest.word & ~older) | (word & ~newest.word);
    newest.fell |= (older & ~newest.word) | (newest.word & ~word);
    newest.word = word;
    newest.seq = m_lastSeq;
    newest.reading = m_readings;
}

void CycleHandover::trafficResumed(qint64 atMs)
{
    // A pause that follows another before a reading made after the first: the changes found
    // may date from before both.
    if (m_lastReadingMs >= 0) {
        m_pausedFromMs = m_pausedFromMs >= 0 ? qMin(m_pausedFromMs, m_lastReadingMs) : m_lastReadingMs;
        m_pauseFreshFrom = kNever;
        m_pauseCleanAtMs = atMs + kReplyWithinMs;
    }
    if (!latched())
        return;
    m_freshFrom = kNever;
    m_cleanAtMs = atMs + kReplyWithinMs;
}

bool CycleHandover::take(Change* change)
{
    if (m_count == 0)
        return false;
    *change = at(0);
    m_first = (m_first + 1) % kCapacity;
    --m_count;
    return true;
}

quint32 CycleHandover::wordAt(const Change& taken, qint64 atMs) const
{
    quint32 word = taken.word;
    for (int i = 0; i < m_count && at(i).atMs <= atMs; ++i)
        word = at(i).word;
    return word;
}

CycleHandover::Latch CycleHandover::latchDue(qint64 now, qint64 heartbeatAgeMs)
{
    if (!m_detecting || latched())
        return Latch::None;
    Latch reason = Latch::None;
    // The oldest change is the one untaken longest.
    if (m_count > 0 && now - qMax(at(0).fromMs, m_countFromMs) >= kLatchAfterMs)
        reason = Latch::Untaken;
    else if (m_openingAwaits && heartbeatAgeMs >= kLatchAfterMs)
        reason = Latch::Heartbeat;
    if (reason != Latch::None)
        latchNow(reason, now);
    return reason;
}

bool CycleHandover::latchNow(Latch reason, qint64 now)
{
    if (reason == Latch::ProcessEnd)
        m_endUnderway = true;
    if (!m_detecting || reason == Latch::None)
        return false;
    // Latched already: the readings that let go count from here on.
    const bool engaged = !latched();
    if (engaged || reason == Latch::ProcessEnd)
        m_latch = reason;
    m_freshFrom = kNever;
    m_cleanAtMs = now + kReplyWithinMs;
    return engaged;
}

bool CycleHandover::latchUntilTaken(Latch reason, qint64 now)
{
    // Detection starts: the latch engages before the start's facts and word go out.
    m_detecting = true;
    if (!latchNow(reason, now))
        return false;
    // The reading that brought the newest change kept, or the newest reading: the cycle that has
    // taken it has seen the board as the IO thread last read it.
    if (readingLive(now))
        m_freshFrom = m_count > 0 ? at(m_count - 1).reading : m_readings;
    return true;
}

bool CycleHandover::latchForEndUnderway()
{
    if (!m_endUnderway || m_latch == Latch::ProcessEnd)
        return false;
    // Final: what the cycle reads from here on lets nothing go (endCalledOff says from when).
    m_latch = Latch::ProcessEnd;
    return true;
}

bool CycleHandover::endCalledOff(qint64 now)
{
    m_endUnderway = false;
    if (m_latch != Latch::ProcessEnd)
        return false;
    m_latch = Latch::EndRefused;
    // What the IO thread read while the end was under way is no reading to let go on: the
    // screen's thread stood in the command meanwhile.
    m_freshFrom = kNever;
    m_cleanAtMs = now + kReplyWithinMs;
    return true;
}

bool CycleHandover::release(quint64 takenSeq, quint64 takenReading, qint64 now)
{
    if (!latched() || m_latch == Latch::ProcessEnd)
        return false;
    if (m_detecting) {
        // An opening still to be checked keeps the latch; one whose NG verdict stands does not:
        // the cycle's word withholds the clamp for it from that fresh reading on as well.
        if ((m_openingAwaits && !m_verdictWithholds) || takenSeq < m_lastSeq || takenReading < m_freshFrom)
            return false;
        if (m_lastReadingMs < 0 || now - m_lastReadingMs > kLiveReadingMs)
            return false;
    }
    m_latch = Latch::None;
    return true;
}

void CycleHandover::setEdgeWithdrawal(quint32 mask, quint32 levels, qint64 confirmMs,
                                      const std::array<qint64, kEdgeBits>& laterMs)
{
    m_edgeMask = mask;
    m_edgeLevels = levels & mask;
    m_edgeConfirmMs = qMax<qint64>(confirmMs, 0);
    m_edgeLaterMs = laterMs;
    // Inputs that came to their level under the answer this one replaces and stand there, with no
    // guard of theirs yet.
    quint32 guarded = 0;
    for (int i = 0; i < m_edgeGuardCount; ++i)
        guarded |= m_edgeGuards[i].bits;
    const quint32 atLevel = ~(m_boardWord ^ m_edgeLevels) & m_edgeMask & ~guarded;
    for (int b = 0; b < kEdgeBits; ++b) {
        const BitMove& move = m_bitMoves[size_t(b)];
        if (((atLevel >> b) & 1u) && move.seq > m_answerPublishedSeq)
            addEdgeGuard(move.seq, 1u << b, move.atMs, move.sinceMs, move.ageUnknown);
    }
    m_answerPublishedSeq = m_lastSeq;
}

void CycleHandover::guardEdges(quint32 word, qint64 atMs)
{
    const quint32 before = m_boardWord;
    m_boardWord = word;
    // An input that leaves its level before its confirmation time is over is not confirmed.
    const quint32 atLevel = ~(word ^ m_edgeLevels) & m_edgeMask;
    for (int i = 0; i < m_edgeGuardCount; ++i) {
        if (atMs < m_edgeGuards[i].confirmedMs)
            m_edgeGuards[i].bits &= atLevel;
    }
    // Found after a pause, the change may have stood since the last reading before it: the cycle
    // confirms it from this reading, but the machine may have waited out its least open time
    // meanwhile, so the withdrawal counts from then (at once, after a silence of seconds).
    const bool ageUnknown = m_pausedFromMs >= 0;
    const qint64 since = ageUnknown ? qMin(m_pausedFromMs, atMs) : atMs;
    for (int b = 0; b < kEdgeBits; ++b) {
        if (((before ^ word) >> b) & 1u)
            m_bitMoves[size_t(b)] = BitMove{m_lastSeq, atMs, since, ageUnknown};
    }
    const quint32 arrived = atLevel & (before ^ m_edgeLevels);
    if (arrived != 0)
        addEdgeGuard(m_lastSeq, arrived, atMs, since, ageUnknown);
}

void CycleHandover::addEdgeGuard(quint64 seq, quint32 arrived, qint64 atMs, qint64 since, bool ageUnknown)
{
    const qint64 confirmed = atMs + m_edgeConfirmMs;
    // The earliest answer of the inputs that arrived.
    qint64 due = -1;
    for (int b = 0; b < kEdgeBits; ++b) {
        if ((arrived >> b) & 1u) {
            const qint64 at = since + m_edgeConfirmMs + qMax<qint64>(m_edgeLaterMs[size_t(b)], 0);
            due = due < 0 ? at : qMin(due, at);
        }
    }
    if (due < 0)
        due = since + m_edgeConfirmMs;
    if (m_edgeGuardCount == kEdgeGuards) {
        EdgeGuard& newest = m_edgeGuards[kEdgeGuards - 1];
        newest.seq = qMax(newest.seq, seq);
        newest.bits |= arrived;
        newest.confirmedMs = qMin(newest.confirmedMs, confirmed);
        newest.dueMs = qMin(newest.dueMs, due);
        newest.ageUnknown = newest.ageUnknown || ageUnknown;
        return;
    }
    m_edgeGuards[m_edgeGuardCount++] = EdgeGuard{seq, arrived, confirmed, due, ageUnknown};
}

void CycleHandover::edgesAnswered(quint64 takenSeq, quint32 unanswered)
{
    int kept = 0;
    for (int i = 0; i < m_edgeGuardCount; ++i) {
        EdgeGuard guard = m_edgeGuards[i];
        // Taken, but still to be confirmed or handled: the edges of those inputs wait for their
        // answer. One of unknown age may have let the machine wait out its least open time: an
        // answer that counts from its reading (a pre-cut still to come) does not let the clamp
        // go before the opening it brought has had its check.
        if (guard.seq <= takenSeq && !(guard.ageUnknown && m_openingAwaits))
            guard.bits &= unanswered;
        if (guard.seq > takenSeq || guard.bits != 0)
            m_edgeGuards[kept++] = guard;
    }
    m_edgeGuardCount = kept;
}

bool CycleHandover::edgeWithdrawalDue(qint64 now) const
{
    if (!m_detecting)
        return false;
    for (int i = 0; i < m_edgeGuardCount; ++i) {
        if (m_edgeGuards[i].bits != 0 && now >= m_edgeGuards[i].dueMs)
            return true;
    }
    return false;
}
