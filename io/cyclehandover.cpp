#include "io/cyclehandover.h"

void CycleHandover::keep(quint32 before, quint32 word, qint64 atMs, qint64 sinceMs)
{
    const qint64 dueFromMs = qMin(sinceMs, atMs);
    ++m_lastSeq;
    if (m_count < kCapacity) {
        Change& change = at(m_count++);
        change = Change{};
        change.word = word;
        change.atMs = atMs;
        change.seq = m_lastSeq;
    } else {
        // Full: the newest entry takes this change too, remembering what it passed through since
        // the entry before it (a bit low there and high at any later step rose in between).
        const quint32 older = at(m_count - 2).word;
        Change& newest = at(m_count - 1);
        newest.rose |= (newest.word & ~older) | (word & ~newest.word);
        newest.fell |= (older & ~newest.word) | (newest.word & ~word);
        newest.word = word;
        newest.seq = m_lastSeq;
    }

    const quint32 changed = before ^ word;
    // A change inside an edge's confirmation time decides whether the cycle confirms it.
    for (int i = 0; i < m_edgeCount; ++i) {
        Edge& e = m_edges[i];
        if (!e.applied && e.boardInput >= 0 && ((changed >> e.boardInput) & 1u) && atMs < e.atMs + e.confirmMs)
            e.activeAtConfirm = (((word >> e.boardInput) & 1u) != 0) != e.activeLow;
    }
    // Each logical input on its own: two of them may share a board input.
    for (int input = 0; input < kOpenings; ++input) {
        const Opening& o = m_openings[input];
        if (!o.armed || o.boardInput < 0 || o.boardInput >= kInputs || !((changed >> o.boardInput) & 1u))
            continue;
        const bool active = (((word >> o.boardInput) & 1u) != 0) != o.activeLow;
        if (active && o.mask != 0)
            addEdge(input, o, atMs, dueFromMs);
    }
}

void CycleHandover::addEdge(int input, const Opening& opening, qint64 atMs, qint64 dueFromMs)
{
    if (m_edgeCount == kEdgeCapacity) {
        // No room: withdrawn at once. Withdrawing early is safe; forgetting an edge is not.
        holdAsEdge(m_lastSeq, opening.mask, opening.levels);
        return;
    }
    Edge& e = m_edges[m_edgeCount++];
    e = Edge{};
    e.input = input;
    e.boardInput = opening.boardInput;
    e.atMs = atMs;
    e.dueFromMs = dueFromMs;
    e.confirmMs = opening.confirmMs;
    e.dueAfterMs = opening.confirmMs + qMax<qint64>(opening.deadlineMs, 0);
    e.activeLow = opening.activeLow;
    e.seq = m_lastSeq;
    e.mask = opening.mask;
    e.levels = opening.levels & opening.mask;
}

void CycleHandover::holdAsEdge(quint64 seq, quint32 mask, quint32 levels)
{
    levels &= mask;
    if (m_edgeCount < kEdgeCapacity) {
        Edge& e = m_edges[m_edgeCount++];
        e = Edge{};
        e.seq = seq;
        e.mask = mask;
        e.levels = levels;
        e.applied = true;
    } else {
        // The newest edge takes the levels too and lasts until the later one's check.
        Edge& newest = m_edges[m_edgeCount - 1];
        newest.mask |= mask;
        newest.levels = (newest.levels & ~mask) | levels;
        newest.seq = qMax(newest.seq, seq);
        newest.applied = true;
    }
    rebuildHold();
}

int CycleHandover::applyDue(qint64 now, quint32* published, Applied* applied, int room)
{
    int n = 0;
    auto note = [&](int input, qint64 lateMs) {
        *published = withHold(*published);
        if (n < room)
            applied[n] = Applied{input, lateMs, *published};
        ++n;
    };
    for (int i = 0; i < m_edgeCount; ++i) {
        Edge& e = m_edges[i];
        if (e.applied || !e.activeAtConfirm || now - e.dueFromMs < e.dueAfterMs)
            continue;
        e.applied = true;
        m_holdMask |= e.mask;
        m_holdLevels = (m_holdLevels & ~e.mask) | e.levels;
        note(e.boardInput, now - e.dueFromMs);
    }
    if (m_timed.set && !m_timed.applied && now >= m_timed.atMs) {
        m_timed.applied = true;
        m_holdMask |= m_timed.mask;
        m_holdLevels = (m_holdLevels & ~m_timed.mask) | m_timed.levels;
        note(-1, now - m_timed.atMs);
    }
    // A hold taken at once (a full edge list) goes with this word too.
    *published = withHold(*published);
    return n;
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

void CycleHandover::setOpenings(const Opening (&openings)[kOpenings])
{
    for (int i = 0; i < kOpenings; ++i)
        m_openings[i] = openings[i];
}

void CycleHandover::taken(quint64 seq)
{
    for (int i = m_edgeCount - 1; i >= 0; --i) {
        if (m_edges[i].seq <= seq && !m_edges[i].applied)
            removeEdge(i);
    }
}

void CycleHandover::dropped(quint64 seq, int input)
{
    for (int i = m_edgeCount - 1; i >= 0; --i) {
        if (m_edges[i].seq == seq && m_edges[i].input == input)
            removeEdge(i);
    }
    rebuildHold();
}

void CycleHandover::checked(quint64 seq, quint32 mask)
{
    for (int i = 0; i < m_edgeCount; ++i) {
        Edge& e = m_edges[i];
        if (e.seq <= seq)
            e.mask &= ~mask;
    }
    if (m_timed.set && m_timed.seq <= seq && (m_timed.mask & mask) != 0)
        m_timed = TimedCut{};
    removeEmptyEdges();
    rebuildHold();
}

void CycleHandover::cycleWord(quint32 word, quint64 seq)
{
    for (int i = 0; i < m_edgeCount; ++i) {
        Edge& e = m_edges[i];
        if (e.applied && e.seq <= seq)
            e.mask &= word ^ e.levels;
    }
    if (m_timed.applied && m_timed.seq <= seq) {
        m_timed.mask &= (word ^ m_timed.levels);
        if (m_timed.mask == 0)
            m_timed = TimedCut{};
    }
    removeEmptyEdges();
    rebuildHold();
}

void CycleHandover::setTimedCut(quint32 mask, quint32 levels, qint64 atMs, quint64 seq)
{
    dropTimedCut();
    if (mask == 0)
        return;
    // An applied one stays as a hold until its check, as an edge's hold; the new one takes its place.
    if (m_timed.applied)
        holdAsEdge(m_timed.seq, m_timed.mask, m_timed.levels);
    m_timed = TimedCut{};
    m_timed.set = true;
    m_timed.atMs = atMs;
    m_timed.seq = seq;
    m_timed.mask = mask;
    m_timed.levels = levels & mask;
    rebuildHold();
}

void CycleHandover::dropTimedCut()
{
    if (m_timed.set && !m_timed.applied)
        m_timed = TimedCut{};
}

void CycleHandover::dropAll()
{
    m_first = 0;
    m_count = 0;
    dropEdges();
}

void CycleHandover::dropEdges()
{
    m_edgeCount = 0;
    m_timed = TimedCut{};
    rebuildHold();
}

quint32 CycleHandover::edgeHoldMask() const
{
    quint32 mask = 0;
    for (int i = 0; i < m_edgeCount; ++i)
        if (m_edges[i].applied)
            mask |= m_edges[i].mask;
    return mask;
}

void CycleHandover::removeEdge(int i)
{
    for (int j = i + 1; j < m_edgeCount; ++j)
        m_edges[j - 1] = m_edges[j];
    --m_edgeCount;
}

void CycleHandover::removeEmptyEdges()
{
    for (int i = m_edgeCount - 1; i >= 0; --i) {
        if (m_edges[i].mask == 0)
            removeEdge(i);
    }
}

void CycleHandover::rebuildHold()
{
    m_holdMask = 0;
    m_holdLevels = 0;
    for (int i = 0; i < m_edgeCount; ++i) {
        const Edge& e = m_edges[i];
        if (!e.applied)
            continue;
        m_holdMask |= e.mask;
        m_holdLevels = (m_holdLevels & ~e.mask) | e.levels;
    }
    if (m_timed.applied) {
        m_holdMask |= m_timed.mask;
        m_holdLevels = (m_holdLevels & ~m_timed.mask) | m_timed.levels;
    }
}
