// The machine cycle on time, on the simulated clock (tests/mainwindow/simulatedcycle.h): the
// cavity-arming edge that comes while the product countdown runs, the clamp while a product alarm
// stands, and the countdowns on the board's clock when the screen's thread is held for less than
// a step.
#include "tests/mainwindow/simulatedmachine.h"

#include "view/drawroiwidget.h"

#include <sstream>

namespace {

constexpr int kPass = IOThread::kPassPauseMs;

class OnTimeCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ioMutex)
            ioMutex = new QMutex;
        TestCamera::reset();
        CycleCamera::opened().clear();
        CameraDiscovery::setDriverFamilies(
            {{0x08, CycleCamera::kFamily, []() -> CameraInterface* { return new CycleCamera; }}});
        params = std::make_unique<SystemParam>();
        activeParams = params.get();
        params->motionCorrection = -1;
        params->angleCorrection = 0;
        params->filterSize = 1;
        params->alarmArea = 100;
        params->productCheckEnabled = 1;
    }
    void TearDown() override
    {
        sim.close();
        activeParams = nullptr;
    }

    // The window on the simulated board, a part in the picture making every check NG, the
    // regions saved (a re-check asks nothing); `start` is the moment the sequence counts from.
    void build()
    {
        sim.build(*params, 0);
        window = sim.window;
        window->saveAllFlag = true;
        addPartRegions(window);
        sim.runUntil(sim.now() + 1000);
        start = sim.now();
    }

    void input(qint64 at, int i, bool on)
    {
        sim.at(start + at, [this, i, on] {
            const quint16 bit = quint16(1 << i);
            sim.board().setInputs(on ? quint16(sim.board().inputs() | bit) : quint16(sim.board().inputs() & ~bit));
        });
    }
    void picture(qint64 at, bool partLeft)
    {
        sim.at(start + at, [this, partLeft] { sim.camera()->setFrame(partLeft ? partLeftInCavity() : emptyCavity()); });
    }

    bool clampPermitted(qint64 at) const
    {
        return ((sim.outputsAt(start + at) & 1) != 0) == (params->outputRestState[0] != 0);
    }
    // The first check of parity `parity` at or after `from` (ms after the start); -1 none.
    qint64 checkAt(int parity, qint64 from, bool* ok = nullptr) const
    {
        for (const auto& check : sim.checks()) {
            if (check.detect % 2 == parity && check.atMs - start >= from) {
                if (ok)
                    *ok = check.ok;
                return check.atMs - start;
            }
        }
        return -1;
    }
    std::string checkList() const
    {
        std::ostringstream s;
        for (const auto& check : sim.checks())
            s << ' ' << check.detect + 1 << (check.ok ? "ok" : "NG") << '@' << check.atMs - start;
        return s.str();
    }
    // The first moment in [from, to) the clamp is permitted on the board; -1 none.
    qint64 permittedWithin(qint64 from, qint64 to) const
    {
        for (qint64 t = from; t < to; t += kPass)
            if (clampPermitted(t))
                return t;
        return -1;
    }

    std::unique_ptr<SystemParam> params;
    SimulatedCycle sim;
    MoJuWizard* window = nullptr;
    qint64 start = 0;
};

// ---- an arming edge inside the product countdown ----

struct ArmingCase {
    const char* name;
    void (*configure)(SystemParam&);
    int armInput;
    // The arming input's edge (ms); before 2000 ms it comes ahead of the product countdown.
    qint64 arm = 2100;
};

void PrintTo(const ArmingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArmingEdgeInProductCountdownTest : public OnTimeCycle, public ::testing::WithParamInterface<ArmingCase> {};

// The mould opens at 1500 ms, the product countdown runs 1.0 s, the arming input comes on at
// 2100 ms inside it (or before it, with a confirmation time that ends inside it); the cavity
// delay is 2.0 s. The edge is kept: the cavity check runs, counted from the edge, the clamp is
// withheld from the edge (or from the pre-cut) until it ran, and the check lets it go.
TEST_P(ArmingEdgeInProductCountdownTest, CavityCheckedFromTheEdgeWithTheClampWithheldUntilThen)
{
    const ArmingCase& c = GetParam();
    params->triggerDelay[0] = params->triggerDelay[2] = 10;
    params->triggerDelay[1] = params->triggerDelay[3] = 20;
    c.configure(*params);
    build();
    const qint64 open = 1500;
    const qint64 arm = c.arm;
    input(open, 0, true);
    input(arm, c.armInput, true);
    input(open + 6000, 0, false);
    input(open + 6000, c.armInput, false);
    sim.runUntil(start + open + 7000);

    const qint64 productAt = checkAt(0, open);
    ASSERT_GE(productAt, arm) << "checks:" << checkList();
    bool ok = false;
    const qint64 cavityAt = checkAt(1, open, &ok);
    ASSERT_GE(cavityAt, 0) << "the cavity was never checked; checks:" << checkList();
    EXPECT_TRUE(ok);
    // Counted from the edge, not from the end of the product check.
    EXPECT_GE(cavityAt, arm + params->inputDebounce * 100 + 2000);
    EXPECT_LT(cavityAt, productAt + 2000) << "checks:" << checkList();
    const qint64 withheldFrom = params->preCutClamp ? cavityAt - (params->preCutClamp - 1) * 100 + kPass
                                                 : arm + params->inputDebounce * 100 + 100;
    EXPECT_EQ(permittedWithin(withheldFrom, cavityAt), -1)
        << "the clamp permitted before the cavity check at " << cavityAt << " ms; checks:" << checkList();
    EXPECT_TRUE(clampPermitted(cavityAt + 100)) << "checks:" << checkList();
    EXPECT_EQ(sim.checks().size(), 2u) << "checks:" << checkList();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArmingEdgeInProductCountdownTest,
    ::testing::Values(
        ArmingCase{"PreCutNoEjectorControl",
                   [](SystemParam& p) { p.semiAutomatic = 1; p.preCutClamp = 5; p.productNoEjectorControl = 1; }, 2},
        ArmingCase{"ClampCutOnCavityAlarm",
                   [](SystemParam& p) { p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; p.productNoEjectorControl = 1; }, 2},
        ArmingCase{"EjectorCutOnProductAlarm", [](SystemParam& p) { p.semiAutomatic = 1; p.ejectorCutOnProductAlarm = 1; }, 2},
        ArmingCase{"TwoColourPreCut", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; p.preCutClamp = 5; }, 2},
        ArmingCase{"TwoColourSecondSide", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 1; }, 3},
        ArmingCase{"NoEjectorControl", [](SystemParam& p) { p.semiAutomatic = 1; p.productNoEjectorControl = 1; }, 2},
        ArmingCase{"SemiAutomaticTurntable",
                   [](SystemParam& p) { p.machineType = 2; p.mouldSide = 0; p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; }, 2},
        ArmingCase{"ConfirmationTime",
                   [](SystemParam& p) { p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; p.inputDebounce = 2; }, 2},
        // The opening's confirmation ends at 2000 ms, the return's at 2200 ms, inside the countdown.
        ArmingCase{"ConfirmedInsideTheCountdown",
                   [](SystemParam& p) { p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; p.inputDebounce = 5; }, 2, 1700},
        ArmingCase{"TurntablePreCutConfirmedInsideTheCountdown",
                   [](SystemParam& p) {
                       p.machineType = 2;
                       p.mouldSide = 0;
                       p.semiAutomatic = 1;
                       p.preCutClamp = 5;
                       p.inputDebounce = 5;
                   },
                   2, 1700}),
    [](const ::testing::TestParamInfo<ArmingCase>& info) { return std::string(info.param.name); });

// Other edges inside a running countdown stay lost: the door's, and the arming input's when the
// cavity countdown itself runs.
TEST_F(OnTimeCycle, EdgesOtherThanTheArmingOneInsideACountdownStayLost)
{
    params->semiAutomatic = 1;
    params->triggerDelay[0] = 10;
    params->triggerDelay[1] = 20;
    build();
    sim.camera()->setFrame(emptyCavity());
    input(1500, 0, true);
    input(2100, 1, true);   // the door, inside the product countdown
    input(2300, 1, false);
    input(2700, 2, true);   // arms the cavity check: countdown to 4700
    input(3000, 2, false);
    input(3200, 2, true);   // inside the cavity countdown: lost
    sim.runUntil(start + 9000);
    std::vector<int> detects;
    for (const auto& check : sim.checks())
        detects.push_back(check.detect);
    EXPECT_EQ(detects, (std::vector<int>{0, 1})) << "checks:" << checkList();
    EXPECT_EQ(checkAt(1, 0), checkAt(1, 4700)) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(8000));
}

// ---- the countdowns on the board's clock ----

// Standard automatic, delays 0.3 + 0.5 s: the cavity check is due 0.8 s after the board saw the
// mould open. The screen's thread is held for 53 ms from the opening and for 91 ms from 0.44 s, so
// a step of the countdown's timer comes late and the next one on its own schedule: the check runs
// at its due time, never before it (the ejector may still be moving), and the late steps cost it
// nothing.
TEST_F(OnTimeCycle, TheCavityCheckRunsAtItsDueTimeWhateverTheTimersStepsDid)
{
    params->triggerDelay[0] = 3;
    params->triggerDelay[1] = 5;
    build();
    picture(0, false);
    const qint64 open = 1500;
    input(open, 0, true);
    input(open + 3000, 0, false);
    sim.holdScreen(start + open, start + open + 53);
    sim.at(start + open + 440, [this, open] { sim.holdScreen(start + open + 440, start + open + 531); });
    sim.runUntil(start + open + 4000);

    qint64 seen = -1;
    for (const SimulatedCycle::OutputChange& reading : sim.inputsSeen()) {
        if (reading.atMs >= start + open && (reading.word & 1)) {
            seen = reading.atMs - start;
            break;
        }
    }
    ASSERT_GE(seen, open);
    const qint64 due = seen + 800;
    bool ok = false;
    const qint64 productAt = checkAt(0, open, &ok);
    EXPECT_GE(productAt, seen + 300) << "checks:" << checkList();
    const qint64 cavityAt = checkAt(1, open, &ok);
    ASSERT_GE(cavityAt, 0) << "checks:" << checkList();
    EXPECT_TRUE(ok);
    EXPECT_GE(cavityAt, due) << "the cavity check ran before its delay was over; checks:" << checkList();
    EXPECT_LE(cavityAt, due + kPass) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(seen + 53 + kPass, due), -1) << "the clamp permitted before the check was due";
    EXPECT_TRUE(clampPermitted(cavityAt + kPass));
}

// ---- a check due while the screen's thread is held ----

// Delays 0.3 + 0.5 s: the product check passes on an empty cavity, the screen's thread is held
// from 100 ms after it for 3.5 s, and a part falls into the cavity 50 ms into the hold, before
// the cavity check is due. The check, due in the hold, runs as it ends: on a picture taken after
// its due moment, which shows the part, never on the last one taken before the hold. A camera
// that sends nothing from the hold on leaves the check waiting and ends as a camera lost; in
// neither case is the clamp permitted.
class CheckDueInAHoldTest : public OnTimeCycle, public ::testing::WithParamInterface<bool> {};

TEST_P(CheckDueInAHoldTest, DecidesOnAPictureTakenAfterItsDueMoment)
{
    const bool silent = GetParam();
    params->triggerDelay[0] = 3;
    params->triggerDelay[1] = 5;
    build();
    picture(0, false);
    const qint64 open = 1500;
    input(open, 0, true);
    const qint64 holdFrom = open + 400;
    const qint64 holdTo = holdFrom + 3500;
    sim.at(start + holdFrom, [this, holdFrom, holdTo] { sim.holdScreen(start + holdFrom, start + holdTo); });
    CycleCamera* camera = sim.camera();
    sim.at(start + holdFrom + 50, [camera, silent] {
        camera->setFrame(partLeftInCavity());
        camera->streaming = !silent;
    });
    const qint64 end = holdTo + CammerWidget::kFrameSilenceLimitMs + 2000;
    sim.runUntil(start + end);

    qint64 seen = -1;
    for (const SimulatedCycle::OutputChange& reading : sim.inputsSeen()) {
        if (reading.atMs >= start + open && (reading.word & 1)) {
            seen = reading.atMs - start;
            break;
        }
    }
    ASSERT_GE(seen, open);
    bool ok = false;
    ASSERT_GE(checkAt(0, open, &ok), 0) << "checks:" << checkList();
    ASSERT_TRUE(ok) << "checks:" << checkList();
    const qint64 due = seen + 800;
    ASSERT_LT(due, holdTo);
    const qint64 cavityAt = checkAt(1, open, &ok);
    if (silent) {
        EXPECT_EQ(cavityAt, -1) << "a check ran on the picture from before the hold; checks:" << checkList();
        EXPECT_FALSE(window->cameraViews[0]->cameraConnected) << "the silent camera was never taken as lost";
    } else {
        ASSERT_GE(cavityAt, holdTo) << "checks:" << checkList();
        EXPECT_FALSE(ok) << "the check passed on the picture from before the hold; checks:" << checkList();
        for (const SimulatedCycle::Check& check : sim.checks()) {
            if (check.detect % 2 == 1 && check.atMs - start == cavityAt) {
                EXPECT_GE(check.pictureAtMs - start, due) << "checks:" << checkList();
            }
        }
    }
    EXPECT_EQ(permittedWithin(seen + kPass, end), -1) << "the clamp permitted with the part in the cavity; checks:" << checkList();
}

INSTANTIATE_TEST_SUITE_P(Camera, CheckDueInAHoldTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FallsSilent" : "Streams");
                         });

// ---- a product alarm ----

struct ProductAlarmCase {
    const char* name;
    void (*configure)(SystemParam&);
    int armInput;  // -1: none
};

void PrintTo(const ProductAlarmCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProductAlarmTest : public OnTimeCycle, public ::testing::WithParamInterface<ProductAlarmCase> {};

// A part in the picture makes the product check NG: the alarm stands until the operator takes the
// part out and has it checked again. The clamp is withheld for the whole alarm; after the
// clearing the cycle's cavity check lets it go: an arming edge kept while the product countdown ran
// waits through the alarm and arms it; the opening is not left without its cavity check.
TEST_P(ProductAlarmTest, ClampWithheldWhileTheAlarmStands)
{
    const ProductAlarmCase& c = GetParam();
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 10;
    c.configure(*params);
    build();
    const qint64 open = 1500;
    picture(0, true);
    input(open, 0, true);
    if (c.armInput >= 0)
        input(open + 100, c.armInput, true);
    picture(4000, false);
    sim.at(start + 4500, [this] { window->regionPanel->SlotReCheck(); }, true);
    sim.runUntil(start + 9000);

    bool ok = true;
    const qint64 productAt = checkAt(0, open, &ok);
    ASSERT_GE(productAt, 0) << "checks:" << checkList();
    ASSERT_FALSE(ok);
    const qint64 clearedAt = checkAt(0, productAt + 1);
    ASSERT_GE(clearedAt, 4500) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(productAt + kPass, clearedAt), -1) << "checks:" << checkList();
    const qint64 cavityAt = checkAt(1, open);
    ASSERT_GT(cavityAt, clearedAt) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(productAt + kPass, cavityAt), -1) << "checks:" << checkList();
    EXPECT_EQ(window->alarmState == 2, false);
    EXPECT_TRUE(clampPermitted(8900)) << "the clamp stays withheld after every check ran; checks:" << checkList();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProductAlarmTest,
    ::testing::Values(
        ProductAlarmCase{"PreCut", [](SystemParam& p) { p.preCutClamp = 2; }, -1},
        ProductAlarmCase{"ClampCutOnCavityAlarm", [](SystemParam& p) { p.clampCutOnCavityAlarm = 1; }, -1},
        ProductAlarmCase{"SeparateSignals", [](SystemParam& p) { p.separateDetectSignals = 1; }, -1},
        ProductAlarmCase{"NoEjectorControlPreCut", [](SystemParam& p) { p.productNoEjectorControl = 1; p.preCutClamp = 2; }, -1},
        ProductAlarmCase{"SemiAutomaticArmingEdgeKept",
                         [](SystemParam& p) { p.semiAutomatic = 1; p.clampCutOnCavityAlarm = 1; p.productNoEjectorControl = 1; }, 2},
        ProductAlarmCase{"TwoColourArmingEdgeKept", [](SystemParam& p) { p.machineType = 1; p.mouldSide = 0; p.preCutClamp = 2; }, 2}),
    [](const ::testing::TestParamInfo<ProductAlarmCase>& info) { return std::string(info.param.name); });

// ---- a product NG that pulses its regions' outputs ----

// Turntable, delays 0.2 + 0.4 s, a product NG pulsing the outputs of its regions (the clamp's
// among them) for 0.5 s instead of an alarm: a part in the picture makes both checks NG, and the
// cavity alarm stands when the pulse ends. The pulse's end leaves the clamp withdrawn until the
// operator has cleared the alarm.
TEST_F(OnTimeCycle, ProductNgPulseEndingWhileACavityAlarmStands)
{
    params->machineType = 2;
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 4;
    params->productNgEjectorPulse = 1;
    params->ejectorPulse = 5;
    build();
    const qint64 open = 1500;
    picture(0, true);
    input(open, 0, true);
    picture(3000, false);
    sim.at(start + 3500, [this] { window->regionPanel->SlotReCheck(); }, true);
    sim.runUntil(start + 6000);

    bool ok = true;
    const qint64 productAt = checkAt(0, open, &ok);
    ASSERT_GE(productAt, 0) << "checks:" << checkList();
    ASSERT_FALSE(ok);
    const qint64 cavityAt = checkAt(1, open, &ok);
    ASSERT_GE(cavityAt, 0) << "checks:" << checkList();
    ASSERT_FALSE(ok);
    ASSERT_LT(cavityAt, productAt + 500) << "the pulse ends after the cavity check; checks:" << checkList();
    const qint64 clearedAt = checkAt(1, cavityAt + 1, &ok);
    ASSERT_GE(clearedAt, 3500) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(cavityAt + kPass, clearedAt), -1) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(5900)) << "checks:" << checkList();
}

// ---- a product alarm while the machine's next opening is kept ----

struct KeptOpeningCase {
    const char* name;
    int productDelay;  // tenths
    int cavityDelay;
    int preCut;
    qint64 reopenAt;  // the machine opens again this long after the first opening (ms)
};

void PrintTo(const KeptOpeningCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProductAlarmWithAKeptOpeningTest : public OnTimeCycle, public ::testing::WithParamInterface<KeptOpeningCase> {};

// Turntable: the cavity check of opening A comes long before its product check and lets the clamp
// go; the machine closes and opens again (B) while A's product countdown still runs, so B is kept
// for its own cycle. A's product check then finds a part: the alarm stands while B waits for its
// cavity check, and B closes only after that check, whatever the alarm's stop of detection does.
TEST_P(ProductAlarmWithAKeptOpeningTest, TheKeptOpeningClosesOnlyAfterItsOwnCavityCheck)
{
    const KeptOpeningCase& c = GetParam();
    params->triggerDelay[0] = params->triggerDelay[2] = c.productDelay;
    params->triggerDelay[1] = params->triggerDelay[3] = c.cavityDelay;
    params->preCutClamp = c.preCut;
    const MachineMode& turntable = machineModes()[6];
    turntable.configure(*params);
    build();
    SimulatedMachine machine(sim, *params, turntable);
    SimulatedMachine::Cycle a;
    a.openAtMs = 1500;
    a.leastOpen = 300;
    a.fault = SimulatedMachine::ProductNgAfterCavity;
    a.reactMs = 2000;
    SimulatedMachine::Cycle b;
    b.openAtMs = 1500 + c.reopenAt;
    b.leastOpen = 300;
    machine.play({a, b});
    machine.runToEnd(40000);
    ASSERT_EQ(machine.openings().size(), 2u) << "openings:" << machine.openingList();
    ASSERT_LT(machine.openings()[0].closedAt, machine.openings()[1].openedAt);
    for (const std::string& fault : machine.judge())
        ADD_FAILURE() << fault << "; openings:" << machine.openingList();
}

INSTANTIATE_TEST_SUITE_P(Turntable, ProductAlarmWithAKeptOpeningTest,
                         ::testing::Values(KeptOpeningCase{"ProductDelay8sCavity03sPreCut01s", 80, 3, 1, 7950},
                                           KeptOpeningCase{"ProductDelay8sCavity2sPreCut05s", 80, 20, 5, 7000}),
                         [](const ::testing::TestParamInfo<KeptOpeningCase>& info) { return std::string(info.param.name); });

// ---- detection started with the mould open ----

struct StartOpenCase {
    const char* name;
    void (*configure)(SystemParam&);
};

void PrintTo(const StartOpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class DetectionStartedWithTheMouldOpenTest : public OnTimeCycle, public ::testing::WithParamInterface<StartOpenCase> {};

// Detection stopped at 1000 ms (the clamp withheld while stopped), the mould opens at 2000 ms and
// detection starts at 3000 ms: the opening's cycle runs, and the clamp stays withheld from the
// start until its cavity check, whatever the cycle's start puts at rest.
TEST_P(DetectionStartedWithTheMouldOpenTest, ClampWithheldFromTheStartUntilTheOpeningsCheck)
{
    const StartOpenCase& c = GetParam();
    params->clampOffWhenStopped = 1;
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 3;
    c.configure(*params);
    build();
    sim.at(start + 1000, [this] { window->StopDetect(); }, true);
    input(2000, 0, true);
    sim.at(start + 3000, [this] { window->StartDetect(); }, true);
    sim.runUntil(start + 6000);
    bool ok = false;
    const qint64 cavityAt = checkAt(1, 3000, &ok);
    ASSERT_GE(cavityAt, 0) << "the opening was never checked; checks:" << checkList();
    EXPECT_TRUE(ok);
    EXPECT_EQ(checkAt(0, 3000), checkAt(0, 0)) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(1000 + 100, cavityAt), -1) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(cavityAt + 100));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DetectionStartedWithTheMouldOpenTest,
    ::testing::Values(StartOpenCase{"Standard", [](SystemParam&) {}},
                      StartOpenCase{"PreCut", [](SystemParam& p) { p.preCutClamp = 2; }},
                      StartOpenCase{"EjectorCutOnProductAlarm", [](SystemParam& p) { p.ejectorCutOnProductAlarm = 1; }},
                      StartOpenCase{"ProductNgEjectorPulse", [](SystemParam& p) { p.productNgEjectorPulse = 1; }}),
    [](const ::testing::TestParamInfo<StartOpenCase>& info) { return std::string(info.param.name); });

// On the turntable the cavity delay may be shorter than the product delay: the cavity check lets
// the clamp go while the product countdown still runs. A mould opening then starts its own cycle
// once the product check ends, counted from its edge, and the clamp is withheld until its cavity
// check. Here the mould opens at 2.0 s, is checked and closes, and opens again 0.6 s later.
// An opening that came and closed while detection was stopped starts no cycle at the start: the
// mould it was is closed on the board.
TEST_F(OnTimeCycle, OpeningInsideTheProductCountdownAfterTheCavityCheckStartsItsCycle)
{
    params->machineType = 2;
    params->mouldSide = 0;
    params->triggerDelay[0] = params->triggerDelay[2] = 10;
    params->triggerDelay[1] = params->triggerDelay[3] = 3;
    build();
    sim.at(start + 500, [this] { window->StopDetect(); }, true);
    input(700, 0, true);
    input(1200, 0, false);
    sim.at(start + 1500, [this] { window->StartDetect(); }, true);
    input(2000, 0, true);
    input(2400, 0, false);
    const qint64 open = 2600;
    input(open, 0, true);
    input(open + 3000, 0, false);
    sim.runUntil(start + open + 4000);

    EXPECT_GE(checkAt(1, 0), 2000) << "no check of the opening that came while stopped; checks:" << checkList();
    ASSERT_LT(checkAt(1, 2000), open) << "the first opening's cycle; checks:" << checkList();
    bool ok = false;
    const qint64 cavityAt = checkAt(1, open, &ok);
    ASSERT_GE(cavityAt, 0) << "the opening was never checked; checks:" << checkList();
    EXPECT_LT(cavityAt, open + 3000) << "checks:" << checkList();
    EXPECT_TRUE(ok);
    EXPECT_EQ(permittedWithin(open + 100 + kPass, cavityAt), -1) << "checks:" << checkList();
    EXPECT_GE(checkAt(0, cavityAt), 0) << "its product check; checks:" << checkList();
    EXPECT_TRUE(clampPermitted(open + 3500)) << "checks:" << checkList();
}

}  // namespace

namespace {

class StartWhileTheCavityCountdownRunsTest : public OnTimeCycle, public ::testing::WithParamInterface<StartOpenCase> {};

// The turntable's mould opens at 1000 ms and its cavity countdown of 2.0 s runs; detection is
// started at 1550 ms while it runs (the clearing of a product alarm restarts detection behind the
// operator's stop, who then starts it). The start ends the countdowns at once: the opening's
// cavity check still comes, and the clamp stays withheld from the start until it ran.
TEST_P(StartWhileTheCavityCountdownRunsTest, ClampWithheldUntilTheOpeningsCheck)
{
    const StartOpenCase& c = GetParam();
    params->machineType = 2;
    params->mouldSide = 0;
    params->triggerDelay[0] = params->triggerDelay[2] = 10;
    params->triggerDelay[1] = params->triggerDelay[3] = 20;
    c.configure(*params);
    build();
    input(1000, 0, true);
    sim.at(start + 1550, [this] { window->StartDetect(); }, true);
    sim.runUntil(start + 4000);
    bool ok = false;
    const qint64 cavityAt = checkAt(1, 1000, &ok);
    ASSERT_GE(cavityAt, 0) << "the opening was never checked; checks:" << checkList();
    EXPECT_TRUE(ok);
    EXPECT_GT(cavityAt, 1550) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(1550 + kPass, cavityAt), -1) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(cavityAt + 100)) << "checks:" << checkList();
}

INSTANTIATE_TEST_SUITE_P(
    Turntable, StartWhileTheCavityCountdownRunsTest,
    ::testing::Values(StartOpenCase{"WithdrawnAtTheOpening", [](SystemParam&) {}},
                      StartOpenCase{"PreCut", [](SystemParam& p) { p.preCutClamp = 5; }},
                      StartOpenCase{"EjectorCutOnProductAlarm", [](SystemParam& p) { p.ejectorCutOnProductAlarm = 1; }}),
    [](const ::testing::TestParamInfo<StartOpenCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- a cavity NG and its re-checks ----

struct ReCheckCase {
    const char* name;
    void (*configure)(SystemParam&);
    // The part is in the picture from before the opening (both checks find it), or comes after
    // the product check.
    bool partBeforeTheOpening;
};

void PrintTo(const ReCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class CavityNgWithReChecksTest : public OnTimeCycle, public ::testing::WithParamInterface<ReCheckCase> {};

// Standard automatic, delays 0.2 + 0.3 s (the cavity check 0.5 s after the opening): a part left
// in the mould fails the cavity check and every re-check of it, whose last one raises the alarm;
// the operator takes the part out and has it checked again at 4.1 s. The clamp is withdrawn from
// the first NG verdict until that clearing: an NG verdict is no check, whatever the pre-cut, and
// the end of the product NG pulse, whose region drives the clamp's output, does not permit it.
TEST_P(CavityNgWithReChecksTest, ClampWithdrawnFromTheFirstNgUntilTheClearing)
{
    const ReCheckCase& c = GetParam();
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 3;
    c.configure(*params);
    build();
    const qint64 open = 1000;
    picture(c.partBeforeTheOpening ? 0 : open + 300, true);
    input(open, 0, true);
    picture(4000, false);
    sim.at(start + 4100, [this] { window->regionPanel->SlotReCheck(); }, true);
    sim.runUntil(start + 6000);

    bool ok = true;
    const qint64 cavityAt = checkAt(1, open, &ok);
    ASSERT_GE(cavityAt, 0) << "checks:" << checkList();
    ASSERT_FALSE(ok) << "checks:" << checkList();
    int reChecks = 0;
    for (const auto& check : sim.checks())
        reChecks += check.detect % 2 == 1 && check.atMs - start > cavityAt && check.atMs - start < 4100 ? 1 : 0;
    EXPECT_EQ(reChecks, params->recheckCount) << "checks:" << checkList();
    const qint64 clearedAt = checkAt(1, 4100, &ok);
    ASSERT_GE(clearedAt, 0) << "checks:" << checkList();
    ASSERT_TRUE(ok) << "checks:" << checkList();
    EXPECT_EQ(permittedWithin(cavityAt, clearedAt), -1) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(clearedAt + 100)) << "checks:" << checkList();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CavityNgWithReChecksTest,
    ::testing::Values(
        // The product NG pulses the ejector and the product region's output, the clamp's (its
        // default output number) for 0.5 s: it ends while the re-checks run.
        ReCheckCase{"ProductNgPulseOnTheClampsOutputFiveReChecks",
                    [](SystemParam& p) {
                        p.preCutClamp = 1;
                        p.productNgEjectorPulse = 1;
                        p.ejectorPulse = 5;
                        p.recheckCount = 5;
                    },
                    true},
        ReCheckCase{"PreCut01sThreeReChecks", [](SystemParam& p) { p.preCutClamp = 1; p.recheckCount = 3; }, false},
        // 10.0 s, as the settings page accepts it: longer than the countdown.
        ReCheckCase{"PreCut10sThreeReChecks", [](SystemParam& p) { p.preCutClamp = 100; p.recheckCount = 3; }, false},
        ReCheckCase{"ClampCutOnCavityAlarmTwoReChecks",
                    [](SystemParam& p) { p.clampCutOnCavityAlarm = 1; p.recheckCount = 2; }, false}),
    [](const ::testing::TestParamInfo<ReCheckCase>& info) { return std::string(info.param.name); });

class PreCutTest : public OnTimeCycle, public ::testing::WithParamInterface<int> {};

// A pre-cut at or beyond its countdown withdraws the clamp at the cycle's start (the standard
// automatic machine counts the cavity countdown from the opening: 0.5 s here), one as long as the
// countdown at its first step, 100 ms later; the check that passes lets it go.
TEST_P(PreCutTest, APreCutAtOrBeyondItsCountdownWithdrawsAtTheCyclesStart)
{
    params->triggerDelay[0] = 2;
    params->triggerDelay[1] = 3;
    params->preCutClamp = GetParam();
    build();
    const qint64 open = 1000;
    picture(0, false);
    input(open, 0, true);
    sim.runUntil(start + 2500);
    bool ok = false;
    const qint64 cavityAt = checkAt(1, open, &ok);
    ASSERT_GE(cavityAt, 0) << "checks:" << checkList();
    EXPECT_TRUE(ok);
    EXPECT_EQ(permittedWithin(open + 200, cavityAt), -1) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(cavityAt + 100)) << "checks:" << checkList();
}

// Tenths: as long as the countdown, the longest the timed pre-cut took, the settings page's
// maximum, and beyond it as a stored group may hold it.
INSTANTIATE_TEST_SUITE_P(BeyondTheCountdown, PreCutTest, ::testing::Values(5, 99, 100, 10000),
                         [](const ::testing::TestParamInfo<int>& info) { return "PreCut" + std::to_string(info.param); });

// ---- detection started with the mould standing open since before the stop ----

struct StoppedOpeningCase {
    const char* name;
    int productDelay;  // tenths
    int cavityDelay;
    qint64 stopAt;  // the opening at 1000 ms, the start at 3000 ms
    int clampOffWhenStopped;
};

void PrintTo(const StoppedOpeningCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartWithTheMouldOpenSinceBeforeTheStopTest : public OnTimeCycle,
                                                    public ::testing::WithParamInterface<StoppedOpeningCase> {};

// The mould opened at 1000 ms while detection ran; the operator stopped it and started it again at
// 3000 ms with the mould still open. Whatever of the opening's cycle ran before the stop, its
// cavity check runs after the start and the clamp stays withdrawn from the start until then.
TEST_P(StartWithTheMouldOpenSinceBeforeTheStopTest, ClampWithheldFromTheStartUntilTheOpeningsCheck)
{
    const StoppedOpeningCase& c = GetParam();
    params->clampOffWhenStopped = c.clampOffWhenStopped;
    params->triggerDelay[0] = c.productDelay;
    params->triggerDelay[1] = c.cavityDelay;
    build();
    picture(0, false);
    input(1000, 0, true);
    sim.at(start + c.stopAt, [this] { window->StopDetect(); }, true);
    sim.at(start + 3000, [this] { window->StartDetect(); }, true);
    sim.runUntil(start + 10000);
    bool ok = false;
    const qint64 cavityAt = checkAt(1, 3000, &ok);
    ASSERT_GE(cavityAt, 0) << "the opening was never checked after the start; checks:" << checkList();
    EXPECT_TRUE(ok);
    EXPECT_EQ(permittedWithin(3000 + kPass, cavityAt), -1) << "checks:" << checkList();
    EXPECT_TRUE(clampPermitted(cavityAt + 100)) << "checks:" << checkList();
}

INSTANTIATE_TEST_SUITE_P(
    Standard, StartWithTheMouldOpenSinceBeforeTheStopTest,
    ::testing::Values(StoppedOpeningCase{"StoppedInsideItsCountdownsClampOffWhenStopped", 20, 30, 1500, 1},
                      StoppedOpeningCase{"StoppedInsideItsCountdowns", 20, 30, 1500, 0},
                      StoppedOpeningCase{"StoppedAfterItsChecksPassed", 2, 3, 2000, 0}),
    [](const ::testing::TestParamInfo<StoppedOpeningCase>& info) { return std::string(info.param.name); });

}  // namespace
