// The built program on the wire, ended by a signal: the system's shutdown (SIGTERM), Ctrl-C and
// Ctrl-\ in the terminal a service engineer started it from (SIGINT, SIGQUIT), that terminal or
// ssh session closing (SIGHUP). One opening checked and the mould closed, then the signal: the
// program ends in order with status 0, and the board, which keeps its last word, holds the clamp
// withdrawn, so the machine's next opening cannot close on a permission no program stands behind.
#include "tests/mainwindow/modbusread.h"
#include "tests/support/eventwait.h"
#include "tests/support/monitorprocess.h"
#include "tests/support/ptypair.h"

#include "ioboardsim.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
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

class SignalEndEndToEnd : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        // As a program started by hand from a terminal finds the signal, whatever this test's own
        // starter ignored (an ignored signal stays ignored across the program's exec).
        previous = std::signal(GetParam().signal, SIG_DFL);
        QProcess prepare;
        prepare.start(QStringLiteral("bash"), {QStringLiteral(MONITOR_SOURCE_DIR "/scripts/prepare-demo.sh"), QDir::currentPath()});
        ASSERT_TRUE(prepare.waitForFinished(kProgramStartWaitMs));
        ASSERT_EQ(prepare.exitCode(), 0);
        ASSERT_TRUE(pty.start());
        board.onHostFrame([this](const IOBoardSimulator::HostFrame& frame) {
            if (frame.command() != 1)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back(frame.value());
        });
        std::string error;
        ASSERT_TRUE(board.open(pty.deviceEnd().toStdString(), &error)) << error;
        program.setEnv(QStringLiteral("MONITOR_SERIAL_PORT"), pty.hostEnd());
    }
    void TearDown() override
    {
        program.stop();
        board.close();
        std::signal(GetParam().signal, previous);
    }
    std::vector<quint16> takeCommands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<quint16> taken;
        taken.swap(commands);
        return taken;
    }
    quint16 held() const { return board.heldOutputs() & kRest; }
    int countedCycles() const
    {
        const std::vector<int> counters = readRegisters(quint16(program.modbusPort()), 50, 2);
        return counters.size() == 2u ? counters[1] : -1;
    }

    void (*previous)(int) = SIG_DFL;
    std::mutex mutex;
    std::vector<quint16> commands;
    PtyPair pty;
    IOBoardSimulator board;
    MonitorProcess program;
};

TEST_P(SignalEndEndToEnd, TheBoardKeepsTheClampWithdrawnAfterTheEnd)
{
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.answerStartupQuestion());
    ASSERT_TRUE(waitUntil([this] { return held() == kRest; }, kProgramStartWaitMs)) << "detecting, outputs at rest";

    // One opening, checked (the demo's cameras show a clean cavity) and counted; the mould closes.
    board.setInputs(board.inputs() | 1);
    ASSERT_TRUE(waitUntil([this] { return countedCycles() == 1 && held() == kRest; }, kPatientWaitMs))
        << "the opening checked and the clamp permitted";
    const size_t pollsBeforeClose = board.hostFrameCount(2);
    board.setInputs(board.inputs() & ~1u);
    ASSERT_TRUE(board.waitForHostFrames(2, pollsBeforeClose + 4, kPatientWaitMs)) << "the program stopped polling";
    ASSERT_EQ(held(), kRest) << "the mould closed with nothing pending";
    takeCommands();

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

}  // namespace
