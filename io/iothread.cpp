#include "io/iothread.h"

#include "core/globals.h"
#include "core/queuedlog.h"
#include "io/endword.h"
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
    const qint64 now = m_clock();
    if (!m_outputsHeld.load() && now - lastBeat.load() > kHeartbeatTimeoutMs) {
        // The detection cycle has stalled: stop talking, so the board no longer sees a host. While
        // detection runs the clamp is latched withdrawn first, and the board is seen to show it
        // (it keeps its last word) before the thread falls silent.
        const bool first = m_lateSince < 0;
        if (first)
            m_lateSince = now;
        if (m_line && m_line->isOpen() && now - m_lateSince < kSilenceGraceMs) {
            bool latched;
            bool detecting;
            quint32 word;
            {
                IOWordLock lock;
                latched = m_handover.latched();
                detecting = m_handover.detecting();
                word = m_withdrawals.withPending(publishedOutputs);
            }
            if ((first && detecting) || (latched && !boardShows(word, 0x3FFu))) {
                resumePolling(now);
                runPass(first ? CycleHandover::Latch::Silence : CycleHandover::Latch::None);
                return kPassPauseMs;
            }
        }
        LOG_QUEUED(WARNING) << "controlport_thread - main_thread > 10s will timeout exit";
        m_polling = false;
        m_silent.store(true);
        return kSilentPauseMs;
    }
    m_silent.store(false);
    m_lateSince = -1;
    if (!m_line || !m_line->isOpen()) {
        m_polling = false;
        return kClosedPauseMs;
    }
    resumePolling(now);
    runPass();
    return kPassPauseMs;
}

void IOThread::resumePolling(qint64 now)
{
    if (m_polling)
        return;
    m_polling = true;
    m_presence.resume(now);
    // The board was not read meanwhile: a latch lets go only on readings from here on.
    IOWordLock lock;
    m_handover.trafficResumed(now);
}

void IOThread::runPass(CycleHandover::Latch reason)
{
    // Read once: a hold that ends during the pass lets the next pass send, never this one with a
    // word computed while it held.
    const bool held = m_outputsHeld.load();
    quint32 wanted;
    // A withdrawal published since the last word sent goes out now, before any newer word.
    bool resend = false;
    {
        IOWordLock lock;
        wanted = m_withdrawals.wordToSend(publishedOutputs, &resend);
        prepareEndWord();
    }
    receiveFrames(wanted, resend);
    const CycleHandover::Latch latched = held ? CycleHandover::Latch::None : applyLatch(wanted, resend, reason);
    if (!held)
        guardWithdrawBy(wanted, resend);
    const BoardWatch watch = watchBoard();
    const bool due = watch.pollDue;
    if (due && resend && !held) {
        // The latch is laid on the word as it is written: one set since the word was computed
        // (the cycle's start, the end of the process) is on it.
        IOWordLock lock;
        wanted = m_handover.withGuards(wanted, m_clock());
        // A frame the line did not take is not on the board: its withdrawal stays pending and
        // goes again in the next pass.
        if (m_line->writeIOFrame(kSetOutputs, wanted))
            m_withdrawals.sent(wanted);
    }
    // Logged once the withdrawal is on its way.
    if (latched != CycleHandover::Latch::None)
        logLatch(latched, wanted);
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
    const qint64 started = m_clock();
    if (m_line->bytesWaiting() > 0) {
        // Only what fits is read; the rest waits in the driver for the next pass.
        m_scanner.commit(m_line->read(m_scanner.tail(), m_scanner.room()));
        const int skipped = m_scanner.scan([&](const BoardFrame& frame) {
            noteBoardAnswer();
            handleFrame(frame, wanted, resend);
        });
        m_presence.addGarbage(skipped);
        if (m_line->bytesWaiting() > 0)
            return;
    }
    // Every answer that had come when this receive began has been read.
    IOWordLock lock;
    m_handover.noteDrained(started);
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
        // untaken time counts from there; at most kReadingGapPasses back, so that the first reading
        // after a pause (the line closed, the board silent) is not taken as long overdue.
        const qint64 since = m_lastReadingMs >= 0
            ? qMax(m_lastReadingMs - kPassPauseMs, now - kReadingGapPasses * kPassPauseMs)
            : now;
        m_lastReadingMs = now;
        {
            IOWordLock lock;
            before = boardInputs;
            boardInputs = inputs;
            m_handover.noteReading(now);
            // Kept for the cycle: a tick that comes late still sees every change, in order.
            if (inputs != before)
                m_handover.keep(inputs, now, since);
        }
        if (inputs != before)
            emit sigIOChange();
        m_lastEcho.store(qint64(frame.outputEcho()));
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

CycleHandover::Latch IOThread::applyLatch(quint32& wanted, bool& resend, CycleHandover::Latch reason)
{
    const qint64 now = m_clock();
    {
        IOWordLock lock;
        if (reason == CycleHandover::Latch::None || !m_handover.latchNow(reason, now))
            reason = m_handover.latchDue(now, now - lastBeat.load());
        if (reason == CycleHandover::Latch::None)
            return reason;
        publishedOutputs = m_handover.withLatch(publishedOutputs);
        wanted = m_withdrawals.withPending(publishedOutputs);
        prepareEndWord();
    }
    // The board gets the latched clamp now, not after its next echo.
    resend = true;
    return reason;
}

void IOThread::prepareEndWord()
{
    if (m_handover.detecting())
        EndWord::prepare(m_handover.withdrawn(m_withdrawals.withPending(publishedOutputs)));
    else
        EndWord::prepareNone();
}

void IOThread::guardWithdrawBy(quint32& wanted, bool& resend)
{
    const qint64 now = m_clock();
    qint64 by;
    bool checkRuns;
    quint32 guarded;
    {
        IOWordLock lock;
        by = m_handover.withdrawDue(now) ? m_handover.withdrawBy() : -1;
        checkRuns = m_handover.checkRunsFor(by);
        guarded = m_handover.withGuards(wanted, now);
    }
    if (guarded == wanted)
        return;
    wanted = guarded;
    if (!boardShows(wanted, 0x3FFu))
        resend = true;
    // The cycle's own word withdraws the clamp at that time when it is on time, give or take its
    // timer: said once, when the cycle is a tick or more behind. A check that runs is the cycle
    // on time, however long it takes.
    if (by >= 0 && !checkRuns && now - by >= kCycleBehindMs && by != m_withdrawByLogged) {
        m_withdrawByLogged = by;
        LOG_QUEUED(WARNING) << "The clamp still permitted " << (now - by)
                            << " ms after the time the detection cycle gave for its withdrawal: the IO thread"
                               " withdraws it (word 0x"
                            << std::hex << (wanted & 0x3FFu) << std::dec << ")";
    }
}

void IOThread::logLatch(CycleHandover::Latch reason, quint32 word)
{
    const char* what = "";
    switch (reason) {
    case CycleHandover::Latch::Untaken:
        what = "Input change not taken";
        break;
    case CycleHandover::Latch::Heartbeat:
        what = "Opening awaiting its check";
        break;
    case CycleHandover::Latch::Silence:
        what = "Falling silent";
        break;
    default:
        what = "Clamp latched";
        break;
    }
    LOG_QUEUED(WARNING) << what << " while the detection cycle is " << (m_clock() - lastBeat.load())
                        << " ms late: the IO thread holds the clamp withdrawn (word 0x" << std::hex << (word & 0x3FFu)
                        << std::dec << ")";
}

void IOThread::pause(int ms)
{
    // Short pauses are slept whole; long ones in steps so that a stop request, or the cycle's
    // return from a silence, is seen.
    while (ms > 0 && !isInterruptionRequested() && !silenceEnds()) {
        const int step = qMin(ms, kPauseStepMs);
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
