#include "io/iothread.h"

#include "core/globals.h"
#include "core/queuedlog.h"
#include "io/ioserialline.h"
#include "io/iowordlock.h"

#include <string>

IOThread::IOThread(IOSerialLine* line, MonotonicClock clock, QObject* parent)
    : QThread(parent), m_line(line), m_clock(clock), lastBeat(clock())
{
}

IOThread::~IOThread()
{
    // The program never ends the thread; tests and teardown do.
    requestInterruption();
    wait();
}

qint64 IOThread::heartbeat()
{
    const qint64 now = m_clock();
    return now - lastBeat.exchange(now);
}

void IOThread::run()
{
    lastBeat.store(m_clock());
    while (!isInterruptionRequested())
        pause(runTurn());
}

int IOThread::runTurn()
{
    // While the window is built the cycle has not begun and no output goes out: the board is
    // polled however long that takes.
    if (!m_outputsHeld.load() && m_clock() - lastBeat.load() > kHeartbeatTimeoutMs) {
        // The detection cycle has stalled: stop talking, so the board no longer sees a host.
        LOG_QUEUED(WARNING) << "controlport_thread - main_thread > 10s will timeout exit";
        m_polling = false;
        return kSilentPauseMs;
    }
    if (!m_line || !m_line->isOpen()) {
        m_polling = false;
        return kClosedPauseMs;
    }
    if (!m_polling)
        m_presence.resume(m_clock());
    m_polling = true;
    runPass();
    return kPassPauseMs;
}

void IOThread::runPass()
{
    quint32 wanted;
    // A withdrawal published since the last word sent goes out now, before any newer word.
    bool resend = false;
    {
        IOWordLock lock;
        wanted = m_withdrawals.wordToSend(publishedOutputs, &resend);
    }
    receiveFrames(wanted, resend);
    CycleHandover::Applied applied[kAppliedRoom];
    const int late = applyDeadlines(wanted, resend, applied);
    const BoardWatch watch = watchBoard();
    const bool due = watch.pollDue;
    // A frame the line did not take is not on the board: its withdrawal stays pending and goes
    // again in the next pass.
    if (due && resend && !m_outputsHeld.load() && m_line->writeIOFrame(kSetOutputs, wanted)) {
        IOWordLock lock;
        m_withdrawals.sent(wanted);
    }
    // Logged once the withdrawal is on its way.
    logApplied(applied, late);
    reportBoard(watch);
    if (!due)
        return;

    ++ioPassCount;
    if (ioPassCount == kBlock1Pass) {
        boardWordIndex = 0;
        m_line->writeIOFrame(kReadBlock1, 0);
    } else if (ioPassCount == kBlock2Pass) {
        boardWordIndex = 8;
        ioPassCount = 0;
        m_line->writeIOFrame(kReadBlock2, 0);
    } else {
        m_line->writeIOFrame(kPollInputs, 0);
    }
}

void IOThread::receiveFrames(quint32& wanted, bool& resend)
{
    if (m_line->bytesWaiting() <= 0)
        return;
    // Only what fits is read; the rest waits in the driver for the next pass.
    m_scanner.commit(m_line->read(m_scanner.tail(), m_scanner.room()));
    const int skipped = m_scanner.scan([&](const BoardFrame& frame) {
        noteBoardAnswer();
        handleFrame(frame, wanted, resend);
    });
    m_presence.addGarbage(skipped);
}

void IOThread::handleFrame(const BoardFrame& frame, quint32& wanted, bool& resend)
{
    switch (frame.type) {
    case 2: {
        const quint32 inputs = frame.inputs();
        quint32 before;
        const qint64 now = m_clock();
        // The board showed the earlier word when it answered the poll before the one this frame
        // answers: a pass before the previous reading. The change came after that, perhaps
        // several passes ago (the passes that read the data words poll no inputs), and its
        // deadline counts from there; at most kReadingGapPasses back, so that the first reading
        // after a pause (the line closed, the board silent) is not taken as long overdue.
        const qint64 since = m_lastReadingMs >= 0
            ? qMax(m_lastReadingMs - kPassPauseMs, now - kReadingGapPasses * kPassPauseMs)
            : now;
        m_lastReadingMs = now;
        {
            IOWordLock lock;
            before = boardInputs;
            boardInputs = inputs;
            // Kept for the cycle: a tick that comes late still sees every change, in order; an
            // edge that withdraws on time gets its deadline.
            if (inputs != before)
                m_handover.keep(before, inputs, now, since);
        }
        if (inputs != before)
            emit sigIOChange();
        if (frame.outputEcho() != (wanted & 0x3FFu))
            resend = true;
        break;
    }
    case 3:
    case 4:
        // Further words of a block are dropped.
        if (boardWordIndex < kBoardWordCount)
            boardWords[boardWordIndex++] = frame.word();
        break;
    default:
        // A valid frame that carries nothing for the host.
        break;
    }
}

int IOThread::applyDeadlines(quint32& wanted, bool& resend, CycleHandover::Applied (&applied)[kAppliedRoom])
{
    int n;
    bool changed;
    {
        IOWordLock lock;
        const quint32 before = publishedOutputs;
        n = m_handover.applyDue(m_clock(), &publishedOutputs, applied, kAppliedRoom);
        changed = publishedOutputs != before;
        if (changed)
            wanted = m_withdrawals.withPending(publishedOutputs);
    }
    // The board gets the withdrawal now, not after its next echo.
    if (changed)
        resend = true;
    // The pre-cut is made at its time whether or not the cycle is about to make it too: it is told
    // only when the cycle is late.
    if (m_clock() - lastBeat.load() <= kLateCycleMs / 2) {
        int kept = 0;
        for (int i = 0; i < qMin(n, kAppliedRoom); ++i)
            if (applied[i].input >= 0)
                applied[kept++] = applied[i];
        n = kept;
    }
    return n;
}

void IOThread::logApplied(const CycleHandover::Applied (&applied)[kAppliedRoom], int n)
{
    for (int i = 0; i < qMin(n, kAppliedRoom); ++i) {
        const std::string what = applied[i].input >= 0 ? "Edge on input " + std::to_string(applied[i].input + 1)
                                                       : std::string("Pre-cut of the clamp");
        LOG_QUEUED(WARNING) << what << " not handled while the detection cycle is " << applied[i].lateMs
                            << " ms late: the IO thread withdraws (word 0x" << std::hex << (applied[i].word & 0x3FFu)
                            << std::dec << ")";
    }
}

void IOThread::pause(int ms)
{
    // Short pauses are slept whole; long ones in steps so that a stop request is seen.
    constexpr int kStepMs = 20;
    while (ms > 0 && !isInterruptionRequested()) {
        const int step = qMin(ms, kStepMs);
        QThread::msleep(static_cast<unsigned long>(step));
        ms -= step;
    }
}

void IOThread::noteBoardAnswer()
{
    const qint64 now = m_clock();
    const qint64 silent = m_presence.silentFor(now);
    if (m_presence.frameReceived(now) == BoardPresence::Change::Back)
        m_backAfterMs = silent;
}

IOThread::BoardWatch IOThread::watchBoard()
{
    const qint64 now = m_clock();
    BoardWatch watch;
    watch.lost = m_presence.check(now) == BoardPresence::Change::Lost;
    watch.silentMs = m_presence.silentFor(now);
    watch.garbage = m_presence.takeGarbageReport(now);
    watch.pollDue = m_presence.pollDue(now);
    return watch;
}

void IOThread::reportBoard(const BoardWatch& watch)
{
    if (const qint64 silent = m_backAfterMs; silent >= 0) {
        m_backAfterMs = -1;
        LOG_QUEUED(INFO) << "IO board answers again after " << silent << " ms of silence";
        emit sigBoardAnswering(true);
    }
    if (watch.lost) {
        LOG_QUEUED(WARNING) << "IO board not answering: no frame for " << watch.silentMs << " ms on "
                            << m_line->device().toStdString() << "; polling every " << BoardPresence::kLostPollMs
                            << " ms until it answers";
        emit sigBoardAnswering(false);
    }
    if (const qint64 garbage = watch.garbage)
        LOG_QUEUED(WARNING) << "IO board line: " << garbage << " received bytes were no frame in the last minute";
}
