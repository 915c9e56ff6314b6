// Runs the platform's shell commands (reboot, clock, mount, backlight, ...) for every subsystem.
// With MONITOR_DRY_RUN=1 nothing is executed: the command line is appended to
// dry-run-commands.log in the working directory and success is reported.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct ShellResult {
    bool started = false;   // the process could be started (always true in dry-run mode)
    bool finished = false;  // it ended within the time allowed
    int exitCode = -1;      // its exit code when it finished normally
    QByteArray output;      // standard output and error, merged

    bool ok() const { return started && finished && exitCode == 0; }
};

namespace ShellRunner {

// Name of the file, relative to the working directory, that records dry-run commands.
extern const char* const kDryRunLog;

// True when MONITOR_DRY_RUN is set to 1.
bool isDryRun();

// Runs `program` with `args`, waiting up to `timeoutMs` (a process still running then is killed).
ShellResult run(const QString& program, const QStringList& args, int timeoutMs = 30000);

// Runs one command line through "bash -c".
ShellResult runShell(const QString& commandLine, int timeoutMs = 30000);

// What a command that only reads gave back: its output and errors apart.
struct ReadingResult {
    bool started = false;
    bool finished = false;   // it ended by itself, within the time and output allowed
    bool stopped = false;    // `stop` asked it to end
    bool tooMuch = false;    // it wrote more than the output allowed, and was ended
    int exitCode = -1;       // its exit code when it finished
    QByteArray output;       // standard output
    QByteArray errors;       // standard error, its first 64 KiB

    bool ok() const { return finished && exitCode == 0; }
};

// Runs `program`, a command that only reads (a listing), and runs it in dry-run mode too: it
// changes nothing the dry run protects. `environment` changes the inherited environment:
// "NAME=value" sets a variable, "NAME" removes it. The command is ended when it takes longer than
// `timeoutMs`, writes more than `maxOutputBytes` on its standard output, or `stop` (when given,
// asked about every 100 ms) returns true. `outputSoFar`, when given, is called with the standard
// output read so far each time more of it has come. `inputFile`, when given, is handed to the
// command as its standard input (closed at the file's end), and `inputTaken`, when given, is told
// how many of its bytes the command has taken so far each time more of them have gone (to within
// the pipe's buffer): how far a command that reads the file has got. Any thread; the calling thread
// waits.
ReadingResult runReading(const QString& program, const QStringList& args, const QStringList& environment,
                         int timeoutMs, qint64 maxOutputBytes, const std::function<bool()>& stop = nullptr,
                         const std::function<void(const QByteArray&)>& outputSoFar = nullptr,
                         const QString& inputFile = QString(), const std::function<void(qint64)>& inputTaken = nullptr);

// Starts `program` detached (the program's restart of itself). Returns whether it started.
bool startDetached(const QString& program, const QStringList& args);

// The command line as recorded in dry-run mode: program and arguments joined by blanks.
QString commandLine(const QString& program, const QStringList& args);

// How a command ends this process on the panel PC: a reboot (or the program's start of itself)
// brings the program back, a power-off does not.
enum class ProcessEnd { None, Restart, PowerOff };
ProcessEnd processEndOf(const QString& program, const QStringList& args);

// What is done before a command that ends the process (a reboot, a power-off) runs, in a dry run
// too: the IO port latches the clamp withdrawn. `calledOff`, when given, undoes it when the system
// refuses that command (it cannot start, does not finish or fails), or the dry run's handler lets
// the process go on after it (see setDryRunEndHandler), and the process runs on: the IO port
// lifts the end's latch, so that the cycle can let the clamp go again on a fresh reading.
// One at a time; `owner` names who set it, and only the owner clears it.
void setBeforeProcessEnd(const void* owner, std::function<void()> before,
                         std::function<void()> calledOff = nullptr);
void clearBeforeProcessEnd(const void* owner);
// Runs what is set to be done before the process ends; for the program's own ends that run no
// command (SIGTERM, the exit button).
void prepareProcessEnd();

// Told, in the thread that ran the command, of a reboot or power-off the system refused, once it
// is logged and what was done for the end undone: the screen says so. Without one, only the log
// does.
using EndRefusedNotice = std::function<void(ProcessEnd end, const QString& commandLine)>;
void setEndRefusedNotice(EndRefusedNotice notice);

// A dry run records a reboot or power-off and the process goes on. What then happens in place
// of the end: the program installs a handler that starts it again in place (see
// core/dryrunrestart.h); the handler returns only when it did not restart (a power-off). After a
// handler that returned no end comes: what was done for it is undone as after a refusal (the
// `calledOff` of setBeforeProcessEnd: the IO side's latch lifted for the cycle). Without a
// handler (a test that plays the system ending the process a while after the command) the end
// stays under way. Either way what was closed for the end (registered with
// reopenAfterDryRunEnd) is opened again.
using DryRunEndHandler = std::function<void(ProcessEnd)>;
void setDryRunEndHandler(DryRunEndHandler handler);
// True in a dry run with a handler installed: a restart will replace this process.
bool restartsInPlace();
// A store that closes itself for the end of the process registers how to open it again. The
// runner calls it when the process goes on after all: after the next reboot or power-off the
// system refused, and in a dry run after the next recorded one that left the process running.
void reopenAfterDryRunEnd(std::function<void()> reopen);

// Tests only: in dry-run mode, the output and exit code a recorded command answers with.
// The responder gets the recorded command line; without one, commands answer empty output, 0.
using DryRunResponder = std::function<ShellResult(const QString& commandLine)>;
void setDryRunResponder(DryRunResponder responder);

}  // namespace ShellRunner
