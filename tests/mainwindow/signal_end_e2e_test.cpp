// The built program on the wire, ended by a signal: the system's shutdown (SIGTERM), Ctrl-C and
// Ctrl-\ in the terminal a service engineer started it from (SIGINT, SIGQUIT), that terminal or
// ssh session closing (SIGHUP). One opening checked and the mould closed, then the signal: the
// program ends in order with status 0, and the board, which keeps its last word, holds the clamp
// withdrawn, so the machine's next opening cannot close on a permission no program stands behind.
// The same holds where the program ends otherwise: its display server gone (an X server restart
// on the panel, a closed `ssh -X` session), or a crash.
#include "tests/mainwindow/modbusread.h"
#include "tests/support/eventwait.h"
#include "tests/support/linedrain.h"
#include "tests/support/monitorprocess.h"
#include "tests/support/recordingboard.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/types.h>
#include <vector>

namespace {

// Output bits on the board: a low level is the active one (clamp prohibited).
constexpr quint16 kClamp = 1u << 0;
constexpr quint16 kRest = 0x3FF;

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

// The program's own log lines so far, every file of its log folder.
QString programLog()
{
    const QDir folder(QStringLiteral("relaydir/workspace/LOG"));
    QString text;
    for (const QString& name : folder.entryList({QStringLiteral("log*.log")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// The demo's working directory, the program on the pseudo-terminal board.
class EndOnTheWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString prepared = prepareDemoFolder(QDir::currentPath());
        ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
        std::string error;
        ASSERT_TRUE(wire.start(&error)) << error;
        program.setEnv(QStringLiteral("MONITOR_SERIAL_PORT"), wire.hostEnd());
    }
    void TearDown() override
    {
        program.stop();
        wire.close();
    }
    std::vector<quint16> takeCommands() { return wire.takeCommands(); }
    quint16 held() const { return wire.held(); }
    int countedCycles() const
    {
        const std::vector<int> counters = readRegisters(quint16(program.modbusPort()), 50, 2);
        return counters.size() == 2u ? counters[1] : -1;
    }
    // The program detecting; one opening checked (the demo's cameras show a clean cavity) and
    // counted, the mould closed, the board holding the clamp permitted.
    void oneOpeningCheckedAndClosed()
    {
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.answerStartupQuestion());
        ASSERT_TRUE(waitUntil([this] { return held() == kRest; }, kProgramStartWaitMs)) << "detecting, outputs at rest";
        board.setInputs(board.inputs() | 1);
        ASSERT_TRUE(waitUntil([this] { return countedCycles() == 1 && held() == kRest; }, kPatientWaitMs))
            << "the opening checked and the clamp permitted";
        const size_t pollsBeforeClose = board.hostFrameCount(2);
        board.setInputs(board.inputs() & ~1u);
        ASSERT_TRUE(board.waitForHostFrames(2, pollsBeforeClose + 4, kPatientWaitMs)) << "the program stopped polling";
        ASSERT_EQ(held(), kRest) << "the mould closed with nothing pending";
        takeCommands();
    }

    RecordingBoard wire;
    IOBoardSimulator& board{wire.simulator()};
    MonitorProcess program;
};

class SignalEndEndToEnd : public EndOnTheWire, public ::testing::WithParamInterface<SignalCase> {
protected:
    void SetUp() override
    {
        // As a program started by hand from a terminal finds the signal, whatever this test's own
        // starter ignored (an ignored signal stays ignored across the program's exec).
        previous = std::signal(GetParam().signal, SIG_DFL);
        EndOnTheWire::SetUp();
    }
    void TearDown() override
    {
        EndOnTheWire::TearDown();
        std::signal(GetParam().signal, previous);
    }

    void (*previous)(int) = SIG_DFL;
};

TEST_P(SignalEndEndToEnd, TheBoardKeepsTheClampWithdrawnAfterTheEnd)
{
    oneOpeningCheckedAndClosed();
    if (HasFatalFailure())
        return;

    ASSERT_EQ(::kill(pid_t(program.pid()), GetParam().signal), 0);
    EXPECT_EQ(program.waitForExit(kProgramStartWaitMs), 0) << "ended by the signal's default action";
    EXPECT_EQ(held() & kClamp, 0) << "the board keeps the clamp permitted with no program behind it";
    const std::vector<quint16> sent = takeCommands();
    ASSERT_FALSE(sent.empty()) << "no word since the signal";
    EXPECT_EQ(sent.back() & kClamp, 0) << "the last word permits the clamp";
    EXPECT_TRUE(programLog().contains(QStringLiteral("%1 received: the monitor ends").arg(QString::fromLatin1(GetParam().name))));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndEndToEnd,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// Ends that are not the program's own: Qt's X11 connection calls exit(1) once the display server
// is gone (there is no running on without it; the program ends in order first, with status 1),
// and a crash signal ends the process at once. The board is left the clamp withdrawn all the
// same, and a crash still gets glog's report.
struct AbruptCase {
    const char* name;
    bool displayGoes;  // else the program gets `signal`
    int signal;        // to the display server, or to the program
};

void PrintTo(const AbruptCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbruptEndEndToEnd : public EndOnTheWire, public ::testing::WithParamInterface<AbruptCase> {};

TEST_P(AbruptEndEndToEnd, TheBoardKeepsTheClampWithdrawnAfterTheEnd)
{
    const AbruptCase& c = GetParam();
    oneOpeningCheckedAndClosed();
    if (HasFatalFailure())
        return;

    if (c.displayGoes) {
        ASSERT_EQ(::kill(pid_t(program.displayPid()), c.signal), 0);
        EXPECT_EQ(program.waitForExit(kProgramStartWaitMs), 1) << "Qt's exit(1) without its display";
    } else {
        ASSERT_EQ(::kill(pid_t(program.pid()), c.signal), 0);
        program.waitForExit(kProgramStartWaitMs);
    }
    ASSERT_FALSE(program.isRunning());
    ASSERT_TRUE(lineTaken(board, wire.hostEnd())) << "the board did not read the line to its end";
    EXPECT_EQ(held() & kClamp, 0) << "the board keeps the clamp permitted with no program behind it";
    const std::vector<quint16> sent = takeCommands();
    ASSERT_FALSE(sent.empty()) << "no word since the end";
    EXPECT_EQ(sent.back() & kClamp, 0) << "the last word permits the clamp";
    if (c.displayGoes) {
        // Ended in order before Qt's exit(1): latched, and no crash in a teardown under running threads.
        EXPECT_TRUE(programLog().contains(QStringLiteral("The X11 connection broke")));
        EXPECT_TRUE(programLog().contains(QStringLiteral("The display server is gone: the monitor ends")));
        EXPECT_TRUE(programLog().contains(QStringLiteral("the clamp is latched withdrawn")));
        EXPECT_FALSE(QFile::exists(QStringLiteral("relaydir/workspace/LOG/ERROR_crash.log"))
                     && QFile(QStringLiteral("relaydir/workspace/LOG/ERROR_crash.log")).size() > 0)
            << "the end crashed";
    } else {
        QFile report(QStringLiteral("relaydir/workspace/LOG/ERROR_crash.log"));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        EXPECT_TRUE(report.readAll().contains("*** SIGSEGV")) << "no crash report";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, AbruptEndEndToEnd,
                         ::testing::Values(AbruptCase{"DisplayServerTerminated", true, SIGTERM},
                                           AbruptCase{"DisplayServerKilled", true, SIGKILL},
                                           AbruptCase{"Segfault", false, SIGSEGV}),
                         [](const ::testing::TestParamInfo<AbruptCase>& info) { return info.param.name; });

}  // namespace
