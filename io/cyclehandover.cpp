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

    for (int r = 0; r < kInputs; ++r) {
        const bool was = (before >> r) & 1u;
        const bool is = (word >> r) & 1u;
        if (was == is)
            continue;
        const Opening& o = m_openings[r];
        const bool active = is != o.activeLow;
        // A change inside an edge's confirmation time decides whether the cycle confirms it.
        for (int i = 0; i < m_edgeCount; ++i) {
            Edge& e = m_edges[i];
            if (e.input == r && !e.applied && atMs < e.atMs + e.confirmMs)
                e.activeAtConfirm = active;
        }
        if (o.armed && active && atMs >= o.fromMs) {
            if (o.mask != 0)
                addEdge(r, atMs, dueFromMs, o.mask, o.levels, 0);
            if (o.laterMask != 0)
                addEdge(r, atMs, dueFromMs, o.laterMask, o.laterLevels, o.laterMs);
        }
    }
}

void CycleHandover::addEdge(int input, qint64 atMs, qint64 dueFromMs, quint32 mask, quint32 levels, qint64 laterMs)
{
    if (m_edgeCount == kEdgeCapacity) {
        // No room: the newest edge takes this one's levels at once and lasts until this change is
        // handled. Withdrawing early is safe; forgetting an edge is not.
        Edge& newest = m_edges[m_edgeCount - 1];
        newest.mask |= mask;
        newest.levels = (newest.levels & ~mask) | (levels & mask);
        newest.seq = m_lastSeq;
        newest.applied = true;
        rebuildHold();
        return;
    }
    Edge& e = m_edges[m_edgeCount++];
    e = Edge{};
    e.input = input;
    e.atMs = atMs;
    e.dueFromMs = dueFromMs;
    e.laterMs = laterMs;
    e.seq = m_lastSeq;
    e.mask = mask;
    e.levels = levels & mask;
    e.confirmMs = m_openings[input].confirmMs;
}

int CycleHandover::applyDue(qint64 now, quint32* published, Applied* applied, int room)
{
    int n = 0;
    for (int i = 0; i < m_edgeCount; ++i) {
        Edge& e = m_edges[i];
        if (e.applied || !e.activeAtConfirm || now - e.dueFromMs < e.confirmMs + e.laterMs + kDeadlineMs)
            continue;
        e.applied = true;
        m_holdMask |= e.mask;
        m_holdLevels = (m_holdLevels & ~e.mask) | e.levels;
        *published = withHold(*published);
        if (n < room)
            applied[n] = Applied{e.input, now - e.dueFromMs, *published};
        ++n;
    }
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

void CycleHandover::setOpenings(const Opening (&openings)[kInputs])
{
    for (int r = 0; r < kInputs; ++r)
        m_openings[r] = openings[r];
}

void CycleHandover::handled(quint64 seq)
{
    for (int i = m_edgeCount - 1; i >= 0; --i) {
        if (m_edges[i].seq <= seq)
            removeEdge(i);
    }
    rebuildHold();
}

void CycleHandover::setTimedCut(quint32 mask, quint32 levels, qint64 atMs)
{
    dropTimedCut();
    if (m_edgeCount == kEdgeCapacity || mask == 0)
        return;
    Edge& e = m_edges[m_edgeCount++];
    e = Edge{};
    e.input = -1;
    e.atMs = atMs;
    e.dueFromMs = atMs;
    // Never ended by handled(): only dropTimedCut ends it.
    e.seq = ~quint64(0);
    e.mask = mask;
    e.levels = levels & mask;
}

void CycleHandover::dropTimedCut()
{
    for (int i = m_edgeCount - 1; i >= 0; --i) {
        if (m_edges[i].input < 0)
            removeEdge(i);
    }
    rebuildHold();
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
    rebuildHold();
}

void CycleHandover::removeEdge(int i)
{
    for (int j = i + 1; j < m_edgeCount; ++j)
        m_edges[j - 1] = m_edges[j];
    --m_edgeCount;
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
}
