// The IO port's output word, input edges and door release, with the board's inputs set directly.
#include "tests/io/ioboard_fixture.h"

#include "io/iothread.h"

#include <QElapsedTimer>
#include <QSignalSpy>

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
    }
    // The board's inputs became `word` `atMs` after the start of the case, as the IO thread
    // keeps them.
    void boardChange(quint32 word, qint64 atMs)
    {
        IOWordLock lock;
        const quint32 before = boardInputs;
        boardInputs = word;
        handover().keep(before, word, start + atMs);
    }
    // An IO thread pass `atMs` after the start: the withdrawals whose deadline passed go out.
    void ioPass(qint64 atMs)
    {
        IOWordLock lock;
        handover().applyDue(start + atMs, &publishedOutputs, nullptr, 0);
    }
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

    const qint64 start = CycleClock::steadyMilliseconds();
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

TEST_F(KeptInputsTest, AnEdgeUntakenAtItsDeadlineIsWithdrawnAndHeldUntilItsCheck)
{
    // Input 0 opens the mould; the IO side cuts the clamp (output 0, rest 1); input 2 is not armed.
    ControlPort::Opening openings[8];
    port->setOpenings(0x001, openings);

    boardChange(0x004, 0);
    ioPass(5000);
    EXPECT_EQ(published(), 0x3FFu) << "not an opening";
    boardChange(0x005, 5100);
    ioPass(5100 + CycleHandover::kDeadlineMs - 1);
    EXPECT_EQ(published(), 0x3FFu) << "the cycle still has time";
    ioPass(5100 + CycleHandover::kDeadlineMs);
    EXPECT_EQ(published(), 0x3FEu) << "clamp cut at the deadline";
    EXPECT_TRUE(port->edgeHeld());

    // Whatever the cycle publishes, the clamp stays cut; taking the edge ends nothing.
    port->setOutput(1, true);
    port->publishOutputs();
    EXPECT_EQ(published(), 0x3FCu);
    tickEdges();
    tickEdges();
    port->edgesTaken(port->takenSeq());
    EXPECT_EQ(published(), 0x3FCu) << "taken, not checked";
    // A second opening is withdrawn too; the first one's check leaves it held.
    boardChange(0x004, 6000);
    boardChange(0x005, 6100);
    ioPass(6400);
    port->checked(port->takenSeq(), true);
    EXPECT_TRUE(port->openingHeld()) << "the second opening is not checked yet";
    EXPECT_EQ(published(), 0x3FCu);
    tickEdges();
    tickEdges();
    port->edgesTaken(port->takenSeq());
    // A product check lets go of the ejector's cut alone (none held here); the cavity check of
    // everything.
    port->checked(port->takenSeq(), false);
    EXPECT_TRUE(port->openingHeld());
    port->checked(port->takenSeq(), true);
    EXPECT_FALSE(port->openingHeld());
    EXPECT_FALSE(port->openingWaiting());
    EXPECT_EQ(published(), 0x3FDu) << "the cycle's own word again";

    // Taken in time, the IO thread applies nothing; unarmed, nothing either.
    boardChange(0x004, 7000);
    boardChange(0x005, 7100);
    tickEdges();
    tickEdges();
    port->edgesTaken(port->takenSeq());
    ioPass(9000);
    EXPECT_EQ(published(), 0x3FDu);
    port->setOpenings(0x000, openings);
    boardChange(0x004, 9100);
    boardChange(0x005, 9200);
    ioPass(12000);
    EXPECT_EQ(published(), 0x3FDu);
    // Stopping detection lets go of every hold.
    port->setOpenings(0x001, openings);
    boardChange(0x004, 12100);
    boardChange(0x005, 12200);
    ioPass(13000);
    EXPECT_EQ(published(), 0x3FCu);
    port->releaseAllOpenings();
    EXPECT_EQ(published(), 0x3FDu);
}

TEST_F(KeptInputsTest, TheCyclesOwnCutEndsAHoldOnlyForAnEdgeItHasTaken)
{
    ControlPort::Opening openings[8];
    openings[0].cutEjector = true;
    port->setOpenings(0x001, openings);
    boardChange(0x001, 0);
    ioPass(1000);
    EXPECT_EQ(published(), 0x3FCu) << "the clamp and the ejector cut";
    // The cycle cuts the clamp before it has taken the edge (an older opening's tick): held still.
    port->setOutput(0, true);
    port->publishOutputs();
    port->setOutput(0, false);
    port->publishOutputs();
    EXPECT_EQ(published(), 0x3FCu);
    // Taken, the cycle's own cut of the clamp stands for it; the ejector's stays held.
    tickEdges();
    port->edgesTaken(port->takenSeq());
    port->setOutput(0, true);
    port->publishOutputs();
    port->setOutput(0, false);
    port->publishOutputs();
    EXPECT_EQ(published(), 0x3FDu) << "the clamp as the cycle has it, the ejector held";
    port->checked(port->takenSeq(), false);
    EXPECT_EQ(published(), 0x3FFu) << "the product check decides the ejector";
    EXPECT_FALSE(port->openingHeld());
}

TEST_F(KeptInputsTest, AnEdgeTheCycleDropsLetsGoOfItsHoldAlone)
{
    // Input 0 opens the mould, input 2 (the ejector's return) arms the cavity check.
    ControlPort::Opening openings[8];
    openings[0].cutEjector = true;
    port->setOpenings(0x005, openings);
    boardChange(0x001, 0);
    ioPass(400);
    port->setOutput(1, false);
    port->publishOutputs();
    tickEdges();
    port->edgesTaken(port->takenSeq());
    port->checked(port->takenSeq(), false);
    EXPECT_EQ(published(), 0x3FEu) << "the product check let go of the ejector; the clamp waits for the cavity check";
    boardChange(0x005, 500);
    ioPass(900);
    EXPECT_EQ(published(), 0x3FEu);
    // The cycle drops the return (it came inside a running countdown): the opening's cut stays.
    EXPECT_EQ(tickEdges() & 0x004u, 0x004u);
    port->edgeDropped(2);
    port->edgesTaken(port->takenSeq());
    EXPECT_TRUE(port->edgeHeld()) << "the opening still waits for its cavity check";
    port->checked(port->takenSeq(), true);
    EXPECT_FALSE(port->openingHeld());
    // Alone: the return again, dropped, and nothing else held.
    boardChange(0x001, 1000);
    boardChange(0x005, 1100);
    ioPass(1500);
    EXPECT_EQ(published(), 0x3FEu);
    tickEdges();
    EXPECT_EQ(tickEdges() & 0x004u, 0x004u);
    port->edgeDropped(2);
    EXPECT_FALSE(port->openingHeld());
    EXPECT_EQ(published(), 0x3FFu);
}

TEST_F(KeptInputsTest, ConfirmationTimeDecidesWhetherAnEdgeIsWithdrawn)
{
    ControlPort::Opening openings[8];
    openings[0].confirmMs = 300;
    port->setOpenings(0x001, openings);
    // A 100 ms pulse is not confirmed: the cycle on time does nothing, nor does the IO thread.
    boardChange(0x001, 0);
    boardChange(0x000, 100);
    ioPass(5000);
    EXPECT_EQ(published(), 0x3FFu);
    // Held past the confirmation: withdrawn 300 ms after it, not before.
    boardChange(0x001, 6000);
    ioPass(6599);
    EXPECT_EQ(published(), 0x3FFu);
    ioPass(6600);
    EXPECT_EQ(published(), 0x3FEu);
    boardChange(0x000, 7000);
    // A shorter deadline (the pre-cut comes sooner): withdrawn then.
    port->checked(~quint64(0) - 1, true);
    openings[0].deadlineMs = 100;
    port->setOpenings(0x001, openings);
    boardChange(0x001, 8000);
    ioPass(8399);
    EXPECT_EQ(published(), 0x3FFu);
    ioPass(8400);
    EXPECT_EQ(published(), 0x3FEu);
}

TEST_F(KeptInputsTest, TwoLogicalInputsOnOneBoardInputKeepTheirOwnOpenings)
{
    // The spare input (board input 3) stands in for mould open (logical input 0, active low);
    // logical input 3 is on the same board input, active high, with a confirmation time.
    params->spareInputSubstitute = 1;
    params->inputPolarity[0] = 1;
    ControlPort::Opening openings[8];
    openings[0].cutEjector = true;
    openings[3].confirmMs = 500;
    port->setOpenings(0x009, openings);
    boardChange(0x008, 0);
    ioPass(1000);
    port->checked(~quint64(0) - 1, true);
    boardChange(0x000, 2000);
    ioPass(2000 + CycleHandover::kDeadlineMs);
    EXPECT_EQ(published(), 0x3FCu) << "the fall: mould open, its clamp and ejector cut";
    port->checked(~quint64(0) - 1, true);
    boardChange(0x008, 3000);
    ioPass(3000 + CycleHandover::kDeadlineMs);
    EXPECT_EQ(published(), 0x3FFu) << "the rise: logical input 3, still being confirmed";
    ioPass(3000 + 500 + CycleHandover::kDeadlineMs);
    EXPECT_EQ(published(), 0x3FEu) << "confirmed: the clamp cut";
}

TEST_F(KeptInputsTest, TheClampsPreCutIsMadeByTheIOThreadWhenTheCycleIsLate)
{
    port->setTimedClampCut(start + 1000, 0);
    ioPass(999);
    EXPECT_EQ(published(), 0x3FFu) << "not yet";
    ioPass(1000);
    EXPECT_EQ(published(), 0x3FEu) << "at the time the cycle cuts on time";
    // Edges taken meanwhile do not end it; the check does.
    port->edgesTaken(~quint64(0) - 1);
    EXPECT_EQ(published(), 0x3FEu);
    port->checked(0, false);
    EXPECT_EQ(published(), 0x3FEu) << "a product check leaves the clamp";
    port->checked(0, true);
    EXPECT_FALSE(port->openingHeld());
    EXPECT_EQ(published(), 0x3FFu);

    // Made, the cycle's own cut stands for it; cleared then, nothing is left.
    port->setTimedClampCut(start + 2000, 0);
    ioPass(2000);
    port->setOutput(0, true);
    port->publishOutputs();
    port->clearTimedClampCut();
    EXPECT_FALSE(port->openingHeld());
    port->setOutput(0, false);
    port->publishOutputs();
    EXPECT_EQ(published(), 0x3FFu) << "the check permits again";

    // Cleared in time, or stopped: nothing from the IO thread.
    port->setTimedClampCut(start + 3000, 0);
    port->clearTimedClampCut();
    ioPass(5000);
    EXPECT_EQ(published(), 0x3FFu);
    port->setTimedClampCut(start + 6000, 0);
    port->releaseAllOpenings();
    ioPass(9000);
    EXPECT_EQ(published(), 0x3FFu);
}

TEST_F(KeptInputsTest, AFullEdgeListWithdrawsAtOnceAndNeverReleasesATimedCut)
{
    ControlPort::Opening openings[8];
    port->setOpenings(0x001, openings);
    quint32 word = 0;
    auto openings64 = [&](qint64 from) {
        for (int i = 0; i < 2 * CycleHandover::kEdgeCapacity; ++i) {
            word ^= 1u;
            boardChange(word, from + i);
        }
    };
    // The timed cut has a place of its own: it belongs to edges not yet checked.
    port->setTimedClampCut(start + 2000, ~quint64(0) - 1);
    openings64(1000);
    EXPECT_EQ(handover().edgesWaiting(), CycleHandover::kEdgeCapacity + 1);
    ioPass(1200);
    EXPECT_EQ(published(), 0x3FFu) << "no deadline passed yet";
    // One more opening on the full list is withdrawn at once.
    word ^= 1u;
    boardChange(word, 1200);
    ioPass(1201);
    EXPECT_EQ(published(), 0x3FEu);
    // The cycle takes every edge (the deadlines end); the folded one stays held until its check.
    port->edgesTaken(handover().lastSeq());
    EXPECT_EQ(published(), 0x3FEu);
    port->checked(handover().lastSeq(), true);
    EXPECT_EQ(published(), 0x3FFu);
    // The timed cut stayed through all of it.
    word ^= 1u;
    boardChange(word, 1300);
    openings64(1400);
    port->edgesTaken(handover().lastSeq());
    port->checked(handover().lastSeq(), true);
    ioPass(1999);
    EXPECT_EQ(published(), 0x3FFu);
    ioPass(2000);
    EXPECT_EQ(published(), 0x3FEu) << "the timed cut made at its time";
}

struct HoldCase {
    const char* name;
    std::vector<int> rest;  // outputs 0..4
    int spare;              // spareOutputSubstitute
    bool cutEjector;
    quint32 cycleWord;      // what the cycle publishes meanwhile
    quint32 expected;       // on the board after the deadline
};

TEST_F(KeptInputsTest, AHoldOnlyEverWithdraws)
{
    // Outputs 5..9 rest high throughout.
    const HoldCase cases[] = {
        {"the clamp cut, the cycle's other levels kept", {1, 1, 1, 1, 1}, 0, false, 0x3F9, 0x3F8},
        {"clamp resting low: its cut is high", {0, 0, 1, 1, 1}, 0, false, 0x3FC, 0x3FD},
        {"the ejector with it, at its cut level", {0, 0, 1, 1, 1}, 0, true, 0x3FC, 0x3FF},
        {"the spare output mirroring the clamp is cut with it", {1, 1, 1, 1, 1}, 1, false, 0x3FF, 0x3F6},
        {"the spare output mirroring the ejector is cut with it", {1, 1, 1, 1, 1}, 2, true, 0x3FF, 0x3F4},
        {"the alarm and output 4 are not held", {1, 1, 1, 1, 1}, 0, false, 0x3EB, 0x3EA},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i)
            params->outputRestState[i] = c.rest[size_t(i)];
        params->spareOutputSubstitute = c.spare;
        port->releaseAllOpenings();
        ControlPort::Opening openings[8];
        openings[0].cutEjector = c.cutEjector;
        port->setOpenings(0x001, openings);
        port->setOutputWord(c.cycleWord);
        port->publishOutputs();
        boardChange(0x000, 0);
        boardChange(0x001, 100);
        ioPass(1000);
        EXPECT_EQ(published(), c.expected);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(port->sentBit(i), bool((c.expected >> i) & 1u)) << "the lamp row shows what the board gets";
    }
}

TEST_F(KeptInputsTest, OpeningOnAnInputTheSpareStandsInForComesFromTheSpare)
{
    params->spareInputSubstitute = 1;  // input 3 stands in for input 0
    params->inputPolarity[0] = 1;
    ControlPort::Opening openings[8];
    port->setOpenings(0x001, openings);
    boardChange(0x008, 0);
    boardChange(0x009, 100);
    boardChange(0x008, 200);
    ioPass(2000);
    EXPECT_EQ(published(), 0x3FFu) << "the board's own input 0 opens nothing";
    boardChange(0x000, 3000);
    ioPass(4000);
    EXPECT_EQ(published(), 0x3FEu) << "the spare input falling is the active-low opening";
}

TEST_F(KeptInputsTest, AnEdgeWithdrawnWhileTheCycleReleasesAnOlderOneKeepsItsHold)
{
    // The IO thread (here a second thread doing what its passes do) keeps mould openings and
    // withdraws for each at once, while the cycle takes the changes and releases what it has
    // handled. Whatever the interleaving, an edge the cycle has not yet released stays withdrawn
    // in the word the board gets: the release looks and lets go under one lock.
    ControlPort::Opening openings[8];
    port->setOpenings(0x001, openings);
    port->publishOutputs();  // the cycle's own word permits the clamp throughout

    std::atomic<quint64> releasing{0};
    std::atomic<bool> stop{false};
    std::atomic<int> violations{0};
    std::atomic<int> applied{0};
    std::thread ioSide([&] {
        quint32 word = 0;
        qint64 at = start;
        quint64 opening = 0;  // number of the newest opening withdrawn
        while (!stop.load()) {
            {
                IOWordLock lock;
                CycleHandover& h = handover();
                // Since the last pass the cycle may have taken changes and released: the newest
                // opening, unless the cycle has begun releasing up to it, is still withdrawn.
                if (opening > releasing.load() && ((publishedOutputs & 1u) != 0 || !h.holding()))
                    violations.fetch_add(1);
                if (h.kept() < CycleHandover::kCapacity / 2) {
                    const quint32 before = word;
                    word ^= 0x001u;
                    boardInputs = word;
                    h.keep(before, word, ++at);
                    if (word & 0x001u) {
                        h.applyDue(at + CycleHandover::kDeadlineMs, &publishedOutputs, nullptr, 0);
                        opening = h.lastSeq();
                        applied.fetch_add(1);
                    }
                }
            }
            std::this_thread::yield();
        }
    });
    // Runs for a number of openings, not for a time: a loaded machine gives the two threads fewer
    // turns, and the interleavings wanted come with the openings.
    QElapsedTimer running;
    running.start();
    while (applied.load() <= 200 && running.elapsed() < 60000 && violations.load() == 0) {
        port->takeInputs();
        releasing.store(port->takenSeq());
        port->checked(port->takenSeq(), true);
        port->publishOutputs();
    }
    stop.store(true);
    ioSide.join();
    EXPECT_EQ(violations.load(), 0) << "an opening the cycle had not handled lost its hold";
    EXPECT_GT(applied.load(), 200);
}
