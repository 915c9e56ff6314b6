#include "io/controlport.h"

#include "core/cycleclock.h"
#include "core/globals.h"
#include "core/systemparam.h"
#include "io/ioserialline.h"
#include "io/iothread.h"
#include "io/iowordlock.h"
#include "mainwindow/mojuwizard.h"

#include <glog/logging.h>

#include <algorithm>

namespace {

constexpr quint32 kOutputMask = 0x3FFu;

quint32 bit(int i)
{
    return 1u << i;
}

}  // namespace

ControlPort::ControlPort(QObject* parent) : QObject(parent)
{
    openIOSerialPort();
    resetOutputs();
    publishOutputs();
}

ControlPort::~ControlPort()
{
    // The program keeps the port for its whole life; tests tear it down.
    delete m_ioThread;
}

void ControlPort::startIOThread()
{
    startIOThread(mainWindow);
}

void ControlPort::startPolling()
{
    if (m_ioThread)
        return;
    m_ioThread = new IOThread(ioSerialPort, CycleClock::source());
    m_ioThread->holdOutputs(true);
    // On a simulated clock the test runs the thread's turns at their times.
    if (!CycleClock::simulated())
        m_ioThread->start(QThread::InheritPriority);
}

void ControlPort::startIOThread(QObject* cycleReceiver)
{
    if (!m_ioThread) {
        m_ioThread = new IOThread(ioSerialPort, CycleClock::source());
        if (!CycleClock::simulated())
            m_ioThread->start(QThread::InheritPriority);
    }
    // The cycle's ticks count from here, not from the start of the early polls.
    m_ioThread->heartbeat();
    // The cycle starts from the board's present levels: what the IO thread kept while the window
    // was built is history, and so is any deadline or hold set then. An input active now counts
    // as its edge, whatever its polarity; an opening that withdraws is held from the first word
    // the board gets, until its tick has handled it.
    for (int i = 0; i < 8; ++i)
        prevInput[i] = inputActiveLow(i) ? 1 : 0;
    {
        const qint64 now = m_ioThread->now();
        IOWordLock lock;
        CycleHandover& handover = m_ioThread->handover();
        handover.dropAll();
        quint32 inactive = 0;
        for (int r = 0; r < 8; ++r)
            inactive |= quint32(inputActiveLow(r) ? 1 : 0) << r;
        if (activeParams->spareInputSubstitute >= 1 && activeParams->spareInputSubstitute <= 3)
            inactive = (inactive & ~bit(kSpareInput)) |
                (quint32(inputActiveLow(activeParams->spareInputSubstitute - 1) ? 1 : 0) << kSpareInput);
        const quint32 present = boardInputs & 0x3FFu;
        m_takenThrough = handover.lastSeq();
        if (present != inactive) {
            handover.keep(inactive, present, now);
            handover.applyDue(now + CycleHandover::kDeadlineMs + 100000, &publishedOutputs, nullptr, 0);
        }
        m_ioThread->withdrawals().drop();
        publishWithHold();
    }
    m_ioThread->holdOutputs(false);
    if (cycleReceiver && !m_cycleReceiver) {
        m_cycleReceiver = cycleReceiver;
        connect(m_ioThread, SIGNAL(sigIOChange()), cycleReceiver, SLOT(Run()), Qt::QueuedConnection);
    }
}

quint32 ControlPort::restBit(int i) const
{
    return activeParams->outputRestState[i] != 0 ? 1u : 0u;
}

void ControlPort::withdrawingLevels(quint32* mask, quint32* levels) const
{
    *mask = 0;
    *levels = 0;
    for (int o : {0, 1}) {
        const quint32 cut = restBit(o) ^ 1u;
        *mask |= bit(o);
        *levels |= cut << o;
        if (activeParams->spareOutputSubstitute == o + 1) {
            *mask |= bit(kSpareOutput);
            *levels |= cut << kSpareOutput;
        }
    }
}

quint32 ControlPort::outputGroup(int o) const
{
    return bit(o) | (activeParams->spareOutputSubstitute == o + 1 ? bit(kSpareOutput) : 0u);
}

void ControlPort::publishWithHold()
{
    if (!m_ioThread) {
        setPublished(outputWord);
        return;
    }
    CycleHandover& handover = m_ioThread->handover();
    handover.cycleWord(outputWord, m_takenThrough);
    setPublished(handover.withHold(outputWord));
}

void ControlPort::setPublished(quint32 word)
{
    publishedOutputs = word;
    if (!m_ioThread)
        return;
    // A cut in this word reaches the board even if a newer word permits again before the IO
    // thread's next pass.
    quint32 mask;
    quint32 levels;
    withdrawingLevels(&mask, &levels);
    m_ioThread->withdrawals().published(word, mask, levels);
}

void ControlPort::setOutput(int i, bool active)
{
    if (i < 0 || i >= kIOCount)
        return;
    const quint32 level = (active ? 1u : 0u) ^ restBit(i);
    outputWord = (outputWord & ~bit(i)) | (level << i);
    if (activeParams->spareOutputSubstitute == i + 1)
        outputWord = (outputWord & ~bit(kSpareOutput)) | (level << kSpareOutput);
}

void ControlPort::resetOutputs()
{
    quint32 word = ~kOutputMask;
    for (int i = 0; i < kIOCount; ++i)
        word |= restBit(i) << i;
    const int mirrored = activeParams->spareOutputSubstitute;
    if (mirrored >= 1 && mirrored <= kIOCount)
        word = (word & ~bit(kSpareOutput)) | (restBit(mirrored - 1) << kSpareOutput);
    outputWord = word;
}

void ControlPort::publishOutputs()
{
    {
        IOWordLock lock;
        // Withdrawals the IO thread applied for an edge stay until its check.
        publishWithHold();
    }
    if (outputWord != lastPublishedOutputs) {
        lastPublishedOutputs = outputWord;
        emit sigIOChange();
    }
}

bool ControlPort::inputActiveLow(int i) const
{
    // Only inputs 0..7 have a polarity setting; inputs 8 and 9 are active high.
    return i >= 0 && i < 8 && activeParams->inputPolarity[i] != 0;
}

quint32 ControlPort::substituteSpare(quint32 word) const
{
    // The spare input stands in for input 0, 1 or 2.
    const int replaced = activeParams->spareInputSubstitute - 1;
    if (replaced < 0 || replaced > 2)
        return word;
    const quint32 spare = (word >> kSpareInput) & 1u;
    return (word & ~bit(replaced)) | (spare << replaced);
}

bool ControlPort::inputEdge(int pos)
{
    if (pos < 0 || pos >= 8)
        return false;
    quint32 rose = 0;
    quint32 fell = 0;
    if (m_inputsTaken) {
        inputWord = substituteSpare(m_taken.word);
        rose = substituteSpare(m_taken.rose) & ~m_foldedReported;
        fell = substituteSpare(m_taken.fell) & ~m_foldedReported;
    } else {
        {
            IOWordLock lock;
            inputWord = boardInputs;
        }
        inputWord = substituteSpare(inputWord);
    }

    const quint8 b = (inputWord >> pos) & 1u;
    const quint8 p = prevInput[pos];
    const bool activeLow = inputActiveLow(pos);
    // A change folded into one kept entry may have gone and come back between two levels.
    const bool folded = ((activeLow ? fell : rose) >> pos) & 1u;
    const bool edge = folded || (activeLow ? (p == 1 && b == 0) : (p == 0 && b == 1));

    // Safety door back at its inactive level. prevInput of the door is only updated by the call
    // for the door input itself, so every call of the tick before that one sees the release too.
    const int machineType = activeParams->machineType;
    if (machineType != 1 && machineType != 2) {
        const quint8 door = (inputWord >> kDoorInput) & 1u;
        const quint8 doorBefore = prevInput[kDoorInput];
        const bool doorLow = inputActiveLow(kDoorInput);
        const bool foldedRelease = ((doorLow ? rose : fell) >> kDoorInput) & 1u;
        const bool released = foldedRelease || (doorLow ? (doorBefore == 0 && door == 1) : (doorBefore == 1 && door == 0));
        if (released)
            releaseDoor();
    }

    prevInput[pos] = b;
    m_foldedReported |= bit(pos);
    return edge;
}

void ControlPort::takeInputs()
{
    m_foldedReported = 0;
    m_takenAge = 0;
    m_takenKept = false;
    if (!m_ioThread) {
        IOWordLock lock;
        m_taken = CycleHandover::Change{};
        m_taken.word = boardInputs;
        m_inputsTaken = true;
        return;
    }
    const qint64 now = m_ioThread->now();
    IOWordLock lock;
    if (m_ioThread->handover().take(&m_taken)) {
        m_takenAge = now - m_taken.atMs;
        m_takenKept = true;
    } else {
        m_taken = CycleHandover::Change{};
        m_taken.word = boardInputs;
        m_taken.atMs = now;
        m_taken.seq = m_ioThread->handover().lastSeq();
    }
    m_inputsTaken = true;
}

qint64 ControlPort::nextChangeAt() const
{
    const qint64 now = boardNow();
    if (!m_ioThread)
        return now;
    CycleHandover::Change next;
    IOWordLock lock;
    return m_ioThread->handover().peek(&next) ? next.atMs : now;
}

bool ControlPort::activeAfter(int i, qint64 ms) const
{
    if (i < 0 || i >= kIOCount)
        return false;
    quint32 word;
    {
        IOWordLock lock;
        word = m_ioThread ? m_ioThread->handover().wordAt(m_taken, m_taken.atMs + ms) : boardInputs;
    }
    return (((substituteSpare(word) >> i) & 1u) != 0) != inputActiveLow(i);
}

void ControlPort::setOpenings(quint32 armed, const Opening (&openings)[8])
{
    if (!m_ioThread)
        return;
    // Only the cuts are handed over: a hold never puts an output at a permitting level.
    quint32 withdrawing = 0;
    quint32 activeLevels = 0;
    withdrawingLevels(&withdrawing, &activeLevels);

    // The IO thread sees board inputs: an edge on an input the spare input stands in for comes
    // from the spare input.
    const int replaced = activeParams->spareInputSubstitute - 1;
    CycleHandover::Opening byInput[CycleHandover::kOpenings];
    for (int pos = 0; pos < 8; ++pos) {
        if (!((armed >> pos) & 1u))
            continue;
        const Opening& from = openings[pos];
        CycleHandover::Opening& o = byInput[pos];
        o.armed = true;
        o.boardInput = (replaced >= 0 && replaced <= 2 && pos == replaced) ? kSpareInput : pos;
        o.activeLow = inputActiveLow(pos);
        o.mask = (outputGroup(0) | (from.cutEjector ? outputGroup(1) : 0u)) & withdrawing;
        o.levels = activeLevels & o.mask;
        o.confirmMs = from.confirmMs;
        o.deadlineMs = from.deadlineMs;
    }
    IOWordLock lock;
    m_ioThread->handover().setOpenings(byInput);
}

bool ControlPort::openingHeld() const
{
    if (!m_ioThread)
        return false;
    IOWordLock lock;
    return m_ioThread->handover().holding();
}

bool ControlPort::edgeHeld() const
{
    if (!m_ioThread)
        return false;
    IOWordLock lock;
    return m_ioThread->handover().edgeHoldMask() != 0;
}

bool ControlPort::openingWaiting() const
{
    if (!m_ioThread)
        return false;
    IOWordLock lock;
    return m_ioThread->handover().edgesWaiting() > 0;
}

void ControlPort::edgesTaken(quint64 seq)
{
    if (!m_ioThread)
        return;
    IOWordLock lock;
    m_takenThrough = seq;
    m_ioThread->handover().taken(seq);
    publishWithHold();
}

void ControlPort::edgeDropped(int pos)
{
    if (!m_ioThread)
        return;
    IOWordLock lock;
    m_ioThread->handover().dropped(m_taken.seq, pos);
    publishWithHold();
}

void ControlPort::checked(quint64 seq, bool cavity)
{
    if (!m_ioThread)
        return;
    IOWordLock lock;
    m_ioThread->handover().checked(seq, cavity ? kOutputMask : outputGroup(1));
    publishWithHold();
}

void ControlPort::setTimedClampCut(qint64 atMs, quint64 seq)
{
    if (!m_ioThread)
        return;
    const quint32 mask = outputGroup(0);
    const quint32 levels = ((restBit(0) ^ 1u) ? mask : 0u);
    const qint64 now = m_ioThread->now();
    IOWordLock lock;
    CycleHandover& handover = m_ioThread->handover();
    handover.setTimedCut(mask, levels, atMs, seq);
    // Overdue already (a late tick): it stands from this word on.
    quint32 word = publishedOutputs;
    handover.applyDue(now, &word, nullptr, 0);
    publishWithHold();
}

void ControlPort::clearTimedClampCut()
{
    if (!m_ioThread)
        return;
    IOWordLock lock;
    CycleHandover& handover = m_ioThread->handover();
    handover.dropTimedCut();
    publishWithHold();
}

void ControlPort::releaseAllOpenings()
{
    if (!m_ioThread)
        return;
    IOWordLock lock;
    m_ioThread->handover().dropEdges();
    publishWithHold();
}

qint64 ControlPort::boardNow() const
{
    return m_ioThread ? m_ioThread->now() : CycleClock::nowMs();
}

void ControlPort::releaseDoor()
{
    // Closing the door returns an active alarm output to rest, whichever level rest is; the
    // detection cycle raises it again if the alarm still stands.
    setOutput(kAlarmOutput, false);
    publishOutputs();
    doorReleaseFlag = 1;
}

bool ControlPort::sentBit(int i) const
{
    if (i < 0 || i >= kIOCount)
        return false;
    IOWordLock lock;
    return (publishedOutputs >> i) & 1u;
}

bool ControlPort::readBit(bool isOutput, int i) const
{
    if (i < 0 || i >= kIOCount)
        return false;
    if (isOutput)
        return (outputWord >> i) & 1u;
    return (((inputWord >> i) & 1u) != 0) != inputActiveLow(i);
}

void ControlPort::heartbeat()
{
    if (!m_ioThread)
        return;
    const qint64 sincePrevious = m_ioThread->heartbeat();
    // Said once the thread is back: while it was away only the IO thread watched the machine.
    if (sincePrevious > kTickGapLogMs)
        LOG(WARNING) << "Detection cycle: no tick for " << sincePrevious << " ms; the screen's thread was held";
}
