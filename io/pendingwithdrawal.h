// Withdrawing output levels the cycle published that no word sent to the board has carried yet.
// The IO thread sends the newest published word once a pass; a withdrawal published and taken back
// before its next pass (the clamp's pre-cut and the check's permission in one step, any short cut)
// would never reach the board. So the IO thread sends such a withdrawal first, laid over the
// newest word, and the newest word itself in its next pass. Bounded: one word pending, never a
// queue. Only withdrawing levels are kept, so the word sent first never permits an output that
// the newest word withholds, and where nothing was withdrawn the newest word goes out as it is.
// Shared by the GUI thread (published) and the IO thread (the rest): every call with ioMutex held.
#pragma once

#include <QtGlobal>

class PendingWithdrawal {
public:
    // GUI thread: `word` is published. The bits of `mask` that it has at their withdrawing level
    // (`levels`) are kept until a word sent to the board carries them.
    void published(quint32 word, quint32 mask, quint32 levels)
    {
        const quint32 withdrawn = ~(word ^ levels) & mask;
        m_mask |= withdrawn;
        m_levels = (m_levels & ~withdrawn) | (levels & withdrawn);
    }

    // IO thread, once a pass: the word to send, `published` with the withdrawals kept laid over
    // it. `mustSend` tells that it goes to the board whatever the board echoes, because the last
    // word sent did not carry them.
    quint32 wordToSend(quint32 published, bool* mustSend)
    {
        // A withdrawal the last word sent carries stood on the board all along: nothing to catch up.
        if (m_anySent)
            m_mask &= (m_lastSent ^ m_levels);
        *mustSend = m_mask != 0;
        return withPending(published);
    }
    // `word` with the withdrawals kept laid over it.
    quint32 withPending(quint32 word) const { return (word & ~m_mask) | (m_levels & m_mask); }

    // IO thread: `word` went to the board.
    void sent(quint32 word)
    {
        m_lastSent = word;
        m_anySent = true;
        m_mask &= (word ^ m_levels);
    }

    // The start of the cycle: what was published while the window was built never reaches the board.
    void drop() { m_mask = 0; }

private:
    quint32 m_mask = 0;
    quint32 m_levels = 0;
    // IO thread: the last word sent.
    quint32 m_lastSent = 0;
    bool m_anySent = false;
};
