// The system and input/output pages: what they show of the edit copy and what they write back.
#include "core/globals.h"
#include "core/systemparam.h"
#include "core/texttable.h"
#include "settings/inputoutputparamwidget.h"
#include "settings/systemparamwidget.h"
#include "tests/settings/settingsfixture.h"
#include "widgets/checkbox.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/editparam.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Each test loads and saves through `record`, because SetUp points editParams at it with language
// 0 and a filled text table; TearDown clears the pointer so nothing reaches `record` once the
// fixture is gone.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTextTable();
        currentLanguage = 0;
        editParams = &record;
    }
    void TearDown() override
    {
        editParams = nullptr;
        currentLanguage = 0;
    }
    SystemParam record;
};

// These are the slots the tests read: product delay and alarm area in valueBoxes, and motion
// correction in switches.
constexpr int kProductDelay = 0;
constexpr int kAlarmArea = 6;
constexpr int kMotionSwitch = 2;

TEST_F(PageTest, SystemPageMotionCorrectionIsCheckedWhenNotMinusOne)
{
    const struct {
        int stored;
        bool checked;
        int saved;
    } cases[] = {{-1, false, -1}, {0, true, 0}, {5, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        record.motionCorrection = c.stored;
        SystemParamWidget page(nullptr);
        page.loadParam();
        EXPECT_EQ(page.switches[kMotionSwitch]->isChecked(), c.checked);
        page.saveParam();
        EXPECT_EQ(record.motionCorrection, c.saved);
    }
}

// Delays are stored in tenths of a second: 25 shows as 2.5, one step up shows 2.6, and saving
// stores 26.
TEST_F(PageTest, SystemPageShowsDelaysInSecondsAndStoresTenths)
{
    record.triggerDelay[0] = 25;
    record.alarmArea = 5000;
    SystemParamWidget page(nullptr);
    page.loadParam();
    EditBox* delay = page.valueBoxes[kProductDelay];
    EXPECT_EQ(delay->field()->text(), QStringLiteral("2.5"));
    delay->AddOne();
    EXPECT_EQ(delay->field()->text(), QStringLiteral("2.6"));
    EXPECT_EQ(page.valueBoxes[kAlarmArea]->field()->text(), QStringLiteral("5000"));
    page.saveParam();
    EXPECT_EQ(record.triggerDelay[0], 26);
    EXPECT_EQ(record.alarmArea, 5000) << "a stored value beyond the box stays until the operator sets another";
}

TEST_F(PageTest, SystemPageLoadsTheLanguageWithoutAsking)
{
    currentLanguage = 2;
    ModalScript script({});
    SystemParamWidget page(nullptr);
    page.loadParam();
    // The condition is never met, so this waits the whole 100 and lets any queued dialog appear
    // before script.texts is checked.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(page.languageBox->currentText(), QStringLiteral("繁體中文"));
    EXPECT_TRUE(script.texts.isEmpty());
}

TEST_F(PageTest, InputOutputPageShowsTheMouldSideOnlyOnTwoStationMachines)
{
    record.machineTypeEdited = 0;
    record.mouldSide = 1;
    InputOutputParamWidget page(nullptr);
    // isVisible is true only once the page itself is shown, so without this the box would read
    // hidden even on two-station types.
    page.show();
    page.loadParam();
    EXPECT_FALSE(page.mouldSideBox->isVisible());
    // Types 1 and 2 show the box, which keeps index 1 from record.mouldSide.
    for (int type : {1, 2}) {
        page.machineTypeBox->setCurrentIndex(type);
        EXPECT_TRUE(page.mouldSideBox->isVisible());
        EXPECT_EQ(page.mouldSideBox->currentIndex(), 1);
    }
    page.machineTypeBox->setCurrentIndex(0);
    EXPECT_FALSE(page.mouldSideBox->isVisible());
}

TEST_F(PageTest, InputOutputPageRoundTrip)
{
    record.ejectorPulse = 15;
    record.inputTimeoutSeconds = 20000;
    record.mouldSide = 3;  // both moulds, as 2
    record.comPort = 20;   // a port the list does not offer
    record.machineTypeEdited = 1;
    InputOutputParamWidget page(nullptr);
    page.loadParam();
    // The ejector pulse is also kept in tenths: 15 shows as 1.5.
    EXPECT_EQ(page.valueBoxes[1]->field()->text(), QStringLiteral("1.5"));
    EXPECT_EQ(page.mouldSideBox->currentIndex(), 2);
    // Port 20 matches no entry, so nothing is selected.
    EXPECT_EQ(page.comPortBox->currentIndex(), -1);

    page.saveParam();
    EXPECT_EQ(record.ejectorPulse, 15);
    EXPECT_EQ(record.inputTimeoutSeconds, 20000) << "an untouched box keeps a stored value beyond its range";
    EXPECT_EQ(record.mouldSide, 3) << "an untouched box keeps what it cannot show";
    EXPECT_EQ(record.comPort, 20);

    page.combos[6]->setCurrentIndex(1);  // output 5: "闭合"
    page.comPortBox->setCurrentIndex(2);
    page.mouldSideBox->setCurrentIndex(0);
    page.saveParam();
    // After this single change, outputs 4 through 9 are all expected to hold 1.
    for (int k = 4; k < 10; ++k)
        EXPECT_EQ(record.outputRestState[k], 1) << k;
    // Index 2 is saved as port 2.
    EXPECT_EQ(record.comPort, 2);
    EXPECT_EQ(record.mouldSide, 0);
}

}  // namespace
