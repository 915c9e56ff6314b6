#include "io/controlport.h"

#include "core/cycleclock.h"
#include "core/globals.h"
#include "core/shellrunner.h"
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
    // A reboot or power-off the program starts ends the IO thread's traffic.
    ShellRunner::setBeforeProcessEnd(this, [this] { latchBeforeProcessEnd(); }, [this] { endCalledOff(); });
}

ControlPort::~ControlPort()
{
    ShellRunner::clearBeforeProcessEnd(this);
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
    // A tick that comes before the IO thread proper starts reads its edges from inputs at rest.
    inputsAtRest();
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
    // The cycle starts from inputs at rest: an input active now counts as its edge, whatever its
    // polarity. What the IO thread read while the window was built goes to the cycle's first
    // ticks, in order (the mould may have opened and closed meanwhile); until they have taken it,
    // and checked any opening in it, the clamp stays latched withdrawn from the first word the
    // board gets.
    // A tick that came before (the screen's thread free while the window was built) has started
    // the cycle already: the edges it took stand, and only the changes kept since follow them.
    // Counted from rest again, an opening it took and checked would come a second time. The
    // clamp stays latched all the same while an input stands active: the opening that tick took
    // stood on the board before it, and its check is still to come.
    const bool cycleStarted = m_inputsTaken;
    if (!cycleStarted)
        inputsAtRest();
    {
        const qint64 now = m_ioThread->now();
        IOWordLock lock;
        CycleHandover& handover = m_ioThread->handover();
        handover.countFrom(now);
        quint32 inactive = 0;
        for (int r = 0; r < 8; ++r)
            inactive |= quint32(inputActiveLow(r) ? 1 : 0) << r;
        if (activeParams->spareInputSubstitute >= 1 && activeParams->spareInputSubstitute <= 3)
            inactive = (inactive & ~bit(kSpareInput)) |
                (quint32(inputActiveLow(activeParams->spareInputSubstitute - 1) ? 1 : 0) << kSpareInput);
        const quint32 present = boardInputs & 0x3FFu;
        if (!cycleStarted && handover.kept() == 0 && present != inactive)
            handover.keep(present, now);
        if (handover.kept() > 0 || (cycleStarted && present != inactive))
            handover.latchNow(CycleHandover::Latch::Start, now);
        m_ioThread->withdrawals().drop();
        publishWithHold(outputWord);
    }
    m_ioThread->holdOutputs(false);
    if (cycleReceiver && !m_cycleReceiver) {
        m_cycleReceiver = cycleReceiver;
        connect(m_ioThread, SIGNAL(sigIOChange()), cycleReceiver, SLOT(Run()), Qt::QueuedConnection);
    }
}

void ControlPort::inputsAtRest()
{
    for (int i = 0; i < 8; ++i)
        prevInput[i] = inputActiveLow(i) ? 1 : 0;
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

void ControlPort::publishWithHold(quint32 word)
{
    if (!m_ioThread) {
        setPublished(word);
        return;
    }
    CycleHandover& handover = m_ioThread->handover();
    // The clamp's withdrawn level: the rest levels may have changed with the parameters.
    const quint32 clamp = outputGroup(0);
    handover.setLatchLevels(clamp, (restBit(0) ^ 1u) ? clamp : 0u);
    setPublished(handover.withLatch(word));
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
    m_ioThread->prepareEndWord();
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
        // The clamp stays withdrawn while the IO thread holds it latched.
        publishWithHold(outputWord);
    }
    if (outputWord != lastPublishedOutputs) {
        lastPublishedOutputs = outputWord;
        emit sigIOChange();
    }
}

void ControlPort::publishWithdrawals()
{
    quint32 mask;
    quint32 levels;
    withdrawingLevels(&mask, &levels);
    const quint32 withdrawn = ~(outputWord ^ levels) & mask;
    const quint32 word = (lastPublishedOutputs & ~withdrawn) | (outputWord & withdrawn);
    if (word == lastPublishedOutputs)
        return;
    {
        IOWordLock lock;
        publishWithHold(word);
    }
    lastPublishedOutputs = word;
    emit sigIOChange();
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
        // The board's present word: the newest reading.
        m_taken = CycleHandover::Change{};
        m_taken.word = boardInputs;
        m_taken.atMs = now;
        m_taken.seq = m_ioThread->handover().lastSeq();
        m_taken.reading = m_ioThread->handover().readings();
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

void ControlPort::setCycleFacts(bool detecting, bool openingAwaits, qint64 withdrawByMs, bool verdictWithholds)
{
    if (!m_ioThread)
        return;
    bool endLatched;
    {
        IOWordLock lock;
        CycleHandover& handover = m_ioThread->handover();
        const bool before = handover.latchReason() == CycleHandover::Latch::ProcessEnd;
        handover.setCycleFacts(detecting, openingAwaits, withdrawByMs, verdictWithholds);
        m_ioThread->prepareEndWord();
        // Detection came on otherwise than by a start (an alarm) while the process ends.
        endLatched = !before && handover.latchReason() == CycleHandover::Latch::ProcessEnd;
        if (endLatched)
            setPublished(handover.withLatch(publishedOutputs));
    }
    if (endLatched)
        LOG(WARNING) << "Detection runs while the process ends: the clamp is latched withdrawn";
}

void ControlPort::checkRuns()
{
    if (!m_ioThread)
        return;
    IOWordLock lock;
    m_ioThread->handover().checkRuns();
}

int ControlPort::boardInputBit(int input) const
{
    // As the board reports them: the spare input in place of the one it stands in for.
    const int replaced = activeParams->spareInputSubstitute - 1;
    return (replaced >= 0 && replaced <= 2 && input == replaced) ? kSpareInput : input;
}

void ControlPort::setEdgeWithdrawal(quint32 inputs, qint64 confirmMs, const std::array<qint64, 8>& laterMs)
{
    if (!m_ioThread)
        return;
    quint32 mask = 0;
    quint32 levels = 0;
    std::array<qint64, CycleHandover::kEdgeBits> boardLaterMs{};
    for (int i = 0; i < 8; ++i) {
        if (!((inputs >> i) & 1u))
            continue;
        const int boardBit = boardInputBit(i);
        mask |= bit(boardBit);
        levels |= quint32(inputActiveLow(i) ? 0 : 1) << boardBit;
        boardLaterMs[size_t(boardBit)] = laterMs[size_t(i)];
    }
    IOWordLock lock;
    m_ioThread->handover().setEdgeWithdrawal(mask, levels, confirmMs, boardLaterMs);
}

void ControlPort::edgesAnswered(quint32 unansweredInputs)
{
    if (!m_ioThread)
        return;
    quint32 unanswered = 0;
    for (int i = 0; i < 8; ++i) {
        if ((unansweredInputs >> i) & 1u)
            unanswered |= bit(boardInputBit(i));
    }
    IOWordLock lock;
    m_ioThread->handover().edgesAnswered(m_taken.seq, unanswered);
}

void ControlPort::releaseLatch()
{
    if (!m_ioThread)
        return;
    bool released;
    const qint64 now = m_ioThread->now();
    {
        IOWordLock lock;
        released = m_ioThread->handover().release(m_taken.seq, m_taken.reading, now);
        if (released)
            publishWithHold(outputWord);
    }
    if (released)
        LOG(INFO) << "Detection cycle: the IO thread's latch of the clamp let go";
}

void ControlPort::latchBeforeProcessEnd()
{
    if (!m_ioThread)
        return;
    quint32 word;
    const qint64 now = m_ioThread->now();
    {
        IOWordLock lock;
        CycleHandover& handover = m_ioThread->handover();
        handover.latchNow(CycleHandover::Latch::ProcessEnd, now);
        if (!handover.latched()) {
            LOG(INFO) << "The process ends while detection is stopped: a start before it has ended latches the "
                         "clamp withdrawn";
            return;
        }
        publishWithHold(outputWord);
        word = publishedOutputs;
    }
    LOG(WARNING) << "The process ends while detection runs: the clamp is latched withdrawn (word 0x" << std::hex
                 << (word & kOutputMask) << std::dec << ")";
    if (!m_ioThread->isRunning() || m_ioThread->boardAnswering() == false)
        return;
    // The board keeps its last word: it is to be the latched one.
    constexpr int kWaitMs = 500;
    constexpr int kStepMs = 5;
    for (int waited = 0; waited < kWaitMs && !m_ioThread->boardShows(word, outputGroup(0)); waited += kStepMs)
        QThread::msleep(kStepMs);
}

void ControlPort::detectionStarts()
{
    if (!m_ioThread)
        return;
    bool latched;
    {
        IOWordLock lock;
        CycleHandover& handover = m_ioThread->handover();
        latched = handover.latchForEndUnderway();
        if (latched)
            setPublished(handover.withLatch(publishedOutputs));
    }
    if (latched)
        LOG(WARNING) << "Detection starts while the process ends: the clamp is latched withdrawn";
}

void ControlPort::endCalledOff()
{
    if (!m_ioThread)
        return;
    const qint64 now = m_ioThread->now();
    bool calledOff;
    {
        IOWordLock lock;
        calledOff = m_ioThread->handover().endCalledOff(now);
    }
    if (calledOff)
        LOG(WARNING) << "The process goes on: the clamp stays latched withdrawn until the detection cycle has taken a "
                        "fresh reading of the inputs";
}

bool ControlPort::clampLatched() const
{
    if (!m_ioThread)
        return false;
    IOWordLock lock;
    return m_ioThread->handover().latched();
}

bool ControlPort::latchOverridesCycle() const
{
    if (!m_ioThread)
        return false;
    IOWordLock lock;
    return ((publishedOutputs ^ outputWord) & outputGroup(0)) != 0;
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

quint32 ControlPort::presentInputs(quint64* seq) const
{
    quint32 word;
    {
        // The word and the number of its newest change as one: the IO thread sets both under
        // this lock.
        IOWordLock lock;
        word = boardInputs;
        *seq = m_ioThread ? m_ioThread->handover().lastSeq() : 0;
    }
    word = substituteSpare(word);
    quint32 active = 0;
    for (int i = 0; i < 8; ++i) {
        if ((((word >> i) & 1u) != 0) != inputActiveLow(i))
            active |= 1u << i;
    }
    return active;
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
