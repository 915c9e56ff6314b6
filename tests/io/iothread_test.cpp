// The IO thread and IO port against the board simulator over a socat pty pair.
#include "tests/io/ioboard_fixture.h"

#include "core/queuedlog.h"
#include "io/iothread.h"
#include "tests/support/iopasshold.h"

#include <QSignalSpy>

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Frame = IOBoardSimulator::HostFrame;
using Bytes = std::vector<uint8_t>;
constexpr quint32 kHigh = 0xFFFFFC00u;

std::vector<uint8_t> bytesOf(const Frame& f)
{
    return { f.bytes, f.bytes + 6 };
}

std::vector<Frame> framesOf(const std::vector<Frame>& frames, int command)
{
    std::vector<Frame> out;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(out),
                 [command](const Frame& f) { return f.command() == command; });
    return out;
}

// A port on the simulated board with its IO thread running and a probe in the cycle slot's place.
class IOThreadTest : public IOLineTest {
protected:
    void startPort()
    {
        port = std::make_unique<ControlPort>();
        ASSERT_TRUE(ioSerialPort->isOpen());
        port->startIOThread(&probe);
        ASSERT_TRUE(waitForPolls(3)) << "no polls from the IO thread";
    }
    // Waits until the board's outputs equal the port's wanted outputs and a few more polls went by.
    void waitForSettledOutputs()
    {
        const quint16 wanted = quint16(port->outputs() & 0x3FFu);
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == wanted; }, kPatientWaitMs));
        ASSERT_TRUE(waitForPolls(5));
    }
    // Sends bytes as the board and waits until the IO thread has had several passes to read them.
    // Polls reaching the board do not prove that the bytes have reached the host: the pty relay
    // may hand them on later. Where the bytes change the inputs, wait for that (inputsBecome).
    void sendAsBoard(const Bytes& bytes)
    {
        board.sendRaw(bytes);
        ASSERT_TRUE(waitForPolls(4));
        QCoreApplication::processEvents();
    }
    // Waits until the IO thread has published `inputs`.
    ::testing::AssertionResult inputsBecome(quint32 inputs)
    {
        if (waitUntil([&] { return currentBoardInputs() == inputs; }, kPatientWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the inputs stayed 0x" << std::hex << currentBoardInputs()
                                             << " instead of becoming 0x" << inputs;
    }

    CycleProbe probe;
};

TEST_F(IOThreadTest, WireCarriesTheProtocolsExactFrames)
{
    for (int& rest : params->outputRestState)
        rest = 0;
    port = std::make_unique<ControlPort>();
    port->setOutput(0, true);
    port->setOutput(2, true);
    port->publishOutputs();
    port->startIOThread(&probe);
    ASSERT_TRUE(board.waitForHostFrames(4, 1, 15000)) << "no command 4 within 15 s";

    const auto frames = board.hostFrames();
    const auto outputs = framesOf(frames, 1);
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(bytesOf(outputs.front()), (Bytes { 0x5F, 0x01, 0x05, 0xFC, 0x61, 0xF5 }));
    EXPECT_EQ(bytesOf(framesOf(frames, 2).front()), (Bytes { 0x5F, 0x02, 0x00, 0x00, 0x61, 0xF5 }));
    EXPECT_EQ(bytesOf(framesOf(frames, 3).front()), (Bytes { 0x5F, 0x03, 0x00, 0x00, 0x62, 0xF5 }));
    EXPECT_EQ(bytesOf(framesOf(frames, 4).front()), (Bytes { 0x5F, 0x04, 0x00, 0x00, 0x63, 0xF5 }));
    EXPECT_EQ(board.heldOutputs(), 0x005);
    EXPECT_EQ(board.strayHostBytes(), 0u);
}

TEST_F(IOThreadTest, PollRateAndDataWordCadenceOverTwoSeconds)
{
    startPort();
    ASSERT_TRUE(board.waitForHostFrames(3, 2, 20000)) << "fewer than two command 3 within 20 s";
    auto frames = board.hostFrames();
    frames.erase(std::remove_if(frames.begin(), frames.end(), [](const Frame& f) { return f.command() == 1; }),
                 frames.end());

    // Pass by pass: 199 polls, command 3, 9 polls, command 4, 199 polls, command 3.
    std::vector<int> expected(199, 2);
    expected.push_back(3);
    expected.insert(expected.end(), 9, 2);
    expected.push_back(4);
    expected.insert(expected.end(), 199, 2);
    expected.push_back(3);
    ASSERT_GE(frames.size(), expected.size());
    std::vector<int> commands;
    for (size_t i = 0; i < expected.size(); ++i)
        commands.push_back(frames[i].command());
    EXPECT_EQ(commands, expected);

    const auto block1 = framesOf(frames, 3);
    const auto block4 = framesOf(frames, 4);
    const double firstSeconds = double(frames.front().micros) / 1e6;
    const double spanSeconds = double(block1[1].micros - frames.front().micros) / 1e6;
    const double cadence = double(block1[1].micros - block1[0].micros) / 1e6;
    const double block2After = double(block4[0].micros - block1[0].micros) / 1e3;
    const double passesPerSecond = double(expected.size() - 1) / spanSeconds;
    std::cout << "[ measured ] " << passesPerSecond << " passes/s over " << spanSeconds << " s (first frame at "
              << firstSeconds << " s); command 3 every " << cadence << " s; command 4 " << block2After
              << " ms after command 3\n";
    RecordProperty("passes_per_second", std::to_string(passesPerSecond));
    RecordProperty("command3_period_s", std::to_string(cadence));
    // 5 ms of sleep per pass caps the rate at 200 passes a second; a loaded machine gives fewer.
    EXPECT_LE(passesPerSecond, 202.0);
    EXPECT_GE(passesPerSecond, 50.0);
    // Lower bounds loosely: the board's time stamps jitter when the machine is busy.
    EXPECT_GE(cadence, 0.9);
    EXPECT_GT(block2After, 0.0);
}

TEST_F(IOThreadTest, OutputCommandGoesOutOnlyWhenTheEchoDiffers)
{
    startPort();
    waitForSettledOutputs();
    const quint16 rest = quint16(port->outputs() & 0x3FFu);

    // Steady state: the echo matches, no command 1.
    board.clearHostFrames();
    ASSERT_TRUE(waitForPolls(60));
    EXPECT_EQ(seen(1), 0u) << "command 1 although the board holds the wanted outputs";

    // A new output word reaches the board once.
    port->setOutput(1, true);
    port->publishOutputs();
    waitForSettledOutputs();
    EXPECT_EQ(board.heldOutputs(), rest & ~0x002);
    const auto sent = framesOf(board.hostFrames(), 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(sent.size(), 3u) << "one resend, and a few more only for echoes already on their way";
    for (const auto& f : sent)
        EXPECT_EQ(f.value(), quint16(0xFC00 | (rest & ~0x002)));

    // The board loses its outputs (power dip): the host puts them back.
    board.clearHostFrames();
    board.setHeldOutputs(0x000);
    waitForSettledOutputs();
    EXPECT_GE(seen(1), 1u);

    // Stuck relays: the echo never matches, so every pass that reads a type-2 frame resends
    // (once, however many frames it read; on a busy machine some passes read none or two).
    board.setOutputsStuck(true);
    board.setHeldOutputs(0x000);
    ASSERT_TRUE(waitForPolls(3));
    board.clearHostFrames();
    ASSERT_TRUE(waitForPolls(40));
    const size_t polls = seen(2);
    EXPECT_GE(seen(1), polls / 4) << "the host gave up resending";
    EXPECT_LE(seen(1), polls + 1) << "more than one resend in a pass";
}

TEST_F(IOThreadTest, OneCycleCallPerInputChangeInTheGuiThread)
{
    startPort();
    QSignalSpy ran(&probe, &CycleProbe::ran);
    const struct { quint16 inputs; int runs; } steps[] = {
        { 0x001, 1 }, { 0x003, 2 }, { 0x003, 2 }, { 0x321, 3 }, { 0x000, 4 },
    };
    for (const auto& s : steps) {
        board.setInputs(s.inputs);
        ASSERT_TRUE(waitForPolls(10));
        ASSERT_TRUE(waitUntil([&] { return ran.count() >= s.runs; }, kPatientWaitMs)) << "inputs " << s.inputs;
        QCoreApplication::processEvents();
        EXPECT_EQ(ran.count(), s.runs) << "inputs " << s.inputs << ": identical frames must not signal again";
        EXPECT_EQ(probe.inputsSeen, s.inputs) << "the slot must read the new word";
        EXPECT_EQ(currentBoardInputs(), s.inputs);
    }
    EXPECT_TRUE(probe.ranInGuiThread);
}

struct LineFaultCase {
    const char* name;
    IOBoardSimulator::Fault fault;
    bool inputsArrive;
};

TEST_F(IOThreadTest, BoardFrameFaultsOnTheLine)
{
    using F = IOBoardSimulator::Fault;
    const LineFaultCase cases[] = {
        { "noise before every frame", F::Noise, true },
        { "every frame split across reads", F::SplitFrame, true },
        { "bad checksum on every frame", F::BadChecksum, false },
        { "bad end byte on every frame", F::BadEndByte, false },
        { "board silent", F::Silence, false },
    };
    startPort();
    QSignalSpy ran(&probe, &CycleProbe::ran);
    quint16 inputs = 0x000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int runsBefore = ran.count();
        board.injectFault(c.fault, IOBoardSimulator::kForever);
        ASSERT_TRUE(waitForPolls(3));
        const quint16 next = quint16(inputs ^ 0x201);
        board.setInputs(next);
        ASSERT_TRUE(waitForPolls(20));
        QCoreApplication::processEvents();
        if (c.inputsArrive) {
            ASSERT_TRUE(waitUntil([&] { return ran.count() > runsBefore; }, kPatientWaitMs));
            EXPECT_EQ(currentBoardInputs(), next);
            EXPECT_EQ(ran.count(), runsBefore + 1);
            inputs = next;
        } else {
            EXPECT_EQ(currentBoardInputs(), inputs) << "a broken frame must not change the inputs";
            EXPECT_EQ(ran.count(), runsBefore);
            board.clearFaults();
            ASSERT_TRUE(waitUntil([&] { return ran.count() > runsBefore; }, kPatientWaitMs)) << "no recovery";
            EXPECT_EQ(currentBoardInputs(), next);
            inputs = next;
        }
        board.clearFaults();
        ASSERT_TRUE(waitForPolls(5));
    }
}

TEST_F(IOThreadTest, ByteStreamsFromTheBoard)
{
    board.injectFault(IOBoardSimulator::Fault::Silence, IOBoardSimulator::kForever);
    startPort();
    QSignalSpy ran(&probe, &CycleProbe::ran);
    const Bytes frame321 { 0x5F, 0x02, 0x21, 0x03, 0x05, 0x00, 0x8A, 0xF5 };

    // One skipped byte, then the frame.
    Bytes noisy { 0x00 };
    noisy.insert(noisy.end(), frame321.begin(), frame321.end());
    sendAsBoard(noisy);
    EXPECT_TRUE(inputsBecome(0x321u));
    ASSERT_TRUE(waitUntil([&] { return ran.count() == 1; }, kPatientWaitMs));

    // Seven bytes wait for the eighth.
    const Bytes clear = IOBoardSimulator::boardFrame(2, 0x00, 0x00, 0x05, 0x00);
    sendAsBoard(Bytes(clear.begin(), clear.end() - 1));
    EXPECT_EQ(currentBoardInputs(), 0x321u);
    sendAsBoard(Bytes(clear.end() - 1, clear.end()));
    EXPECT_TRUE(inputsBecome(0x000u));

    // A frame of another type is consumed whole; high bits of d1 do not count as inputs.
    Bytes mixed = IOBoardSimulator::boardFrame(7, 0x5F, 0x02, 0x00, 0x00);
    const Bytes highBits = IOBoardSimulator::boardFrame(2, 0x21, 0xFF, 0x05, 0x00);
    mixed.insert(mixed.end(), highBits.begin(), highBits.end());
    sendAsBoard(mixed);
    EXPECT_TRUE(inputsBecome(0x321u));

    // More than the receive buffer holds in one go, behind seven bytes already waiting: nothing
    // is lost, every frame counts.
    const Bytes first = IOBoardSimulator::boardFrame(2, 0x00, 0x01, 0x05, 0x00);
    sendAsBoard(Bytes(first.begin(), first.end() - 1));
    Bytes flood(first.end() - 1, first.end());
    for (int i = 0; i < 200; ++i) {
        const Bytes f = IOBoardSimulator::boardFrame(2, quint8(i), 0x00, 0x05, 0x00);
        flood.insert(flood.end(), f.begin(), f.end());
    }
    const Bytes last = IOBoardSimulator::boardFrame(2, 0x00, 0x02, 0x05, 0x00);
    flood.insert(flood.end(), last.begin(), last.end());
    sendAsBoard(flood);
    ASSERT_TRUE(inputsBecome(0x200u));
    // The IO thread signals just after it publishes the inputs; give the last signal time to
    // arrive, then a few more passes for any extra one.
    ASSERT_TRUE(waitUntil([&] { return ran.count() >= 3 + 202; }, kPatientWaitMs)) << ran.count();
    ASSERT_TRUE(waitForPolls(4));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.count(), 3 + 202) << "every one of the 202 frames changed the inputs";
}

// The host re-bases its word index when it sends the next block's command, ten passes (50 ms)
// after the first; an answer that the pty relay of a loaded machine hands on later than that lands
// at the wrong index, through no fault of the host. So each round marks the end of the answer: a
// board frame behind it with an output echo the host does not want. The host's resend for it
// shows on the board, in the order the host wrote, whether the answer had been read before the
// next block's command went out; a round where it had not is run again on a fresh thread.
TEST_F(IOThreadTest, DataWordsKeepTheFirstSixteenOfABlock)
{
    std::vector<uint32_t> twenty;
    for (uint32_t i = 0; i < 20; ++i)
        twenty.push_back(0xA0000000u + i);
    board.setBlockWords(1, twenty);
    board.setBlockWords(2, {});
    port = std::make_unique<ControlPort>();
    quint16 wanted;
    {
        IOWordLock lock;
        wanted = quint16(publishedOutputs & 0x3FFu);
    }
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        const size_t block1Before = seen(3);
        const size_t block2Before = seen(4);
        IOThread thread(ioSerialPort);
        thread.start();
        ASSERT_TRUE(board.waitForHostFrames(3, block1Before + 1, kPatientWaitMs)) << "no command 3";
        // The board handles host frames in order: once it has taken a poll after command 3, the
        // whole answer is on the line, and the marker goes out behind it.
        ASSERT_TRUE(waitForPolls(1));
        const size_t resendsBefore = seen(1);
        board.sendRaw(IOBoardSimulator::boardFrame(2, 0x00, 0x00, quint8(~wanted), quint8((~wanted >> 8) & 3)));
        ASSERT_TRUE(board.waitForHostFrames(1, resendsBefore + 1, kPatientWaitMs)) << "no resend for the marker";
        ASSERT_TRUE(board.waitForHostFrames(4, block2Before + 1, kPatientWaitMs)) << "no command 4";
        ASSERT_TRUE(waitForPolls(5));
        thread.requestInterruption();
        thread.wait();

        // This round's command 3, then the first resend and the first command 4 after it.
        const auto frames = board.hostFrames();
        size_t at = 0;
        for (size_t block1 = 0; at < frames.size(); ++at) {
            if (frames[at].command() == 3 && block1++ == block1Before)
                break;
        }
        const auto after = [&](int command) {
            return std::find_if(frames.begin() + long(at), frames.end(),
                                [command](const Frame& f) { return f.command() == command; });
        };
        if (after(1) > after(4)) {
            std::cout << "[ retry    ] the relay handed the answer on after command 4\n";
            continue;
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(thread.boardWord(i), 0xA0000000u + uint32_t(i)) << "word " << i;
        return;
    }
    FAIL() << "in " << kRounds << " rounds the answer to command 3 never reached the host before command 4";
}

TEST_F(IOThreadTest, PublishedOutputsReachTheBoard)
{
    startPort();
    waitForSettledOutputs();
    const struct { int output; bool active; quint16 held; } steps[] = {
        { 0, true, 0x3FE }, { 1, true, 0x3FC }, { 9, true, 0x1FC }, { 0, false, 0x1FD },
    };
    for (const auto& s : steps) {
        port->setOutput(s.output, s.active);
        port->publishOutputs();
        waitForSettledOutputs();
        EXPECT_EQ(board.heldOutputs(), s.held);
    }
}

// Two words published within one pass of the IO thread: a withdrawal among them reaches the board
// before the newer word, for one word at least, whatever follows it; a word that withdraws
// nothing may be overtaken, as before. The IO thread is stopped inside a pass while the words are
// published, so that its next pass finds them all.
TEST_F(IOThreadTest, AWithdrawalOvertakenWithinOnePassReachesTheBoardFirst)
{
    using Sets = std::vector<std::pair<int, bool>>;
    const struct {
        const char* name;
        int clampRest;
        int ejectorRest;
        int spare;                    // spareOutputSubstitute
        Sets before;                  // published and settled on the board first
        std::vector<Sets> publishes;  // published one after the other within one pass
        std::vector<quint16> sent;    // output words the board then gets, in order
    } cases[] = {
        { "the clamp cut and permitted again", 1, 1, 0, {}, { { { 0, true } }, { { 0, false } } }, { 0x3FE, 0x3FF } },
        { "the ejector, cut at its high level", 1, 0, 0, {}, { { { 1, true } }, { { 1, false } } }, { 0x3FF, 0x3FD } },
        { "the spare output mirrors the clamp", 1, 1, 1, {}, { { { 0, true } }, { { 0, false } } }, { 0x3F6, 0x3FF } },
        { "the clamp's cut overtaken by the ejector's", 1, 1, 0, {}, { { { 0, true } }, { { 0, false }, { 1, true } } },
          { 0x3FC, 0x3FD } },
        { "a cut the newer word keeps goes out once", 1, 1, 0, {}, { { { 0, true } }, { { 9, true } } }, { 0x1FE } },
        { "the alarm withdraws nothing", 1, 1, 0, {}, { { { 2, true } }, { { 2, false } } }, {} },
        { "a permission overtaken by a cut never reaches the board", 1, 1, 0, { { 0, true } },
          { { { 0, false } }, { { 0, true } } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.reset();
        params->outputRestState[0] = c.clampRest;
        params->outputRestState[1] = c.ejectorRest;
        params->spareOutputSubstitute = c.spare;
        startPort();
        for (const auto& [output, active] : c.before)
            port->setOutput(output, active);
        port->publishOutputs();
        waitForSettledOutputs();

        IOPassHold pass(port->ioThread());
        pass.arm();
        board.setInputs(board.inputs() ^ 0x200);
        ASSERT_TRUE(pass.waitHeld(kPatientWaitMs)) << "the IO thread never read the input change";
        const size_t sentBefore = seen(1);
        for (const Sets& sets : c.publishes) {
            for (const auto& [output, active] : sets)
                port->setOutput(output, active);
            port->publishOutputs();
        }
        pass.release();

        // The board gets the words and ends at the newest one; a few polls more for any extra word.
        const quint16 newest = quint16(port->outputs() & 0x3FFu);
        auto sentSince = [&] {
            std::vector<quint16> words;
            const auto commands = framesOf(board.hostFrames(), 1);
            for (size_t i = sentBefore; i < commands.size(); ++i) {
                // A word the IO thread repeats until the board echoes it counts once.
                const quint16 word = quint16(commands[i].value() & 0x3FFu);
                if (words.empty() || words.back() != word)
                    words.push_back(word);
            }
            return words;
        };
        ASSERT_TRUE(waitUntil([&] { return sentSince().size() >= c.sent.size() && board.heldOutputs() == newest; },
                              kPatientWaitMs))
            << "the board got " << ::testing::PrintToString(sentSince()) << " and holds " << board.heldOutputs()
            << ", not " << ::testing::PrintToString(c.sent);
        ASSERT_TRUE(waitForPolls(5));
        EXPECT_EQ(sentSince(), c.sent);
        EXPECT_EQ(board.heldOutputs(), newest);
    }
}

// Heartbeat watchdog on a clock the test moves.
std::atomic<qint64> fakeNow { 1000000 };
qint64 fakeClock()
{
    return fakeNow.load();
}

// The window starts the cycle while a pass of the IO thread is under way: the pass began while
// the outputs were held for the window's build, with the word of that time (clamp permitted), and
// the start latches the clamp for an opening read during the build and ends the hold before the
// pass writes. No word that permits the clamp reaches the board: the latch is laid on the word as
// it is written, and the pass that began held writes nothing.
TEST_F(IOThreadTest, AStartDuringAPassNeverSendsTheWordFromBeforeIt)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        port.reset();
        board.setInputs(0x000);
        board.setHeldOutputs(0x3FE);  // the clamp cut, as the last run left it
        port = std::make_unique<ControlPort>();
        port->startPolling();
        ASSERT_TRUE(waitForPolls(3));
        port->setCycleFacts(true, false);
        const size_t sentBefore = seen(1);
        IOPassHold pass(port->ioThread());
        pass.arm();
        board.setInputs(0x001);  // the mould opens while the window is built
        ASSERT_TRUE(pass.waitHeld(kPatientWaitMs)) << "the IO thread never read the opening";
        port->startIOThread(&probe);
        pass.release();
        ASSERT_TRUE(waitForPolls(10));
        EXPECT_TRUE(port->clampLatched());
        const auto commands = framesOf(board.hostFrames(), 1);
        for (size_t i = sentBefore; i < commands.size(); ++i)
            EXPECT_EQ(commands[i].value() & 0x001u, 0u) << "word 0x" << std::hex << commands[i].value() << " sent";
        EXPECT_EQ(board.heldOutputs() & 0x001, 0);
    }
}

class WarningSink : public google::LogSink {
public:
    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        if (severity != google::GLOG_WARNING)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(message, length);
    }
    int count(const std::string& text)
    {
        QueuedLog::process().waitWritten();  // the IO thread's lines come through its queue
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_messages.begin(), m_messages.end(), text));
    }
    int countContaining(const std::string& text)
    {
        QueuedLog::process().waitWritten();
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count_if(m_messages.begin(), m_messages.end(),
                                 [&](const std::string& m) { return m.find(text) != std::string::npos; }));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// Lets warnings through to a sink (and nowhere else) while it lives.
class CaptureWarnings {
public:
    CaptureWarnings() : m_minLevel(FLAGS_minloglevel)
    {
        google::SetLogDestination(google::GLOG_INFO, "");
        google::SetLogDestination(google::GLOG_WARNING, "");
        FLAGS_minloglevel = google::GLOG_WARNING;
        google::AddLogSink(&sink);
    }
    ~CaptureWarnings()
    {
        google::RemoveLogSink(&sink);
        FLAGS_minloglevel = m_minLevel;
    }
    WarningSink sink;

private:
    int m_minLevel;
};

const std::string kSilentWarning = "controlport_thread - main_thread > 10s will timeout exit";

TEST_F(IOThreadTest, SilentWhileHeartbeatIsLateOnAMovedClock)
{
    CaptureWarnings warnings;
    port = std::make_unique<ControlPort>();
    IOThread thread(ioSerialPort, &fakeClock);
    // While the window is built (outputs held) no heartbeat comes, and the board is polled all
    // the same.
    thread.holdOutputs(true);
    thread.start();
    ASSERT_TRUE(waitForPolls(5));
    fakeNow += 3 * IOThread::kHeartbeatTimeoutMs;
    ASSERT_TRUE(waitForPolls(10));
    EXPECT_EQ(warnings.sink.count(kSilentWarning), 0);
    thread.heartbeat();
    thread.holdOutputs(false);

    fakeNow += IOThread::kHeartbeatTimeoutMs;  // exactly 10 s: still talking
    ASSERT_TRUE(waitForPolls(10));
    EXPECT_EQ(warnings.sink.count(kSilentWarning), 0);

    fakeNow += 1;  // more than 10 s
    ASSERT_TRUE(waitUntil([&] { return warnings.sink.count(kSilentWarning) >= 1; }, kPatientWaitMs));
    // Frames written just before the thread fell silent may still be in the pty relay at the
    // first warning; count from the second.
    ASSERT_TRUE(waitUntil([&] { return warnings.sink.count(kSilentWarning) >= 2; }, kPatientWaitMs))
        << "one warning a second";
    const size_t framesWhenSilent = board.hostFrameCount();
    EXPECT_TRUE(waitUntil([&] { return warnings.sink.count(kSilentWarning) >= 3; }, kPatientWaitMs))
        << "one warning a second";
    EXPECT_LE(board.hostFrameCount(), framesWhenSilent + 1) << "traffic while the heartbeat is late";

    thread.heartbeat();
    EXPECT_TRUE(waitForPolls(5)) << "no polls after the heartbeat returned";
    thread.requestInterruption();
    thread.wait();
}

TEST_F(IOThreadTest, SilentAfterTenSecondsWithoutHeartbeatInRealTime)
{
    CaptureWarnings warnings;
    startPort();
    ASSERT_TRUE(waitUntil([&] { return warnings.sink.count(kSilentWarning) >= 1; },
                          int(IOThread::kHeartbeatTimeoutMs) + kPatientWaitMs));
    QThread::msleep(1500);
    port->heartbeat();
    ASSERT_TRUE(waitForPolls(5)) << "no polls after the heartbeat returned";

    // Find the gap in the polls and check when it began.
    const auto polls = framesOf(board.hostFrames(), 2);
    size_t gapAt = 0;
    for (size_t i = 1; i < polls.size(); ++i) {
        if (polls[i].micros - polls[i - 1].micros > 1000000) {
            gapAt = i;
            break;
        }
    }
    ASSERT_GT(gapAt, 0u) << "no silent stretch";
    const double talked = double(polls[gapAt - 1].micros - polls[0].micros) / 1e6;
    const double silent = double(polls[gapAt].micros - polls[gapAt - 1].micros) / 1e6;
    std::cout << "[ measured ] talked " << talked << " s without heartbeat, then silent " << silent << " s\n";
    EXPECT_GE(talked, 9.5);
    EXPECT_LE(talked, 11.0);
}


struct LateChangeCase {
    const char* name;
    bool detecting;
    quint16 before, after;
    qint64 untakenMs;  // time the change goes untaken, on the thread's clock
    bool latched;
};

TEST_F(IOThreadTest, AChangeTheCycleHasNotTakenInTimeLatchesTheClamp)
{
    // The cycle's heartbeat is fresh at the change in every case: a stall that begins at or after
    // it is covered too. Which input changes does not matter: the IO side knows no modes.
    const LateChangeCase cases[] = {
        { "an opening left untaken", true, 0x000, 0x001, IOThread::kLateCycleMs, true },
        // The untaken time counts from the reading before the one that showed the change (a pass
        // earlier on this clock, which stands still between readings).
        { "untaken at the limit counted from the reading before", true, 0x000, 0x001,
          IOThread::kLateCycleMs - IOThread::kPassPauseMs, true },
        { "taken within the limit", true, 0x000, 0x001, IOThread::kLateCycleMs - IOThread::kPassPauseMs - 1, false },
        { "detection stopped", false, 0x000, 0x001, 5000, false },
        { "a fall", true, 0x001, 0x000, 5000, true },
        { "another input", true, 0x000, 0x004, 5000, true },
    };
    CaptureWarnings warnings;
    port = std::make_unique<ControlPort>();
    IOThread thread(ioSerialPort, &fakeClock);
    thread.start();
    ASSERT_TRUE(waitForPolls(3));
    auto takeAll = [&thread] {
        IOWordLock lock;
        CycleHandover& h = thread.handover();
        CycleHandover::Change change;
        while (h.take(&change)) {
        }
        // Let go as a stop does, whatever the IO thread has read since the latch.
        const bool detecting = h.detecting();
        h.setCycleFacts(false, false);
        h.release(h.lastSeq(), h.readings(), 0);
        h.setCycleFacts(detecting, false);
        publishedOutputs = h.withLatch(kHigh | 0x3FFu);
    };
    for (const LateChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        board.setInputs(c.before);
        ASSERT_TRUE(inputsBecome(c.before));
        {
            IOWordLock lock;
            thread.handover().setCycleFacts(c.detecting, false);
        }
        takeAll();
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));
        ASSERT_TRUE(waitForPolls(3));
        const int logged = int(warnings.sink.countContaining("while the detection cycle is"));

        thread.heartbeat();
        board.setInputs(c.after);
        ASSERT_TRUE(inputsBecome(c.after));
        ASSERT_TRUE(waitForPolls(3));
        EXPECT_EQ(board.heldOutputs(), 0x3FF) << "nothing before its time";
        fakeNow += c.untakenMs;
        thread.heartbeat();
        // A pass after the limit sends the latched word before its poll.
        if (c.latched) {
            EXPECT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FE; }, kPatientWaitMs));
        }
        ASSERT_TRUE(waitForPolls(3));
        EXPECT_EQ(board.heldOutputs(), c.latched ? 0x3FE : 0x3FF);
        EXPECT_EQ(warnings.sink.countContaining("while the detection cycle is"), logged + (c.latched ? 1 : 0));
        // The cycle takes the change and lets go: its word stands.
        takeAll();
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));
    }
    thread.requestInterruption();
    thread.wait();
}

// Where the cycle's word leaves the clamp permitted until a check's verdict, the IO side withholds
// it from the withdraw-by time the cycle gave until the verdict. A cycle that has not started that
// check a tick after the time is behind and is said to be, once; one whose check runs is on time,
// however long the check takes, and the log says nothing of it.
TEST_F(IOThreadTest, TheWithdrawByGuardWithholdsAndSaysTheCycleIsBehindOnlyBeforeItsCheckRuns)
{
    const std::string behind = "The clamp still permitted";
    CaptureWarnings warnings;
    port = std::make_unique<ControlPort>();
    IOThread thread(ioSerialPort, &fakeClock);
    thread.start();
    ASSERT_TRUE(waitForPolls(3));
    {
        IOWordLock lock;
        thread.handover().setCycleFacts(true, false);
        publishedOutputs = kHigh | 0x3FFu;
    }
    ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));
    // The screen's thread ticks on while the board's clock runs `ms` further.
    auto runFor = [&](qint64 ms) {
        for (qint64 step = 0; step < ms; step += 50) {
            fakeNow += 50;
            thread.heartbeat();
            ASSERT_TRUE(waitForPolls(2));
        }
    };
    for (const bool checkRuns : {false, true}) {
        SCOPED_TRACE(checkRuns ? "the check runs from its time" : "no check by then");
        const int logged = warnings.sink.countContaining(behind);
        {
            IOWordLock lock;
            thread.handover().setCycleFacts(true, true, fakeNow + 100);
        }
        runFor(50);
        EXPECT_EQ(board.heldOutputs(), 0x3FF) << "withheld before its time";
        runFor(50);
        if (checkRuns) {
            IOWordLock lock;
            thread.handover().checkRuns();
        }
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FE; }, kPatientWaitMs)) << "not withheld at its time";
        runFor(IOThread::kCycleBehindMs + 400);
        EXPECT_EQ(board.heldOutputs(), 0x3FE) << "let go before the verdict";
        EXPECT_EQ(warnings.sink.countContaining(behind), logged + (checkRuns ? 0 : 1));
        // The verdict: nothing awaits the check any more, and the cycle's word stands.
        {
            IOWordLock lock;
            thread.handover().setCycleFacts(true, false);
        }
        ASSERT_TRUE(waitUntil([&] { return board.heldOutputs() == 0x3FF; }, kPatientWaitMs));
    }
    thread.requestInterruption();
    thread.wait();
}

}  // namespace

// ---- the IO thread turn by turn, against the board's frame logic in this thread ----

namespace {

std::atomic<qint64> turnNow { 5000000 };
qint64 turnClock() { return turnNow.load(); }

// The board's far end of the line; its writes may be refused (a full driver queue, a line gone),
// and it may put bytes that are no frame before its replies.
class TurnBoard : public IOSerialLine::Peer {
public:
    explicit TurnBoard(IOBoardSimulator& board) : m_board(board) {}
    int bytesWaiting() const override { return int(m_junk.size() + m_board.repliesWaiting()); }
    int read(quint8* buffer, int max) override
    {
        int n = 0;
        while (n < max && !m_junk.empty()) {
            buffer[n++] = m_junk.back();
            m_junk.pop_back();
        }
        return n + int(m_board.takeReplies(buffer + n, size_t(max - n)));
    }
    bool write(const quint8* bytes, int n) override
    {
        if (refuse)
            return false;
        m_board.takeHostBytes(bytes, size_t(n));
        ++written;
        return true;
    }
    void junk(int n) { m_junk.assign(size_t(n), 0x55); }

    bool refuse = false;
    std::atomic<int> written { 0 };

private:
    IOBoardSimulator& m_board;
    std::vector<quint8> m_junk;
};

class IOTurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ioMutex)
            ioMutex = new QMutex;
        board.openInMemory();
        board.setHeldOutputs(0x3FF);
        board.onOutputsChanged([this](uint16_t outputs) { got.push_back(quint16(outputs & 0x3FF)); });
        line.attach(&peer);
        {
            IOWordLock lock;
            publishedOutputs = 0xFFFFFFFFu;
            boardInputs = 0;
        }
        thread = std::make_unique<IOThread>(&line, &turnClock);
        turns(10);
    }
    void TearDown() override
    {
        thread.reset();
        line.close();
    }
    void turns(int n)
    {
        for (int i = 0; i < n; ++i) {
            thread->heartbeat();
            turnNow += thread->runTurn();
        }
    }
    // The cycle publishes `word` (the clamp and the ejector withdraw at their low level).
    void publish(quint32 word)
    {
        IOWordLock lock;
        publishedOutputs = word | ~0x3FFu;
        thread->withdrawals().published(publishedOutputs, 0x003u, 0x000u);
    }

    IOBoardSimulator board;
    TurnBoard peer { board };
    IOSerialLine line;
    std::unique_ptr<IOThread> thread;
    std::vector<quint16> got;
};

// A cut published and taken back before the IO thread's next pass goes to the board first; when
// the line refuses that frame, the cut is not on the board and goes again in the next pass.
TEST_F(IOTurnTest, AWithdrawalWhoseFrameTheLineRefusedGoesAgain)
{
    publish(0x3FE);
    publish(0x3FF);
    peer.refuse = true;
    turns(1);
    peer.refuse = false;
    turns(10);
    EXPECT_EQ(got, (std::vector<quint16> { 0x3FE, 0x3FF })) << "the clamp cut, then permitted";
    EXPECT_EQ(board.heldOutputs(), 0x3FF);
}

// The log lines of a pass come after its output word is written: a log write may keep the thread
// waiting, and a withdrawal must not wait for it.
TEST_F(IOTurnTest, APassLogsAfterItsWithdrawalIsWritten)
{
    struct OrderSink : google::LogSink {
        TurnBoard* peer = nullptr;
        std::vector<std::pair<std::string, int>> lines;  // text, frames written by then
        void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
                  size_t length) override
        {
            lines.emplace_back(std::string(message, length), peer->written.load());
        }
    } sink;
    sink.peer = &peer;
    const int minLevel = FLAGS_minloglevel;
    FLAGS_minloglevel = 0;
    google::AddLogSink(&sink);
    // Bytes that are no frame, reported once the minute is over: in the pass that also sends a cut.
    peer.junk(7);
    turns(1);
    turnNow += BoardPresence::kGarbageReportMs;
    publish(0x3FE);
    const int before = peer.written.load();
    turns(1);
    QueuedLog::process().waitWritten();  // the pass's lines come through the IO thread's queue
    google::RemoveLogSink(&sink);
    FLAGS_minloglevel = minLevel;
    ASSERT_EQ(board.heldOutputs(), 0x3FE);
    bool reported = false;
    for (const auto& [text, written] : sink.lines) {
        if (text.find("were no frame") == std::string::npos)
            continue;
        reported = true;
        EXPECT_GT(written, before + 0) << "logged before the cut was written";
    }
    EXPECT_TRUE(reported);
}

// Falling silent at the heartbeat limit while detection runs, the thread first latches the clamp
// and has the board show it (the board keeps its last word); while detection is stopped it falls
// silent at once.
TEST_F(IOTurnTest, FallingSilentWhileDetectionRunsLeavesTheClampLatchedOnTheBoard)
{
    for (const bool detecting : {false, true}) {
        SCOPED_TRACE(detecting ? "detecting" : "stopped");
        {
            IOWordLock lock;
            thread->handover().setCycleFacts(false, false);
            thread->handover().release(thread->handover().lastSeq(), thread->handover().readings(), 0);
            thread->handover().setCycleFacts(detecting, false);
            publishedOutputs = 0xFFFFFFFFu;
        }
        turns(5);
        ASSERT_EQ(board.heldOutputs(), 0x3FF);
        got.clear();
        // No heartbeat from here on.
        turnNow += IOThread::kHeartbeatTimeoutMs + 1;
        int passes = 0;
        for (int i = 0; i < 20; ++i) {
            const int pause = thread->runTurn();
            passes += pause == IOThread::kPassPauseMs ? 1 : 0;
            turnNow += pause;
        }
        EXPECT_EQ(got, detecting ? std::vector<quint16>{0x3FE} : std::vector<quint16>{});
        EXPECT_EQ(board.heldOutputs(), detecting ? 0x3FE : 0x3FF);
        EXPECT_LE(passes, detecting ? 5 : 0) << "the thread went on talking";
        // The heartbeat returns: traffic resumes and the latch stays until the cycle lets go.
        turns(5);
        EXPECT_EQ(board.heldOutputs(), detecting ? 0x3FE : 0x3FF);
    }
}

}  // namespace
