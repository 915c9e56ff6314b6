/*
 * Drives the Slider widget through mouse presses, its plus and minus buttons, the number pad and a
 * keyboard. ShownSlider places one slider of a given range and width in a shown host and paints
 * it, after which its geometry reads are checked or used as press targets. A release over the
 * value area opens the global gpNumKeyPad bound to the slider's value field. Typed text becomes
 * the value only on the pad's OK key or Return, held within the range. Drags are press, move and
 * release sequences sent by sendMouse, and the cases include an empty range and a zero-width
 * track.
 */
#include "tests/widgets/kitfixture.h"

#include "tests/support/padview.h"

#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/slider.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>

namespace {

using SliderTest = KitTest;

// pos is local to widget, and the global position comes from mapToGlobal. A release reports no
// buttons held.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A slider laid out and painted, so that its handle is known.
struct ShownSlider {
    // The host is 100 wider than the slider, at least 500, and 800 high, leaving room for the pad
    // that opens below the value at y 152. The slider is parented to host.
    ShownSlider(int minimum, int maximum, int value, int width)
    {
        host.resize(qMax(width, 400) + 100, 800);
        slider = new Slider(minimum, maximum, 1, value, &host, QStringLiteral("阈值"));
        slider->setGeometry(0, 100, width, 50);
        host.show();
        // Paints once without showing on screen. Tests repeat the grab after the value changes
        // before reading handleRect again.
        slider->grab();
    }
    QWidget host;
    Slider* slider;
};

TEST_F(SliderTest, GeometryFillAndHandle)
{
    ShownSlider s(0, 10, 5, 1000);
    EXPECT_EQ(s.slider->objectName(), QStringLiteral("阈值"));
    EXPECT_EQ(s.slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(s.slider->trackWidth(), 610);
    EXPECT_EQ(s.slider->trackMargin(), 18);
    EXPECT_EQ(s.slider->fillWidth(), 570);
    // At width 1000 the track starts at x 315. The handle's left edge is 315 + margin 18 + fill
    // 285 = 618, where 285 is half of the 570 fill width for value 5 of 0..10.
    EXPECT_EQ(s.slider->handleRect(), QRect(618, 3, 10, 44));  // fill 285
    EXPECT_EQ(s.slider->plusButton()->geometry(), QRect(930, 5, 70, 41));
    EXPECT_EQ(s.slider->minusButton()->geometry(), QRect(240, 5, 70, 41));
    EXPECT_EQ(s.slider->plusButton()->text(), QStringLiteral("+ 1"));
    EXPECT_EQ(s.slider->minusButton()->text(), QStringLiteral("- 1"));
    EXPECT_TRUE(s.slider->plusButton()->autoRepeat());
    EXPECT_EQ(s.slider->valueField()->geometry(), QRect(0, 0, 0, 60));
}

TEST_F(SliderTest, ButtonsStepAndStopAtTheEnds)
{
    ShownSlider s(0, 10, 9, 1000);
    QSignalSpy changed(s.slider, &Slider::valueChanged);
    // From 9 the first click reaches 10 and the second changes nothing, so the signal comes once.
    QTest::mouseClick(s.slider->plusButton(), Qt::LeftButton);
    QTest::mouseClick(s.slider->plusButton(), Qt::LeftButton);
    EXPECT_EQ(s.slider->value(), 10);
    EXPECT_EQ(changed.count(), 1);
    s.slider->setValue(1);
    // From 1, two minus clicks stop at 0.
    QTest::mouseClick(s.slider->minusButton(), Qt::LeftButton);
    QTest::mouseClick(s.slider->minusButton(), Qt::LeftButton);
    EXPECT_EQ(s.slider->value(), 0);
}

TEST_F(SliderTest, DraggingTheHandleToBothEnds)
{
    ShownSlider s(0, 10, 5, 1000);
    const QPoint handle = s.slider->handleRect().center();
    sendMouse(s.slider, QEvent::MouseButtonPress, handle);
    // 50 pixels make 0.88 of a step: nothing yet; 120 pixels in all make two steps.
    sendMouse(s.slider, QEvent::MouseMove, handle + QPoint(50, 0));
    EXPECT_EQ(s.slider->value(), 5);
    sendMouse(s.slider, QEvent::MouseMove, handle + QPoint(120, 0));
    EXPECT_EQ(s.slider->value(), 7);
    // Moves past either end clamp to 10 and 0, however far past the track the pointer goes.
    sendMouse(s.slider, QEvent::MouseMove, QPoint(999, 25));
    EXPECT_EQ(s.slider->value(), 10);
    sendMouse(s.slider, QEvent::MouseMove, QPoint(1, 25));
    EXPECT_EQ(s.slider->value(), 0);
    sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(1, 25));
    sendMouse(s.slider, QEvent::MouseMove, QPoint(900, 25));
    EXPECT_EQ(s.slider->value(), 0) << "the release disarms the drag";

    // A press away from the handle arms nothing.
    s.slider->grab();
    sendMouse(s.slider, QEvent::MouseButtonPress, s.slider->handleRect().topLeft() + QPoint(60, 5));
    sendMouse(s.slider, QEvent::MouseMove, QPoint(900, 25));
    EXPECT_EQ(s.slider->value(), 0);
}

TEST_F(SliderTest, EmptyRangeOrNarrowSliderNeverDividesByZero)
{
    // Each case leaves no fill. The range is empty, or widths 300 and 390 leave the track no room
    // beyond the fixed parts. The handle then sits at the track's start, and a drag leaves the
    // value.
    const struct {
        const char* name;
        int minimum, maximum, value, width;
    } cases[] = {{"minimum equals maximum", 5, 5, 5, 1000}, {"narrower than its fixed parts", 0, 10, 5, 300},
                 {"track of width 0", 0, 10, 5, 390}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownSlider s(c.minimum, c.maximum, c.value, c.width);
        const QRect handle = s.slider->handleRect();
        EXPECT_EQ(handle.x(), 315 + s.slider->trackMargin()) << "no fill";
        sendMouse(s.slider, QEvent::MouseButtonPress, handle.center());
        sendMouse(s.slider, QEvent::MouseMove, handle.center() + QPoint(200, 0));
        sendMouse(s.slider, QEvent::MouseMove, QPoint(1, 25));
        // Neither move may change the value when the span the drag is divided over is zero.
        EXPECT_EQ(s.slider->value(), c.value);
        sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(1, 25));
        // Painting after the drag covers the zero-width case in painting too.
        s.slider->grab();
    }
}

TEST_F(SliderTest, ReleaseOverTheValueOpensThePad)
{
    const struct {
        int x;
        bool opens;
    } cases[] = {{134, false}, {135, true}, {214, true}, {215, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        ShownSlider s(0, 100, 50, 1000);
        sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(c.x, 25));
        EXPECT_EQ(currentEditWidget() == s.slider->valueField(), c.opens);
        EXPECT_EQ(gpNumKeyPad && gpNumKeyPad->isVisible() && gpNumKeyPad->boundEdit() == s.slider->valueField(), c.opens);
        if (c.opens) {
            // Below the value the slider shows, whole.
            EXPECT_EQ(gpNumKeyPad->mapTo(&s.host, QPoint(0, 0)), QPoint(155, 152));
            EXPECT_EQ(padHidden(gpNumKeyPad), "");
        }
        s.host.hide();
        // Deleting the pad and clearing the edit widget make the next case start with no pad
        // bound.
        delete gpNumKeyPad.data();
        setCurrentEditWidget(nullptr);
    }
}

// The value box of a slider as an operator uses it: typed digits show in the box and become the
// value once 确定 confirms them, checked once; a tap that opens the pad, a tap on the value again
// and a tap elsewhere change nothing.
TEST_F(SliderTest, TypedValueIsKeptOnceConfirmed)
{
    // Keys: a digit, 'b' backspace, 't' a tap on the value again; then 'o' (确定) or 'x' (a tap
    // elsewhere) ends them.
    const struct {
        const char* name;
        const char* keys;
        const char* shown;  // in the value box before the end
        int kept;
    } cases[] = {
        {"typed and confirmed", "73o", "73", 73},
        {"below the minimum, raised once", "7o", "7", 10},
        {"above the maximum, lowered once", "730o", "730", 100},
        {"the pad opened and confirmed untouched", "o", "", 50},
        {"typed, the value tapped again and confirmed untouched", "73to", "", 50},
        {"typed, the value tapped again, typed anew", "73t4o", "4", 10},
        {"typed and a tap elsewhere", "73x", "73", 50},
        {"backspace", "735bo", "73", 73},
    };
    // In "73t4o" the second tap empties the box, so only 4 is confirmed and raised to the minimum
    // 10. In "73to" the box is empty at 确定, so the value stays 50.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownSlider s(10, 100, 50, 1000);
        QLineEdit other(&s.host);
        other.move(0, 500);
        other.show();
        showActive(s.host);
        QSignalSpy changed(s.slider, &Slider::valueChanged);
        // A release at x 180 falls inside the value area and opens the pad.
        sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(180, 25));
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        for (const char* k = c.keys; *k; ++k) {
            const char key = *k;
            // Before 确定 or a tap elsewhere, the box shows what was typed, but the value is still
            // 50 and no signal has come.
            if (key == 'o' || key == 'x') {
                EXPECT_EQ(s.slider->valueField()->text(), QString::fromLatin1(c.shown));
                EXPECT_EQ(s.slider->value(), 50) << "nothing is kept before 确定";
                EXPECT_TRUE(changed.isEmpty());
            }
            if (key == 'b')
                QTest::mouseClick(pad->backspaceKey(), Qt::LeftButton);
            else if (key == 't')
                sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(180, 25));
            else if (key == 'o')
                QTest::mouseClick(pad->okKey(), Qt::LeftButton);
            else if (key == 'x')
                QTest::mouseClick(&other, Qt::LeftButton);
            else
                QTest::mouseClick(pad->buttonGroup()->button(key - '0'), Qt::LeftButton);
        }
        EXPECT_TRUE(!pad || !pad->isVisible());
        EXPECT_EQ(s.slider->value(), c.kept);
        // 50 is the starting value, so a case that keeps it must emit nothing. Otherwise exactly
        // one signal carries the kept number.
        if (c.kept == 50) {
            EXPECT_TRUE(changed.isEmpty());
        } else {
            ASSERT_EQ(changed.size(), 1);
            EXPECT_EQ(changed.at(0).at(0).toInt(), c.kept);
        }
    }
}

// A confirmed number of any length is held in range: one too large for an int is the maximum,
// never 0; a decimal point is rounded, never dropped.
TEST_F(SliderTest, TextThatIsNoNumberOrTooLargeIsHeldInRange)
{
    const struct {
        int minimum;
        int maximum;
        const char* text;
        int kept;
    } cases[] = {
        {10, 100, "abc", 10},
        {10, 100, "3000000000", 100},
        {0, 255, "300", 255},
        {0, 255, "5000000000", 255},
        {0, 255, "99999999999999999999999", 255},
        {10, 100, "-5000000000", 10},
        {0, 255, "2.5", 3},
        {0, 255, "2.4", 2},
        {0, 255, "7.", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ShownSlider s(c.minimum, c.maximum, 50, 1000);
        // SetText sets the value directly, without the pad. Text that is no number gives the
        // minimum, numbers beyond int give the nearer end, and decimals round: 2.5 to 3, 2.4 to 2
        // and "7." to 7.
        s.slider->SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(s.slider->value(), c.kept);
    }
}

// 灵敏度 (0..255) of a region: ten 9s on the pad are the maximum; a decimal point typed on a
// keyboard rounds the number instead of joining its digits; Esc forgets what was typed.
TEST_F(SliderTest, LongOrDecimalNumbersTypedAreHeldInRangeAndEscForgetsThem)
{
    const struct {
        const char* name;
        const char* keys;  // digits and '.', typed on the pad when `byPad`, else on a keyboard
        bool byPad;
        const char* shown;
        int kept;
    } cases[] = {
        {"ten 9s on the pad", "9999999999", true, "9999999999", 255},
        {"ten 9s on the keyboard", "9999999999", false, "9999999999", 255},
        {"2.5 on the keyboard", "2.5", false, "2.5", 3},
        {"12.4 on the keyboard", "12.4", false, "12.4", 12},
        {"a second point is refused", "1.2.6", false, "1.26", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownSlider s(0, 255, 25, 1000);
        showActive(s.host);
        sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(180, 25));
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        for (const char* k = c.keys; *k; ++k) {
            if (c.byPad)
                QTest::mouseClick(pad->buttonGroup()->button(*k - '0'), Qt::LeftButton);
            else
                QTest::keyClick(s.slider->valueField(), *k == '.' ? Qt::Key_Period : Qt::Key(Qt::Key_0 + (*k - '0')));
        }
        EXPECT_EQ(s.slider->valueField()->text(), QString::fromLatin1(c.shown));
        // Nothing is kept until Return.
        EXPECT_EQ(s.slider->value(), 25);
        QTest::keyClick(s.slider->valueField(), Qt::Key_Return);
        EXPECT_EQ(s.slider->value(), c.kept);
    }

    // A separate slider checks Esc: 40 is typed, Esc ends entering, and a Return after it keeps
    // 25.
    ShownSlider s(0, 255, 25, 1000);
    showActive(s.host);
    sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(180, 25));
    ASSERT_TRUE(typeKeys(QStringLiteral("40")));
    QTest::keyClick(s.slider->valueField(), Qt::Key_Escape);
    EXPECT_FALSE(s.slider->valueField()->isEntering());
    QTest::keyClick(s.slider->valueField(), Qt::Key_Return);
    EXPECT_EQ(s.slider->value(), 25) << "Esc forgot the 40";
}

// A physical keyboard types into the value once it is tapped: digits, Backspace, and Return for
// the pad's OK key.
TEST_F(SliderTest, PhysicalKeyboardTypesTheTappedValueAndReturnEndsIt)
{
    ShownSlider s(0, 255, 25, 1000);
    showActive(s.host);
    sendMouse(s.slider, QEvent::MouseButtonRelease, QPoint(180, 25));
    QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
    ASSERT_TRUE(pad && pad->isVisible());
    // After the tap the value field has focus, so the keys sent by typeKeys and pressKey reach it.
    EXPECT_TRUE(s.slider->valueField()->hasFocus()) << "the keys go to the value";
    ASSERT_TRUE(typeKeys(QStringLiteral("120")));
    EXPECT_EQ(s.slider->valueField()->text(), QStringLiteral("120"));
    ASSERT_TRUE(pressKey(Qt::Key_Backspace));
    EXPECT_EQ(s.slider->valueField()->text(), QStringLiteral("12"));
    EXPECT_EQ(s.slider->value(), 25);
    // Return commits 12, closes the pad and takes focus off the field.
    ASSERT_TRUE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(!pad || !pad->isVisible()) << "Return is the pad's OK key";
    EXPECT_EQ(s.slider->value(), 12);
    EXPECT_FALSE(s.slider->valueField()->hasFocus());
}

TEST_F(SliderTest, ResetChangesRangeAndDisarmsTheDrag)
{
    ShownSlider s(0, 10, 5, 1000);
    // The press on the handle arms a drag. reset must disarm it, so the move to x 999 afterwards
    // leaves the value at 100.
    sendMouse(s.slider, QEvent::MouseButtonPress, s.slider->handleRect().center());
    // Judging by the checks below, reset takes minimum 0, maximum 255, page step 5, value 100 and
    // a new object name.
    s.slider->reset(0, 255, 5, 100, QStringLiteral("面积"));
    EXPECT_EQ(s.slider->objectName(), QStringLiteral("面积"));
    EXPECT_EQ(s.slider->minimum(), 0);
    EXPECT_EQ(s.slider->maximum(), 255);
    EXPECT_EQ(s.slider->pageStep(), 5);
    EXPECT_EQ(s.slider->value(), 100);
    sendMouse(s.slider, QEvent::MouseMove, QPoint(999, 25));
    EXPECT_EQ(s.slider->value(), 100);
}

}  // namespace
