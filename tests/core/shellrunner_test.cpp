#include "core/shellrunner.h"
#include "tests/core/logcapture.h"
#include "tests/support/dryrunlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ShellRunner, DryRunRecordsAndReportsSuccessWithoutExecuting)
{
    ASSERT_TRUE(ShellRunner::isDryRun());
    // Were this executed, the file would exist afterwards.
    ShellResult r = ShellRunner::runShell(QStringLiteral("touch executed.flag"));
    EXPECT_TRUE(r.ok());
    r = ShellRunner::run(QStringLiteral("reboot"), {});
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(ShellRunner::startDetached(QStringLiteral("./mould-monitor"), {QStringLiteral("-restart")}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("executed.flag")));
    EXPECT_EQ(DryRunLog::recordedCommands(),
              (QStringList{QStringLiteral("bash -c touch executed.flag"), QStringLiteral("reboot"),
                           QStringLiteral("./mould-monitor -restart")}));
}

TEST(ShellRunner, DryRunResponderAnswersRecordedCommands)
{
    ShellRunner::setDryRunResponder([](const QString& line) {
        ShellResult r;
        r.started = r.finished = true;
        r.exitCode = line.contains(QLatin1String("fail")) ? 1 : 0;
        r.output = line.toUtf8();
        return r;
    });
    EXPECT_EQ(ShellRunner::runShell(QStringLiteral("blkid")).output, QByteArray("bash -c blkid"));
    EXPECT_FALSE(ShellRunner::runShell(QStringLiteral("fail now")).ok());
    ShellRunner::setDryRunResponder(nullptr);
}

TEST(ShellRunner, RealRunCapturesOutputExitCodeAndTimeout)
{
    qunsetenv("MONITOR_DRY_RUN");
    ShellResult r = ShellRunner::runShell(QStringLiteral("echo out; echo err >&2; exit 3"));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.output.contains("out"));
    EXPECT_TRUE(r.output.contains("err"));
    r = ShellRunner::run(QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(r.started);
    r = ShellRunner::runShell(QStringLiteral("sleep 5"), 200);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    qputenv("MONITOR_DRY_RUN", "1");
}

TEST(ShellRunner, AReadingCommandRunsInADryRunWithinItsBounds)
{
    ASSERT_TRUE(ShellRunner::isDryRun());
    // Run for real, its output and errors apart, with the environment changed as asked.
    qputenv("MONITOR_READING_GONE", "set");
    ShellRunner::ReadingResult r = ShellRunner::runReading(
        QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("echo \"$LC_ALL${MONITOR_READING_GONE}\"; echo err >&2; exit 3")},
        {QStringLiteral("LC_ALL=C"), QStringLiteral("MONITOR_READING_GONE")}, 30000, 1024);
    qunsetenv("MONITOR_READING_GONE");
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, QByteArray("C\n"));
    EXPECT_EQ(r.errors, QByteArray("err\n"));
    // Output without end is cut at its bound, a command that runs on at its time or when asked to
    // stop.
    r = ShellRunner::runReading(QStringLiteral("yes"), {}, {}, 30000, 1 << 20);
    EXPECT_TRUE(r.tooMuch);
    EXPECT_FALSE(r.ok());
    r = ShellRunner::runReading(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, 300, 1024);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    int asked = 0;
    r = ShellRunner::runReading(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, 30000, 1024, [&] { return ++asked == 3; });
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.finished);
    // Nothing of it is recorded as a command the dry run kept from running.
    EXPECT_TRUE(DryRunLog::recordedCommands().isEmpty());
}

// A file handed to a reading command as its standard input reaches it whole, its end closed, and
// the count of what the command has taken goes up to the file's size; a command that ends before
// it has read the file ends the run all the same.
TEST(ShellRunner, AReadingCommandTakesAFileAsItsInputAndTheBytesTakenAreCounted)
{
    QByteArray content(3 << 20, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    QFile file(QStringLiteral("input.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    std::vector<qint64> taken;
    ShellRunner::ReadingResult r = ShellRunner::runReading(QStringLiteral("sha1sum"), {}, {}, 60000, 1024, nullptr, nullptr,
                                                           file.fileName(), [&](qint64 n) { taken.push_back(n); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.output.left(40), QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    EXPECT_EQ(taken.back(), content.size());
    EXPECT_GT(taken.size(), 2u);
    // One that reads a line of it and ends.
    r = ShellRunner::runReading(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("10")}, {}, 60000, 1024,
                                nullptr, nullptr, file.fileName());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.output, content.left(10));
    // An input that cannot be read starts nothing.
    r = ShellRunner::runReading(QStringLiteral("cat"), {}, {}, 60000, 1024, nullptr, nullptr, QStringLiteral("missing.bin"));
    EXPECT_FALSE(r.started);
}

TEST(ShellRunner, DryRunStandsInForTheEndOfTheProcess)
{
    using End = ShellRunner::ProcessEnd;
    std::vector<End> ends;
    ShellRunner::setDryRunEndHandler([&ends](End end) { ends.push_back(end); });
    EXPECT_TRUE(ShellRunner::restartsInPlace());
    const struct {
        const char* program;
        QStringList args;
        End end;
    } cases[] = {
        {"reboot", {}, End::Restart},
        {"/sbin/reboot", {}, End::Restart},
        {"init", {"6"}, End::Restart},
        {"shutdown", {"-r", "now"}, End::Restart},
        {"init", {"0"}, End::PowerOff},
        {"poweroff", {}, End::PowerOff},
        {"sync", {}, End::None},
        {"umount", {"/mnt"}, End::None},
        {"hwclock", {"--systohc"}, End::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ends.clear();
        int reopened = 0;
        // A store closed for the end: opened again once the handler has returned.
        ShellRunner::reopenAfterDryRunEnd([&reopened]() { ++reopened; });
        EXPECT_TRUE(ShellRunner::run(QString::fromLatin1(c.program), c.args).ok());
        if (c.end == End::None) {
            EXPECT_TRUE(ends.empty());
            EXPECT_EQ(reopened, 0);
            ShellRunner::run(QStringLiteral("reboot"), {});  // takes the pending reopen
        } else {
            EXPECT_EQ(ends, std::vector<End>{c.end});
        }
        EXPECT_EQ(reopened, 1);
    }

    // The program's start of itself is its restart; another program is not.
    ends.clear();
    EXPECT_TRUE(ShellRunner::startDetached(QStringLiteral("./mould-monitor-other"), {}));
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(ShellRunner::startDetached(QCoreApplication::applicationFilePath(), {}));
    EXPECT_EQ(ends, std::vector<End>{End::Restart});

    // Without a handler the process simply goes on, with what was closed opened again.
    ShellRunner::setDryRunEndHandler(nullptr);
    EXPECT_FALSE(ShellRunner::restartsInPlace());
    int reopened = 0;
    ShellRunner::reopenAfterDryRunEnd([&reopened]() { ++reopened; });
    ShellRunner::run(QStringLiteral("reboot"), {});
    ShellRunner::run(QStringLiteral("reboot"), {});
    EXPECT_EQ(reopened, 1) << "each registration is taken once";
}

// A reboot or power-off the system refuses (the command cannot start, does not finish or fails)
// leaves the process running: what was done for the end is undone (the IO side's latch lifted),
// what was closed for it opened again, the log names the command and why, and the screen is told.
// No restart stands in for it in a dry run.
TEST(ShellRunner, ARefusedEndIsUndoneLoggedAndTold)
{
    using End = ShellRunner::ProcessEnd;
    std::vector<End> standIns;
    ShellRunner::setDryRunEndHandler([&standIns](End end) { standIns.push_back(end); });
    const auto answer = [](bool started, bool finished, int exitCode) {
        ShellResult r;
        r.started = started;
        r.finished = finished;
        r.exitCode = exitCode;
        return r;
    };
    const struct {
        const char* name;
        const char* program;
        QStringList args;
        ShellResult result;
        End end;
        const char* why;  // in the log line; none when the command succeeds
    } cases[] = {
        {"reboot fails", "reboot", {}, answer(true, true, 1), End::Restart, "it ended with exit code 1"},
        {"power-off cannot start", "init", {"0"}, answer(false, false, -1), End::PowerOff, "it could not start"},
        {"power-off does not finish", "poweroff", {}, answer(true, false, -1), End::PowerOff, "it did not finish"},
        {"reboot succeeds", "reboot", {}, answer(true, true, 0), End::Restart, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIns.clear();
        static int owner;
        int before = 0;
        int calledOff = 0;
        int reopened = 0;
        std::vector<std::pair<End, QString>> told;
        ShellRunner::setBeforeProcessEnd(&owner, [&before] { ++before; }, [&calledOff] { ++calledOff; });
        ShellRunner::reopenAfterDryRunEnd([&reopened] { ++reopened; });
        ShellRunner::setEndRefusedNotice([&told](End end, const QString& line) { told.emplace_back(end, line); });
        const ShellResult result = c.result;
        ShellRunner::setDryRunResponder([result](const QString&) { return result; });
        LogCapture log;

        const QString line = ShellRunner::commandLine(QString::fromLatin1(c.program), c.args);
        EXPECT_EQ(ShellRunner::run(QString::fromLatin1(c.program), c.args).ok(), c.why == nullptr);

        EXPECT_EQ(before, 1) << "the clamp is latched before the command, whatever it answers";
        EXPECT_EQ(reopened, 1) << "the process goes on: what was closed is open again";
        if (c.why) {
            EXPECT_EQ(calledOff, 1);
            EXPECT_TRUE(standIns.empty()) << "a refused end brings no restart";
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].first, c.end);
            EXPECT_EQ(told[0].second, line);
            EXPECT_TRUE(log.contains("(" + line.toStdString() + ": " + c.why + "): the program runs on"));
        } else {
            EXPECT_EQ(standIns, std::vector<End>{c.end}) << "the dry run stands in for the end";
            // The stand-in returned: the process goes on, and so must the cycle's latch rules.
            EXPECT_EQ(calledOff, 1);
            EXPECT_TRUE(told.empty());
        }
        ShellRunner::setDryRunResponder(nullptr);
        ShellRunner::setEndRefusedNotice(nullptr);
        ShellRunner::clearBeforeProcessEnd(&owner);
    }
    ShellRunner::setDryRunEndHandler(nullptr);
}

}  // namespace
