/*
 * Runs the program under test on an Xvfb display of its own and drives it from outside with
 * xdotool. start() first ends any earlier program and display, then starts Xvfb, reads the display
 * number it prints, and starts the program with that display, a Modbus port and dry-run mode in
 * its environment. m_display is set only by start(), and every xdotool call uses it, so
 * answerStartupQuestion, click and clickInBox need a started program. stop() and stopDisplay()
 * kill and reap, and the destructor calls both, program first. pid, residentKiB and waitForExit
 * report on the running program.
 */
#include "tests/support/monitorprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

namespace {

// Used both for Xvfb's screen and for recognising a full-screen window by its geometry line.
const int kScreenWidth = 1920;
const int kScreenHeight = 1080;

}  // namespace

// Returns an empty string when the script exits normally with code 0, or else a message, with the
// script's standard error appended when it failed.
QString prepareDemoFolder(const QString& folder)
{
    QProcess prepare;
    prepare.start(QStringLiteral("bash"), {QStringLiteral(MONITOR_SOURCE_DIR "/scripts/prepare-demo.sh"), folder});
    if (!prepare.waitForFinished(kProgramStartWaitMs)) {
        prepare.kill();
        prepare.waitForFinished(kProgramStartWaitMs);
        return QStringLiteral("prepare-demo.sh did not end");
    }
    if (prepare.exitStatus() != QProcess::NormalExit || prepare.exitCode() != 0)
        return QStringLiteral("prepare-demo.sh failed: ") + QString::fromLocal8Bit(prepare.readAllStandardError());
    return QString();
}

MonitorProcess::MonitorProcess()
    : m_env(QProcessEnvironment::systemEnvironment())
{
}

MonitorProcess::~MonitorProcess()
{
    stop();
    stopDisplay();
}

void MonitorProcess::stopDisplay()
{
    if (!m_xvfb)
        return;
    // A killed process ends, however long a loaded machine takes to reap it: a QProcess destroyed
    // before that leaves it running.
    if (m_xvfb->state() != QProcess::NotRunning) {
        m_xvfb->kill();
        m_xvfb->waitForFinished(kProgramStartWaitMs);
    }
    m_xvfb.reset();
}

// 0 while no display process is running, so a caller can tell a live display from none.
qint64 MonitorProcess::displayPid() const
{
    return m_xvfb && m_xvfb->state() == QProcess::Running ? m_xvfb->processId() : 0;
}

bool MonitorProcess::start(int timeoutMs)
{
    // Xvfb picks a free display number and writes it to its standard output. Without -noreset it
    // resets whenever its last client leaves, and a client that connects during the reset is
    // turned away: an xdotool call that ends while the program is still loading Qt would make the
    // program's own connection fail on a busy machine.
    // A second start (a restart of the program) gets a display of its own; the earlier one ends
    // first.
    stop();
    stopDisplay();
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                           QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight)});
    if (!m_xvfb->waitForStarted(timeoutMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    QByteArray number;
    // Xvfb may print its number in pieces, so output is gathered in 100 ms waits until a newline
    // arrives; for example "99\n" becomes the display ":99".
    while (!number.contains('\n') && clock.elapsed() < timeoutMs) {
        m_xvfb->waitForReadyRead(100);
        number += m_xvfb->readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return false;
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    // A copy, so the caller's environment stays unchanged across restarts, and a port the caller
    // set is kept rather than replaced.
    QProcessEnvironment env = m_env;
    // Never port 502 of the machine the tests run on.
    if (!env.contains(QStringLiteral("MONITOR_MODBUS_PORT")))
        env.insert(QStringLiteral("MONITOR_MODBUS_PORT"), QString::number(freeTcpPort()));
    // Read back from the environment, so it holds the caller's port or the chosen free one alike.
    m_modbusPort = env.value(QStringLiteral("MONITOR_MODBUS_PORT")).toInt();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("MONITOR_DRY_RUN"), QStringLiteral("1"));
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(env);
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard output is thrown away while standard error is forwarded to the test's own output.
    m_program->setStandardOutputFile(QProcess::nullDevice());
    m_program->start(QStringLiteral(MONITOR_BINARY_DIR "/mould-monitor"), m_arguments);
    return m_program->waitForStarted(timeoutMs);
}

// Returns the tool's trimmed standard output; it is empty when the tool printed nothing, failed or
// was killed after the wait.
QString MonitorProcess::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(kProgramStartWaitMs)) {
        tool.kill();
        tool.waitForFinished(kProgramStartWaitMs);
    }
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// Polls every 100 ms until the focused window fills the whole screen, then sends `key`; false when
// the time runs out or the program has ended.
bool MonitorProcess::answerStartupQuestion(const QString& key, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Until the window is built the only full-screen window that can hold the focus is the box.
    const QRegularExpression fullScreen(QStringLiteral("Geometry: %1x%2").arg(kScreenWidth).arg(kScreenHeight));
    while (clock.elapsed() < timeoutMs && isRunning()) {
        const QString focus = xdotool({QStringLiteral("getwindowfocus")});
        if (!focus.isEmpty() && fullScreen.match(xdotool({QStringLiteral("getwindowgeometry"), focus})).hasMatch()) {
            xdotool({QStringLiteral("key"), key});
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void MonitorProcess::click(const QPoint& at) const
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// Clicks at the focused window's top-left corner plus `offset`, once its geometry equals `size`:
// at position 660,330 an offset of (100,50) clicks at 760,380. False on timeout or when the
// program has ended.
bool MonitorProcess::clickInBox(const QSize& size, const QPoint& offset, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // "  Position: 660,330 (screen: 0)" and "  Geometry: 600x420".
    const QRegularExpression position(QStringLiteral("Position: (\\d+),(\\d+)"));
    const QString geometry = QStringLiteral("Geometry: %1x%2").arg(size.width()).arg(size.height());
    while (clock.elapsed() < timeoutMs && isRunning()) {
        const QString focus = xdotool({QStringLiteral("getwindowfocus")});
        if (!focus.isEmpty()) {
            const QString where = xdotool({QStringLiteral("getwindowgeometry"), focus});
            const QRegularExpressionMatch match = position.match(where);
            if (where.contains(geometry) && match.hasMatch()) {
                click(QPoint(match.captured(1).toInt(), match.captured(2).toInt()) + offset);
                return true;
            }
        }
        QThread::msleep(100);
    }
    return false;
}

// Port 0 lets the system choose a free local port; the probe stops listening when it goes out of
// scope, and only the number is returned.
int MonitorProcess::freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool MonitorProcess::isRunning() const
{
    return m_program && m_program->state() == QProcess::Running;
}

qint64 MonitorProcess::pid() const
{
    return m_program ? m_program->processId() : 0;
}

// Reads VmRSS from the program's /proc status; 0 when the program is not running, the file cannot
// be read or the line is not found.
qint64 MonitorProcess::residentKiB() const
{
    if (!isRunning())
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// -1 when there is no program, it has not ended in time, or it did not exit normally; otherwise
// its exit code.
int MonitorProcess::waitForExit(int timeoutMs)
{
    if (!m_program || !m_program->waitForFinished(timeoutMs) || m_program->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_program->exitCode();
}

// Killed rather than asked to end, then reaped before the QProcess is destroyed, so no program is
// left running.
void MonitorProcess::stop()
{
    if (!m_program)
        return;
    if (m_program->state() != QProcess::NotRunning) {
        m_program->kill();
        m_program->waitForFinished(kProgramStartWaitMs);
    }
    m_program.reset();
}
