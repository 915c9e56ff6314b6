/*
 * Drives EditBox, a label and a field between four step buttons, through steps, setters, pad taps
 * and physical keys. It checks value(), the field's text and the valueChanged emissions, which
 * most tests record with a QSignalSpy created just before acting. Several tests follow the draft:
 * a tap or key starts typed text that changes nothing until OK or Return confirms it, and the
 * range check applies once at that point. Esc or a focus change drops the draft and shows the
 * stored value again.
 */
#include "tests/widgets/kitfixture.h"

#include "widgets/colorbutton.h"
#include "widgets/editbox.h"
#include "widgets/editparam.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>

namespace {

using EditBoxTest = KitTest;

// Collects the first argument of each recorded emission, in order, so an expected list such as
// {42, 42} checks both the values and how many were emitted.
QList<int> emitted(const QSignalSpy& spy)
{
    QList<int> values;
    for (const auto& args : spy)
        values << args.at(0).toInt();
    return values;
}

TEST_F(EditBoxTest, StepButtonsHoldTheValueInRangeAndReportIt)
{
    struct Case {
        const char* name;
        int start;
        const char* button;
        int expected;
    };
    // The box's range is 1 to 100, so +5 from 100 and -1 from 1 stay put and -5 from 3 stops at 1.
    // In every case exactly one emission carries the resulting value, even when it equals the
    // start.
    const Case cases[] = {
        {"+5 at the top stays at the top", 100, "+5", 100},
        {"-5 from 3 stops at the bottom", 3, "-5", 1},
        {"+1", 50, "+1", 51},
        {"-1", 50, "-1", 49},
        {"+5", 50, "+5", 55},
        {"-1 at the bottom", 1, "-1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        // The box is built inside the loop, so no value or spy state carries over between cases.
        EditBox box(1, 100, &host, QStringLiteral("延时"), QString(), EditBox::Integer, 1);
        // The start is set quietly, before the spy exists; QuietSettersAndRange shows that
        // setInputValue neither emits nor shows text.
        box.setInputValue(c.start);
        host.show();
        QSignalSpy changed(&box, &EditBox::valueChanged);
        const QString b = QLatin1String(c.button);
        ColorButton* button = b == QLatin1String("+5")   ? box.plusFiveButton()
                              : b == QLatin1String("-5") ? box.minusFiveButton()
                              : b == QLatin1String("+1") ? box.plusOneButton()
                                                         : box.minusOneButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(box.value(), c.expected);
        EXPECT_EQ(emitted(changed), QList<int>{c.expected});
        EXPECT_EQ(box.field()->text(), QString::number(c.expected));
    }
}

TEST_F(EditBoxTest, LayoutAndStepTexts)
{
    const struct {
        int divisor;
        const char* texts[4];  // -5, -1, +1, +5
    } cases[] = {{1, {"- 5", "- 1", "+ 1", "+ 5"}}, {10, {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisor);
        QWidget host;
        EditBox box(0, 1000, &host, QStringLiteral("曝光"), QString(), EditBox::Divided, c.divisor);
        host.show();
        ColorButton* buttons[] = {box.minusFiveButton(), box.minusOneButton(), box.plusOneButton(), box.plusFiveButton()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(buttons[i]->text(), QLatin1String(c.texts[i]));
            EXPECT_EQ(buttons[i]->size(), QSize(130, 50));
            EXPECT_TRUE(buttons[i]->autoRepeat());
        }
        EXPECT_EQ(box.label()->size(), QSize(120, 50));
        EXPECT_EQ(box.label()->text(), QStringLiteral("曝光"));
        EXPECT_EQ(box.label()->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::yellow));
        EXPECT_EQ(box.field()->size(), QSize(150, 50));
        EXPECT_EQ(box.field()->flags(), 9);
        // Left to right: label, -5, -1, field, +1, +5, ten pixels apart after a 40 pixel margin.
        EXPECT_EQ(box.label()->x(), 40);
        QWidget* order[] = {box.label(), buttons[0], buttons[1], box.field(), buttons[2], buttons[3]};
        // Each widget starts 10 pixels after the right edge of the one before; geometry().right()
        // is the last pixel inside, hence the + 1.
        for (int i = 1; i < 6; ++i)
            EXPECT_EQ(order[i]->x(), order[i - 1]->geometry().right() + 1 + 10);
        EXPECT_TRUE(box.field()->text().isEmpty()) << "nothing shown before the first value";

        box.setSampleShow();
        for (ColorButton* b : buttons)
            EXPECT_FALSE(b->isVisible());
    }
}

TEST_F(EditBoxTest, DisplayModes)
{
    struct Case {
        const char* name;
        int minimum, maximum, mode, divisor;
        bool zeroAllowed;
        int set;
        int value;
        const char* shown;
    };
    // Divided shows value / divisor with a fraction only when needed: 15 as 1.5 and 20 as 2. In
    // the third case the shown 4 is below the minimum 30, yet the raw 40 is in range. Integer
    // raises 10 to 30, and allowing zero keeps exactly 0 only. Mode 1 sets no text. Each case
    // emits once with the kept value.
    const Case cases[] = {
        {"tenths with a fraction", 0, 1000, EditBox::Divided, 10, false, 15, 15, "1.5"},
        {"whole tenths", 0, 1000, EditBox::Divided, 10, false, 20, 20, "2"},
        {"whole tenths below the raw minimum are not clamped as text", 30, 1000, EditBox::Divided, 10, false, 40, 40, "4"},
        {"raised to the minimum", 30, 9999, EditBox::Integer, 1, false, 10, 30, "30"},
        {"zero allowed keeps 0", 30, 9999, EditBox::Integer, 1, true, 0, 0, "0"},
        {"zero allowed still raises 10", 30, 9999, EditBox::Integer, 1, true, 10, 30, "30"},
        {"zero not allowed", 30, 9999, EditBox::Integer, 1, false, 0, 30, "30"},
        {"lowered to the maximum", 30, 9999, EditBox::Integer, 1, false, 12345, 9999, "9999"},
        {"other modes leave the text alone", 0, 100, 1, 1, false, 50, 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        EditBox box(c.minimum, c.maximum, &host, QStringLiteral("x"), QString(), c.mode, c.divisor);
        box.setZeroAllowed(c.zeroAllowed);
        QSignalSpy changed(&box, &EditBox::valueChanged);
        // setValue with an argument checks the range and emits, unlike the form without one used
        // elsewhere.
        box.setValue(c.set);
        EXPECT_EQ(box.value(), c.value);
        EXPECT_EQ(box.field()->text(), QLatin1String(c.shown));
        EXPECT_EQ(emitted(changed), QList<int>{c.value});
        EXPECT_EQ(box.getType(), c.mode);
    }
}

TEST_F(EditBoxTest, QuietSettersAndRange)
{
    QWidget host;
    EditBox box(0, 100, &host, QStringLiteral("x"), QString(), EditBox::Integer, 1);
    QSignalSpy changed(&box, &EditBox::valueChanged);
    // 500 lies outside 0 to 100, but setInputValue stores it unchecked, shows nothing and emits
    // nothing.
    box.setInputValue(500);
    EXPECT_EQ(box.value(), 500);
    EXPECT_TRUE(box.field()->text().isEmpty());
    box.setValue();
    EXPECT_EQ(box.field()->text(), QStringLiteral("500")) << "shown without range check";
    EXPECT_EQ(changed.count(), 0);

    // setRange passes the bounds to the field and its integer validator but leaves the stored
    // value alone. Only CheckRange clamps it, here 500 to 20.
    box.setRange(10, 20);
    EXPECT_EQ(box.value(), 500);
    EXPECT_EQ(box.field()->minimum(), 10);
    EXPECT_EQ(box.field()->maximum(), 20);
    EXPECT_EQ(box.field()->intValidator()->bottom(), 10);
    EXPECT_EQ(box.field()->intValidator()->top(), 20);
    box.CheckRange();
    EXPECT_EQ(box.value(), 20);

    box.setText(QStringLiteral("新"));
    EXPECT_EQ(box.label()->text(), QStringLiteral("新"));
    box.setLabelColor(Qt::red);
    EXPECT_EQ(box.label()->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
}

// What an operator does in a box of 30 to 9999 with 0 allowed (the screen-off delay), on its pad:
// the digits stay as typed until 确定, which checks them once; the box then shows the value kept.
TEST_F(EditBoxTest, TypedDigitsAreCheckedOnceWhenConfirmed)
{
    // Keys: a digit, 'b' for backspace, 't' for a tap on the box again; "" confirms an untouched pad.
    const struct {
        const char* name;
        const char* keys;
        const char* shownBeforeOk;
        int kept;
    } cases[] = {
        {"6, 0 is sixty", "60", "60", 60},
        {"1, 2, 0 is a hundred and twenty", "120", "120", 120},
        {"below the minimum is raised once", "7", "7", 30},
        {"above the maximum is lowered once", "12345", "12345", 9999},
        {"0 is kept where it means off", "0", "0", 0},
        {"0, 6 is six, raised once", "06", "06", 30},
        {"backspace drops the last typed digit", "125b", "12", 30},
        {"an untouched pad keeps the value", "", "", 500},
        {"a tap on the box again starts afresh", "5t7", "7", 30},
        {"a tap again then nothing keeps the value", "5t", "", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(1200, 800);
        // Range 30 to 9999 with zero allowed. The start 500 is set before the spy exists, so only
        // what OK does is recorded.
        EditBox box(30, 9999, &host, QStringLiteral("屏幕熄屏"), QString(), EditBox::Integer, 1);
        box.setZeroAllowed(true);
        box.move(0, 100);
        box.setValue(500);
        showActive(host);
        QSignalSpy changed(&box, &EditBox::valueChanged);

        // The tap opens the pad in the box's parent and empties the field, so digits start a draft
        // and do not extend "500".
        QTest::mouseClick(box.field(), Qt::LeftButton);
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        EXPECT_EQ(pad->parentWidget(), &host) << "placed in the box's parent";
        EXPECT_TRUE(box.field()->text().isEmpty()) << "the first key starts a new value";
        // Traced: "06" shows as typed, becomes 6 at OK and is raised to 30. "125b" drops the 5,
        // and 12 is raised to 30. In "5t7" the tap clears the draft, so 7 alone is raised to 30.
        // "5t" leaves an empty draft, and OK with nothing typed keeps 500.
        for (const char* k = c.keys; *k; ++k) {
            if (*k == 'b')
                QTest::mouseClick(pad->backspaceKey(), Qt::LeftButton);
            else if (*k == 't')
                QTest::mouseClick(box.field(), Qt::LeftButton);
            else
                QTest::mouseClick(pad->buttonGroup()->button(*k - '0'), Qt::LeftButton);
        }
        EXPECT_EQ(box.field()->text(), QString::fromLatin1(c.shownBeforeOk));
        EXPECT_EQ(box.value(), 500) << "nothing is kept before 确定";
        EXPECT_TRUE(changed.isEmpty());

        // OK checks the draft once against the range and the zero rule, and every emission that
        // follows carries only the kept value.
        QTest::mouseClick(pad->okKey(), Qt::LeftButton);
        EXPECT_TRUE(!pad || !pad->isVisible());
        EXPECT_EQ(box.value(), c.kept);
        EXPECT_EQ(box.field()->text(), QString::number(c.kept)) << "the box shows the value kept";
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.first().at(0).toInt(), c.kept);
        for (const auto& args : changed)
            EXPECT_EQ(args.at(0).toInt(), c.kept) << "no other value is ever reported";
    }
}

// Typed digits that are not confirmed are forgotten when the focus goes elsewhere.
TEST_F(EditBoxTest, ATapElsewhereShowsTheValueAgain)
{
    QWidget host;
    host.resize(1200, 800);
    EditBox box(30, 9999, &host, QStringLiteral("x"), QStringLiteral("秒"), EditBox::Integer, 1);
    QLineEdit other(&host);
    other.move(0, 500);
    box.setValue(500);
    showActive(host);
    QTest::mouseClick(box.field(), Qt::LeftButton);
    ASSERT_TRUE(gpNumKeyPad);
    for (int digit : {7, 1})
        QTest::mouseClick(gpNumKeyPad->buttonGroup()->button(digit), Qt::LeftButton);
    EXPECT_EQ(box.field()->text(), QStringLiteral("71"));
    QSignalSpy changed(&box, &EditBox::valueChanged);
    // Moving the focus away drops the draft "71": the field shows the stored 500 again, and any
    // emission repeats 500.
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_FALSE(box.field()->hasFocus());
    EXPECT_EQ(box.value(), 500);
    EXPECT_EQ(box.field()->text(), QStringLiteral("500"));
    for (const auto& args : changed)
        EXPECT_EQ(args.at(0).toInt(), 500);
}

// A physical keyboard types the same draft: digits and Backspace, confirmed by Return. A box
// reached without its pad starts a new value at the first digit, as after a tap.
TEST_F(EditBoxTest, PhysicalKeysTypeADraftThatReturnConfirms)
{
    struct Case {
        const char* name;
        bool tapFirst;
        QList<Qt::Key> keys;
        const char* shownBeforeReturn;
        int kept;
    };
    // A decimal point is accepted once, and the kept value is the draft rounded half up: 2.5 to 3,
    // 2.4 to 2, .6 to 1. A second point is ignored, so 1, ., 2, ., 6 shows 1.26 and keeps 1.
    // Backspace removes the point like any digit.
    const Case cases[] = {
        {"digits after a tap", true, {Qt::Key_4, Qt::Key_2}, "42", 42},
        {"digits without the pad", false, {Qt::Key_4, Qt::Key_2}, "42", 42},
        {"backspace drops a digit", true, {Qt::Key_1, Qt::Key_2, Qt::Key_0, Qt::Key_Backspace}, "12", 12},
        {"beyond the maximum", false, {Qt::Key_9, Qt::Key_9, Qt::Key_9, Qt::Key_9}, "9999", 1000},
        {"backspace alone leaves the value", false, {Qt::Key_Backspace}, "", 12},
        {"a decimal point rounds half up", true, {Qt::Key_2, Qt::Key_Period, Qt::Key_5}, "2.5", 3},
        {"a decimal point rounds down", false, {Qt::Key_2, Qt::Key_Period, Qt::Key_4}, "2.4", 2},
        {"a second point is refused", true, {Qt::Key_1, Qt::Key_Period, Qt::Key_2, Qt::Key_Period, Qt::Key_6}, "1.26", 1},
        {"a point first", true, {Qt::Key_Period, Qt::Key_6}, ".6", 1},
        {"a point and backspace", true, {Qt::Key_4, Qt::Key_Period, Qt::Key_Backspace, Qt::Key_2}, "42", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(1200, 800);
        // Range -100 to 1000 with a start of 12, so a draft of 9999 is lowered to 1000 and an
        // empty draft keeps 12.
        EditBox box(-100, 1000, &host, QStringLiteral("x"), QString(), EditBox::Integer, 1);
        box.setValue(12);
        showActive(host);
        // Focus set without a tap also starts the draft at the first digit, so "42" replaces 12
        // and is not appended to it.
        if (c.tapFirst)
            QTest::mouseClick(box.field(), Qt::LeftButton);
        else
            box.field()->setFocus();
        for (Qt::Key key : c.keys)
            QTest::keyClick(box.field(), key);
        EXPECT_EQ(box.field()->text(), QString::fromLatin1(c.shownBeforeReturn));
        EXPECT_EQ(box.value(), 12);
        QTest::keyClick(box.field(), Qt::Key_Return);
        EXPECT_EQ(box.value(), c.kept);
        EXPECT_EQ(box.field()->text(), QString::number(c.kept));
        // Return confirms the draft and ends typing, so the field is left without focus.
        EXPECT_FALSE(box.field()->hasFocus());
    }
}

// Tenths: the digits are raw units shown divided, as the value is.
TEST_F(EditBoxTest, DividedBoxShowsTheDraftInItsUnits)
{
    QWidget host;
    host.resize(1200, 800);
    EditBox box(0, 100, &host, QStringLiteral("x"), QString(), EditBox::Divided, 10);
    // Digits 1 and 5 make the raw draft 15, shown as 1.5 and kept as 15 on OK. The value stays 20
    // until then.
    box.setValue(20);
    showActive(host);
    QTest::mouseClick(box.field(), Qt::LeftButton);
    for (int digit : {1, 5})
        QTest::mouseClick(gpNumKeyPad->buttonGroup()->button(digit), Qt::LeftButton);
    EXPECT_EQ(box.field()->text(), QStringLiteral("1.5"));
    EXPECT_EQ(box.value(), 20);
    QTest::mouseClick(gpNumKeyPad->okKey(), Qt::LeftButton);
    EXPECT_EQ(box.value(), 15);
    EXPECT_EQ(box.field()->text(), QStringLiteral("1.5"));
}

// A stored value outside the range (a parameter file of an earlier version) is shown as stored:
// a tap that opens the pad and a tap elsewhere, or an untouched pad confirmed, leave it as it is;
// a confirmed number or a step replaces it with a value in range.
TEST_F(EditBoxTest, StoredValueOutsideTheRangeChangesOnlyWhenTheOperatorConfirmsANewOne)
{
    QWidget host;
    host.resize(1200, 800);
    EditBox box(1, 10000, &host, QStringLiteral("曝光时间"), QString(), EditBox::Integer, 1);
    QLineEdit other(&host);
    other.move(0, 500);
    // Range 1 to 10000, so the stored 0 is out of range; setValue() without an argument shows it
    // unchecked.
    box.setInputValue(0);
    box.setValue();
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.field()->text(), QStringLiteral("0"));
    showActive(host);
    QSignalSpy changed(&box, &EditBox::valueChanged);

    // Neither the tap elsewhere nor OK on an untouched pad checks the stored 0; only a confirmed
    // draft is checked.
    QTest::mouseClick(box.field(), Qt::LeftButton);
    ASSERT_TRUE(gpNumKeyPad && gpNumKeyPad->isVisible());
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.field()->text(), QStringLiteral("0"));

    QTest::mouseClick(box.field(), Qt::LeftButton);
    QTest::mouseClick(gpNumKeyPad->okKey(), Qt::LeftButton);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.field()->text(), QStringLiteral("0"));
    for (const auto& args : changed)
        EXPECT_EQ(args.at(0).toInt(), 0) << "nothing but the stored value is reported";

    QTest::mouseClick(box.field(), Qt::LeftButton);
    // setZeroAllowed is never called on this box, and a confirmed 0 is raised to the minimum 1.
    QTest::mouseClick(gpNumKeyPad->buttonGroup()->button(0), Qt::LeftButton);
    QTest::mouseClick(gpNumKeyPad->okKey(), Qt::LeftButton);
    EXPECT_EQ(box.value(), 1) << "a confirmed 0 is held in range";

    box.setInputValue(-7);
    box.setValue();
    // A step from the stored -7 gives -6, which is raised to the minimum 1.
    box.plusOneButton()->click();
    EXPECT_EQ(box.value(), 1);
}

// Esc while typing forgets that box's draft and shows its value again; the Esc goes no further
// (a dialog around the box stays open). Without a draft, Esc is the window's.
TEST_F(EditBoxTest, EscForgetsTheDraftOfItsBoxOnly)
{
    QDialog dialog;
    dialog.resize(1200, 800);
    EditBox box(0, 100, &dialog, QStringLiteral("x"), QString(), EditBox::Integer, 1);
    box.setValue(42);
    showActive(dialog);
    QSignalSpy changed(&box, &EditBox::valueChanged);
    QTest::mouseClick(box.field(), Qt::LeftButton);
    ASSERT_TRUE(gpNumKeyPad && gpNumKeyPad->isVisible());
    QTest::mouseClick(gpNumKeyPad->buttonGroup()->button(7), Qt::LeftButton);
    EXPECT_EQ(box.field()->text(), QStringLiteral("7"));
    // Esc with a draft open restores the stored 42 and is taken by the field, so the dialog's own
    // Esc handling does not run.
    QTest::keyClick(box.field(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "the Esc stayed with the box";
    EXPECT_FALSE(box.isDrafting());
    EXPECT_EQ(box.field()->text(), QStringLiteral("42"));
    EXPECT_EQ(box.value(), 42);
    for (const auto& args : changed)
        EXPECT_EQ(args.at(0).toInt(), 42);
    // A key typed after the Esc starts a new draft.
    box.field()->setFocus();
    QTest::keyClick(box.field(), Qt::Key_5);
    QTest::keyClick(box.field(), Qt::Key_Return);
    EXPECT_EQ(box.value(), 5);

    box.field()->setFocus();
    // With no draft open, the field lets Esc through to the dialog, which closes.
    QTest::keyClick(box.field(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible()) << "no draft: the dialog takes the Esc";
}

TEST_F(EditBoxTest, FocusLossChecksTwice)
{
    QWidget host;
    host.resize(1200, 800);
    EditBox box(0, 100, &host, QStringLiteral("x"), QString(), EditBox::Integer, 1);
    QLineEdit other(&host);
    other.move(0, 300);
    box.setValue(42);
    showActive(host);
    box.field()->setFocus();
    QSignalSpy changed(&box, &EditBox::valueChanged);
    // Leaving the field with no draft open emits valueChanged twice, both times with the unchanged
    // 42.
    other.setFocus();
    EXPECT_EQ(emitted(changed), (QList<int>{42, 42}));
}

TEST_F(EditBoxTest, UnitLabelFollowsTheCentredNumber)
{
    QWidget host;
    EditBox box(0, 1000, &host, QStringLiteral("x"), QStringLiteral("ms"), EditBox::Integer, 1);
    QLabel* unit = box.field()->unitLabel();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->text(), QStringLiteral("ms"));
    EXPECT_EQ(unit->size(), QSize(42, 35));
    // The field's right text margin equals the unit label's width, 42, reserving room for the
    // label beside the centred number.
    EXPECT_EQ(box.field()->textMargins().right(), 42);
    box.setValue(100);  // 3 characters: ((40 + 150 - 42) / 2, (50 - 35) / 2)
    EXPECT_EQ(unit->pos(), QPoint(74, 7));
    box.setValue(5);  // 1 character: ((13 + 150 - 42) / 2, 7)
    EXPECT_EQ(unit->pos(), QPoint(60, 7));

    EditBox plain(0, 10, &host, QStringLiteral("x"), QString(), EditBox::Integer, 1);
    EXPECT_EQ(plain.field()->unitLabel(), nullptr);
}

}  // namespace
