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

TEST_F(IOThreadLogTest, WhileAnotherThreadHoldsTheLogTheIOThreadPollsAndWithdrawsEveryEdge)
{
    port = std::make_unique<ControlPort>();
    IOThread thread(ioSerialPort, &movedClock);
    // Declared after the thread: let go before the thread is waited for, so that a thread stuck
    // in a log write ends the test with its failures instead of hanging it.
    GlogHold glog;
    thread.start();
    ASSERT_TRUE(waitForPolls(3));

    // Mould open (input 1) cuts the clamp (output 1), the ejector back (input 2) the ejector
    // (output 2); both kept ready, everything permitted.
    board.setInputs(0x000);
    ASSERT_TRUE(waitUntil([&] { return currentBoardInputs() == 0x000; }, kPatientWaitMs));
    {
        CycleHandover::Opening openings[CycleHandover::kOpenings];
        openings[0].armed = true;
        openings[0].boardInput = 0;
        openings[0].mask = 0x001;
        openings[1].armed = true;
        openings[1].boardInput = 1;
        openings[1].mask = 0x002;
        IOWordLock lock;
        thread.handover().setOpenings(openings);
        thread.handover().dropAll();
        publishedOutputs = kHigh | 0x3FFu;
    }
    ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));

    ASSERT_TRUE(glog.hold()) << "no thread held inside a log write";
    const std::string withdrawn = "Edge on input ";
    const struct {
        quint16 inputs;
        quint16 outputs;
    } edges[] = {{0x001, 0x3FE}, {0x003, 0x3FC}};
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.inputs);
        thread.heartbeat();
        board.setInputs(edge.inputs);
        ASSERT_TRUE(waitUntil([&] { return currentBoardInputs() == edge.inputs; }, kPatientWaitMs))
            << "the IO thread no longer reads the board";
        clockNow += IOThread::kLateCycleMs;
        // The withdrawal goes out before the pass's log line: the first edge's reaches the board
        // however the line is logged, the second's only if the thread went on after that line.
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == edge.outputs; }, kPatientWaitMs))
            << "not withdrawn while the log was held";
        ASSERT_TRUE(waitForPolls(5)) << "the IO thread stopped polling while the log was held";
    }
    EXPECT_TRUE(glog.textsStartingWith(withdrawn).empty()) << "written while the log was held";

    // Let go: the lines come, in order.
    glog.release();
    QueuedLog::process().waitWritten();
    const std::vector<std::string> lines = glog.textsStartingWith(withdrawn);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Edge on input 1 not handled", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Edge on input 2 not handled", 0), 0u) << lines[1];

    thread.requestInterruption();
    thread.wait();
}

}  // namespace
