/*
 * Tests the main window's start-up state, its idle logout and screen-off timers, the backlight
 * commands, the hiding of the input pads on a press and the password checks. Each test sets
 * parameters before build() constructs the window, and the backlight commands are checked through
 * the dry-run log. The password test answers each modal box with a timer that fires while the
 * check waits on that box.
 */
#include "core/globals.h"
#include "core/platformutils.h"
#include "core/shellrunner.h"
#include "tests/support/dryrunlog.h"
#include "tests/mainwindow/windowfixture.h"

#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {

// The command that turns the screen dark (bl_power 1); kBacklightOn writes 0 to turn it back on.
const QString kBacklightOff = QStringLiteral("bash -c echo 1 > /sys/class/backlight/intel_backlight/bl_power");
const QString kBacklightOn = QStringLiteral("bash -c echo 0 > /sys/class/backlight/intel_backlight/bl_power");

using MoJuWizardTest = MainWindowFixture;

}  // namespace

TEST_F(MoJuWizardTest, ConstructorPublishesItselfWithIdleMembers)
{
    // The start station is forced only for this construction and cleared right after build().
    initialStationSet = true;
    initialStation = 0;
    params->comPort = 2;
    params->productCheckEnabled = 1;
    build();
    initialStationSet = false;

    EXPECT_EQ(mainWindow, window);
    EXPECT_EQ(window->loginLevel, 0);
    EXPECT_EQ(window->backlightOff, 0);
    EXPECT_EQ(window->currentEdit, nullptr);
    EXPECT_EQ(window->machineCycle.station, 0);
    EXPECT_EQ(window->curDet, 0);
    EXPECT_EQ(window->width(), screenWidth);
    EXPECT_EQ(ioComIndex, 2);
    ASSERT_NE(controlPort, nullptr);
    EXPECT_FALSE(window->logoutTimer->isActive());
    // Screen-off time 0: the screen never goes dark by itself.
    EXPECT_FALSE(window->screenOffTimer->isActive());
}

TEST_F(MoJuWizardTest, ScreenOffTimeStartsTheScreenSaverAndNoProductCheckStartsAtTheCavity)
{
    params->screenOffSeconds = 300;
    params->productCheckEnabled = 0;
    build();
    EXPECT_TRUE(window->screenOffTimer->isActive());
    // The setting is in seconds and the timer in milliseconds: 300 s gives 300000.
    EXPECT_EQ(window->screenOffTimer->interval(), 300 * 1000);
    EXPECT_EQ(window->curDet, 1);
}

TEST_F(MoJuWizardTest, IdleTimersLogOutAndDarkenTheScreen)
{
    build();
    window->loginLevel = 2;
    window->logoutTimer->start(60000);
    // A logout drops the level to 0 and stops its own timer.
    window->TimerLogout();
    EXPECT_EQ(window->loginLevel, 0);
    EXPECT_FALSE(window->logoutTimer->isActive());

    window->screenOffTimer->start(60000);
    // The screen-off timeout stops its timer, sets the dark flag and sends the off command once.
    window->TimerLCD();
    EXPECT_FALSE(window->screenOffTimer->isActive());
    EXPECT_EQ(window->backlightOff, 1);
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList{kBacklightOff});
}

TEST_F(MoJuWizardTest, BacklightCommandsFollowTheFlag)
{
    build();
    setScreenPower(false);
    EXPECT_EQ(window->backlightOff, 1);
    setScreenPower(true);
    // A repeated request is not filtered: it records a second on command.
    setScreenPower(true);
    EXPECT_EQ(window->backlightOff, 0);
    EXPECT_EQ(DryRunLog::recordedCommands(), (QStringList{kBacklightOff, kBacklightOn, kBacklightOn}));
}

TEST_F(MoJuWizardTest, PressOnTheWindowHidesTheOpenPads)
{
    build();
    window->show();
    gpNumberInput = new NumberInput(nullptr);
    gpNumCharInput = new NumCharInput(nullptr);
    gpNumberInput->show();
    gpNumCharInput->show();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(gpNumberInput->isVisible());
    EXPECT_FALSE(gpNumCharInput->isVisible());
    // The pads have no parent, so the test deletes them itself.
    delete gpNumberInput.data();
    delete gpNumCharInput.data();
}

TEST_F(MoJuWizardTest, PasswordChecksAskOnlyWhenNeeded)
{
    struct Case {
        const char* name;
        int passwordEnabled;
        int levelBefore;
        int levelGrantedByBox;  // -1: no password box for checkPassword (a box is cancelled); else the level the box grants
        int checkPassword;
        bool advanced;
    } const cases[] = {
        {"protection off", 0, 0, -1, 2, false},
        {"user logged in", 1, 1, -1, 1, false},
        {"service logged in", 1, 2, -1, 2, true},
        {"nobody logged in, cancel", 1, 0, 0, 0, false},
        {"nobody logged in, user password", 1, 0, 1, 1, false},
        {"nobody logged in, service password", 1, 0, 2, 2, true},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params->passwordEnabled = c.passwordEnabled;
        int boxes = 0;
        // Stands in for the operator at the box: the box grants a level, then closes.
        auto answer = [&]() {
            // checkPassword() blocks while its box is open, so the answer is queued before the
            // call and fires once the box is showing.
            QTimer::singleShot(20, [&]() {
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    ++boxes;
                    if (c.levelGrantedByBox >= 0)
                        window->loginLevel = c.levelGrantedByBox;
                    // The box is accepted only when it grants a level above 0; a 0 stands for a
                    // cancel.
                    box->done(c.levelGrantedByBox > 0 ? 1 : 0);
                }
            });
        };
        window->loginLevel = c.levelBefore;
        answer();
        EXPECT_EQ(window->checkPassword(), c.checkPassword);
        const bool passwordBoxExpected = c.levelGrantedByBox >= 0 && c.passwordEnabled;
        // The wait lets the queued answer fire even when no box opened, so it cannot close the
        // next check's box.
        QTest::qWait(40);
        EXPECT_EQ(boxes, passwordBoxExpected ? 1 : 0);

        boxes = 0;
        window->loginLevel = c.levelBefore;
        answer();
        EXPECT_EQ(window->checkAdvancedUser(), c.advanced);
        QTest::qWait(40);
        // The advanced check asks even with protection off. For "protection off", checkPassword()
        // returns 2 with no box, while checkAdvancedUser() opens a box, gets 0 and returns false.
        EXPECT_EQ(boxes, c.levelBefore == 2 ? 0 : 1);
    }
}
