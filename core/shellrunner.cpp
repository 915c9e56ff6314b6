#include "core/shellrunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <string>

#include <vector>

#include <glog/logging.h>

namespace ShellRunner {

const char* const kDryRunLog = "dry-run-commands.log";

namespace {
DryRunResponder& responder()
{
    static DryRunResponder r;
    return r;
}

DryRunEndHandler& endHandler()
{
    static DryRunEndHandler h;
    return h;
}

struct BeforeEnd {
    const void* owner = nullptr;
    std::function<void()> run;
    std::function<void()> calledOff;
};

BeforeEnd& beforeEnd()
{
    static BeforeEnd b;
    return b;
}

std::vector<std::function<void()>>& reopeners()
{
    static std::vector<std::function<void()>> list;
    return list;
}

EndRefusedNotice& refusedNotice()
{
    static EndRefusedNotice notice;
    return notice;
}

// The process goes on: what was closed for its end is opened again.
void reopenClosedForEnd()
{
    std::vector<std::function<void()>> pending;
    pending.swap(reopeners());
    for (const auto& reopen : pending)
        reopen();
}

// Why a command's result is no success, for the log.
std::string failureOf(const ShellResult& result)
{
    if (!result.started)
        return "it could not start";
    if (!result.finished)
        return "it did not finish";
    return "it ended with exit code " + std::to_string(result.exitCode);
}

// The system refused a reboot or power-off: the program runs on, and says so.
void endRefused(ProcessEnd end, const QString& line, const ShellResult& result)
{
    LOG(ERROR) << "The system refused the " << (end == ProcessEnd::PowerOff ? "power-off" : "restart") << " ("
               << line.toStdString() << ": " << failureOf(result) << "): the program runs on";
    if (beforeEnd().calledOff)
        beforeEnd().calledOff();
    reopenClosedForEnd();
    if (refusedNotice())
        refusedNotice()(end, line);
}

// In a dry run, what comes in place of the end of the process a recorded command would bring.
void standInForEnd(ProcessEnd end)
{
    if (end == ProcessEnd::None)
        return;
    if (endHandler()) {
        endHandler()(end);
        // Still here: the dry run's stand-in for the system let the process go on (a power-off
        // leaves it running). No end comes, so what was done for it is undone as after a
        // refusal: the IO side's latch for it becomes an ordinary one, and the cycle lets it go on
        // a fresh reading.
        if (beforeEnd().calledOff)
            beforeEnd().calledOff();
    }
    // Still here: the process goes on, with what was closed for the end open again.
    reopenClosedForEnd();
}

bool isOwnProgram(const QString& program)
{
    if (!QCoreApplication::instance())
        return false;
    const QString own = QCoreApplication::applicationFilePath();
    return !own.isEmpty() && QFileInfo(program).absoluteFilePath() == own;
}

ShellResult recordDryRun(const QString& line)
{
    QFile log(QString::fromLatin1(kDryRunLog));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log.write(line.toUtf8());
        log.write("\n");
    }
    if (responder())
        return responder()(line);
    ShellResult result;
    result.started = true;
    result.finished = true;
    result.exitCode = 0;
    return result;
}

// Runs the command, or records it in a dry run.
ShellResult runCommand(const QString& program, const QStringList& args, int timeoutMs)
{
    const QString line = commandLine(program, args);
    if (isDryRun())
        return recordDryRun(line);

    ShellResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs)) {
        LOG(WARNING) << "command could not start: " << line.toStdString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeoutMs)) {
        LOG(WARNING) << "command did not finish in " << timeoutMs << " ms: " << line.toStdString();
        process.kill();
        process.waitForFinished(1000);
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

}  // namespace

ProcessEnd processEndOf(const QString& program, const QStringList& args)
{
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("reboot"))
        return ProcessEnd::Restart;
    if (name == QLatin1String("poweroff") || name == QLatin1String("halt"))
        return ProcessEnd::PowerOff;
    if (name == QLatin1String("init") && args.size() == 1) {
        if (args.first() == QLatin1String("6"))
            return ProcessEnd::Restart;
        if (args.first() == QLatin1String("0"))
            return ProcessEnd::PowerOff;
    }
    if (name == QLatin1String("shutdown"))
        return args.contains(QLatin1String("-r")) ? ProcessEnd::Restart : ProcessEnd::PowerOff;
    return ProcessEnd::None;
}

void setDryRunEndHandler(DryRunEndHandler handler)
{
    endHandler() = std::move(handler);
}

bool restartsInPlace()
{
    return isDryRun() && endHandler() != nullptr;
}

void reopenAfterDryRunEnd(std::function<void()> reopen)
{
    if (reopen)
        reopeners().push_back(std::move(reopen));
}

void setEndRefusedNotice(EndRefusedNotice notice)
{
    refusedNotice() = std::move(notice);
}

bool isDryRun()
{
    return qEnvironmentVariable("MONITOR_DRY_RUN") == QLatin1String("1");
}

QString commandLine(const QString& program, const QStringList& args)
{
    QStringList parts;
    parts << program << args;
    return parts.join(QLatin1Char(' '));
}

void setBeforeProcessEnd(const void* owner, std::function<void()> before, std::function<void()> calledOff)
{
    beforeEnd() = BeforeEnd{owner, std::move(before), std::move(calledOff)};
}

void clearBeforeProcessEnd(const void* owner)
{
    if (beforeEnd().owner == owner)
        beforeEnd() = BeforeEnd{};
}

void prepareProcessEnd()
{
    if (beforeEnd().run)
        beforeEnd().run();
}

ShellResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    const ProcessEnd end = processEndOf(program, args);
    if (end == ProcessEnd::None)
        return runCommand(program, args, timeoutMs);
    prepareProcessEnd();
    const ShellResult result = runCommand(program, args, timeoutMs);
    if (!result.ok())
        endRefused(end, commandLine(program, args), result);
    else if (isDryRun())
        standInForEnd(end);
    return result;
}


ShellResult runShell(const QString& commandLine, int timeoutMs)
{
    return run(QStringLiteral("bash"), {QStringLiteral("-c"), commandLine}, timeoutMs);
}

ReadingResult runReading(const QString& program, const QStringList& args, const QStringList& environment,
                         int timeoutMs, qint64 maxOutputBytes, const std::function<bool()>& stop,
                         const std::function<void(const QByteArray&)>& outputSoFar, const QString& inputFile,
                         const std::function<void(qint64)>& inputTaken)
{
    constexpr int kErrorsKept = 64 * 1024;
    // What of the input is handed over ahead of what the command has taken: enough to keep its
    // pipe full between two looks, little enough that the count follows its reading.
    constexpr qint64 kInputAhead = 1 << 20;
    constexpr qint64 kInputBlock = 64 * 1024;
    ReadingResult result;
    QFile input(inputFile);
    if (!inputFile.isEmpty() && !input.open(QIODevice::ReadOnly)) {
        LOG(WARNING) << "command's input cannot be read: " << inputFile.toStdString();
        return result;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& change : environment) {
        const int equals = change.indexOf(QLatin1Char('='));
        if (equals < 0)
            env.remove(change);
        else
            env.insert(change.left(equals), change.mid(equals + 1));
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args, input.isOpen() ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        LOG(WARNING) << "command could not start: " << commandLine(program, args).toStdString();
        return result;
    }
    result.started = true;
    QElapsedTimer running;
    running.start();
    bool feeding = input.isOpen();
    qint64 fed = 0;
    qint64 taken = 0;
    // The input topped up to kInputAhead beyond what the pipe took, and its end closed once read.
    const auto feed = [&]() {
        while (feeding && process.state() == QProcess::Running && process.bytesToWrite() < kInputAhead) {
            const QByteArray block = input.read(kInputBlock);
            if (block.isEmpty()) {
                process.closeWriteChannel();
                feeding = false;
                break;
            }
            process.write(block);
            fed += block.size();
        }
        const qint64 now = fed - process.bytesToWrite();
        if (inputTaken && now != taken)
            inputTaken(now);
        taken = now;
    };
    const auto take = [&]() {
        const QByteArray more = process.readAllStandardOutput();
        result.output += more;
        if (outputSoFar && !more.isEmpty())
            outputSoFar(result.output);
        const QByteArray errors = process.readAllStandardError();
        result.errors += errors.left(std::max(0, kErrorsKept - result.errors.size()));
    };
    for (;;) {
        feed();
        // While its input goes to it, each piece the pipe takes (its output is read meanwhile). A
        // command that closed its output but runs on is waited for as well, not polled.
        if (feeding && process.state() != QProcess::NotRunning)
            process.waitForBytesWritten(100);
        else if (!process.waitForReadyRead(100) && process.state() != QProcess::NotRunning)
            process.waitForFinished(100);
        take();
        if (process.state() == QProcess::NotRunning)
            break;
        result.stopped = stop && stop();
        result.tooMuch = result.output.size() > maxOutputBytes;
        const bool late = running.elapsed() > timeoutMs;
        if (result.stopped || result.tooMuch || late) {
            if (late)
                LOG(WARNING) << "command did not finish in " << timeoutMs << " ms: " << commandLine(program, args).toStdString();
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
    }
    process.waitForFinished(5000);
    take();
    result.tooMuch = result.output.size() > maxOutputBytes;
    result.finished = process.exitStatus() == QProcess::NormalExit && !result.tooMuch;
    result.exitCode = process.exitCode();
    return result;
}

bool startDetached(const QString& program, const QStringList& args)
{
    const QString line = commandLine(program, args);
    if (isDryRun()) {
        const bool ok = recordDryRun(line).ok();
        // The program's start of itself stands for its restart.
        if (isOwnProgram(program))
            standInForEnd(ProcessEnd::Restart);
        return ok;
    }
    const bool started = QProcess::startDetached(program, args);
    if (!started)
        LOG(WARNING) << "command could not start: " << line.toStdString();
    return started;
}

void setDryRunResponder(DryRunResponder r)
{
    responder() = std::move(r);
}

}  // namespace ShellRunner
