// The queue of log lines for threads that must never wait for glog: a poster never waits while
// glog's lock is held, the queue keeps its bound, counts what it drops and writes the count in
// its place, folds equal lines, and what is queued is written at the end.
#include "core/queuedlog.h"
#include "tests/support/gloghold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

void post(QueuedLog& log, const std::string& text, google::LogSeverity severity = google::GLOG_INFO)
{
    // One place for every line: only the text tells lines apart.
    static const char* const kFile = "poster.cpp";
    log.post(severity, kFile, 7, text.data(), text.size());
}

// Waits until the writer has taken every line queued (and waits inside glog with the last).
void waitTaken(QueuedLog& log)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.waiting() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(log.waiting(), 0u) << "the writer never took the line";
}

// The texts of the lines written, without the note of how long a line waited (how long the
// test held the log is no part of what is checked).
std::vector<std::string> writtenTexts(const GlogHold& glog)
{
    static const std::regex waitNote(" \\[queued \\d+ ms before\\]$");
    std::vector<std::string> texts;
    for (const GlogHold::Line& line : glog.lines())
        texts.push_back(std::regex_replace(line.text, waitNote, ""));
    return texts;
}

TEST(QueuedLogTest, WhileGlogIsHeldPostingGoesOnAndTheQueueKeepsItsBoundInOrder)
{
    GlogHold glog;
    QueuedLog log(4);
    ASSERT_TRUE(glog.hold());
    // The writer takes the first line and waits inside glog; the poster goes on.
    post(log, "line 1");
    waitTaken(log);
    for (const char* text : {"line 2", "line 2", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8"})
        post(log, text);
    // A line equal to the newest queued one, once lines were dropped after it, is dropped too.
    post(log, "line 8");
    glog.release();
    log.waitWritten();
    // Room again: lines after the drop come after its count.
    post(log, "line 9", google::GLOG_WARNING);
    log.waitWritten();

    // Lines 2 (thrice, folded), 3, 4 and 5 fill the four places; 6, 7, 8 and 8 are dropped.
    const std::vector<std::string> expected = {
        "line 1",
        "line 2 (repeated 2 more times)",
        "line 3",
        "line 4",
        "line 5",
        "4 log lines dropped after the one before: the queue to the log was full",
        "line 9",
    };
    EXPECT_EQ(writtenTexts(glog), expected);
    const std::vector<GlogHold::Line> lines = glog.lines();
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[5].severity, google::GLOG_WARNING) << "the drop count is a warning";
    EXPECT_EQ(lines[6].severity, google::GLOG_WARNING);
}

TEST(QueuedLogTest, ALineThatWaitedSaysHowLongAndALongOneIsCut)
{
    GlogHold glog;
    QueuedLog log;
    ASSERT_TRUE(glog.hold());
    // glog stamps a line before it waits for its lock: the line the writer holds keeps its time.
    // The one queued behind it waits in the queue, and says so.
    post(log, "held in glog");
    waitTaken(log);
    post(log, "held in the queue");
    std::this_thread::sleep_for(std::chrono::milliseconds(QueuedLog::kWaitNoteMs + 20));
    glog.release();
    {
        QueuedLogLine line(log, google::GLOG_INFO, "poster.cpp", 9);
        line.stream() << std::string(QueuedLog::kLineBytes + 50, 'x') << " tail";
    }
    log.waitWritten();
    const std::vector<GlogHold::Line> lines = glog.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "held in glog");
    EXPECT_TRUE(std::regex_match(lines[1].text, std::regex("held in the queue \\[queued \\d+ ms before\\]")))
        << lines[1].text;
    EXPECT_EQ(lines[2].text, std::string(QueuedLog::kLineBytes - 3, 'x') + "...");
}

TEST(QueuedLogTest, StopWritesWhatIsQueuedAndLaterLinesAreDropped)
{
    GlogHold glog;
    QueuedLog log;
    ASSERT_TRUE(glog.hold());
    for (const char* text : {"first", "second", "third"})
        post(log, text);
    std::thread stopper([&log] { log.stop(); });
    glog.release();
    stopper.join();
    post(log, "after the stop");
    log.waitWritten();
    EXPECT_EQ(writtenTexts(glog), (std::vector<std::string> {"first", "second", "third"}));
}

// Once the process has begun to end, takes its time over every line (after glog has printed it):
// a writer still at work when nothing waits for it is cut off by the end of the process.
class SlowAtExitSink : public google::LogSink {
public:
    using google::LogSink::send;
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char*,
              size_t) override
    {
        if (exiting.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::atomic<bool> exiting {false};
};

// The process's queue at exit(): lines queued while glog was held are written before the
// process ends. In a process of its own (gtest's death test starts the binary afresh): the
// process's queue must begin there.
TEST(QueuedLogTest, TheProcessQueueIsWrittenAtExit)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FLAGS_logtostderr = true;
            static GlogHold* glog = new GlogHold;
            static SlowAtExitSink* slow = new SlowAtExitSink;
            google::AddLogSink(slow);
            if (!glog->hold())
                std::abort();
            LOG_QUEUED(WARNING) << "queued first";
            LOG_QUEUED(WARNING) << "queued last";
            // Runs before the queue's own handler (registered when the queue began): glog is let
            // go only as the process ends.
            std::atexit([] {
                slow->exiting = true;
                glog->release();
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "queued first.*queued last");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
