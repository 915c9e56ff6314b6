// The password boxes and the login levels: the service password with its hourly suffix, the
// user password from the parameter record, and what a wrong entry or Cancel leaves behind.
#include "core/globals.h"
#include "core/systemparam.h"
#include "core/texttable.h"
#include "mainwindow/mojuwizard.h"
#include "tests/support/modalanswer.h"
#include "widgets/cancelbtn.h"
#include "widgets/edit.h"
#include "widgets/inputbox.h"
#include "widgets/logincheck.h"
#include "widgets/numberkeypad.h"
#include "widgets/okbtn.h"
#include "widgets/passwordbox.h"
#include "tests/widgets/kitfixture.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// 7 March, 14:25 local time: the hourly suffix is "030714".
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 3, 7), QTime(14, 25, 0));
}

class Login : public KitTest {
protected:
    void SetUp() override
    {
        fillTextTable();
        currentLanguage = 0;
        KitTest::SetUp();
        // Pinning the login clock to fixedNow makes the hourly suffix of the service password the
        // same on every run, so the expected levels in the cases hold.
        setLoginClock(&fixedNow);
        // The login checks read the user password from activeParams, so setPassword and
        // passwordEnabled on m_params change what every box in these tests accepts.
        activeParams = &m_params;
        // No camera here: the window asks whether to clear the stored serial numbers.
        ModalAnswer::pressWhenShown(QStringLiteral("取消"));
        // The answer has to be armed before this constructor runs, because the constructor opens
        // its question box modally; the tests then read the resulting login level from m_window.
        m_window = std::make_unique<MoJuWizard>();
    }
    void TearDown() override
    {
        // Every global this fixture set is undone so the next test starts without this clock,
        // these parameters or a main window. mainWindow is cleared before the window it may point
        // to is destroyed.
        setLoginClock(nullptr);
        activeParams = nullptr;
        mainWindow = nullptr;
        m_window.reset();
        KitTest::TearDown();
        // Reset after the base teardown because the language tests change currentLanguage.
        currentLanguage = 0;
    }

    // Kept in the fixture so that activeParams stays valid for the whole test.
    SystemParam m_params;
    std::unique_ptr<MoJuWizard> m_window;
};

}  // namespace

TEST_F(Login, LevelsForATableOfEntries)
{
    // The expected level is 0 for no login, 1 for the user password and 2 for the service
    // password.
    const struct {
        const char* name;
        int passwordEnabled;
        const char* userPassword;
        const char* entry;
        int level;
    } cases[] = {
        {"switch off: the four digits are the service password", 0, "1234", "5937", 2},
        {"switch off: a time suffix makes them wrong", 0, "1234", "5937030714", 0},
        {"switch on: the four digits alone are wrong", 1, "1234", "5937", 0},
        {"switch on: digits and this hour", 1, "1234", "5937030714", 2},
        {"switch on: digits and the previous hour", 1, "1234", "5937030713", 0},
        {"switch on: digits and the next day", 1, "1234", "5937030814", 0},
        {"switch on: a user password of the bare digits", 1, "5937", "5937", 1},
        {"service password is tested first", 0, "5937", "5937", 2},
        {"user password", 0, "1234", "1234", 1},
        {"user password with the switch on", 1, "1234", "1234", 1},
        {"user password is exact in length", 0, "1234", "12345", 0},
        {"user password is exact in case", 0, "abc", "ABC", 0},
        {"empty user password and empty entry", 0, "", "", 1},
        {"empty entry against a set user password", 0, "1234", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_params.passwordEnabled = c.passwordEnabled;
        ASSERT_TRUE(m_params.setPassword(QString::fromLatin1(c.userPassword)));
        // Starting each case at level 2 means a 0 afterwards can only come from the wrong entry
        // resetting it.
        m_window->loginLevel = 2;  // a wrong entry logs out even a service engineer
        inputbox box(1, nullptr);
        box.show();
        box.entry()->setText(QString::fromLatin1(c.entry));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
        EXPECT_EQ(m_window->loginLevel, c.level);
        // On success the dialog is accepted and hides. On failure it stays shown, is left Rejected
        // and waits for another try.
        EXPECT_EQ(box.isVisible(), c.level == 0);  // only a login closes the box
        EXPECT_EQ(box.result(), c.level == 0 ? QDialog::Rejected : QDialog::Accepted);
        if (c.level == 0) {
            // A wrong entry empties the field, so the new placeholder is what the user sees.
            EXPECT_TRUE(box.entry()->text().isEmpty());
            EXPECT_EQ(box.entry()->placeholderText(), QStringLiteral("密码错误，请重新输入！"));
        } else {
            // After a login the placeholder reads "请输入密码！", with the exclamation mark, not the
            // initial "请输入密码".
            EXPECT_EQ(box.entry()->placeholderText(), QStringLiteral("请输入密码！"));
        }
    }
}

TEST_F(Login, UserPasswordFillingAllHundredBytesIsReadNoFurther)
{
    // No NUL inside the password's bytes; the field after them is not part of the password.
    std::memset(m_params.password, '7', SystemParam::kPasswordBytes);
    // The field index counts 4-byte words, so with kPasswordBytes of 100 this writes field
    // kPasswordIndex + 25, the word right after the password.
    m_params.setField(SystemParam::kPasswordIndex + SystemParam::kPasswordBytes / 4, 0x38383838);
    const QString hundredSevens(SystemParam::kPasswordBytes, QLatin1Char('7'));
    // The 100 sevens match and give level 1. Adding "8888" fails, so the comparison stops at
    // kPasswordBytes and never runs on into the next field.
    EXPECT_EQ(loginLevelFor(hundredSevens, m_params, fixedNow()), 1);
    EXPECT_EQ(loginLevelFor(hundredSevens + QStringLiteral("8888"), m_params, fixedNow()), 0);
}

TEST_F(Login, ServicePasswordFollowsTheClockOnA24HourDial)
{
    // The suffix is month, day and hour: 31 Dec 23:59 gives "12", "31", "23". Minutes and seconds
    // are dropped, and midnight on 2 Jan gives hour "00".
    EXPECT_EQ(servicePassword(true, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))), QStringLiteral("5937123123"));
    EXPECT_EQ(servicePassword(true, QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0))), QStringLiteral("5937010200"));
    // With the switch off, only the four fixed digits remain.
    EXPECT_EQ(servicePassword(false, fixedNow()), QStringLiteral("5937"));
}

TEST_F(Login, ExecReturnsOneAfterALoginAndZeroAfterCancel)
{
    m_params.setPassword(QStringLiteral("2468"));
    inputbox box(1, nullptr);
    // A zero-delay single shot runs once exec() has started its event loop, so the clicks reach
    // the box while it is shown modally.
    QTimer::singleShot(0, [&box]() {
        // A wrong try first: the box stays open.
        box.entry()->setText(QStringLiteral("1111"));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
        box.entry()->setText(QStringLiteral("2468"));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
    });
    EXPECT_EQ(box.exec(), 1);
    // The wrong try before the right one did not stop exec(): only the login ended it, returning
    // 1.
    EXPECT_EQ(m_window->loginLevel, 1);

    // Cancel keeps whatever level there is, also the 0 a wrong try left.
    inputbox again(1, nullptr);
    QTimer::singleShot(0, [&again]() {
        again.entry()->setText(QStringLiteral("1111"));
        QTest::mouseClick(again.findChild<okbtn*>(), Qt::LeftButton);
        // Partial text is typed before Cancel to show that Cancel empties the entry as well.
        again.entry()->setText(QStringLiteral("24"));
        QTest::mouseClick(again.findChild<cancelbtn*>(), Qt::LeftButton);
    });
    EXPECT_EQ(again.exec(), 0);
    // The wrong try had already dropped the level from 1 to 0, and Cancel leaves it there.
    EXPECT_EQ(m_window->loginLevel, 0);
    EXPECT_TRUE(again.entry()->text().isEmpty());
}

TEST_F(Login, PasswordIsTypedOnTheNumericPad)
{
    m_params.passwordEnabled = 1;
    inputbox box(1, nullptr);
    // The box must be shown and active for the mouse click to reach its entry.
    showActive(box);
    // Tapping the entry empties it and opens its numeric pad.
    box.entry()->setText(QStringLiteral("99"));
    QTest::mouseClick(box.entry(), Qt::LeftButton);
    // The pad is reached through the global gpNumKeyPad. ASSERT stops the test before the loop
    // dereferences a null pad.
    ASSERT_TRUE(gpNumKeyPad);
    EXPECT_TRUE(box.entry()->text().isEmpty());
    for (QChar digit : QStringLiteral("5937030714"))
        gpNumKeyPad->buttonGroup()->button(digit.digitValue())->click();
    EXPECT_EQ(box.entry()->text(), QStringLiteral("5937030714"));
    QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
    // With the switch on, the ten digits give the service level, 2, for the fixed hour.
    EXPECT_EQ(m_window->loginLevel, 2);
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(Login, BoxLayoutAndPlaceholdersInTwoLanguages)
{
    const struct {
        int language;
        const char* wrong;
        const char* again;
    } languages[] = {{0, "密码错误，请重新输入！", "请输入密码！"}, {1, "Wrong password, please enter it again!", "Please enter the password!"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        currentLanguage = l.language;
        screenWidth = 1920;
        screenHeight = 1080;
        inputbox box(1, nullptr);
        // The box is centred: (1920 − 750) / 2 = 585 and (1080 − 550) / 2 = 265.
        EXPECT_EQ(box.geometry(), QRect(585, 265, 750, 550));
        EXPECT_EQ(box.objectName(), QStringLiteral("inputbox"));
        // The two 135-wide buttons sit 30 px apart: Cancel ends at 360 and OK ends at 525, leaving
        // 225 px free on each side of the 750-wide box.
        EXPECT_EQ(box.findChild<cancelbtn*>()->geometry(), QRect(225, 395, 135, 60));
        EXPECT_EQ(box.findChild<okbtn*>()->geometry(), QRect(390, 395, 135, 60));
        EXPECT_EQ(box.entry()->geometry(), QRect(100, 230, 550, 60));
        EXPECT_EQ(box.entry()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(box.entry()->flags(), 1 | 4);
        EXPECT_EQ(box.entry()->placeholderText(), QStringLiteral("请输入密码"));
        // Masking out the window-type bits leaves only the hints to compare.
        EXPECT_EQ(box.windowFlags() & ~Qt::WindowType_Mask, Qt::CustomizeWindowHint | Qt::FramelessWindowHint);

        m_params.setPassword(QStringLiteral("1234"));
        box.show();
        box.entry()->setText(QStringLiteral("4321"));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
        // The wrong-password text follows currentLanguage, which is set at the top of each pass.
        EXPECT_EQ(box.entry()->placeholderText(), QString::fromUtf8(l.wrong));
        box.entry()->setText(QStringLiteral("1234"));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
        EXPECT_EQ(box.entry()->placeholderText(), QString::fromUtf8(l.again));
    }
}

TEST_F(Login, PasswordBoxPlaceholderFollowsTheEntry)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        currentLanguage = language;
        m_params.setPassword(QStringLiteral("abc"));
        PasswordBox box;
        box.show();
        // The placeholder shows table text 125 only while the entry is empty: typing clears it,
        // and clearing the entry brings it back.
        EXPECT_EQ(box.entry()->placeholderText(), tableText(125));
        box.entry()->setText(QStringLiteral("x"));
        EXPECT_EQ(box.entry()->placeholderText(), QString());
        box.entry()->clear();
        EXPECT_EQ(box.entry()->placeholderText(), tableText(125));

        // A failed check: the emptied entry says the password was wrong, once.
        box.entry()->setText(QStringLiteral("abd"));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(box.entry()->placeholderText(), tableText(357));
        // After a failed check, resultState stays 0 and the login level drops to 0.
        EXPECT_EQ(box.resultState(), 0);
        EXPECT_EQ(m_window->loginLevel, 0);
        // The next text change, called here directly with an empty string, replaces text 357 with
        // 125 again.
        box.SlotTextChanged(QString());
        EXPECT_EQ(box.entry()->placeholderText(), tableText(125));

        box.entry()->setText(QStringLiteral("abc"));
        QTest::mouseClick(box.findChild<okbtn*>(), Qt::LeftButton);
        // The same box still accepts the right password after a failure, logging in at level 1.
        EXPECT_EQ(m_window->loginLevel, 1);
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
}
