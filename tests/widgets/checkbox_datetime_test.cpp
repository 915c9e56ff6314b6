/*
 * Checks the check box widget's look and its two-state view of the check state, and the date-time
 * entry: its field formats and sizes, how its shown fields follow a replaceable wall clock, and
 * how applying it runs the system date command and then the hardware-clock sync through
 * ShellRunner. Shell commands go to a dry-run responder that each test sets and then resets to
 * nullptr. The dry-run log that DryRunLog reads back is expected to hold the same command lines.
 */
#include "core/shellrunner.h"
#include "core/wallclock.h"
#include "tests/support/dryrunlog.h"
#include "tests/support/eventwait.h"
#include "tests/support/ownclock.h"
#include "widgets/checkbox.h"
#include "widgets/editdatetime.h"

#include <QDateEdit>
#include <QFile>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(CheckBox, CheckedStateAndLook)
{
    CheckBox box(nullptr, QStringLiteral("启用"));
    EXPECT_EQ(box.text(), QStringLiteral("启用"));
    EXPECT_EQ(box.font().pointSize(), 28);
    EXPECT_EQ(box.palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_FALSE(box.isCheckedState());
    box.setCheckedState(true);
    EXPECT_EQ(box.checkState(), Qt::Checked);
    EXPECT_TRUE(box.isCheckedState());
    // A partial check counts as not checked.
    box.setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(box.isCheckedState());
    box.setCheckedState(false);
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
}

TEST(EditDateTime, FieldsAndNow)
{
    EditDateTime entry(QStringLiteral("日期"));
    EXPECT_EQ(entry.height(), 80);
    EXPECT_EQ(entry.dateField()->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(entry.timeField()->displayFormat(), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(entry.dateField()->size(), QSize(330, 60));
    EXPECT_TRUE(entry.timeField()->styleSheet().startsWith(QLatin1String(
        "QTimeEdit::up-button{subcontrol-origin:border;subcontrol-position:right;image: url(./images/right.png);width: 60px;")));
    entry.setNow();
    const QDateTime shown(entry.dateField()->date(), entry.timeField()->time());
    // The fields show whole seconds, so two seconds of slack covers the dropped fraction and the
    // time the test takes.
    EXPECT_LE(qAbs(shown.secsTo(WallClock::now())), 2);
}

// Shown, the entry keeps up with the running clock, across midnight too; a field the operator
// stepped keeps its value while the other follows on.
TEST(EditDateTime, ShownFieldsFollowTheClockUntilTheOperatorStepsOne)
{
    // A clock set one minute before midnight. Each emplace destroys the current clock and installs
    // a new one, and the new start time is computed from the old clock before the swap.
    std::optional<OwnWallClock> clock(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 0)));
    EditDateTime entry(QStringLiteral("日期"));
    entry.setNow();
    entry.show();
    const auto shown = [&entry] { return QDateTime(entry.dateField()->date(), entry.timeField()->time()); };
    // Two minutes on is 00:01:00 the next day, so the date field must roll over to 15 December.
    clock.emplace(WallClock::now().addSecs(120));
    // Milliseconds are dropped because the fields hold whole seconds, so the wait compares against
    // a time the fields can show.
    const QDateTime moved = WallClock::now().addMSecs(-WallClock::now().time().msec());
    ASSERT_TRUE(waitUntil([&] { return shown() >= moved; }, kPatientWaitMs)) << qPrintable(shown().toString());
    EXPECT_EQ(entry.dateField()->date(), QDate(2026, 12, 15));

    // Stepping the hour makes the time field the operator's. After a day's jump the date still
    // follows the clock, but the stepped text stays.
    entry.timeField()->setCurrentSection(QDateTimeEdit::HourSection);
    entry.timeField()->stepBy(1);
    const QString stepped = entry.timeField()->text();
    clock.emplace(WallClock::now().addDays(1));
    ASSERT_TRUE(waitUntil([&] { return entry.dateField()->date() == QDate(2026, 12, 16); }, kPatientWaitMs));
    EXPECT_EQ(entry.timeField()->text(), stepped);
}

TEST(EditDateTime, ApplyingSetsTheSystemThenTheHardwareClock)
{
    EditDateTime entry(QStringLiteral("日期"));
    entry.dateField()->setDate(QDate(2024, 2, 29));
    entry.timeField()->setTime(QTime(23, 59, 58));
    QStringList seen;
    ShellRunner::setDryRunResponder([&seen](const QString& line) {
        seen << line;
        ShellResult r;
        r.started = r.finished = true;
        r.exitCode = 0;
        return r;
    });
    // Both commands succeed here, in the order date then hwclock, and the responder sees the same
    // lines the log records.
    EXPECT_TRUE(entry.applyToSystem());
    ShellRunner::setDryRunResponder(nullptr);
    const QStringList expected{QStringLiteral("date -s 2024-02-29 23:59:58"), QStringLiteral("hwclock --systohc")};
    EXPECT_EQ(DryRunLog::recordedCommands(), expected);
    EXPECT_EQ(seen, expected);
}

TEST(EditDateTime, FailedClockCommandIsReported)
{
    const struct {
        const char* failing;
        int exitCode;
        bool started;
        QStringList recorded;
    } cases[] = {
        {"date", 1, true, {QStringLiteral("date -s 2025-01-02 03:04:05")}},
        {"date", 0, false, {QStringLiteral("date -s 2025-01-02 03:04:05")}},
        {"hwclock", 1, true, {QStringLiteral("date -s 2025-01-02 03:04:05"), QStringLiteral("hwclock --systohc")}},
    };
    // A failing date command, whether it exits with 1 or never starts, stops the apply before
    // hwclock runs. A failing hwclock comes after the date was already set, so both commands are
    // recorded, and every case reports failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Removing the log file first leaves only this case's commands in it.
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        EditDateTime entry(QStringLiteral("日期"));
        entry.dateField()->setDate(QDate(2025, 1, 2));
        entry.timeField()->setTime(QTime(3, 4, 5));
        const QString failing = QLatin1String(c.failing);
        const int exitCode = c.exitCode;
        const bool started = c.started;
        ShellRunner::setDryRunResponder([failing, exitCode, started](const QString& line) {
            ShellResult r;
            r.started = r.finished = true;
            r.exitCode = 0;
            if (line.startsWith(failing)) {
                r.exitCode = exitCode;
                r.started = started;
                r.output = "permission denied";
            }
            return r;
        });
        EXPECT_FALSE(entry.applyToSystem());
        ShellRunner::setDryRunResponder(nullptr);
        EXPECT_EQ(DryRunLog::recordedCommands(), c.recorded);
    }
}

}  // namespace
