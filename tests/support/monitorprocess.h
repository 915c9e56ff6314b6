// Runs the built program as the plant does, on a display of its own (Xvfb), in the current
// working directory with MONITOR_DRY_RUN=1, and answers its start-up question the way an
// operator would: with a key press on the box.
#pragma once

#include <QPoint>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// How long a test waits for the program, its display or the tools that talk to it, wherever it
// waits for them to start, come up, answer or end (ms): on a machine loaded to four times its
// cores, Xvfb took over 10 s to name its display and the program over 60 s to build its window.
// Only a test that fails anyway waits this long.
constexpr int kProgramStartWaitMs = 240000;

// Makes `folder` the demo's working directory as scripts/prepare-demo.sh does for the README's
// demo (samples, the default group, the factory archive, the USB disk's package); on failure the
// script's error output.
QString prepareDemoFolder(const QString& folder);

class MonitorProcess {
public:
    MonitorProcess();
    // Ends the program and then its display.
    ~MonitorProcess();
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;

    // Environment of the program (the display and dry-run mode are set by start).
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
    // Arguments of the program (none unless set).
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    // Starts Xvfb (1920 x 1080) and the program; false when either does not start.
    bool start(int timeoutMs = kProgramStartWaitMs);
    // Waits until a box covering the whole screen holds the keyboard focus (the question the
    // program asks when no camera opens) and presses `key` on it; false on timeout. The start-up
    // of a program under Xvfb on a loaded machine takes well over 20 s at times.
    bool answerStartupQuestion(const QString& key = QStringLiteral("Escape"), int timeoutMs = kProgramStartWaitMs);
    // Taps the screen at `at` with the pointer (a press and release of the left button).
    void click(const QPoint& at) const;
    // Waits until a box of `size` holds the keyboard focus and taps it at `offset` from its top
    // left corner; false on timeout.
    bool clickInBox(const QSize& size, const QPoint& offset, int timeoutMs = 20000);
    // The X display the program runs on (":N"), empty before start.
    QString display() const { return m_display; }
    bool isRunning() const;
    qint64 pid() const;
    // Resident memory of the program in KiB (VmRSS), 0 when it is not running.
    qint64 residentKiB() const;
    // The Modbus-TCP port the program listens on (a free one unless the environment names one).
    int modbusPort() const { return m_modbusPort; }
    // A TCP port that is free at the moment of asking.
    static int freeTcpPort();
    // Waits up to `timeoutMs` for the program to end by itself: its exit status, or -1 when it
    // still runs or was ended by a signal.
    int waitForExit(int timeoutMs);
    // Kills the program and waits for its end.
    void stop();
    // Kills the display server and waits for its end.
    void stopDisplay();
    // The display server's process, 0 when none runs.
    qint64 displayPid() const;

private:
    // Runs xdotool on the program's display; its standard output, trimmed.
    QString xdotool(const QStringList& arguments) const;

    QProcessEnvironment m_env;
    QStringList m_arguments;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_program;
    QString m_display;
    int m_modbusPort = 0;
};
