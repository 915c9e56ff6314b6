// The camera page: values tried live on the camera while the dialog is open, and put back when
// the change is declined or refused; thermal captions and ranges; the display modes.
#include "settings/cameraparamwidget.h"
#include "settings/systemparamdialog.h"
#include "tests/settings/settingsfixture.h"
#include "tests/view/viewcamera.h"
#include "view/cammerwidget.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/editbox.h"
#include "widgets/editparam.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

namespace {

// Indices into the page's valueBoxes array; kSpotSwitch and kDetailsSwitch below index its
// switches array instead.
constexpr int kExposure = 0;
constexpr int kContrast = 3;
constexpr int kSpotSwitch = 7;
constexpr int kDetailsSwitch = 5;

class CameraPageTest : public SettingsFixture {
protected:
    // Camera 2's view gets the recording camera, so every command the camera page sends to camera
    // index 1 lands in camera.calls.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Camera 2's view drives a camera that records what it is told.
        view = window->cameraViews[1];
        original = view->camera;
        view->camera = &camera;
    }
    void TearDown() override
    {
        // The view gets its own camera back before the fixture tears the window down, so the
        // window never keeps a pointer to this fixture's member camera.
        view->camera = original;
        SettingsFixture::TearDown();
    }

    static CameraParamWidget* cameraPage(SystemParamDialog& dialog)
    {
        // The cast assumes page 1 of the dialog is the camera page and does not check it.
        return static_cast<CameraParamWidget*>(dialog.pages().at(1));
    }

    // The recording camera. Its calls list holds each command as text, for example
    // "setExposureTime 50".
    ViewCamera camera{640, 480, false};
    CammerWidget* view = nullptr;
    CameraInterface* original = nullptr;
};

// Both cases share one fixture, so each pass first resets exposure[1] to 30 and copies the active
// parameters into the edited ones.
TEST_F(CameraPageTest, LiveValuesGoBackWhenTheChangeIsNotSaved)
{
    struct Case {
        const char* name;
        bool algorithmsOff;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"declined", false, {0}},
        {"refused: no detection algorithm", true, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activeParams->exposure[1] = 30;
        *editParams = *activeParams;
        const int oldExposure = 30;
        const int newExposure = 50;
        // PARAM.db is fingerprinted before the dialog opens and compared at the end, which shows
        // that nothing was written.
        const QByteArray stored = digest(QStringLiteral("PARAM.db"));
        camera.calls.clear();
        {
            // The dialog opens on camera 0, and switchCamera moves it to camera 1, the view with
            // the recording camera.
            window->shownCamera = 0;
            SystemParamDialog dialog;
            dialog.show();
            CameraParamWidget* page = cameraPage(dialog);
            page->switchCamera();
            ASSERT_EQ(page->currentCamera, 1);
            // Cleared again so that the commands sent while switching cameras are not part of the
            // expected list.
            camera.calls.clear();
            page->valueBoxes[kExposure]->setValue(newExposure);
            // Only the horizontal flag flips, yet the expected setMirror call carries both flags,
            // with the vertical one unchanged.
            page->mirrorHBox->setCheckedState(!activeParams->mirrorH[1]);
            EXPECT_EQ(camera.calls,
                      (QStringList{QStringLiteral("setExposureTime %1").arg(newExposure),
                                   QStringLiteral("setMirror %1 %2").arg(!activeParams->mirrorH[1]).arg(activeParams->mirrorV[1] != 0)}))
                << "tried live";
            // In the refused case every switch from index 6 up to kSwitches is turned off, so the
            // page refuses the save. Both cases answer 0 to the question.
            if (c.algorithmsOff) {
                for (int i = 6; i < CameraParamWidget::kSwitches; ++i)
                    page->switches[i]->setCheckedState(false);
            }
            camera.calls.clear();
            // The script answers the modal boxes raised by the OK press, and its scope ends with
            // the dialog's.
            ModalScript script(c.answers);
            QTest::mousePress(dialog.okButton(), Qt::LeftButton);
        }
        // By the time the dialog is destroyed, the old exposure of 30 has gone back to the camera,
        // whether the change was declined or refused.
        EXPECT_TRUE(camera.calls.contains(QStringLiteral("setExposureTime %1").arg(oldExposure)));
        EXPECT_TRUE(camera.calls.contains(
            QStringLiteral("setMirror %1 %2").arg(activeParams->mirrorH[1] != 0).arg(activeParams->mirrorV[1] != 0)));
        EXPECT_EQ(digest(QStringLiteral("PARAM.db")), stored);

        // The next opening starts at the camera shown last, with its old values.
        SystemParamDialog again;
        // The second dialog is opened without resetting shownCamera to 0, yet it starts at camera
        // 1. The first dialog therefore recorded the camera shown last.
        CameraParamWidget* page = cameraPage(again);
        ASSERT_EQ(page->currentCamera, 1);
        // The box shows 30 again, so the unsaved 50 is gone.
        EXPECT_EQ(page->valueBoxes[kExposure]->value(), oldExposure);
    }
}

TEST_F(CameraPageTest, ThermalCameraShowsOnlyRangeAndDistance)
{
    // With the view marked thermal, only two value boxes stay visible, and the speed box is
    // hidden.
    view->thermal = true;
    // Opening directly on camera 1 makes switchCamera unnecessary.
    window->shownCamera = 1;
    SystemParamDialog dialog;
    dialog.show();
    CameraParamWidget* page = cameraPage(dialog);
    ASSERT_EQ(page->currentCamera, 1);
    QStringList shown;
    for (EditBox* box : page->valueBoxes)
        if (box->isVisibleTo(page))
            shown << box->label()->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("温度范围"), QStringLiteral("目标距离")}));
    EXPECT_FALSE(page->speedBox->isVisibleTo(page));
    // A box value of 5 is stored as contrast 2 and sent to the camera as 2. The thermal page does
    // not store the box value as it is.
    page->valueBoxes[kContrast]->setValue(5);
    EXPECT_EQ(editParams->contrast[1], 2);
    EXPECT_TRUE(camera.calls.contains(QStringLiteral("setContrast 2")));
}

TEST_F(CameraPageTest, SimpleDisplayTwiceReturnsToTheOpaqueDialog)
{
    SystemParamDialog dialog;
    dialog.show();
    CameraParamWidget* page = cameraPage(dialog);
    EXPECT_FALSE(page->simpleMode);
    // The first click turns on simple mode: the dialog turns translucent, and the switches hide
    // while the value boxes stay.
    page->showModeButton->click();
    EXPECT_TRUE(page->simpleMode);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(page->switches[0]->isVisibleTo(page));
    EXPECT_TRUE(page->valueBoxes[kExposure]->isVisibleTo(page));
    // The button caption alternates between text-table entries 299 and 300.
    EXPECT_EQ(page->showModeButton->text(), tableText(299));
    // The second click undoes each effect of the first.
    page->showModeButton->click();
    EXPECT_FALSE(page->simpleMode);
    EXPECT_FALSE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(page->switches[0]->isVisibleTo(page));
    EXPECT_EQ(page->showModeButton->text(), tableText(300));
}

TEST_F(CameraPageTest, AnAlgorithmWithParametersShowsTheDetails)
{
    // Both flags start at 0, so any 1 read afterwards comes from saveParam.
    editParams->showAlgorithmDetails = 0;
    editParams->spotDetectionEnabled = 0;
    SystemParamDialog dialog;
    CameraParamWidget* page = cameraPage(dialog);
    // loadParam runs first so that the page's widgets reflect the zeroed flags. The dialog is
    // never shown.
    page->loadParam();
    page->switches[kSpotSwitch]->setCheckedState(true);
    // Saving with the spot algorithm on also sets showAlgorithmDetails to 1 and checks the details
    // switch on the page.
    page->saveParam();
    EXPECT_EQ(editParams->spotDetectionEnabled, 1);
    EXPECT_EQ(editParams->showAlgorithmDetails, 1);
    EXPECT_TRUE(page->switches[kDetailsSwitch]->isChecked());
}

TEST_F(CameraPageTest, RestoringDefaultsPushesTheCamerasOwnValues)
{
    window->shownCamera = 1;
    SystemParamDialog dialog;
    CameraParamWidget* page = cameraPage(dialog);
    camera.calls.clear();
    // Answer 1 confirms the single question, whose text is table entry 527.
    ModalScript script({1});
    page->onRestoreDefaults();
    EXPECT_EQ(script.texts, QStringList{tableText(527)});
    // The test camera's defaults set exposure 77.
    EXPECT_EQ(editParams->exposure[1], 77);
    EXPECT_EQ(page->valueBoxes[kExposure]->value(), 77);
    EXPECT_TRUE(camera.calls.contains(QStringLiteral("setExposureTime 77")));
}

// A parameter file of an earlier version stores exposure 0, below the box's minimum of 1: the box
// shows 0, and a tap on it, a tap elsewhere and OK change nothing, ask nothing and log nothing.
// Switching to the camera and back leaves it too.
TEST_F(CameraPageTest, AStoredValueOutsideItsRangeStaysUntilTheOperatorConfirmsANewOne)
{
    // Exposure 0 is written for cameras 0 and 1 into the store itself, so the page and the file
    // both start from the out-of-range value.
    activeParams->exposure[0] = 0;
    activeParams->exposure[1] = 0;
    ASSERT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
    *editParams = *activeParams;
    const QByteArray stored = digest(QStringLiteral("PARAM.db"));
    // The count of log remarks beforehand, used at the end to show that nothing was logged.
    const int rows = logRemarks().size();
    window->shownCamera = 0;
    SystemParamDialog dialog;
    dialog.show();
    // The dialog must be the active window for the mouse clicks below to move keyboard focus.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The camera tab is made current so that its widgets are visible and can take clicks.
    dialog.tabWidget()->setCurrentIndex(1);
    CameraParamWidget* page = cameraPage(dialog);
    EditBox* exposure = page->valueBoxes[kExposure];
    // This guard makes sure that 0 really lies below the box's range; otherwise the test would
    // prove nothing.
    ASSERT_GE(exposure->minimum(), 1);
    EXPECT_EQ(exposure->field()->text(), QStringLiteral("0"));
    camera.calls.clear();

    QTest::mouseClick(exposure->field(), Qt::LeftButton);
    ASSERT_TRUE(exposure->field()->hasFocus());
    // A click on the title takes focus out of the field. Leaving the field must not clamp 0 up to
    // the minimum of 1.
    QTest::mouseClick(page->titleLabel, Qt::LeftButton);
    EXPECT_FALSE(exposure->field()->hasFocus());
    EXPECT_EQ(exposure->field()->text(), QStringLiteral("0"));
    // Two switches bring the page back to camera 0 and reload the box from the stored 0.
    page->switchCamera();
    page->switchCamera();
    EXPECT_EQ(page->currentCamera, 0);
    EXPECT_EQ(exposure->field()->text(), QStringLiteral("0"));
    // No camera command at all, so an untouched out-of-range value is not pushed live either.
    EXPECT_TRUE(camera.calls.isEmpty()) << qPrintable(camera.calls.join(QLatin1Char(',')));
    {
        // Answer 1 is prepared, but no question may be asked, because nothing changed.
        ModalScript script({1});
        QTest::mousePress(dialog.okButton(), Qt::LeftButton);
        EXPECT_EQ(script.texts, QStringList()) << "nothing changed, nothing to ask";
    }
    EXPECT_EQ(activeParams->exposure[0], 0);
    EXPECT_EQ(activeParams->exposure[1], 0);
    EXPECT_EQ(digest(QStringLiteral("PARAM.db")), stored);
    EXPECT_EQ(logRemarks().size(), rows);
}

// Esc while a number is typed forgets that number only: the dialog stays open with the other
// changes. Esc on the dialog then asks as its OK does: declined, what the camera tab tried live
// goes back and nothing is stored; confirmed, the changes are stored.
TEST_F(CameraPageTest, EscForgetsTheTypedNumberAndLeavingAsksAboutTheOtherChanges)
{
    // Each case gives the answer to the leave question and the exposure expected to remain
    // afterwards.
    const struct {
        const char* name;
        int answer;
        int keptExposure;
    } cases[] = {
        {"declined", 0, 30},
        {"confirmed", 1, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are saved to the store, so reloadParams at the end reads either 30 or the
        // confirmed 50.
        activeParams->exposure[1] = 30;
        activeParams->gain[1] = 20;
        ASSERT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
        *editParams = *activeParams;
        window->shownCamera = 1;
        SystemParamDialog dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.tabWidget()->setCurrentIndex(1);
        CameraParamWidget* page = cameraPage(dialog);
        ASSERT_EQ(page->currentCamera, 1);
        // Exposure 50 is a committed change that the first Esc must leave in place.
        page->valueBoxes[kExposure]->setValue(50);
        EditBox* gain = page->valueBoxes[1];
        // Gain is edited by typing, so the field holds the uncommitted text "7" in place of 20.
        QTest::mouseClick(gain->field(), Qt::LeftButton);
        QTest::keyClick(gain->field(), Qt::Key_7);
        EXPECT_EQ(gain->field()->text(), QStringLiteral("7"));
        // The first Esc only restores the field to 20, and the dialog must stay open.
        QTest::keyClick(gain->field(), Qt::Key_Escape);
        ASSERT_TRUE(dialog.isVisible()) << "Esc in the box closed the dialog";
        EXPECT_EQ(gain->field()->text(), QStringLiteral("20"));
        EXPECT_EQ(page->valueBoxes[kExposure]->value(), 50) << "the other change stays";
        camera.calls.clear();
        {
            ModalScript script({c.answer});
            // With nothing left being typed, the second Esc reaches the dialog and asks the same
            // question (entry 234) as OK.
            QTest::keyClick(gain->field(), Qt::Key_Escape);
            EXPECT_EQ(script.texts, QStringList{tableText(234)});
        }
        EXPECT_FALSE(dialog.isVisible());
        // The exposure kept is 30 when declined and 50 when confirmed. Gain stays 20 in both
        // cases, because the typed 7 was forgotten.
        EXPECT_EQ(activeParams->exposure[1], c.keptExposure);
        EXPECT_EQ(editParams->exposure[1], c.keptExposure);
        EXPECT_EQ(activeParams->gain[1], 20);
        EXPECT_EQ(reloadParams().exposure[1], c.keptExposure);
        // Only when the change is declined is the old exposure of 30 sent back to the camera.
        if (c.answer == 0) {
            EXPECT_TRUE(camera.calls.contains(QStringLiteral("setExposureTime 30")))
                << qPrintable(camera.calls.join(QLatin1Char(',')));
        }
    }
}

}  // namespace
