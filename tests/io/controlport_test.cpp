// The IO port's output word, input edges and door release, with the board's inputs set directly.
#include "tests/io/ioboard_fixture.h"

#include "io/iothread.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <array>
#include <atomic>
#include <thread>

namespace {

constexpr quint32 kHigh = 0xFFFFFC00u;  // bits 10..31, always 1

class ControlPortTest : public IOPortTest {
protected:
    void makePort() { port = std::make_unique<ControlPort>(); }
    void setRest(std::initializer_list<int> levels)
    {
        int i = 0;
        for (int l : levels)
            params->outputRestState[i++] = l;
    }
};

TEST_F(ControlPortTest, OutputsStartAtRestAndArePublished)
{
    setRest({ 1, 0, 1, 0, 1, 1, 1, 1, 0, 1 });
    makePort();
    EXPECT_EQ(port->outputs(), kHigh | 0x2F5u);
    IOWordLock lock;
    EXPECT_EQ(publishedOutputs, kHigh | 0x2F5u);
    EXPECT_EQ(lastPublishedOutputs, kHigh | 0x2F5u);
}

struct OutputCase {
    const char* name;
    std::vector<int> rest;  // outputs 0..9
    int spare;              // spareOutputSubstitute
    std::vector<std::pair<int, bool>> sets;
    quint32 expected;       // bits 0..9
};

TEST_F(ControlPortTest, OutputWordFollowsRestLevelsAndSpareOutput)
{
    const OutputCase cases[] = {
        { "all rest 1: reset gives every bit 1", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 0, {}, 0x3FF },
        { "all rest 1: the active alarm clears bit 2", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 0, { { 2, true } }, 0x3FB },
        { "all rest 0: outputs 0 and 9 active", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, { { 0, true }, { 9, true } }, 0x201 },
        { "back to rest after active", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, { { 4, true }, { 4, false } }, 0x000 },
        { "spare mirrors output 0 at rest", { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 1, {}, 0x3F6 },
        { "spare mirrors output 0 when active", { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 1, { { 0, true } }, 0x3FF },
        { "spare 4 is output 3 itself", { 1, 1, 1, 0, 1, 1, 1, 1, 1, 1 }, 4, {}, 0x3F7 },
        { "spare 10 takes output 9's rest level", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 }, 10, {}, 0x1F7 },
        { "spare out of range leaves output 3 alone", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 }, 11, {}, 0x1FF },
        { "other outputs do not move the spare", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 1, { { 5, true } }, 0x020 },
        { "out-of-range outputs are ignored", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, { { 10, true }, { -1, true } }, 0x000 },
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 10; ++i)
            params->outputRestState[i] = c.rest[size_t(i)];
        params->spareOutputSubstitute = c.spare;
        makePort();
        for (const auto& [i, active] : c.sets)
            port->setOutput(i, active);
        EXPECT_EQ(port->outputs(), kHigh | c.expected) << c.name;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(port->readBit(true, i), bool((c.expected >> i) & 1u)) << c.name << ", output " << i;
        port.reset();
    }
}

TEST_F(ControlPortTest, SetOutputIsNotPublishedUntilAsked)
{
    makePort();
    QSignalSpy changed(port.get(), &ControlPort::sigIOChange);
    port->setOutput(0, true);
    {
        IOWordLock lock;
        EXPECT_EQ(publishedOutputs, kHigh | 0x3FFu);
    }
    port->publishOutputs();
    EXPECT_EQ(changed.count(), 1);
    {
        IOWordLock lock;
        EXPECT_EQ(publishedOutputs, kHigh | 0x3FEu);
    }
    port->publishOutputs();  // same word again: no signal
    port->setOutput(0, true);
    port->publishOutputs();
    EXPECT_EQ(changed.count(), 1);
    port->setOutput(0, false);
    port->publishOutputs();
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ControlPortTest, ActiveHighInputGivesOneEdgePerActivation)
{
    makePort();
    const struct { quint32 inputs; bool edge; } steps[] = {
        { 0x000, false }, { 0x001, true }, { 0x001, false }, { 0x001, false }, { 0x000, false }, { 0x001, true },
    };
    for (const auto& s : steps) {
        setBoardInputs(s.inputs);
        EXPECT_EQ(port->inputEdge(0), s.edge) << "inputs " << s.inputs;
    }
}

TEST_F(ControlPortTest, ActiveLowInputGivesEdgeOnFallingLevel)
{
    params->inputPolarity[5] = 1;
    makePort();
    const struct { quint32 inputs; bool edge; bool active; } steps[] = {
        { 0x020, false, false }, { 0x000, true, true }, { 0x000, false, true }, { 0x020, false, false },
    };
    for (const auto& s : steps) {
        setBoardInputs(s.inputs);
        EXPECT_EQ(port->inputEdge(5), s.edge) << "inputs " << s.inputs;
        EXPECT_EQ(port->readBit(false, 5), s.active) << "inputs " << s.inputs;
    }
}

TEST_F(ControlPortTest, InputAlreadyHighAtStartIsAnEdge)
{
    makePort();
    setBoardInputs(0x001);
    EXPECT_TRUE(port->inputEdge(0));
}

TEST_F(ControlPortTest, SpareInputStandsInForInputZeroOneOrTwo)
{
    params->spareInputSubstitute = 2;
    makePort();
    setBoardInputs(0x002);  // board's own input 1 high, spare input 3 low
    EXPECT_FALSE(port->inputEdge(1));
    EXPECT_FALSE(port->readBit(false, 1));
    setBoardInputs(0x008);  // spare input high
    EXPECT_TRUE(port->inputEdge(1));
    EXPECT_TRUE(port->readBit(false, 1));
    EXPECT_TRUE(port->readBit(false, 3));

    params->spareInputSubstitute = 4;  // not a substitution
    setBoardInputs(0x002);
    port->inputEdge(0);
    EXPECT_TRUE(port->readBit(false, 1));
}

TEST_F(ControlPortTest, InputsEightAndNineAreActiveHigh)
{
    // Only inputs 0..7 have a polarity setting; the rest levels stored after it must not leak in.
    params->outputRestState[0] = 1;
    makePort();
    setBoardInputs(0x300);
    port->inputEdge(0);
    EXPECT_TRUE(port->readBit(false, 8));
    EXPECT_TRUE(port->readBit(false, 9));
    setBoardInputs(0x000);
    port->inputEdge(0);
    EXPECT_FALSE(port->readBit(false, 8));
    EXPECT_FALSE(port->readBit(false, 9));
}

TEST_F(ControlPortTest, OutOfRangePositionsGiveNothing)
{
    makePort();
    setBoardInputs(0x3FF);
    EXPECT_FALSE(port->inputEdge(8));
    EXPECT_FALSE(port->inputEdge(-1));
    EXPECT_FALSE(port->readBit(false, 10));
    EXPECT_FALSE(port->readBit(true, -1));
}

struct DoorCase {
    const char* name;
    int machineType;
    int doorPolarity;
    int alarmRest;
    quint32 doorActive, doorInactive;  // board inputs with the door open and closed
    bool released;
    bool alarmBackAtRest;
};

TEST_F(ControlPortTest, SafetyDoorReleaseSetsTheFlagAndRestsTheAlarm)
{
    const DoorCase cases[] = {
        { "active-high door, alarm rest 1", 0, 0, 1, 0x002, 0x000, true, true },
        { "active-high door, alarm rest 0", 0, 0, 0, 0x002, 0x000, true, true },
        { "active-low door", 0, 1, 1, 0x000, 0x002, true, true },
        { "two-colour machine: no release", 1, 0, 1, 0x002, 0x000, false, false },
        { "turntable machine: no release", 2, 0, 0, 0x002, 0x000, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        params->machineType = c.machineType;
        params->inputPolarity[1] = c.doorPolarity;
        params->outputRestState[2] = c.alarmRest;
        resetIOGlobals();
        makePort();
        QSignalSpy changed(port.get(), &ControlPort::sigIOChange);
        setBoardInputs(c.doorActive);
        port->inputEdge(1);
        port->setOutput(2, true);  // alarm raised while the door is open
        port->publishOutputs();
        EXPECT_EQ(doorReleaseFlag, 0);
        setBoardInputs(c.doorInactive);
        port->inputEdge(0);  // the release shows on every call of the tick
        EXPECT_EQ(doorReleaseFlag, c.released ? 1 : 0);
        EXPECT_EQ(port->readBit(true, 2), bool(c.alarmBackAtRest ? c.alarmRest : !c.alarmRest));
        {
            IOWordLock lock;
            EXPECT_EQ(publishedOutputs, port->outputs());
        }
        EXPECT_EQ(changed.count(), c.alarmBackAtRest ? 2 : 1);
        port.reset();
    }
}

TEST_F(ControlPortTest, DoorReleaseMovesTheMirroringSpareToo)
{
    params->spareOutputSubstitute = 3;
    params->outputRestState[2] = 0;
    makePort();
    port->setOutput(2, true);
    EXPECT_TRUE(port->readBit(true, 3));
    setBoardInputs(0x002);
    port->inputEdge(1);
    setBoardInputs(0x000);
    port->inputEdge(1);
    EXPECT_FALSE(port->readBit(true, 2));
    EXPECT_FALSE(port->readBit(true, 3));
}

TEST_F(ControlPortTest, PortWithoutLineStillComputesAndPublishes)
{
    makePort();
    ASSERT_NE(ioSerialPort, nullptr);
    EXPECT_FALSE(ioSerialPort->isOpen());
    port->startIOThread(nullptr);
    port->setOutput(1, true);
    port->publishOutputs();
    QThread::msleep(100);
    EXPECT_TRUE(port->ioThread()->isRunning());
    EXPECT_FALSE(port->inputEdge(0));
    IOWordLock lock;
    EXPECT_EQ(publishedOutputs, kHigh | 0x3FDu);
    EXPECT_EQ(boardInputs, 0u);
}

}  // namespace

// The changes the IO thread keeps for a late cycle, fed here as the IO thread feeds them (the
// thread itself idles: the line is closed).
class KeptInputsTest : public ControlPortTest {
protected:
    void SetUp() override
    {
        ControlPortTest::SetUp();
        makePort();
        port->startIOThread(nullptr);
        start = port->boardNow();
    }
    // The board's inputs became `word` `atMs` after the start of the case, as the IO thread
    // keeps them.
    void boardChange(quint32 word, qint64 atMs)
    {
        IOWordLock lock;
        boardInputs = word;
        handover().noteReading(start + atMs);
        handover().keep(word, start + atMs);
    }
    // An IO thread pass `atMs` after the start, the cycle's last heartbeat `heartbeatAgeMs` old:
    // it reads everything the board had sent and the inputs once more, and the latch engages when
    // due.
    void ioPass(qint64 atMs, qint64 heartbeatAgeMs = 0)
    {
        IOWordLock lock;
        handover().noteDrained(start + atMs);
        handover().noteReading(start + atMs);
        handover().latchDue(start + atMs, heartbeatAgeMs);
        publishedOutputs = handover().withLatch(publishedOutputs);
    }
    // The time (after the start) of a pass `ms` after `atMs` and after now on the board clock, on
    // which the cycle's release judges how old the newest reading is.
    qint64 passAfter(qint64 atMs, qint64 ms) const { return std::max(atMs, port->boardNow() - start) + ms; }
    CycleHandover& handover() { return port->ioThread()->handover(); }
    // One tick's edges, bit i = input i.
    quint32 tickEdges()
    {
        port->takeInputs();
        quint32 edges = 0;
        for (int i = 0; i < 8; ++i)
            edges |= quint32(port->inputEdge(i)) << i;
        return edges;
    }
    static quint32 published()
    {
        IOWordLock lock;
        return publishedOutputs & 0x3FFu;
    }

    // Board time of the cycle's start.
    qint64 start = 0;
};

TEST_F(KeptInputsTest, LateTicksSeeEveryChangeInOrder)
{
    // Mould opened for 2 s and closed, then the ejector input came and went, all between two
    // ticks: the ticks that follow see each edge once, in the order the board showed them.
    boardChange(0x001, 0);
    boardChange(0x000, 2000);
    boardChange(0x004, 2100);
    boardChange(0x000, 2200);
    EXPECT_EQ(tickEdges(), 0x001u);
    EXPECT_TRUE(port->readBit(false, 0)) << "the tick reads the level of its own change";
    EXPECT_EQ(tickEdges(), 0x000u);
    EXPECT_EQ(tickEdges(), 0x004u);
    EXPECT_EQ(tickEdges(), 0x000u);
    EXPECT_EQ(tickEdges(), 0x000u) << "nothing kept: the present word, no edge";
    EXPECT_FALSE(port->readBit(false, 0));
}

TEST_F(KeptInputsTest, ChangesBeyondTheCapacityFoldWithoutLosingAnEdge)
{
    params->inputPolarity[1] = 1;  // the safety door is active low
    // A flickering input 5 fills the store; then the mould opens and closes and the door is opened
    // and shut: all of it folds into the newest entry.
    quint32 word = 0x002;
    boardChange(word, 0);
    for (int i = 1; i < CycleHandover::kCapacity; ++i)
        boardChange(word ^= 0x020, i);
    const quint32 beforeFold = word;
    boardChange(word |= 0x001, 100);
    boardChange(word &= ~0x001u, 200);
    boardChange(word &= ~0x002u, 300);
    boardChange(word |= 0x002, 400);
    ASSERT_EQ(word, beforeFold) << "the folded changes end where they began";

    for (int i = 0; i < CycleHandover::kCapacity - 1; ++i)
        EXPECT_EQ(tickEdges() & 0x003u, 0u) << "tick " << i;
    doorReleaseFlag = 0;
    EXPECT_EQ(tickEdges() & 0x003u, 0x003u) << "the mould opening and the door opening of the folded entry";
    EXPECT_EQ(doorReleaseFlag, 1) << "and the door's release";
    EXPECT_EQ(tickEdges() & 0x003u, 0u) << "each once";
}

TEST_F(KeptInputsTest, ConfirmationLooksAtTheLevelAfterTheConfirmationTime)
{
    boardChange(0x001, 0);
    boardChange(0x000, 2000);
    port->takeInputs();
    EXPECT_TRUE(port->activeAfter(0, 300)) << "held for 2 s: confirmed after 300 ms";
    EXPECT_FALSE(port->activeAfter(0, 2500)) << "gone after 2 s";

    boardChange(0x001, 3000);
    boardChange(0x000, 3050);
    port->takeInputs();
    port->takeInputs();
    EXPECT_FALSE(port->activeAfter(0, 300)) << "a 50 ms pulse is not confirmed";
}

TEST_F(KeptInputsTest, AChangeUntakenTooLongLatchesTheClampUntilTheCycleLetsGo)
{
    port->setCycleFacts(true, false);
    boardChange(0x004, 0);
    boardChange(0x000, 50);
    ioPass(CycleHandover::kLatchAfterMs - 1);
    EXPECT_EQ(published(), 0x3FFu) << "latched before its time";
    ioPass(CycleHandover::kLatchAfterMs);
    EXPECT_EQ(published(), 0x3FEu) << "the clamp latched withdrawn, nothing else";
    EXPECT_TRUE(port->clampLatched());

    // The cycle publishes a permitted clamp: the board keeps it withdrawn.
    port->setOutput(0, false);
    port->publishOutputs();
    EXPECT_EQ(published(), 0x3FEu);
    EXPECT_TRUE(port->latchOverridesCycle());
    // Taken up to the first change only: the latch stays.
    tickEdges();
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "a change up to the one that latched is not taken yet";
    tickEdges();
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "every change taken, but none read after the latch";
    // A pass that began as the latch engaged may bring a reading made before it.
    ioPass(CycleHandover::kLatchAfterMs + CycleHandover::kReplyWithinMs - 1);
    tickEdges();
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go on a reading that may have been made before the latch";
    ioPass(passAfter(CycleHandover::kLatchAfterMs, CycleHandover::kReplyWithinMs));
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go on a reading the cycle has not taken";
    ioPass(passAfter(CycleHandover::kLatchAfterMs, CycleHandover::kReplyWithinMs + 20));
    tickEdges();
    // An opening awaits its check: the latch stays until it ran.
    port->setCycleFacts(true, true);
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go while an opening awaits its check";
    // Its check was NG and the verdict stands: the cycle's own word withholds the clamp.
    port->setCycleFacts(true, true, -1, true);
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched()) << "held past a fresh reading while the NG verdict withholds the clamp";
    // Latched again by the heartbeat; the next fresh reading lets go once nothing awaits.
    port->setCycleFacts(true, true);
    ioPass(0, CycleHandover::kLatchAfterMs);
    ASSERT_TRUE(port->clampLatched());
    ioPass(passAfter(CycleHandover::kLatchAfterMs, CycleHandover::kReplyWithinMs + 40));
    tickEdges();
    port->setCycleFacts(true, false);
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
    EXPECT_EQ(published(), 0x3FFu) << "the cycle's word again";
}

// The program called for a reboot and the system refused it: the process goes on. The end's
// latch, which nothing lets go while the end is under way, becomes one the cycle lets go as any
// other, on a reading made after the refusal.
TEST_F(KeptInputsTest, AnEndTheSystemRefusedIsLetGoOnAFreshReading)
{
    port->setCycleFacts(true, false);
    port->setOutput(0, false);
    port->publishOutputs();
    ioPass(0);
    tickEdges();
    port->latchBeforeProcessEnd();
    EXPECT_EQ(published(), 0x3FEu) << "the clamp latched withdrawn for the end";
    const qint64 latchedAt = port->boardNow() - start;
    ioPass(passAfter(latchedAt, CycleHandover::kReplyWithinMs + 20));
    tickEdges();
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go while the end is under way";

    port->endCalledOff();
    const qint64 refusedAt = port->boardNow() - start;
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go on a reading made before the refusal";
    ioPass(passAfter(refusedAt, CycleHandover::kReplyWithinMs + 20));
    tickEdges();
    port->setCycleFacts(true, true);
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go while an opening awaits its check";
    port->setCycleFacts(true, false);
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
    EXPECT_EQ(published(), 0x3FFu) << "the cycle's word again";

    // Nothing to call off: a latch of another kind stays as it is.
    boardChange(0x004, refusedAt + 1000);
    ioPass(refusedAt + 1000 + CycleHandover::kLatchAfterMs);
    ASSERT_TRUE(port->clampLatched());
    port->endCalledOff();
    EXPECT_EQ(handover().latchReason(), CycleHandover::Latch::Untaken);
}

// The program called for its end while detection was stopped: nothing latches, the stopped word
// stands. Detection that starts before the process has ended (the operator's start in the last
// moments of a restart, or an alarm that makes the cycle answer for the clamp) latches the clamp
// for the end, for good, from the first word it publishes: no check of the cycle lets it go, nor
// a stop.
TEST_F(KeptInputsTest, AnEndCalledWhileStoppedLatchesForGoodOnceDetectionStarts)
{
    const struct {
        const char* what;
        bool startsFromTheStop;  // the cycle's start (before its first word) or its facts alone
    } cases[] = {
        {"the operator's start", true},
        {"an alarm while stopped, told by the cycle's facts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port.reset();
        makePort();
        port->startIOThread(nullptr);
        start = port->boardNow();
        port->setCycleFacts(false, false);
        port->setOutput(0, false);
        port->publishOutputs();
        ioPass(0);
        port->latchBeforeProcessEnd();
        EXPECT_FALSE(port->clampLatched()) << "latched while stopped";
        EXPECT_EQ(published(), 0x3FFu) << "the stopped word stands";

        if (c.startsFromTheStop) {
            port->detectionStarts();
            EXPECT_TRUE(port->clampLatched()) << "the start's word would go out unlatched";
            port->publishOutputs();
            EXPECT_EQ(published(), 0x3FEu) << "the start's word permits the clamp on the board";
        }
        port->setCycleFacts(true, false);
        EXPECT_TRUE(port->clampLatched());
        EXPECT_EQ(published(), 0x3FEu);
        EXPECT_EQ(handover().latchReason(), CycleHandover::Latch::ProcessEnd);

        // The cycle checks and permits on a fresh reading: the end's latch stays.
        const qint64 startedAt = port->boardNow() - start;
        ioPass(passAfter(startedAt, CycleHandover::kReplyWithinMs + 20));
        tickEdges();
        port->publishOutputs();
        port->releaseLatch();
        EXPECT_TRUE(port->clampLatched()) << "let go while the end is under way";
        port->setCycleFacts(false, false);
        port->releaseLatch();
        EXPECT_TRUE(port->clampLatched()) << "a stop let go while the end is under way";
        EXPECT_EQ(published(), 0x3FEu);
    }
}

// An end the system refused leaves the program running under the ordinary latch rules, whether
// it was called off before detection started or after.
TEST_F(KeptInputsTest, AnEndCalledOffWhileStoppedLeavesTheStartToTheOrdinaryRules)
{
    port->setCycleFacts(false, false);
    port->setOutput(0, false);
    port->publishOutputs();
    ioPass(0);

    // Called off before the start: the start latches nothing of the end's.
    port->latchBeforeProcessEnd();
    port->endCalledOff();
    port->detectionStarts();
    port->setCycleFacts(true, false);
    EXPECT_FALSE(port->clampLatched()) << "latched for an end the system refused";
    EXPECT_EQ(published(), 0x3FFu);

    // Called off after the start: the end's latch is let go on a reading made after the refusal.
    port->setCycleFacts(false, false);
    port->releaseLatch();
    port->latchBeforeProcessEnd();
    port->detectionStarts();
    port->setCycleFacts(true, false);
    ASSERT_TRUE(port->clampLatched());
    port->endCalledOff();
    EXPECT_EQ(handover().latchReason(), CycleHandover::Latch::EndRefused);
    const qint64 refusedAt = port->boardNow() - start;
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go on a reading made before the refusal";
    ioPass(passAfter(refusedAt, CycleHandover::kReplyWithinMs + 20));
    tickEdges();
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
    EXPECT_EQ(published(), 0x3FFu) << "the cycle's word again";
}

TEST_F(KeptInputsTest, AnOldHeartbeatLatchesOnlyWhileAnOpeningAwaitsItsCheck)
{
    port->setCycleFacts(true, false);
    ioPass(0, 10 * CycleHandover::kLatchAfterMs);
    EXPECT_FALSE(port->clampLatched()) << "no opening awaits: a quiet cycle latches nothing";
    port->setCycleFacts(true, true);
    ioPass(0, CycleHandover::kLatchAfterMs - 1);
    EXPECT_FALSE(port->clampLatched());
    ioPass(0, CycleHandover::kLatchAfterMs);
    EXPECT_TRUE(port->clampLatched());
    EXPECT_EQ(published(), 0x3FEu);
}

TEST_F(KeptInputsTest, AnEdgeTheCycleAnswersByWithdrawingWithdrawsTheClampUntilATickHasAnsweredIt)
{
    struct Case {
        const char* name;
        quint32 inputs;       // what the cycle answers by withdrawing
        qint64 confirmMs;
        int polarityOf;       // input made active low (-1: none)
        int spareFor;         // spare input substitute setting (0: none)
        std::vector<std::pair<qint64, quint32>> changes;  // board words and their times
        qint64 due;           // first time the clamp goes (-1: never)
    };
    const Case cases[] = {
        {"the opening, no confirmation", 0x001, 0, -1, 0, {{10, 0x001}}, 10},
        {"a pulse shorter than the confirmation", 0x001, 100, -1, 0, {{10, 0x001}, {60, 0x000}}, -1},
        {"standing through the confirmation", 0x001, 100, -1, 0, {{10, 0x001}, {200, 0x000}}, 110},
        {"an input the cycle does not answer", 0x001, 0, -1, 0, {{10, 0x004}}, -1},
        {"back within what would have been its confirmation", 0x001, 0, -1, 0, {{10, 0x001}, {50, 0x000}}, 10},
        {"an active-low input's fall", 0x004, 0, 2, 0, {{0, 0x004}, {10, 0x000}}, 10},
        {"an active-low input's rise", 0x004, 0, 2, 0, {{10, 0x004}}, -1},
        {"the spare input standing in for input 1", 0x002, 0, -1, 2, {{10, 0x002}, {20, 0x00A}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params->inputPolarity[2] = c.polarityOf == 2 ? 1 : 0;
        params->spareInputSubstitute = c.spareFor;
        port->setCycleFacts(true, false);
        port->setEdgeWithdrawal(c.inputs, c.confirmMs);
        start = port->boardNow() + 1000;
        for (const auto& [at, word] : c.changes)
            boardChange(word, at);
        for (const qint64 t : {qint64(0), qint64(9), qint64(10), qint64(19), qint64(20), qint64(109), qint64(110), qint64(5000)}) {
            const bool withdrawn = (handover().withGuards(0x3FF, start + t) & 1u) == 0;
            EXPECT_EQ(withdrawn, c.due >= 0 && t >= c.due) << "at " << t;
        }
        // A tick that has not taken the change does not answer it; one that has, does.
        port->edgesAnswered();
        if (c.due >= 0) {
            EXPECT_EQ(handover().withGuards(0x3FF, start + 5000) & 1u, 0u) << "answered before it was taken";
        }
        while (handover().kept() > 0)
            tickEdges();
        port->edgesAnswered();
        EXPECT_EQ(handover().withGuards(0x3FF, start + 5000) & 1u, 1u) << "the cycle's word once a tick took it";
        // A tick ends by publishing its answer, then saying what it answered.
        setBoardInputs(0x000);
        boardChange(0x000, 6000);
        tickEdges();
        port->setEdgeWithdrawal(c.inputs, c.confirmMs);
        port->edgesAnswered();
    }
    // Detection stopped: the cycle answers nothing, and a stop forgets what waited.
    params->inputPolarity[2] = 0;
    params->spareInputSubstitute = 0;
    port->setEdgeWithdrawal(0x001, 0);
    boardChange(0x001, 7000);
    EXPECT_EQ(handover().withGuards(0x3FF, start + 7000) & 1u, 0u);
    port->setCycleFacts(false, false);
    EXPECT_EQ(handover().withGuards(0x3FF, start + 7000) & 1u, 1u);
    port->setCycleFacts(true, false);
    EXPECT_EQ(handover().withGuards(0x3FF, start + 7000) & 1u, 1u);
}

// The cycle answers the ejector's return (input 2) by withdrawing the clamp at its cavity
// countdown's first step, 100 ms after the edge's confirmation: the IO side withdraws then, and
// the withdrawal stands while the cycle, having taken the change, still confirms the edge.
TEST_F(KeptInputsTest, AnEdgeTheCycleAnswersLaterWithdrawsAtThatMomentUntilTheCycleAnswersIt)
{
    struct Case {
        const char* name;
        qint64 confirmMs;
        std::vector<std::pair<qint64, quint32>> changes;  // board words and their times
        qint64 due;  // first time the clamp goes (-1: never)
    };
    const Case cases[] = {
        {"no confirmation", 0, {{10, 0x004}}, 110},
        {"after its confirmation", 100, {{10, 0x004}}, 210},
        {"gone after its confirmation", 100, {{10, 0x004}, {150, 0x000}}, 210},
        {"gone within its confirmation", 100, {{10, 0x004}, {60, 0x000}}, -1},
    };
    std::array<qint64, 8> laterMs{};
    laterMs[2] = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port->setCycleFacts(true, false);
        port->setEdgeWithdrawal(0x004, c.confirmMs, laterMs);
        start = port->boardNow() + 1000;
        for (const auto& [at, word] : c.changes)
            boardChange(word, at);
        for (const qint64 t : {qint64(10), qint64(109), qint64(110), qint64(209), qint64(210), qint64(5000)}) {
            const bool withdrawn = (handover().withGuards(0x3FF, start + t) & 1u) == 0;
            EXPECT_EQ(withdrawn, c.due >= 0 && t >= c.due) << "at " << t;
        }
        // Taken by a tick that still confirms it (or has yet to handle it): not answered yet.
        while (handover().kept() > 0)
            tickEdges();
        port->edgesAnswered(0x004);
        EXPECT_EQ((handover().withGuards(0x3FF, start + 5000) & 1u) == 0, c.due >= 0) << "answered while unconfirmed";
        port->edgesAnswered(0x001);
        EXPECT_EQ(handover().withGuards(0x3FF, start + 5000) & 1u, 1u) << "the cycle's word once a tick answered it";
        setBoardInputs(0x000);
        boardChange(0x000, 6000);
        tickEdges();
        port->edgesAnswered();
    }
}

// After a pause of the traffic (the IO thread silent while the screen's thread was held, the line
// closed) the board was not read: a change the readings find, up to the first one made after the
// pause, may have come at any time in it. Its withdrawal counts from the last reading before the
// pause (a machine open all through a silence closes at the first permission), while the cycle
// still confirms it from the reading; it stands until a tick has answered the edge and, where the
// change is of unknown age, until no opening awaits its check: the cycle's answer counts from the
// reading (a pre-cut still to come).
TEST(EdgeGuardAfterAPause, AChangeOfUnknownAgeWithdrawsCountedFromTheReadingBeforeThePause)
{
    struct Read {
        qint64 drainedFrom;  // a receive that began then drained the line first (-1: none)
        qint64 at;
        quint32 word;
    };
    struct Case {
        const char* name;
        quint32 input;        // the board bit the cycle answers by withdrawing
        qint64 resumedAt;     // the traffic resumes after a pause from the reading at 0 (-1: none)
        std::vector<Read> reads;
        qint64 due;           // first time the clamp goes (the change found then: at once)
        bool ageUnknown;      // withdrawn until no opening awaits its check
    };
    // Confirmation 200 ms; the ejector's return (input 2) withdraws a pre-cut step of 100 ms later.
    const Case cases[] = {
        {"no pause: from the reading", 0x001, -1, {{-1, 20005, 0x001}}, 20205, false},
        {"a silence of 20 s, the first reading finds the mould open", 0x001, 20000, {{-1, 20005, 0x001}}, 20005, true},
        {"an answer from before the silence read first", 0x001, 20000,
         {{-1, 20005, 0x000}, {20100, 20105, 0x001}},
         20105,
         true},
        {"found after the first reading made after the pause", 0x001, 20000,
         {{20100, 20105, 0x000}, {20105, 20110, 0x001}},
         20310,
         false},
        {"a closed line shorter than the confirmation", 0x001, 50, {{-1, 55, 0x001}}, 200, true},
        {"the ejector's return and its pre-cut step", 0x004, 50, {{-1, 55, 0x004}}, 300, true},
    };
    std::array<qint64, CycleHandover::kEdgeBits> laterMs{};
    laterMs[2] = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CycleHandover h;
        h.setCycleFacts(true, false);
        h.setEdgeWithdrawal(0x005, 0x005, 200, laterMs);
        h.noteDrained(0);
        h.noteReading(0);
        if (c.resumedAt >= 0)
            h.trafficResumed(c.resumedAt);
        quint32 word = 0;
        qint64 found = -1;
        for (const Read& r : c.reads) {
            if (r.drainedFrom >= 0)
                h.noteDrained(r.drainedFrom);
            h.noteReading(r.at);
            if (r.word != word) {
                h.keep(r.word, r.at);
                found = r.at;
            }
            word = r.word;
        }
        if (c.due > found) {
            EXPECT_EQ(h.withGuards(0x3FF, c.due - 1) & 1u, 1u) << "withdrawn before " << c.due;
        }
        EXPECT_EQ(h.withGuards(0x3FF, c.due) & 1u, 0u) << "not withdrawn at " << c.due;
        // A tick that took the change and still confirms it does not answer it; one that handled
        // it does.
        CycleHandover::Change taken;
        while (h.take(&taken)) {
        }
        h.edgesAnswered(taken.seq, c.input);
        EXPECT_EQ(h.withGuards(0x3FF, 30000) & 1u, 0u) << "answered while the cycle still confirms it";
        // Answered with the opening awaiting its check (the cycle's word permits until its
        // pre-cut), then checked.
        h.setCycleFacts(true, true, 40000);
        h.edgesAnswered(taken.seq);
        EXPECT_EQ(h.withGuards(0x3FF, 30000) & 1u, c.ageUnknown ? 0u : 1u) << "answered, the opening unchecked";
        h.setCycleFacts(true, false);
        h.edgesAnswered(taken.seq);
        EXPECT_EQ(h.withGuards(0x3FF, 30000) & 1u, 1u) << "withdrawn once the opening was checked";
    }
}

// An input's edge that came under the cycle's older answer (nothing withdraws for it: no opening
// yet whose cavity check it would arm) and that the next tick takes into its confirmation along
// with the opening it arms: that tick's answer withdraws the clamp at the edge's confirmation, and
// the IO side holds it from the edge's own move, whether the tick took it or it came while the
// tick ran, so that a tick held from then on costs nothing. An edge gone again before its
// confirmation, one moved before the answer it stood under, and one the tick has answered are
// not guarded.
TEST(EdgeGuardUnderANewAnswer, AnEdgeThatCameUnderTheOldAnswerIsGuardedFromItsMove)
{
    struct Case {
        const char* name;
        qint64 armedAt;    // the station signal (board bit 2) at its level
        qint64 goneAt;     // back at the other level (-1: stays)
        bool taken;        // the tick took it (else it came after the tick's taking)
        bool answered;     // the tick handled it (else it still confirms it)
        qint64 due;        // the clamp withdrawn from then on (-1: not by the guard)
    };
    // Confirmation 300 ms; the tick at 1100 publishes the answer: the signal withdraws at once.
    const Case cases[] = {
        {"taken into confirmation with the opening", 1060, -1, true, false, 1360},
        {"came while the tick ran", 1099, -1, false, false, 1399},
        {"gone again within its confirmation", 1060, 1200, true, false, -1},
        {"moved before the answer it stood under", 990, -1, true, false, -1},
        {"answered by the tick", 1060, -1, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CycleHandover h;
        h.setCycleFacts(true, true);
        h.noteReading(0);
        if (c.armedAt < 1000)
            h.keep(0x004, c.armedAt);
        h.setEdgeWithdrawal(0, 0, 300);
        h.keep(c.armedAt < 1000 ? 0x005 : 0x001, 1010);
        if (c.armedAt >= 1000 && c.taken)
            h.keep(0x005, c.armedAt);
        CycleHandover::Change taken;
        while (h.take(&taken)) {
        }
        if (c.armedAt >= 1000 && !c.taken)
            h.keep(0x005, c.armedAt);
        std::array<qint64, CycleHandover::kEdgeBits> laterMs{};
        h.setEdgeWithdrawal(0x004, 0x004, 300, laterMs);
        h.edgesAnswered(taken.seq, c.answered ? 0x001u : 0x005u);
        if (c.goneAt >= 0)
            h.keep(0x001, c.goneAt);
        const qint64 until = c.due >= 0 ? c.due - 1 : 5000;
        EXPECT_EQ(h.withGuards(0x3FF, until) & 1u, 1u) << "withdrawn by " << until;
        if (c.due >= 0) {
            EXPECT_EQ(h.withGuards(0x3FF, c.due) & 1u, 0u) << "not withdrawn at " << c.due;
            // The next tick handles the edge: its word answers it.
            CycleHandover::Change later;
            while (h.take(&later)) {
            }
            h.edgesAnswered(h.lastSeq());
            EXPECT_EQ(h.withGuards(0x3FF, 5000) & 1u, 1u) << "withdrawn once answered";
        }
    }
}

TEST_F(KeptInputsTest, NothingLatchesWhileDetectionIsStoppedAndAStopLetsGo)
{
    port->setCycleFacts(false, true);
    boardChange(0x001, 0);
    ioPass(5000, 5000);
    EXPECT_FALSE(port->clampLatched()) << "latched while stopped";
    port->setCycleFacts(true, true);
    ioPass(5000, 5000);
    ASSERT_TRUE(port->clampLatched());
    // The operator stops detection: the cycle lets go though the change is untaken and an opening
    // awaited its check.
    port->setCycleFacts(false, false);
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
    EXPECT_EQ(published(), 0x3FFu);
}

TEST_F(KeptInputsTest, KeptChangesAtTheStartLatchFromTheFirstWordAndCountFromTheStart)
{
    // What the IO thread read while the window was built: the mould opened and closed.
    port.reset();
    makePort();
    port->startPolling();
    {
        IOWordLock lock;
        boardInputs = 0x000;
        handover().keep(0x001, start - 5000);
        handover().keep(0x000, start - 4000);
    }
    port->setCycleFacts(true, false);
    port->startIOThread(nullptr);
    EXPECT_TRUE(port->clampLatched()) << "the board's first word permits the clamp before the cycle took the opening";
    EXPECT_EQ(published(), 0x3FEu);
    EXPECT_EQ(tickEdges(), 0x001u) << "the opening goes to the cycle";
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched());
    EXPECT_EQ(tickEdges(), 0x000u);
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go before a reading made after the start";
    ioPass(passAfter(0, CycleHandover::kReplyWithinMs));
    ioPass(passAfter(0, CycleHandover::kReplyWithinMs + 20));
    EXPECT_EQ(tickEdges(), 0x000u);
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
}

// Detection started from a stop while changes the cycle has not taken are kept (the safety door
// opened and shut after its last tick): the start latches the clamp until the cycle has taken
// them. With a live reading the tick that takes the newest lets go; without one (the IO thread
// stalled) it waits, as every latch does, for a reading made after the latch.
TEST_F(KeptInputsTest, AStartsLatchLetsGoOnceTheCycleHasTakenTheChangesKept)
{
    port->setCycleFacts(true, false);
    auto latchForTheStart = [this] {
        IOWordLock lock;
        const bool latched = handover().latchUntilTaken(CycleHandover::Latch::Start, port->boardNow());
        publishedOutputs = handover().withLatch(publishedOutputs);
        return latched;
    };
    const qint64 at = passAfter(0, 50);
    boardChange(0x002, at);
    boardChange(0x000, at);
    ASSERT_TRUE(latchForTheStart());
    EXPECT_EQ(published(), 0x3FEu);
    tickEdges();
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go before the newest change kept was taken";
    tickEdges();
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched()) << "held for a reading made after the start";
    EXPECT_EQ(published(), 0x3FFu);

    // The newest reading is a second old.
    boardChange(0x002, at - 1000);
    ASSERT_TRUE(latchForTheStart());
    const qint64 latchedAt = port->boardNow() - start;
    tickEdges();
    ioPass(latchedAt + CycleHandover::kReplyWithinMs - 1);
    tickEdges();
    port->releaseLatch();
    EXPECT_TRUE(port->clampLatched()) << "let go on a reading that may have been made before the latch";
    ioPass(passAfter(latchedAt, CycleHandover::kReplyWithinMs + 20));
    tickEdges();
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
}

TEST_F(KeptInputsTest, ATickBeforeTheIOThreadStartsTakesTheStartsEdgesOnce)
{
    // The mould open (input 3) and the ejector back (input 2) while the window was built; the
    // cycle's first tick comes before the IO thread starts sending. Input 6 is active low: active
    // at the start with no change the IO thread could keep, and counted as an edge all the same.
    params->inputPolarity[6] = 1;
    port.reset();
    makePort();
    port->startPolling();
    {
        IOWordLock lock;
        boardInputs = 0x00C;
        handover().keep(0x00C, start - 5000);
    }
    EXPECT_EQ(tickEdges(), 0x04Cu) << "the first tick takes the edges of the inputs active at the start";
    port->setCycleFacts(true, true);
    port->startIOThread(nullptr);
    EXPECT_TRUE(port->clampLatched()) << "the board's first word permits the clamp before the opening's check";
    EXPECT_EQ(tickEdges(), 0x000u) << "the start gave the cycle the edges it had taken again";
    // The opening checked, the cycle lets go on a reading made after the start.
    port->setCycleFacts(true, false);
    ioPass(passAfter(0, CycleHandover::kReplyWithinMs));
    ioPass(passAfter(0, CycleHandover::kReplyWithinMs + 20));
    EXPECT_EQ(tickEdges(), 0x000u);
    port->releaseLatch();
    EXPECT_FALSE(port->clampLatched());
    // Without a tick before it, the start gives them once.
    port.reset();
    makePort();
    port->startPolling();
    {
        IOWordLock lock;
        boardInputs = 0x00C;
        handover().keep(0x00C, start - 5000);
    }
    port->startIOThread(nullptr);
    EXPECT_EQ(tickEdges(), 0x04Cu);
    EXPECT_EQ(tickEdges(), 0x000u);
}

struct LatchCase {
    const char* name;
    std::vector<int> rest;  // outputs 0..4
    int spare;              // spareOutputSubstitute
    quint32 cycleWord;      // what the cycle publishes meanwhile
    quint32 expected;       // on the board once latched
};

TEST_F(KeptInputsTest, TheLatchHoldsTheClampAloneAtItsWithdrawnLevel)
{
    // Outputs 5..9 rest high throughout.
    const LatchCase cases[] = {
        {"the clamp cut, the cycle's other levels kept", {1, 1, 1, 1, 1}, 0, 0x3F9, 0x3F8},
        {"clamp resting low: its cut is high", {0, 0, 1, 1, 1}, 0, 0x3FC, 0x3FD},
        {"the ejector follows the cycle's word, permitted", {1, 1, 1, 1, 1}, 0, 0x3FF, 0x3FE},
        {"the ejector follows the cycle's word, withdrawn", {1, 1, 1, 1, 1}, 0, 0x3FD, 0x3FC},
        {"the spare output mirroring the clamp is cut with it", {1, 1, 1, 1, 1}, 1, 0x3FF, 0x3F6},
        {"the spare output mirroring the ejector follows the cycle", {1, 1, 1, 1, 1}, 2, 0x3FF, 0x3FE},
        {"the alarm and output 4 are not held", {1, 1, 1, 1, 1}, 0, 0x3EB, 0x3EA},
    };
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i)
            params->outputRestState[i] = c.rest[size_t(i)];
        params->spareOutputSubstitute = c.spare;
        port->setCycleFacts(false, false);
        port->releaseLatch();
        port->setCycleFacts(true, true);
        port->setOutputWord(c.cycleWord);
        port->publishOutputs();
        ioPass(0, CycleHandover::kLatchAfterMs);
        EXPECT_EQ(published(), c.expected);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(port->sentBit(i), bool((c.expected >> i) & 1u)) << "the lamp row shows what the board gets";
    }
}

TEST_F(KeptInputsTest, AChangeLatchedWhileTheCycleLetsGoOfAnOlderOneKeepsTheClamp)
{
    // The IO thread (here a second thread doing what its passes do) keeps changes and latches at
    // once for each, while the cycle takes the changes and lets go. Whatever the interleaving, a
    // change the cycle has not taken stays latched in the word the board gets: the release looks
    // and lets go under one lock.
    port->setCycleFacts(true, false);
    port->publishOutputs();  // the cycle's own word permits the clamp throughout

    std::atomic<quint64> taking{0};
    std::atomic<bool> stop{false};
    std::atomic<int> violations{0};
    std::atomic<int> latched{0};
    std::thread ioSide([&] {
        quint32 word = 0;
        qint64 at = start;
        quint64 newest = 0;  // number of the newest change kept while latched
        while (!stop.load()) {
            {
                IOWordLock lock;
                CycleHandover& h = handover();
                // Since the last pass the cycle may have taken changes and let go: unless it has
                // taken the newest one, the clamp is still latched.
                if (newest > taking.load() && ((publishedOutputs & 1u) != 0 || !h.latched()))
                    violations.fetch_add(1);
                if (h.kept() < CycleHandover::kCapacity / 2) {
                    // Each pass comes after the answers to the polls sent before the last latch,
                    // reads the inputs and finds them changed; the change is untaken long enough
                    // to latch at once.
                    at += CycleHandover::kLatchAfterMs + CycleHandover::kReplyWithinMs;
                    word ^= 0x001u;
                    boardInputs = word;
                    h.noteDrained(at);
                    h.noteReading(at);
                    h.keep(word, at);
                    if (h.latchDue(at + CycleHandover::kLatchAfterMs, 0) != CycleHandover::Latch::None)
                        latched.fetch_add(1);
                    if (h.latched()) {
                        publishedOutputs = h.withLatch(publishedOutputs);
                        newest = h.lastSeq();
                    }
                }
            }
            std::this_thread::yield();
        }
    });
    // Runs for a number of latches, not for a time: a loaded machine gives the two threads fewer
    // turns, and the interleavings wanted come with them.
    QElapsedTimer running;
    running.start();
    while (latched.load() <= 200 && running.elapsed() < 60000 && violations.load() == 0) {
        port->takeInputs();
        taking.store(port->takenSeq());
        port->releaseLatch();
        port->publishOutputs();
    }
    stop.store(true);
    ioSide.join();
    EXPECT_EQ(violations.load(), 0) << "a change the cycle had not taken lost the latch";
    EXPECT_GT(latched.load(), 200);
}
