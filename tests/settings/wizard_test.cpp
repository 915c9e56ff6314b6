// The settings wizard driven as an operator would: built hidden by the main window, shown from
// the hardware page, its pages and display rules, live camera values, and its Confirm with the
// change log, the save and the paths that save nothing.
#include "mainwindow/hardwareconfigurationwidget.h"
#include "mainwindow/helpwidget.h"
#include "io/customionamewidget.h"
#include "io/iowidget.h"
#include "settings/paramchangelog.h"
#include "settings/systemparamdialog.h"
#include "settings/systemparamwidget.h"
#include "tests/settings/wizardfixture.h"
#include "view/cammerwidget.h"
#include "widgets/colorbutton.h"
#include "widgets/editparam.h"

namespace {

using Wizard = WizardFixture;

// The main window must hold the help and hardware widgets and own the wizard as its direct child,
// with none of the three shown yet.
TEST_F(Wizard, MainWindowBuildsTheThreeScreensHidden)
{
    ASSERT_NE(window->helpWidget, nullptr);
    ASSERT_NE(window->hardwareWidget, nullptr);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(window->helpWidget->isVisible());
    EXPECT_FALSE(window->hardwareWidget->isVisible());
    EXPECT_EQ(wizard->parentWidget(), window);
    // The IO name dialog found the wizard's IO dialog, so its confirm returns to the wizard.
    EXPECT_EQ(window->findChild<IOWidget*>(), wizard->ioDialog);
}

TEST_F(Wizard, HardwarePageConfirmShowsTheWizardOnTheActiveRecord)
{
    // An edit copy left behind by a declined change elsewhere.
    editParams->alarmArea = activeParams->alarmArea + 7;
    // The edit copy differs from the active record by 7, so the box shows which record the wizard
    // loaded: with an active 100 and an edit 107, it must read 100.
    window->hardwareWidget->show();
    window->hardwareWidget->confirmButton()->click();

    EXPECT_FALSE(window->hardwareWidget->isVisible());
    ASSERT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->valueBox(PARAM_FIELD(alarmArea))->value(), activeParams->alarmArea);
    // The hardware page's confirm also puts the wizard on its system page.
    EXPECT_EQ(wizard->currentPage, WizardParaWidget::SystemPage);
}

TEST_F(Wizard, NamesChosenInTheIONameDialogSurviveTheReturnAndAreSaved)
{
    showWizard();
    // Hides the wizard and shows the IO name dialog in its place.
    wizard->SlotShowCustomIONameWidget();
    EXPECT_FALSE(wizard->isVisible());
    ASSERT_TRUE(window->ioNameDialog->isVisible());
    // Each index is chosen to differ from the stored one: a stored 3 gives 4, anything else gives
    // 3. The change is therefore always real, whatever the fixture stored.
    const int input = activeParams->inputNameIndex[2] == 3 ? 4 : 3;
    const int output = activeParams->outputNameIndex[5] == 2 ? 1 : 2;
    window->ioNameDialog->inputCombo(2)->setCurrentIndex(input);
    window->ioNameDialog->outputCombo(5)->setCurrentIndex(output);
    window->ioNameDialog->confirmButton()->click();

    // Shown again without a fresh copy: the names are still in the edit copy.
    ASSERT_TRUE(wizard->isVisible());
    EXPECT_EQ(editParams->inputNameIndex[2], input);
    // Answers 1 to the single box. The sixth page button leads to the same box and save that
    // accept() leads to in the other tests.
    ModalScript script({1});
    wizard->pageButtons[5]->click();
    EXPECT_EQ(script.texts, QStringList{tableText(234)});
    // Checked on the record read back, not on the copies in memory, so names that were never
    // written fail here.
    const SystemParam stored = reloadParams();
    EXPECT_EQ(stored.inputNameIndex[2], input);
    EXPECT_EQ(stored.outputNameIndex[5], output);
}

// A field the settings dialog and the wizard both log, changed from the same value to the same
// value in each: PARAM.db and RECORD.db end up alike.
TEST_F(Wizard, ConfirmedChangeHasTheSettingsDialogsEffect)
{
    const int oldFilter = activeParams->filterSize;
    // Toggles between 5 and 6, so the new value always differs from the old one.
    const int newFilter = oldFilter == 5 ? 6 : 5;

    *editParams = *activeParams;
    {
        SystemParamDialog dialog;
        // The dialog's first page, box 5, is set to the same new filter value that the wizard gets
        // later.
        static_cast<SystemParamWidget*>(dialog.pages().at(0))->valueBoxes[5]->setValue(newFilter);
        ModalScript script({1});
        dialog.acceptDialog();
    }
    // The dialog's log line and stored value are the reference that the wizard's confirm must
    // reproduce exactly.
    const QString dialogLine = logRemarks().last();
    const int dialogStored = reloadParams().filterSize;
    // Back to where the dialog started.
    activeParams->filterSize = oldFilter;
    ASSERT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));

    showWizard();
    wizard->valueBox(PARAM_FIELD(filterSize))->setValue(newFilter);
    const int rowsBefore = logRemarks().size();
    ModalScript script({1});
    wizard->pageButtons[5]->click();

    EXPECT_EQ(script.texts, QStringList{tableText(234)});
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(reloadParams().filterSize, dialogStored);
    const QStringList rows = logRemarks();
    // Exactly one new row, with the same text as the dialog's row.
    ASSERT_EQ(rows.size(), rowsBefore + 1);
    EXPECT_EQ(rows.last(), dialogLine);
    // After a save, the edit copy matches the active record again.
    EXPECT_EQ(*editParams, *activeParams);
}

TEST_F(Wizard, RefusedSaveLogsNothingAndKeepsTheRecordInUse)
{
    const SystemParam before = *activeParams;
    // From here on, storing the record fails.
    refuseParamUpdates();
    showWizard();
    wizard->valueBox(PARAM_FIELD(ejectorPulse))->setValue(before.ejectorPulse == 7 ? 8 : 7);
    const QStringList rowsBefore = logRemarks();
    ModalScript script({1});
    wizard->accept();

    // After the single box answered 1, a second box (entry 160) follows when the store fails.
    EXPECT_EQ(script.texts, (QStringList{tableText(234), tableText(160)}));
    EXPECT_EQ(logRemarks(), rowsBefore) << "no change line for a record that was not stored";
    // Neither copy keeps the edit when the record could not be stored.
    EXPECT_EQ(*activeParams, before);
    EXPECT_EQ(*editParams, before);
    EXPECT_FALSE(wizard->isVisible());
}

// Each case edits, calls accept(), and must leave memory, the PARAM.db file and the change log as
// they were. Only the boxes shown and the wizard's visibility differ from case to case.
TEST_F(Wizard, PathsThatSaveNothing)
{
    struct Case {
        const char* name;
        std::function<void(WizardParaWidget*)> edit;
        std::vector<int> answers;
        QStringList texts;
        bool staysShown;
    };
    const Case cases[] = {
        {"nothing changed: no question", [](WizardParaWidget*) {}, {}, {}, false},
        {"declined", [](WizardParaWidget* w) { w->valueBox(PARAM_FIELD(minSpot))->setValue(activeParams->minSpot == 4 ? 5 : 4); },
         {0}, {tableText(234)}, false},
        {"every algorithm off",
         [](WizardParaWidget* w) {
             for (int field : {PARAM_FIELD(defectDetectionEnabled), PARAM_FIELD(spotDetectionEnabled),
                               PARAM_FIELD(whiteAreaCheck), PARAM_FIELD(whiteCountCheck), PARAM_FIELD(blackAreaCheck),
                               PARAM_FIELD(similarityCheck), PARAM_FIELD(temperatureAlarm)})
                 w->checkBox(field)->setCheckedState(false);
         },
         {}, {tableText(232)}, true},
    };
    const SystemParam before = *activeParams;
    // Taken once before the loop, so each case is compared with the starting state rather than
    // with the case before it.
    const QByteArray stored = digest(QStringLiteral("PARAM.db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showWizard();
        c.edit(wizard);
        const int rows = logRemarks().size();
        ModalScript script(c.answers);
        wizard->accept();
        EXPECT_EQ(script.texts, c.texts);
        // Only the all-off case keeps the wizard shown, after its single box (entry 232), with no
        // answer given.
        EXPECT_EQ(wizard->isVisible(), c.staysShown);
        EXPECT_EQ(*activeParams, before);
        EXPECT_EQ(digest(QStringLiteral("PARAM.db")), stored);
        EXPECT_EQ(logRemarks().size(), rows);
        // Hidden, so the next case starts from a fresh showWizard().
        wizard->hide();
    }
}

TEST_F(Wizard, ConfirmEndsAServiceLogin)
{
    // From login level 2, confirm leaves level 1 when passwords are on and level 0 when they are
    // off.
    for (int passwords : {0, 1}) {
        activeParams->passwordEnabled = passwords;
        window->loginLevel = 2;
        showWizard();
        wizard->accept();
        EXPECT_EQ(window->loginLevel, passwords ? 1 : 0);
    }
}

TEST_F(Wizard, DeclineGivesCameraTwoItsExposureBack)
{
    showWizard();
    // Moves to the camera page, then to the second camera (index 1); the main window shows that
    // camera too.
    wizard->SlotToCamera();
    wizard->SlotChangeCamera();
    ASSERT_EQ(wizard->currentCamera, 1);
    EXPECT_EQ(window->shownCamera, 1);
    const int active = activeParams->exposure[1];
    // Toggles between 20 and 30, so the value always differs from the stored exposure.
    wizard->valueBox(PARAM_FIELD(exposure))->setValue(active == 20 ? 30 : 20);
    EXPECT_NE(editParams->exposure[1], active) << "the live slot writes the edit copy";
    // Answer 0 declines, and declining must write the active exposure back into the edit copy.
    ModalScript script({0});
    wizard->accept();
    EXPECT_EQ(editParams->exposure[1], active);
    EXPECT_EQ(*editParams, *activeParams);
}

// The wizard's line has one row the settings dialog does not log: the colour camera switch,
// between the acquisition speed and the grey channel.
TEST_F(Wizard, ColourCameraRowFollowsTheAcquisitionSpeed)
{
    showWizard();
    // Set on the edit copy directly, not through a control, yet it still reaches the log line.
    editParams->colourCamera[0] = activeParams->colourCamera[0] ? 0 : 1;
    wizard->valueBox(PARAM_FIELD(acquisitionSpeed))->setValue(activeParams->acquisitionSpeed == 3 ? 4 : 3);
    wizard->checkBox(PARAM_FIELD(greyChannel))->setCheckedState(!activeParams->greyChannel);
    ModalScript script({1});
    wizard->accept();

    const QString line = logRemarks().last();
    // The colour row is entry 240 filled with entry 270, followed by entry 250 or 251 according to
    // colourCamera[0] in the active record at this point.
    const QString colour = tableText(240).arg(tableText(270)) + tableText(activeParams->colourCamera[0] ? 250 : 251);
    const QString grey = tableText(240).arg(tableText(271));
    const int s = line.indexOf(tableText(244));
    const int c = line.indexOf(colour);
    const int g = line.indexOf(grey);
    // The speed row must be present, with the colour row after it and the grey row after that.
    EXPECT_TRUE(s >= 0 && c > s && g > c) << qPrintable(line);
    EXPECT_TRUE(script.texts.contains(tableText(309))) << "colour and grey changes need a restart";
}

TEST_F(Wizard, SpotDetectionShowsTheAlgorithmDetailsAndHidesTheSharedFilter)
{
    // Both switches start off, and the shared filter box is visible in that state.
    activeParams->showAlgorithmDetails = 0;
    activeParams->spotDetectionEnabled = 0;
    showWizard();
    EXPECT_TRUE(wizard->valueBox(PARAM_FIELD(filterSize))->isVisible());
    // Details are switched off before spot detection is switched on, yet the record stores details
    // as 1 after the confirm.
    wizard->checkBox(PARAM_FIELD(showAlgorithmDetails))->setCheckedState(false);
    wizard->checkBox(PARAM_FIELD(spotDetectionEnabled))->setCheckedState(true);
    ModalScript script({1});
    wizard->accept();
    EXPECT_EQ(activeParams->showAlgorithmDetails, 1);
    showWizard();
    // Shown again with details on, the filter and alarm area boxes are hidden.
    EXPECT_FALSE(wizard->valueBox(PARAM_FIELD(filterSize))->isVisible());
    EXPECT_FALSE(wizard->valueBox(PARAM_FIELD(alarmArea))->isVisible());
}

TEST_F(Wizard, PagesShowTheirControlsByTheDisplayRules)
{
    // Both start cleared, so the factory and machine-type controls start hidden.
    activeParams->showFactoryParams = 0;
    activeParams->machineTypeEdited = 0;
    showWizard();
    EditBox* sharpness = wizard->valueBox(PARAM_FIELD(sharpness));
    EditBox* exposure = wizard->valueBox(PARAM_FIELD(exposure));
    ComboBox* side = wizard->comboBox(PARAM_FIELD(mouldSide));
    ComboBox* com = wizard->comboBox(PARAM_FIELD(comPort));

    wizard->SlotToCamera();
    EXPECT_TRUE(exposure->isVisible());
    EXPECT_FALSE(sharpness->isVisible()) << "factory values need the factory switch";
    wizard->SlotToAdvance();
    wizard->checkBox(PARAM_FIELD(showFactoryParams))->setCheckedState(true);
    // The factory switch does not bring this box out.
    EXPECT_FALSE(wizard->checkBox(PARAM_FIELD(templateIsNgImage))->isVisible());
    wizard->SlotToCamera();
    EXPECT_TRUE(sharpness->isVisible());

    wizard->SlotToIO();
    EXPECT_TRUE(com->isVisible());
    EXPECT_FALSE(side->isVisible());
    // Index 2 of the machine type shows the mould side at once, and index 0 hides it again.
    wizard->comboBox(PARAM_FIELD(machineTypeEdited))->setCurrentIndex(2);
    EXPECT_TRUE(side->isVisible()) << "follows the machine type at once";
    wizard->comboBox(PARAM_FIELD(machineTypeEdited))->setCurrentIndex(0);
    EXPECT_FALSE(side->isVisible());

    // The simple display keeps the camera values and hides the rest, the page bar too.
    wizard->SlotToCamera();
    // Switches to the simple display; its button then shows entry 299.
    wizard->SlotChangeShowMode();
    EXPECT_TRUE(exposure->isVisible());
    EXPECT_FALSE(wizard->checkBox(PARAM_FIELD(spotDetectionEnabled))->isVisible());
    EXPECT_FALSE(wizard->pageButtons[0]->isVisible());
    EXPECT_EQ(wizard->showModeButton->text(), tableText(299));

    // Hidden and shown again: system page, camera 1, complete display.
    wizard->SlotChangeCamera();
    wizard->hide();
    wizard->show();
    EXPECT_EQ(wizard->currentPage, WizardParaWidget::SystemPage);
    EXPECT_EQ(wizard->currentCamera, 0);
    EXPECT_EQ(wizard->simpleDisplay, 0);
    EXPECT_TRUE(wizard->pageButtons[0]->isVisible());
    // Hidden because the wizard is back on the system page.
    EXPECT_FALSE(exposure->isVisible());
}

TEST_F(Wizard, ServicePagesNeedTheServiceLevel)
{
    showWizard();
    // Level 1 is below the service level: the box that appears is answered with the given button,
    // and the page does not change.
    window->loginLevel = 1;
    ModalAnswer::pressWhenShown(QStringLiteral("取消"));
    wizard->SlotToAdvance();
    EXPECT_EQ(wizard->currentPage, WizardParaWidget::SystemPage);
}

// A stored value outside its box's range is shown as stored and kept: only a value the
// operator sets replaces it.
TEST_F(Wizard, StoredValueOutsideItsRangeIsShownAndKeptUntilTheOperatorSetsAnother)
{
    // Stored outside the box's range, then read by the wizard.
    activeParams->alarmArea = 5000;
    ASSERT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
    showWizard();
    EXPECT_EQ(wizard->valueBox(PARAM_FIELD(alarmArea))->value(), 5000);
    // Neither the value nor the field's text is clamped to the range.
    EXPECT_EQ(wizard->valueBox(PARAM_FIELD(alarmArea))->field()->text(), QStringLiteral("5000"));
    {
        ModalScript script({1});
        // Nothing was edited, so the confirm leaves the stored 5000 as it is.
        wizard->accept();
    }
    EXPECT_EQ(activeParams->alarmArea, 5000);
    EXPECT_EQ(reloadParams().alarmArea, 5000);
}

TEST_F(Wizard, LanguageNamesAreTheSameInEveryLanguage)
{
    QStringList names;
    for (int i = 0; i < wizard->languageCombo->count(); ++i)
        names << wizard->languageCombo->itemText(i);
    // The four names, in this order, whatever language is in use.
    EXPECT_EQ(names, (QStringList{QStringLiteral("简体中文"), QStringLiteral("English"), QStringLiteral("繁體中文"),
                                  QStringLiteral("日文")}));
}

}  // namespace
