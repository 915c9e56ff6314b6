/*
 * Drives Edit widgets through simulated taps, key presses and focus changes, and checks the input
 * panels they open: the numeric pad, reached through gpNumKeyPad and edit.pad(), and the full
 * keyboard, reached through gpNumCharInput. Most tests build a host with one or more edits, show
 * it active through the fixture, tap an edit and press panel keys by their button-group ids. They
 * then compare the edit's text, focus and currentEditWidget(). The panels sit in global pointers
 * that outlive any one edit, so tests call flushDeletes() before checking that a forgotten pad is
 * gone. Small helpers capture log output and place an edit at a fixed spot.
 */
#include "tests/widgets/kitfixture.h"

#include "tests/support/padview.h"

#include "widgets/colorbutton.h"
#include "widgets/edit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

using EditTest = KitTest;

// Digit keys are registered in the pad's button group under their own digit as id, as
// NumericPadLayout confirms by matching each key's text to its id.
QAbstractButton* digitKey(NumberKeyPad* pad, int digit)
{
    return pad->buttonGroup()->button(digit);
}

void typeDigits(NumberKeyPad* pad, const char* digits)
{
    // Each character becomes a key id by subtracting '0', so only the characters 0 to 9 are valid;
    // "730" clicks keys 7, 3 and 0 in that order.
    for (const char* d = digits; *d; ++d)
        QTest::mouseClick(digitKey(pad, *d - '0'), Qt::LeftButton);
}

// Collects the messages logged while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The static list is cleared on each construction, so a capture counts only messages
        // logged during its own lifetime.
        s_lines.clear();
        // qInstallMessageHandler takes a plain function pointer, so the lambda must capture
        // nothing; that is why the lines go to a static member and not to this object.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
            s_lines << msg;
        });
    }
    // Restoring the handler returned at construction puts logging back as it was once the
    // capture's scope ends.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Counts exact matches of the whole message, so a message with extra words around the expected
    // text is not counted.
    int count(const QString& line) const { return s_lines.count(line); }

private:
    static QStringList s_lines;
    QtMessageHandler m_previous;
};
QStringList LogCapture::s_lines;

// An edit at (100, 100, 200, 50) in a 1000 x 800 host.
struct HostedEdit {
    // Members are built in declaration order, so host exists before edit takes it as parent. They
    // are destroyed in reverse, so edit leaves host before host would delete its children.
    explicit HostedEdit(int flags) : edit(flags, &host, 1)
    {
        // The 1000 x 800 host leaves room below the edit, so the pad opens at y 155, that is 100 +
        // 50 plus a 5 pixel gap, as the placement cases show.
        host.resize(1000, 800);
        edit.setGeometry(100, 100, 200, 50);
    }
    QWidget host;
    Edit edit;
};

TEST_F(EditTest, TappingANumericEditEmptiesItAndTheFirstKeyReplaces)
{
    HostedEdit hosted(0);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    edit.setText(QStringLiteral("25"));
    showActive(host);

    // The tap opens the pad inside the host and clears "25" at once, before any key, so the first
    // digit starts a new value instead of appending.
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(currentEditWidget(), &edit);
    ASSERT_TRUE(gpNumKeyPad);
    NumberKeyPad* pad = gpNumKeyPad;
    EXPECT_EQ(edit.pad(), pad);
    EXPECT_TRUE(edit.isPadOpen());
    EXPECT_TRUE(pad->isVisible());
    EXPECT_EQ(pad->parentWidget(), &host);
    EXPECT_EQ(edit.text(), QString());

    typeDigits(pad, "7");
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
    // After the first key the pad appends, giving "730" and not a replaced "30".
    typeDigits(pad, "30");
    EXPECT_EQ(edit.text(), QStringLiteral("730"));

    // Tapping again empties the field but keeps the pad, whose first key flag stays cleared.
    QTest::mouseClick(&edit, Qt::LeftButton);
    // The same pad object as before: a second tap on an edit whose pad is open reuses it and
    // creates no other.
    EXPECT_EQ(gpNumKeyPad.data(), pad);
    EXPECT_EQ(edit.text(), QString());
    typeDigits(pad, "4");
    EXPECT_EQ(edit.text(), QStringLiteral("4"));
    EXPECT_FALSE(pad->isFirstKey());
}

TEST_F(EditTest, PadBackspaceOnEmptyTextKeepsItEmptyAndMakesTheNextKeyReplace)
{
    HostedEdit hosted(0);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    showActive(host);
    QTest::mouseClick(&edit, Qt::LeftButton);
    NumberKeyPad* pad = gpNumKeyPad;
    ASSERT_TRUE(pad);

    typeDigits(pad, "12");
    QTest::mouseClick(pad->backspaceKey(), Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
    EXPECT_FALSE(pad->isFirstKey());
    // Two more presses take "1" to empty, the second one on text already empty. That press must
    // leave the text empty, and the first-key flag comes back, so the next digit replaces.
    QTest::mouseClick(pad->backspaceKey(), Qt::LeftButton);
    QTest::mouseClick(pad->backspaceKey(), Qt::LeftButton);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_TRUE(pad->isFirstKey());
    typeDigits(pad, "5");
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
}

TEST_F(EditTest, RangeClampSwapsReversedBoundsAndLeavesTextThatIsNoNumber)
{
    QWidget host;
    host.resize(1000, 800);
    Edit numeric(0, &host, 1);
    numeric.setGeometry(100, 100, 200, 50);
    // Bounds given in reverse are swapped, as minimum() 5 and maximum() 10 show below.
    numeric.setRange(10, 5);
    Edit text(Edit::FullKeyboard, &host, 1);
    text.setGeometry(100, 300, 200, 50);
    text.setRange(10, 5);
    showActive(host);

    QTest::mouseClick(&numeric, Qt::LeftButton);
    typeDigits(gpNumKeyPad, "9");
    EXPECT_EQ(numeric.text(), QStringLiteral("9"));
    typeDigits(gpNumKeyPad, "9");
    // Typing 9 then 9 would give 99, above the maximum 10, so the text is clamped to "10" on the
    // key itself, not at some later confirmation.
    EXPECT_EQ(numeric.text(), QStringLiteral("10"));
    EXPECT_EQ(numeric.minimum(), 5);
    EXPECT_EQ(numeric.maximum(), 10);
    typeDigits(gpNumKeyPad, "0");  // "100" is clamped again
    EXPECT_EQ(numeric.text(), QStringLiteral("10"));

    // The full-keyboard edit gets the same range, but "abc" is not a number, so the range leaves
    // the text alone.
    QTest::mouseClick(&text, Qt::LeftButton);
    ASSERT_TRUE(gpNumCharInput && gpNumCharInput->isVisible());
    for (int id : {21, 34, 32})  // a, b, c on the lower-case page
        QTest::mouseClick(gpNumCharInput->buttonGroup()->button(id), Qt::LeftButton);
    EXPECT_EQ(text.text(), QStringLiteral("abc"));
    for (int id : {0, 1, 2})  // 1, 2, 3: clamped as soon as the text is a number again
        QTest::mouseClick(gpNumCharInput->buttonGroup()->button(id), Qt::LeftButton);
    // Digits appended after letters still make text that is no number, so "abc123" stays as typed.
    EXPECT_EQ(text.text(), QStringLiteral("abc123"));
}

// Wherever its window stands and however small the widget that holds the edit, the pad opens
// whole on the screen, over everything of its window, beside the edit: below it, else above
// it, else at its side.
TEST_F(EditTest, PadOpensWholeOnTheScreenBesideItsEdit)
{
    // Each case places a frameless window on the screen, optionally a holder inside it and the
    // edit inside that. It gives the expected top-left of the pad in window coordinates. The
    // numeric pad is 427 x 230 and the keyboard 785 x 295, as NumericPadLayout checks, and the pad
    // keeps a 5 pixel gap from the edit.
    struct Case {
        const char* name;
        QRect window;  // on the screen
        QRect holder;  // the edit's parent inside the window; empty: the window itself
        QRect edit;    // in its parent
        int flags;
        QPoint expected;  // the pad in the window
    };
    // Worked numbers: at the window's right edge the pad goes to x 1000 - 427 = 573. Above the
    // edit at the screen's bottom it goes to y 900 - 230 - 5 = 665. In the bar case the edit sits
    // at window y 40 + 20 = 60, so the pad goes to y 60 + 40 + 5 = 105 and x 1850 - 427 = 1423. In
    // the small panel the edit is at window (620, 460), giving y 460 + 50 + 5 = 515.
    const Case cases[] = {
        {"below the edit", {0, 0, 1000, 800}, {}, {100, 100, 200, 50}, 0, {100, 155}},
        {"pushed left at the window's right edge", {0, 0, 1000, 800}, {}, {800, 100, 200, 50}, 0, {573, 155}},
        {"above the edit at the screen's bottom", {0, 0, 1920, 1080}, {}, {100, 900, 200, 60}, 0, {100, 665}},
        {"above the edit at the window's bottom", {0, 0, 1000, 800}, {}, {100, 700, 200, 50}, 0, {100, 465}},
        {"out of an 80-pixel bar under a title bar", {35, 65, 1850, 950}, {0, 40, 1850, 80}, {1500, 20, 80, 40}, 0,
         {1423, 105}},
        {"out of a view in the screen's lower right quarter", {0, 0, 1920, 1080}, {960, 540, 960, 540},
         {10, 480, 150, 50}, Edit::PadInGrandparent, {970, 785}},
        {"window reaching past the screen's right edge", {1400, 100, 800, 600}, {}, {300, 50, 150, 50}, 0,
         {93, 105}},
        {"window reaching past the screen's bottom: beside the edit", {100, 800, 1000, 400}, {},
         {100, 100, 200, 50}, 0, {305, 50}},
        {"window reaching above the screen, the edit above its top: at the screen's top", {0, -200, 1000, 800}, {},
         {100, 100, 200, 50}, 0, {100, 200}},
        {"keyboard below the edit", {0, 0, 1000, 800}, {}, {100, 100, 200, 50}, Edit::FullKeyboard, {100, 155}},
        {"keyboard pushed left", {0, 0, 1000, 800}, {}, {500, 100, 200, 50}, Edit::FullKeyboard, {215, 155}},
        {"keyboard out of a small panel", {0, 0, 1920, 1080}, {600, 400, 300, 120}, {20, 60, 200, 50},
         Edit::FullKeyboard, {620, 515}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A frameless window has no title bar in its geometry. In the right-edge case, window x 93
        // puts the pad's right edge at 1400 + 93 + 427 = 1920. Past the bottom, the pad goes
        // beside the edit at x 100 + 200 + 5 = 305, and y 50 puts its bottom at 800 + 50 + 230 =
        // 1080. Above the screen, window y 200 is global y 0.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(c.window);
        QWidget* holder = &window;
        // An empty holder rect means the edit sits directly in the window.
        if (!c.holder.isEmpty()) {
            holder = new QWidget(&window);
            holder->setGeometry(c.holder);
        }
        // The edit is owned by its parent widget, so the window's destruction at the end of each
        // iteration deletes it.
        auto edit = new Edit(c.flags, holder, 1);
        edit->setGeometry(c.edit);
        showActive(window);
        QTest::mouseClick(edit, Qt::LeftButton);
        QWidget* pad = edit->pad();
        ASSERT_TRUE(pad);
        EXPECT_EQ(padHidden(pad), "");
        // The check that the pad stays clear of the edit applies only when the edit lies wholly on
        // the screen. In the case whose window reaches above the screen, the edit starts at global
        // y -100.
        if (QRect(0, 0, screenWidth, screenHeight).contains(globalRect(edit))) {
            EXPECT_EQ(padAwayFrom(pad, globalRect(edit)), "");
        }
        EXPECT_EQ(pad->mapTo(&window, QPoint(0, 0)), c.expected);
        // The pad of this case is hidden with its window, and flushDeletes runs deferred deletions
        // before the next case builds its own window.
        window.hide();
        flushDeletes();
    }
}

TEST_F(EditTest, FocusLossClosesThePadsLogsOnceAndForgetsThePad)
{
    QWidget host;
    host.resize(1000, 800);
    Edit first(0, &host, 1);
    first.setGeometry(100, 100, 200, 50);
    Edit second(0, &host, 1);
    second.setGeometry(100, 500, 200, 50);
    showActive(host);

    QTest::mouseClick(&first, Qt::LeftButton);
    // A QPointer turns null when the pad is deleted, which is how the end of this section proves
    // the pad was freed.
    QPointer<NumberKeyPad> firstPad = gpNumKeyPad.data();
    ASSERT_TRUE(firstPad);
    QSignalSpy focusOut(&first, &Edit::focusOut);
    {
        // The capture wraps only the focus change, so a count of 1 shows that this change logs the
        // message exactly once.
        LogCapture log;
        second.setFocus();
        EXPECT_EQ(log.count(QStringLiteral("gpNumKeyPad is closed")), 1);
    }
    EXPECT_EQ(focusOut.count(), 1);
    EXPECT_FALSE(first.isPadOpen());
    EXPECT_EQ(currentEditWidget(), &second);
    // gpNumKeyPad is cleared at once while the old pad still exists, hidden. It is deleted only
    // later, hence the flushDeletes before the final check.
    EXPECT_FALSE(gpNumKeyPad);
    ASSERT_TRUE(firstPad);
    EXPECT_FALSE(firstPad->isVisible());
    flushDeletes();
    EXPECT_FALSE(firstPad) << "a forgotten pad is deleted";

    // Opening another edit's pad forgets the open one as well.
    QTest::mouseClick(&second, Qt::LeftButton);
    QPointer<NumberKeyPad> secondPad = gpNumKeyPad.data();
    ASSERT_TRUE(secondPad);
    EXPECT_NE(secondPad.data(), firstPad.data());
    EXPECT_EQ(secondPad->boundEdit(), &second);
}

TEST_F(EditTest, OkKeyEndsTypingAndThePadIsNotShownAgain)
{
    HostedEdit hosted(0);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    showActive(host);
    QTest::mouseClick(&edit, Qt::LeftButton);
    QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
    typeDigits(pad, "42");
    // OK on an edit that has the focus ends typing: the focus leaves, currentEditWidget is cleared
    // and the pad is deleted. In the no-focus case of the next test, OK only hides the pad.
    QTest::mouseClick(pad->okKey(), Qt::LeftButton);
    EXPECT_FALSE(edit.hasFocus());
    EXPECT_EQ(currentEditWidget(), nullptr);
    EXPECT_EQ(edit.text(), QStringLiteral("42"));
    flushDeletes();
    EXPECT_FALSE(pad);
    EXPECT_FALSE(gpNumKeyPad);
}

TEST_F(EditTest, PadOfAnEditWithoutFocusIsClosedByOkAndShownAgainByTheNextTap)
{
    // A field driven without the focus, as the slider drives its value field.
    QWidget host;
    host.resize(1000, 800);
    QWidget panel(&host);
    panel.setGeometry(0, 0, 1000, 800);
    Edit field(Edit::IntegerValidator | Edit::PadInGrandparent, &panel, 1);
    // A zero-width edit gets no real clicks. The lambda below delivers its focus-in and release
    // events directly, while focusHolder keeps the actual focus.
    field.setGeometry(0, 0, 0, 60);
    QLineEdit focusHolder(&panel);
    focusHolder.setGeometry(0, 700, 200, 50);
    showActive(host);
    focusHolder.setFocus();

    // Sending FocusIn and then MouseButtonRelease by hand reproduces what a tap delivers, without
    // moving the application's focus to the field.
    auto tap = [&field]() {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(&field, &focusIn);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &release);
    };
    tap();
    QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
    ASSERT_TRUE(pad && pad->isVisible());
    QTest::mouseClick(pad->okKey(), Qt::LeftButton);
    flushDeletes();
    // The pad survives flushDeletes and stays in gpNumKeyPad, so the next tap shows this same
    // object again.
    ASSERT_TRUE(pad) << "closed by OK, not forgotten";
    EXPECT_FALSE(pad->isVisible());
    EXPECT_EQ(gpNumKeyPad.data(), pad.data());
    tap();
    EXPECT_EQ(gpNumKeyPad.data(), pad.data());
    EXPECT_TRUE(pad->isVisible());
}

// This is a plain function, not a test, so it reaches showActive as a static fixture member. A
// failing ASSERT here returns from this function only, and the caller's loop goes on to the next
// language.
void checkKeyboardPages()
{
    HostedEdit hosted(Edit::FullKeyboard);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    edit.setText(QStringLiteral("kept"));
    KitTest::showActive(host);
    QTest::mouseClick(&edit, Qt::LeftButton);
    NumCharInput* keyboard = gpNumCharInput;
    ASSERT_TRUE(keyboard && keyboard->isVisible());
    // The OK and backspace labels are compared with table entries, not literals, so the same
    // checks hold in whichever language the caller has set.
    EXPECT_EQ(keyboard->okKey()->text(), tableText(121));
    EXPECT_EQ(keyboard->backspaceKey()->text(), tableText(157));
    // Unlike the numeric pad, opening the keyboard keeps the existing text.
    EXPECT_EQ(edit.text(), QStringLiteral("kept"));

    // Joins the labels of the buttons with ids first to first + count - 1; keys(11, 10) reads ids
    // 11 to 20, the second row.
    auto keys = [keyboard](int first, int count) {
        QString s;
        for (int id = first; id < first + count; ++id)
            s += keyboard->buttonGroup()->button(id)->text();
        return s;
    };
    // Each step presses at most one key. It then gives the page the keyboard must be on, the
    // second row's letters, and the table entries the page and caps keys must show.
    struct Step {
        const char* press;  // "caps", "page" or "" for the state on showing
        NumCharInput::Page page;
        const char* row2;
        int pageText;
        int capsText;
    };
    // Traced: caps turns lower into upper and back, and from punctuation goes to upper. Page goes
    // from either letter page to punctuation, and from punctuation back to lower even when upper
    // was left for it. The caps label differs only on the upper page, the page label only on
    // punctuation.
    const Step steps[] = {
        {"", NumCharInput::Page::Lower, "qwertyuiop", 441, 158},
        {"caps", NumCharInput::Page::Upper, "QWERTYUIOP", 441, 159},
        {"page", NumCharInput::Page::Punctuation, "-=[]\\;',./", 442, 158},
        {"page", NumCharInput::Page::Lower, "qwertyuiop", 441, 158},
        {"page", NumCharInput::Page::Punctuation, "-=[]\\;',./", 442, 158},
        {"caps", NumCharInput::Page::Upper, "QWERTYUIOP", 441, 159},
        {"caps", NumCharInput::Page::Lower, "qwertyuiop", 441, 158},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.press);
        if (QLatin1String(s.press) == QLatin1String("caps"))
            QTest::mouseClick(keyboard->capsKey(), Qt::LeftButton);
        else if (QLatin1String(s.press) == QLatin1String("page"))
            QTest::mouseClick(keyboard->pageKey(), Qt::LeftButton);
        EXPECT_EQ(keyboard->page(), s.page);
        EXPECT_EQ(keys(11, 10), QLatin1String(s.row2));
        // The number row, ids 0 to 10, is the same on every page.
        EXPECT_EQ(keys(0, 11), QStringLiteral("1234567890_"));
        EXPECT_EQ(keyboard->pageKey()->text(), tableText(s.pageText));
        EXPECT_EQ(keyboard->capsKey()->text(), tableText(s.capsText));
    }
    // The loop ends on the lower page, so this press brings up punctuation for the checks of its
    // third and fourth rows.
    QTest::mouseClick(keyboard->pageKey(), Qt::LeftButton);
    EXPECT_EQ(keys(21, 9), QStringLiteral("@#$%^?*()"));
    EXPECT_EQ(keys(30, 7), QStringLiteral("`~!{}:\""));

    // Showing it again starts on the lower-case page.
    keyboard->hide();
    keyboard->show();
    EXPECT_EQ(keyboard->page(), NumCharInput::Page::Lower);
}

TEST_F(EditTest, KeyboardPagesFollowTheCapsAndPageKeysInEveryLanguage)
{
    // Each round sets the global language before the keyboard is opened and calls resetKit
    // afterwards, so each language is checked from its own start.
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        currentLanguage = language;
        checkKeyboardPages();
        KitTest::resetKit();
    }
}

TEST_F(EditTest, KeyboardTypesAppendsAndBackspaceStopsAtEmpty)
{
    HostedEdit hosted(Edit::FullKeyboard);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    edit.setText(QStringLiteral("ab"));
    showActive(host);
    QTest::mouseClick(&edit, Qt::LeftButton);
    NumCharInput* keyboard = gpNumCharInput;
    QTest::mouseClick(keyboard->buttonGroup()->button(10), Qt::LeftButton);  // "_"
    EXPECT_EQ(edit.text(), QStringLiteral("ab_"));
    // The typed character goes at the end and the cursor follows it to 3.
    EXPECT_EQ(edit.cursorPosition(), 3);
    QTest::mouseClick(keyboard->backspaceKey(), Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
    EXPECT_EQ(edit.cursorPosition(), 1) << "before the last remaining character";
    // Four presses on a two-character text show that backspace stops at empty text, with the
    // cursor at 0.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(keyboard->backspaceKey(), Qt::LeftButton);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(edit.cursorPosition(), 0);

    QTest::mouseClick(keyboard->okKey(), Qt::LeftButton);
    EXPECT_FALSE(keyboard->isVisible());
    EXPECT_TRUE(edit.hasFocus()) << "the keyboard's OK only hides it";
}

TEST_F(EditTest, PasswordEditIsEmptiedOnFocusAndStaysTheTargetWithoutFocus)
{
    HostedEdit hosted(0);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    edit.setEchoMode(QLineEdit::Password);
    edit.setText(QStringLiteral("secret"));
    showActive(host);
    for (int i = 0; i < 2; ++i) {
        // Each focus on a password edit clears the text, sets the placeholder and gives the focus
        // away while the edit stays current. The second round shows that a text set in between is
        // cleared again.
        edit.setFocus();
        EXPECT_EQ(edit.text(), QString());
        EXPECT_EQ(edit.placeholderText(), tableText(125));
        EXPECT_FALSE(edit.hasFocus());
        EXPECT_EQ(currentEditWidget(), &edit);
        edit.setText(QStringLiteral("typed"));
    }
}

TEST_F(EditTest, PhysicalKeysReportDigitsOrTypeThemWhenSwitchedOn)
{
    HostedEdit hosted(0);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    edit.setText(QStringLiteral("12"));
    showActive(host);
    edit.setFocus();
    QSignalSpy keys(&edit, &Edit::sig_keyPress);
    QSignalSpy dots(&edit, &Edit::sig_Dot);

    // Without physical typing, digit keys and Backspace are reported through sig_keyPress, with 7
    // for the digit and -1 for Backspace, and change no text. The period is typed into the text
    // and also reported through sig_Dot.
    QTest::keyClick(&edit, Qt::Key_7);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Period);
    ASSERT_EQ(keys.count(), 2);
    EXPECT_EQ(keys.at(0).at(0).toInt(), 7);
    EXPECT_EQ(keys.at(1).at(0).toInt(), -1);
    EXPECT_EQ(dots.count(), 1);
    EXPECT_EQ(edit.text(), QStringLiteral("12.")) << "digits are reported, not typed";

    // A tap opens the pad (which empties the field).
    QTest::mouseClick(&edit, Qt::LeftButton);
    ASSERT_TRUE(gpNumKeyPad);
    EXPECT_TRUE(gpNumKeyPad->isVisible());
    EXPECT_TRUE(gpNumKeyPad->isFirstKey());

    // Once switched on, digits are typed, the first of them clears the pad's first-key flag, and
    // sig_keyPress stays at 2.
    edit.setPhysicalKeyTyping(true);
    QTest::keyClick(&edit, Qt::Key_3);
    QTest::keyClick(&edit, Qt::Key_4);
    EXPECT_EQ(edit.text(), QStringLiteral("34"));
    EXPECT_FALSE(gpNumKeyPad->isFirstKey());
    EXPECT_EQ(keys.count(), 2);
}

// A physical keyboard types into an edit whose digit keys nobody takes as a value what its pad
// would: digits among the letters, Backspace, and Return for the pad.
TEST_F(EditTest, PhysicalKeyboardTypesDigitsAndBackspaceWhereNobodyTakesThem)
{
    {
        SCOPED_TRACE("text field with the shared keyboard (a group name)");
        HostedEdit hosted(Edit::FullKeyboard);
        Edit& edit = hosted.edit;
        showActive(hosted.host);
        QTest::mouseClick(&edit, Qt::LeftButton);
        ASSERT_TRUE(gpNumCharInput->isVisible());
        // In the keyboard case every printable character, digits included, goes into the text.
        // Return then hides the keyboard and leaves the text as it is.
        QTest::keyClicks(&edit, QStringLiteral("ab12cd-X_9"));
        EXPECT_EQ(edit.text(), QStringLiteral("ab12cd-X_9"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        EXPECT_EQ(edit.text(), QStringLiteral("ab12cd-X"));
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_FALSE(gpNumCharInput->isVisible());
        EXPECT_EQ(edit.text(), QStringLiteral("ab12cd-X"));
    }
    {
        SCOPED_TRACE("Return in a dialog's field closes the keyboard, not the dialog");
        QDialog dialog;
        dialog.resize(1000, 800);
        auto ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto edit = new Edit(Edit::FullKeyboard, &dialog, 1);
        edit->setGeometry(100, 100, 200, 50);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(gpNumCharInput->isVisible());
        // Return is used by the edit to hide the keyboard, so the dialog's default button does not
        // fire. A later Enter with the keyboard hidden also leaves the dialog open, with result 0.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(gpNumCharInput->isVisible());
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
    }
    {
        SCOPED_TRACE("numeric field with its own pad");
        HostedEdit hosted(Edit::IntegerValidator);
        Edit& edit = hosted.edit;
        edit.setText(QStringLiteral("25"));
        showActive(hosted.host);
        // Return without the pad is its OK key all the same: typing ends and the value stays.
        edit.setFocus();
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_TRUE(!gpNumKeyPad || !gpNumKeyPad->isVisible());
        EXPECT_EQ(edit.text(), QStringLiteral("25"));
        EXPECT_FALSE(edit.hasFocus());
        EXPECT_EQ(currentEditWidget(), nullptr);
        QTest::mouseClick(&edit, Qt::LeftButton);
        ASSERT_TRUE(gpNumKeyPad);
        ASSERT_TRUE(gpNumKeyPad->isVisible());
        EXPECT_EQ(edit.text(), QString()) << "the pad opened by a tap empties the field";
        QTest::keyClicks(&edit, QStringLiteral("4a2"));
        EXPECT_EQ(edit.text(), QStringLiteral("42")) << "the validator keeps the letter out";
        typeDigits(gpNumKeyPad, "7");
        EXPECT_EQ(edit.text(), QStringLiteral("427")) << "the pad's key extends what was typed";
        QTest::keyClick(&edit, Qt::Key_Backspace);
        EXPECT_EQ(edit.text(), QStringLiteral("42"));
        // Return is the pad's OK key: the pad closes and the typed value stays.
        QPointer<NumberKeyPad> pad = gpNumKeyPad;
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_TRUE(!pad || !pad->isVisible());
        EXPECT_EQ(gpNumKeyPad, nullptr);
        EXPECT_EQ(edit.text(), QStringLiteral("42"));
    }
}

TEST_F(EditTest, ReturnHidesTheVisibleKeyboard)
{
    HostedEdit hosted(Edit::FullKeyboard);
    QWidget& host = hosted.host;
    Edit& edit = hosted.edit;
    showActive(host);
    QTest::mouseClick(&edit, Qt::LeftButton);
    ASSERT_TRUE(gpNumCharInput->isVisible());
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_FALSE(gpNumCharInput->isVisible());
    // Return toggles the keyboard: the second press, with it hidden, shows it again.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(gpNumCharInput->isVisible());
}

TEST_F(EditTest, ReferencesResetWhenTheirWidgetsAreDestroyed)
{
    auto host = std::make_unique<QWidget>();
    host->resize(1000, 800);
    auto edit = new Edit(0, host.get(), 1);
    edit->setGeometry(100, 100, 200, 50);
    auto textEdit = new Edit(Edit::FullKeyboard, host.get(), 1);
    textEdit->setGeometry(100, 300, 200, 50);
    showActive(*host);

    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(gpNumKeyPad);
    ASSERT_EQ(currentEditWidget(), edit);
    // The edit is deleted directly, not through its host, and this must clear both
    // currentEditWidget and the pad pointer. flushDeletes lets deferred deletions run before the
    // checks.
    delete edit;
    flushDeletes();
    EXPECT_EQ(currentEditWidget(), nullptr);
    EXPECT_FALSE(gpNumKeyPad);

    // The keyboard lives in the host it was opened in and goes with it; the next edit event
    // makes a new one.
    QTest::mouseClick(textEdit, Qt::LeftButton);
    // The keyboard is a child of the host it opened in, so destroying the host destroys it and
    // gpNumCharInput turns null.
    ASSERT_EQ(gpNumCharInput->parentWidget(), host.get());
    host.reset();
    EXPECT_FALSE(gpNumCharInput);
    EXPECT_EQ(currentEditWidget(), nullptr);
    QWidget other;
    // Constructing an edit recreates both shared panels when they are missing, before the edit is
    // shown or tapped.
    Edit next(0, &other, 1);
    EXPECT_TRUE(gpNumCharInput);
    EXPECT_TRUE(gpNumberInput);
}

TEST_F(EditTest, NumericPadLayout)
{
    // A pad with no parent and no bound edit checks only its fixed layout and that neither it nor
    // its keys take focus, so taps on it leave the focus where it was.
    NumberKeyPad pad(nullptr);
    EXPECT_EQ(pad.geometry(), QRect(0, 0, 427, 230));
    EXPECT_EQ(pad.boundEdit(), nullptr);
    EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
    // The index is the digit. Keys sit on a 106 pixel column stride (5, 111, 217, 323) and a 76
    // pixel row stride (5, 81, 157), 100 x 70 each. So 1 to 4 form the top row, 5 to 8 the second,
    // and 9, 0, backspace and OK the bottom row.
    const QPoint digitPositions[] = {{111, 157}, {5, 5}, {111, 5}, {217, 5}, {323, 5}, {5, 81}, {111, 81}, {217, 81}, {323, 81}, {5, 157}};
    for (int digit = 0; digit < 10; ++digit) {
        QAbstractButton* key = pad.buttonGroup()->button(digit);
        EXPECT_EQ(key->text(), QString::number(digit));
        EXPECT_EQ(key->geometry(), QRect(digitPositions[digit], QSize(100, 70)));
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(pad.backspaceKey()->geometry(), QRect(217, 157, 100, 70));
    EXPECT_EQ(pad.okKey()->geometry(), QRect(323, 157, 100, 70));

    NumberInput shared;
    EXPECT_FALSE(shared.isVisible());
    // In the shared NumberInput, button ids are not digits: id 0 is labelled 1 and id 9 is
    // labelled 0.
    EXPECT_EQ(shared.buttonGroup()->button(0)->text(), QStringLiteral("1"));
    EXPECT_EQ(shared.buttonGroup()->button(9)->text(), QStringLiteral("0"));
    EXPECT_EQ(shared.buttonGroup()->button(9)->geometry(), QRect(110, 155, 100, 70));

    NumCharInput keyboard;
    EXPECT_EQ(keyboard.geometry(), QRect(0, 0, 785, 295));
    EXPECT_EQ(keyboard.buttonGroup()->button(36)->geometry(), QRect(526, 220, 65, 65));
    EXPECT_EQ(keyboard.pageKey()->geometry(), QRect(695, 150, 80, 65));
    EXPECT_EQ(keyboard.capsKey()->geometry(), QRect(10, 220, 80, 65));
    EXPECT_EQ(keyboard.backspaceKey()->geometry(), QRect(605, 220, 80, 65));
    EXPECT_EQ(keyboard.okKey()->geometry(), QRect(695, 220, 80, 65));
}

}  // namespace
