// The bottom bar and the side panel of the main window: their parts, the clock field's cycle
// text, the page switch, and the side menu's capture buttons.
#include "io/iostatuswidget.h"
#include "mainwindow/dottomdock_describe.h"
#include "mainwindow/dottomdockclock.h"
#include "mainwindow/dottomdockwidget.h"
#include "mainwindow/main_menubtnwidget.h"
#include "mainwindow/menubtnwidget.h"
#include "tests/mainwindow/windowfixture.h"
#include "view/camerawgtbox.h"
#include "view/drawroiwidget.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTranslator>

namespace {

using PanelsTest = MainWindowFixture;

// Each case pairs a cycle time in tenths of a second with its expected text: 5 tenths gives "
// 0.5", a leading blank filling it to four characters, while 1234 gives "123.4", five characters,
// so a longer figure is shown whole and not cut.
TEST(ClockField, CycleTimeInSecondsWithOneDecimalPaddedToFourCharacters)
{
    const struct {
        int tenths;
        const char* text;
    } cases[] = {{123, "周期12.3秒"}, {5, "周期 0.5秒"}, {0, "周期 0.0秒"}, {1234, "周期123.4秒"}};
    for (const auto& c : cases)
        EXPECT_EQ(DottomDock_Describe_part1::cycleText(c.tenths), QString::fromUtf8(c.text)) << c.tenths;
}

// One blank stands before the figure in both languages: the padding in Chinese, the
// translation's own blank in English.
TEST(ClockField, OneBlankBeforeTheCycleFigureInBothLanguages)
{
    QTranslator english;
    // The test stops here if the translation file is missing from the build directory, since every
    // English case would otherwise fail only because its text comes out in Chinese.
    ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
    const struct {
        bool english;
        int tenths;
        const char* text;
    } cases[] = {{false, 26, "周期 2.6秒"}, {false, 123, "周期12.3秒"},     {true, 26, "Cycle 2.6 s"},
                 {true, 0, "Cycle 0.0 s"},  {true, 123, "Cycle 12.3 s"}, {true, 1234, "Cycle 123.4 s"}};
    // The translator is installed only for the English cases and is removed straight after the one
    // call, so the next Chinese case sees no translation; for Chinese cases removeTranslator gets
    // a translator that is not installed, and Qt then just returns false.
    for (const auto& c : cases) {
        if (c.english)
            QCoreApplication::installTranslator(&english);
        const QString text = DottomDock_Describe_part1::cycleText(c.tenths);
        QCoreApplication::removeTranslator(&english);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.tenths;
    }
}

// The panel starts 100 wide on the main menu page.
TEST(SidePanel, PagesFollowTheScreenState)
{
    MenuBtnWidget panel;
    EXPECT_EQ(panel.width(), 100);
    EXPECT_EQ(panel.stack->currentWidget(), panel.mainMenu);
    EXPECT_EQ(panel.regionPanel->objectName(), QStringLiteral("_DrawROI_MenuBtn"));
    EXPECT_EQ(panel.mainMenu->objectName(), QStringLiteral("_Main_MenuBtn"));
    // Page after each call, in turn: 1 (the result display) changes nothing.
    const struct {
        int page;
        QWidget* shown;
    } steps[] = {{1, panel.mainMenu}, {3, panel.regionPanel}, {1, panel.regionPanel},
                 {0, panel.mainMenu}, {2, panel.regionPanel}, {0, panel.mainMenu}};
    // Each setPage acts on the page the previous step left, so the order of the table matters:
    // pages 2 and 3 show the region panel, 0 brings back the main menu.
    for (const auto& step : steps) {
        panel.setPage(step.page);
        EXPECT_EQ(panel.stack->currentWidget(), step.shown) << step.page;
    }
}

TEST(PanelTexts, EnglishOnceTheTranslationIsInstalled)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
    // Everything English is read while the translator is installed: the panel and bar are built,
    // and setRunning changes the button text, under it.
    QCoreApplication::installTranslator(&english);
    const MenuBtnWidget panel;
    DottomDockWidget bar;
    // Joining both captions with '|' lets one comparison check both bar buttons.
    const QString barTexts = bar.repickButton->text() + '|' + bar.startStopButton->text();
    bar.setRunning(true);
    const QString running = bar.startStopButton->text();
    const QString cycle = DottomDock_Describe_part1::cycleText(123);
    // The translator is removed before any check, so the ASSERT_NE in the loop can return early
    // without leaving it installed; the panel, built earlier, is expected to keep its English
    // captions.
    QCoreApplication::removeTranslator(&english);

    EXPECT_EQ(barTexts, QStringLiteral("Resample|Start"));
    EXPECT_EQ(running, QStringLiteral("Stop"));
    EXPECT_EQ(cycle, QStringLiteral("Cycle 12.3 s"));
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"pBtnSetSystem", "Settings"},         {"pBtnSetROI", "Regions"},
                   {"pBtnStatistics", "Statistics"},      {"pBtnTemperatureChart", "Temp. chart"},
                   {"pBtnCavityManual", "Cavity shot"},   {"pBtnProductManual", "Product shot"}};
    for (const auto& b : buttons) {
        auto* button = panel.mainMenu->findChild<QPushButton*>(QLatin1String(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QLatin1String(b.text));
    }
}

TEST_F(PanelsTest, WindowHasTheBarBelowAndTheMenuBesideTheCameras)
{
    // A 50 by 40 logo is written under the working directory before build(), so the window finds
    // it and the logo button gets the non-null icon checked at the end.
    QDir().mkpath(QStringLiteral("logo"));
    QImage logo(50, 40, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QStringLiteral("logo/logo.png")));
    build();
    window->show();
    // The geometry checks below rely on the laid-out window, which is only settled once it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    EXPECT_EQ(window->bottomBar->objectName(), QStringLiteral("pWgtDottomDock"));
    EXPECT_EQ(window->regionPanel, window->sideMenu->regionPanel);
    const QRect cameras = window->cameraBox->geometry();
    EXPECT_GE(window->sideMenu->x(), cameras.right()) << "menu at the right of the camera area";
    // QRect::right() is x + width - 1, so a menu flush with the right edge of a window 1920 wide
    // has right() 1919.
    EXPECT_EQ(window->sideMenu->geometry().right(), window->width() - 1);
    EXPECT_GE(window->bottomBar->y(), window->sideMenu->geometry().bottom()) << "bar at the foot";
    EXPECT_EQ(window->bottomBar->width(), window->width());

    // The bar's parts, in order from the left.
    DottomDockWidget* bar = window->bottomBar;
    EXPECT_LT(bar->ioLamps->x(), bar->describe->x());
    EXPECT_LT(bar->describe->x(), bar->repickButton->x());
    EXPECT_LT(bar->repickButton->x(), bar->startStopButton->x());
    EXPECT_EQ(bar->repickButton->size(), QSize(200, 80));
    EXPECT_EQ(bar->repickButton->text(), QStringLiteral("重新取样"));
    EXPECT_EQ(bar->startStopButton->text(), QStringLiteral("停止检测")) << "detecting after start-up";

    // The menu's buttons top to bottom; the logo fills its button.
    const char* const names[] = {"pBtnLogo", "pBtnSetSystem", "pBtnSetROI", "pBtnStatistics",
                                 "pBtnTemperatureChart", "pBtnCavityManual", "pBtnProductManual"};
    // Starting at -1 lets the first button, even at y 0, pass the strictly-greater check; each
    // later button must lie lower than the one before.
    int y = -1;
    for (const char* name : names) {
        auto* button = window->sideMenu->mainMenu->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GT(button->y(), y) << name;
        y = button->y();
    }
    auto* logoButton = window->sideMenu->mainMenu->findChild<QPushButton*>(QStringLiteral("pBtnLogo"));
    EXPECT_EQ(logoButton->iconSize(), logoButton->size());
    EXPECT_FALSE(logoButton->icon().isNull());
}

TEST_F(PanelsTest, CaptureButtonsAskForTheirCheckAndAreIgnoredWhileTheRegionPageIsShown)
{
    // The product check is enabled so the product capture button has a check to ask for.
    params->productCheckEnabled = 1;
    build();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->runTimer->stop();  // the requests stay where the buttons put them
    auto button = [this](const char* name) {
        return window->sideMenu->mainMenu->findChild<QPushButton*>(QLatin1String(name));
    };
    // The two buttons leave different values in manualTrig, 1 for the cavity and 0 for the
    // product; with the run timer stopped nothing takes them before they are read.
    button("pBtnCavityManual")->click();
    EXPECT_EQ(window->manualTrig, 1);
    button("pBtnProductManual")->click();
    EXPECT_EQ(window->manualTrig, 0);

    // While the region page is shown (an alarm or region editing) commands wait for it.
    window->manualTrig = detectsPerCamera;
    // Alarm state 3 puts the region panel in place of the menu and hides the bar, the same screen
    // as region editing.
    window->applyAlarmState(3);
    ASSERT_TRUE(window->regionPanel->isVisible());
    EXPECT_TRUE(window->bottomBar->isHidden());
    // Both commands must be ignored here: manualTrig keeps the value set before, and runState
    // stays 1.
    window->SlotManualTrig(1);
    EXPECT_EQ(window->manualTrig, detectsPerCamera);
    window->SlotStartStop();
    EXPECT_EQ(window->runState, 1);

    // Back at alarm state 0 the bar returns and the side panel is on the main menu page again.
    window->applyAlarmState(0);
    EXPECT_FALSE(window->bottomBar->isHidden());
    EXPECT_EQ(window->sideMenu->stack->currentWidget(), window->sideMenu->mainMenu);
}

}  // namespace
