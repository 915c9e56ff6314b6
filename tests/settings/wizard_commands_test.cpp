// The settings wizard's service commands: every platform command reaches only the dry-run log,
// with the Linux command lines; the questions in front of them; the password, counter, language
// and group commands.
#include "settings/paragroups.h"
#include "tests/settings/wizardfixture.h"
#include "core/shellrunner.h"
#include "tests/support/dryrunlog.h"
#include "tests/support/ownclock.h"
#include "widgets/choosemodifytime.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/editdatetime.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QTimeEdit>
#include <QtTest/QTest>

#include <optional>

namespace {

using WizardCommands = WizardFixture;

// Each case calls one wizard slot, answers its questions from answers in order, and checks that
// the dry-run log holds exactly the expected command lines and whether an operation-log line was
// added.
TEST_F(WizardCommands, PowerClockAndCalibrationReachOnlyTheDryRunLog)
{
    struct Case {
        const char* name;
        std::function<void(WizardParaWidget*)> run;
        // Fed to the modal boxes in the order they appear; as the cases show, after a first 1 the
        // second answer picks reboot (1) or init 0 (0).
        std::vector<int> answers;
        QStringList commands;
        int logText;  // the operation-log line, -1 none
    };
    const Case cases[] = {
        {"power off, restart", [](WizardParaWidget* w) { w->SlotShutDown(); }, {1, 1},
         {QStringLiteral("reboot")}, 292},
        {"power off, switch off", [](WizardParaWidget* w) { w->SlotShutDown(); }, {1, 0},
         {QStringLiteral("init 0")}, 292},
        {"power off declined", [](WizardParaWidget* w) { w->SlotShutDown(); }, {0}, {}, -1},
        {"touch calibration", [](WizardParaWidget* w) { w->SlotCalibration(); }, {},
         {QStringLiteral("./tsc"), QStringLiteral("reboot")}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the dry-run log before each case makes recordedCommands() show only this case's
        // lines.
        QFile::remove(QStringLiteral("dry-run-commands.log"));
        showWizard();
        // Rows counted before the action, so that mid(rows) looks only at remarks the case itself
        // added.
        const int rows = logRemarks().size();
        ModalScript script(c.answers);
        c.run(wizard);
        EXPECT_EQ(DryRunLog::recordedCommands(), c.commands);
        // FLushAll closed the log; a later writer reopens it.
        window->InsertRecord(QStringLiteral("probe"));
        const QStringList remarks = logRemarks();
        // With no expected line, only the probe row is new; for example 10 rows before means 11
        // after.
        if (c.logText >= 0)
            EXPECT_TRUE(remarks.mid(rows).contains(tableText(c.logText)));
        else
            EXPECT_EQ(remarks.size(), rows + 1);
        // Hidden again so that the next case's showWizard starts from a hidden wizard.
        wizard->hide();
    }
}

// The clock page is confirmed and the question accepted, so date, hwclock and reboot follow in
// that order and the wizard ends hidden.
TEST_F(WizardCommands, ClockIsSetThroughDateAndHwclockThenTheMachineReboots)
{
    showWizard();
    // Closes the clock page with result 1 as soon as it is shown; the ModalScript answers the
    // question box that follows.
    ModalAnswer::finishWhenShown(1);
    ModalScript script({1});
    wizard->SlotModifyTime();

    const QStringList commands = DryRunLog::recordedCommands();
    // On a wrong count the message lists every recorded line joined by '|'.
    ASSERT_EQ(commands.size(), 3) << qPrintable(commands.join(QLatin1Char('|')));
    EXPECT_TRUE(commands[0].startsWith(QStringLiteral("date"))) << qPrintable(commands[0]);
    EXPECT_TRUE(commands[1].startsWith(QStringLiteral("hwclock"))) << qPrintable(commands[1]);
    EXPECT_EQ(commands[2], QStringLiteral("reboot"));
    // Text 402 is the question asked before the clock is set.
    EXPECT_TRUE(script.texts.contains(tableText(402)));
    EXPECT_FALSE(wizard->isVisible());
}

// The clock page stands open while the clock runs on, and so does the question after it: what
// the operator did not change follows the clock, so that the clock is set to the moment of the
// confirmation with only the stepped date or time put in.
TEST_F(WizardCommands, TheClockPageSetsOnlyWhatTheOperatorChanged)
{
    const QDate day(2026, 12, 14);
    // Selects one section and presses Up once, so the field steps that section by one.
    const auto stepUp = [](QDateTimeEdit* field, QDateTimeEdit::Section section) {
        field->setCurrentSection(section);
        QTest::keyClick(field, Qt::Key_Up);
    };
    // Each case gives the wall time at opening, the seconds the clock jumps while the page and
    // then the question are open, and which parts the operator stepped.
    const struct {
        const char* name;
        QDateTime opened;
        // What the operator does on the clock page before confirming.
        std::function<void(EditDateTime*)> operate;
        int secsOnPage;
        int secsOnQuestion;
        bool dateStepped;
        bool timeStepped;
    } cases[] = {
        {"nothing changed, confirmed a minute after opening", QDateTime(day, QTime(7, 0)), [](EditDateTime*) {}, 60, 0,
         false, false},
        {"a minute on the page across midnight", QDateTime(day, QTime(23, 59, 30)), [](EditDateTime*) {}, 60, 0, false,
         false},
        {"a minute on the question after confirming", QDateTime(day, QTime(7, 0)), [](EditDateTime*) {}, 0, 60, false,
         false},
        {"day stepped on, then a minute", QDateTime(day, QTime(7, 0)),
         [&](EditDateTime* entry) { stepUp(entry->dateField(), QDateTimeEdit::DaySection); }, 60, 0, true, false},
        {"hour stepped on, then a minute", QDateTime(day, QTime(7, 0)),
         [&](EditDateTime* entry) { stepUp(entry->timeField(), QDateTimeEdit::HourSection); }, 60, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        // Held in an optional so that moveOn can replace the clock with emplace; now() is read
        // before the old clock goes, so each jump starts from the moment of the call.
        std::optional<OwnWallClock> clock(c.opened);
        const auto moveOn = [&clock](int secs) { clock.emplace(WallClock::now().addSecs(secs)); };
        showWizard();
        QDate shownDate;
        QTime shownTime;
        // The wall clock once the operator has done: the clock is set to no earlier time.
        QDateTime done;
        // This handler takes only the clock page and returns false for any other modal.
        ModalAnswer::whenShown(
            [&](QWidget* modal) {
                auto page = qobject_cast<ModifyTimeWidget*>(modal);
                if (!page)
                    return false;
                // The operator's step runs before the shown values are read, so they hold the
                // stepped date or time.
                c.operate(page->dateTimeEdit());
                shownDate = page->dateTimeEdit()->dateField()->date();
                // As the field shows it, in whole seconds.
                shownTime = QTime::fromString(page->dateTimeEdit()->timeField()->text(), QStringLiteral("hh:mm:ss"));
                // The clock moves on before done is read, so done is the moment of the
                // confirmation.
                moveOn(c.secsOnPage);
                done = WallClock::now();
                page->done(1);
                return true;
            },
            QStringLiteral("the clock page"));
        // Takes only the question box, checks its text and lets the clock run on before accepting.
        ModalAnswer::whenShown(
            [&](QWidget* modal) {
                auto question = qobject_cast<tipbox*>(modal);
                if (!question)
                    return false;
                EXPECT_EQ(question->text(), tableText(402));
                // With 60 seconds here, the unchanged parts must follow the clock to this later
                // moment, not to the page's confirmation.
                moveOn(c.secsOnQuestion);
                done = WallClock::now();
                question->done(1);
                return true;
            },
            QStringLiteral("the clock question"));
        wizard->SlotModifyTime();
        // Upper bound for the set moment: the clock after the slot has returned.
        const QDateTime after = WallClock::now();
        ASSERT_TRUE(done.isValid());
        // The step moved what the page showed on by one day or one hour.
        EXPECT_EQ(shownDate == c.opened.date().addDays(1), c.dateStepped);
        // In the midnight case the shown hour is 23, not 24, so the check is false as expected.
        EXPECT_EQ(shownTime.hour() == c.opened.time().hour() + 1, c.timeStepped) << qPrintable(shownTime.toString());

        const QStringList commands = DryRunLog::recordedCommands();
        ASSERT_EQ(commands.size(), 3) << qPrintable(commands.join(QLatin1Char('|')));
        // mid(8) strips the eight characters of "date -s " to leave the date and time.
        ASSERT_TRUE(commands[0].startsWith(QLatin1String("date -s "))) << qPrintable(commands[0]);
        const QDateTime set =
            QDateTime::fromString(commands[0].mid(8), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ASSERT_TRUE(set.isValid()) << qPrintable(commands[0]);
        // Whole seconds: the moment of the confirmation without its milliseconds.
        const QDateTime earliest = done.addMSecs(-done.time().msec());
        const auto shown = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString(); };
        const std::string context = shown(set) + " set, confirmed at " + shown(done);
        if (c.dateStepped) {
            EXPECT_EQ(set.date(), shownDate) << context;
        } else {
            // Date not stepped: it follows the clock; opened at 23:59:30 on 12-14 plus 60 seconds
            // gives 00:00:30 on 12-15, inside the range.
            EXPECT_TRUE(set.date() >= earliest.date() && set.date() <= after.date()) << context;
        }
        if (c.timeStepped) {
            EXPECT_EQ(set.time(), shownTime) << context;
        } else if (c.dateStepped) {
            // Only the time is compared here, because the date is the stepped one.
            EXPECT_TRUE(set.time() >= earliest.time() && set.time() <= after.time()) << context;
        } else {
            // Nothing stepped: the whole moment must lie between the confirmation and the end of
            // the slot.
            EXPECT_TRUE(set >= earliest && set <= after) << context;
        }
        EXPECT_EQ(commands.mid(1), (QStringList{QStringLiteral("hwclock --systohc"), QStringLiteral("reboot")}));
    }
}

TEST_F(WizardCommands, AClockTheSystemRefusesIsReportedAndTheMachineKeepsRunning)
{
    showWizard();
    // Every date line ends as a finished run with exit code 1 and every other line with 0, so only
    // the clock setting fails.
    ShellRunner::setDryRunResponder([](const QString& line) {
        ShellResult result;
        result.started = true;
        result.finished = true;
        result.exitCode = line.startsWith(QLatin1String("date")) ? 1 : 0;
        return result;
    });
    const int rows = logRemarks().size();
    ModalAnswer::finishWhenShown(1);
    // The first 1 accepts the question, the second closes the failure message.
    ModalScript script({1, 1});
    wizard->SlotModifyTime();
    ShellRunner::setDryRunResponder(nullptr);

    const QStringList commands = DryRunLog::recordedCommands();
    // After the failed date, neither hwclock nor reboot is run.
    ASSERT_EQ(commands.size(), 1) << qPrintable(commands.join(QLatin1Char('|')));
    EXPECT_TRUE(commands[0].startsWith(QStringLiteral("date"))) << qPrintable(commands[0]);
    EXPECT_EQ(script.texts, (QStringList{tableText(402), WizardParaWidget::tr("时间修改失败")}));
    // A refused clock adds no operation-log row.
    EXPECT_EQ(logRemarks().size(), rows);
}

TEST_F(WizardCommands, ClockPickerCancelledRunsNothing)
{
    showWizard();
    // Result 0 cancels the clock page.
    ModalAnswer::finishWhenShown(0);
    wizard->SlotModifyTime();
    EXPECT_TRUE(DryRunLog::recordedCommands().isEmpty());
}

TEST_F(WizardCommands, LanguageChange)
{
    showWizard();
    // The language in use: nothing asked.
    {
        // No answers: the language in use must raise no box.
        ModalScript script({});
        wizard->SlotChangeLan(currentLanguage);
        EXPECT_TRUE(script.texts.isEmpty());
    }
    // Declined: the language stays.
    {
        ModalScript script({0});
        // Changing the box's index alone raises the question, as the texts show.
        wizard->languageCombo->setCurrentIndex(1);
        EXPECT_EQ(script.texts, QStringList{tableText(318)});
        EXPECT_EQ(currentLanguage, 0);
        EXPECT_EQ(wizard->languageCombo->currentIndex(), 1) << "the box keeps the new entry";
        EXPECT_TRUE(DryRunLog::recordedCommands().isEmpty());
    }
    // Accepted: stored with the record, then the machine reboots.
    {
        // Signals blocked so that setting the box back to 0 raises no question.
        wizard->languageCombo->blockSignals(true);
        wizard->languageCombo->setCurrentIndex(0);
        wizard->languageCombo->blockSignals(false);
        ModalScript script({1});
        wizard->SlotChangeLan(1);
        EXPECT_EQ(currentLanguage, 1);
        EXPECT_EQ(DryRunLog::recordedCommands(), QStringList{QStringLiteral("reboot")});
        // A separately named connection reads PARAM.db; it is closed at the end of the block so
        // removeDatabase runs with no query or handle still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lang"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("select * from sysparam where name = 'system2'")));
        ASSERT_TRUE(q.next());
        // The language is the 13th value of the row.
        const QStringList values = q.value(1).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(values.value(12), QStringLiteral("1")) << qPrintable(q.value(1).toString());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lang"));
}

TEST_F(WizardCommands, PasswordChange)
{
    struct Case {
        QString password;
        QString confirmation;
        int text;
        // A stored empty value never happens here, since every accepted case stores a password.
        QString stored;  // empty: unchanged
    };
    // 33 characters, one over 32; the stored value is the first 32.
    const QString long33 = QStringLiteral("123456789012345678901234567890123");
    // Empty password, then a mismatched confirmation, then the long one accepted but cut to 32.
    const Case cases[] = {
        {QString(), QStringLiteral("12"), 278, QString()},
        {QStringLiteral("12"), QStringLiteral("13"), 280, QString()},
        {long33, long33, 279, long33.left(32)},
    };
    showWizard();
    const QString before = editParams->passwordText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wizard->newPasswordEdit->setText(c.password);
        wizard->confirmPasswordEdit->setText(c.confirmation);
        // Each case shows exactly one box, answered 0.
        ModalScript script({0});
        wizard->ChangePwd();
        EXPECT_EQ(script.texts, QStringList{tableText(c.text)});
        EXPECT_EQ(editParams->passwordText(), c.stored.isEmpty() ? before : c.stored);
    }
    // After the accepted change the new-password edit is cleared.
    EXPECT_TRUE(wizard->newPasswordEdit->text().isEmpty());
    // Stored with the next accepted Confirm, logged with text 249.
    ModalScript script({1});
    // The password reaches PARAM.db only here; reloadParams reads it back from the store.
    wizard->accept();
    EXPECT_EQ(reloadParams().passwordText(), long33.left(32));
    EXPECT_TRUE(logRemarks().last().contains(tableText(249)));
}

TEST_F(WizardCommands, CounterReset)
{
    // Answer 0 declines the reset and keeps the counts; answer 1 sets them all to zero.
    for (int answer : {0, 1}) {
        totalCounts[0] = 12;
        ngCounts[1] = 3;
        cycleCount = 12;
        ngCycleCount = 3;
        ModalScript script({answer});
        wizard->ResetTotal();
        EXPECT_EQ(script.texts, QStringList{tableText(616)});
        EXPECT_EQ(totalCounts[0], answer ? 0 : 12);
        EXPECT_EQ(ngCounts[1], answer ? 0 : 3);
        // The cycle counts are checked as a sum: 12 plus 3 gives 15 when declined.
        EXPECT_EQ(cycleCount + ngCycleCount, answer ? 0 : 15);
    }
    // The last loop pass accepts, so its log line is the last remark.
    EXPECT_EQ(logRemarks().last(), tableText(255));
}

TEST_F(WizardCommands, GroupRestoreReplacesTheTemplateFoldersLogsAndReboots)
{
    // A group with its own template file, and a working template folder that must go.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("paraGroup/blue/cammer11")));
    // A copy of the working PARAM.db gives the group a readable parameter file.
    ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), QStringLiteral("paraGroup/blue/PARAM.db")));
    QFile mark(QStringLiteral("paraGroup/blue/cammer11/template1.bmp"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    // The content marks the group's template, so the restored file can be told apart.
    mark.write("group");
    mark.close();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer12")));
    QFile stale(QStringLiteral("cammer12/template1.bmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // The group list is refreshed before the wizard shows, so the combo lists blue.
    wizard->ParaGroupUpdateList();
    showWizard();
    const int index = wizard->groupCombo->findText(QStringLiteral("blue"));
    ASSERT_GE(index, 0);
    wizard->groupCombo->setCurrentIndex(index);

    ModalScript script({1});
    wizard->SlotParaGroupRestore();
    EXPECT_EQ(script.texts, QStringList{tableText(285)});
    // The group's cammer11 template is placed in the working folder and the cammer12 folder's
    // template is removed.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("cammer11/template1.bmp")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer12/template1.bmp")));
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList{QStringLiteral("reboot")});
    EXPECT_EQ(activeParams->paraGroupIndex, index);
    // A later writer reopens the log closed before the reboot, as in the first test.
    window->InsertRecord(QStringLiteral("probe"));
    // Text 286 carries the group name as its argument.
    EXPECT_TRUE(logRemarks().contains(tableText(286).arg(QStringLiteral("blue"))));
}

TEST_F(WizardCommands, ExportAndFactoryResetChangeNothing)
{
    // A copy of the edit parameters, compared whole at the end.
    const SystemParam before = *editParams;
    wizard->button(326)->click();
    ModalScript script({1});
    wizard->button(551)->click();
    // Button 551 asks its own text followed by '?'; answering 1 must still leave the parameters
    // and dry-run log untouched.
    EXPECT_EQ(script.texts, QStringList{tableText(551) + QLatin1Char('?')});
    EXPECT_EQ(*editParams, before);
    EXPECT_TRUE(DryRunLog::recordedCommands().isEmpty());
}

}  // namespace
