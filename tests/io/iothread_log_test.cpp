// The IO thread's log lines while another thread holds glog's lock (the screen's thread stopped
// inside a log write): the IO thread never waits for it, and its lines are written once the lock
// is free.
#include "tests/io/ioboard_fixture.h"

#include "core/queuedlog.h"
#include "io/iothread.h"
#include "tests/support/gloghold.h"

#include <atomic>
#include <string>

namespace {

constexpr quint32 kHigh = 0xFFFFFC00u;

std::atomic<qint64> clockNow { 1000000 };
qint64 movedClock()
{
    return clockNow.load();
}

using IOThreadLogTest = IOLineTest;

TEST_F(IOThreadLogTest, WhileAnotherThreadHoldsTheLogTheIOThreadPollsAndLatches)
{
    port = std::make_unique<ControlPort>();
    IOThread thread(ioSerialPort, &movedClock);
    // Declared after the thread: let go before the thread is waited for, so that a thread stuck
    // in a log write ends the test with its failures instead of hanging it.
    GlogHold glog;
    thread.start();
    ASSERT_TRUE(waitForPolls(3));

    // Detection runs; nothing latched, everything permitted.
    board.setInputs(0x000);
    ASSERT_TRUE(waitUntil([&] { return currentBoardInputs() == 0x000; }, kPatientWaitMs));
    auto takeAndLetGo = [&thread] {
        IOWordLock lock;
        CycleHandover& h = thread.handover();
        CycleHandover::Change change;
        while (h.take(&change)) {
        }
        // Stopped for a moment: the latch goes whatever the IO thread has read since.
        h.setCycleFacts(false, false);
        h.release(h.lastSeq(), h.readings(), 0);
        h.setCycleFacts(true, false);
        publishedOutputs = kHigh | 0x3FFu;
    };
    takeAndLetGo();
    ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));

    ASSERT_TRUE(glog.hold()) << "no thread held inside a log write";
    const std::string latched = "Input change not taken";
    for (const quint16 inputs : {quint16(0x001), quint16(0x003)}) {
        SCOPED_TRACE(inputs);
        thread.heartbeat();
        board.setInputs(inputs);
        ASSERT_TRUE(waitUntil([&] { return currentBoardInputs() == inputs; }, kPatientWaitMs))
            << "the IO thread no longer reads the board";
        clockNow += IOThread::kLateCycleMs;
        // The latched word goes out before the pass's log line: the first one reaches the board
        // however the line is logged, the second only if the thread went on after that line.
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FE; }, kPatientWaitMs))
            << "not latched while the log was held";
        ASSERT_TRUE(waitForPolls(5)) << "the IO thread stopped polling while the log was held";
        takeAndLetGo();
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));
    }
    EXPECT_TRUE(glog.textsStartingWith(latched).empty()) << "written while the log was held";

    // Let go: the lines come, in order; the queue folds a line that repeats the one before it
    // while both wait ("(repeated 1 more times)").
    glog.release();
    QueuedLog::process().waitWritten();
    size_t latches = 0;
    std::string written;
    for (const std::string& text : glog.textsStartingWith(latched)) {
        written += text + "\n";
        unsigned more = 0;
        const size_t at = text.rfind("(repeated ");
        if (at != std::string::npos)
            more = unsigned(std::stoul(text.substr(at + 10)));
        latches += 1 + more;
    }
    EXPECT_EQ(latches, 2u) << written;

    thread.requestInterruption();
    thread.wait();
}

}  // namespace
