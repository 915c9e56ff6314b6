// Every end of the process that is not the orderly one (exit() from anywhere, a fatal log, qFatal,
// std::terminate, abort, a crash signal) leaves the IO board, which keeps its last word, the clamp
// withdrawn while detection runs. Each end is played by a child process that runs the IO port and
// its thread on the pseudo-terminal board of this one, has the board show the clamp permitted, and
// then ends; the board's word is read once every byte the child wrote has reached it.
#include "tests/io/ioboard_fixture.h"
#include "tests/support/linedrain.h"

#include "core/abruptend.h"
#include "core/logmanager.h"
#include "io/endword.h"
#include "io/iothread.h"

#include <QFile>

#include <glog/logging.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <thread>

namespace {

constexpr quint16 kClamp = 1u << 0;
constexpr quint16 kRest = 0x3FF;
// The child did not get as far as its end.
constexpr int kNoPermitShown = 90;
constexpr int kEndReturned = 91;

int deeper(volatile int* depth)
{
    volatile char frame[4096];
    frame[0] = char(*depth);
    if (++*depth < 0)
        return 0;
    return deeper(depth) + frame[0];
}

struct EndCase {
    const char* name;
    void (*end)();
    // How the process ends: an exit status >= 0, or the signal that ends it.
    int exitStatus;
    int signal;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

class AbruptEndOnTheLine : public IOLineTest {
protected:
    void SetUp() override
    {
        IOLineTest::SetUp();
        for (int i = 0; i < 10; ++i)
            params->outputRestState[i] = 1;
        // The board holds the clamp withdrawn until the child's word permits it.
        board.setHeldOutputs(kRest & ~kClamp);
    }

    // The child: the program's logging (glog's failure signal handler and its crash report, Qt's
    // messages into glog) and its ends, the IO port and thread with detection running and the
    // clamp permitted on the board; then the end. Never returns.
    [[noreturn]] void playEnd(bool detecting, void (*end)())
    {
        new LogManager;
        AbruptEnd::install();
        auto* port = new ControlPort;
        port->startIOThread(nullptr);
        port->setCycleFacts(detecting, false);
        port->publishOutputs();
        if (!spinUntil([port] { return port->ioThread()->boardShows(kRest, kRest); }, kPatientWaitMs))
            std::_Exit(kNoPermitShown);
        end();
        std::_Exit(kEndReturned);
    }

    // The board's word once it has taken every byte written on the line so far.
    quint16 heldOnceTheLineIsRead()
    {
        EXPECT_TRUE(lineTaken(board, pty.hostEnd())) << "the board did not read the line to its end";
        return board.heldOutputs() & kRest;
    }

    static QString crashReport()
    {
        QFile file(QString::fromLatin1(LogManager::kLogDir) + QLatin1String(LogManager::kCrashReportFile));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

class AbruptEndDeathTest : public AbruptEndOnTheLine, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AbruptEndDeathTest, TheBoardIsLeftTheClampWithdrawn)
{
    const EndCase& c = GetParam();
    if (c.signal == 0)
        EXPECT_EXIT(playEnd(true, c.end), ::testing::ExitedWithCode(c.exitStatus), "");
    else
        EXPECT_EXIT(playEnd(true, c.end), ::testing::KilledBySignal(c.signal), "");
    EXPECT_EQ(heldOnceTheLineIsRead() & kClamp, 0) << "the board keeps the clamp permitted with no program behind it";
    if (c.signal != 0) {
        // glog's crash report is written as before, after the word.
        const QString report = crashReport();
        EXPECT_TRUE(report.contains(QStringLiteral("*** %1").arg(QLatin1String(signalName(c.signal))))
                    && report.contains(QStringLiteral("stack trace: ***")))
            << "no crash report: " << report.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AbruptEndDeathTest,
    ::testing::Values(
        // Qt's X11 connection, once the display server is gone, calls exit(1) in the screen's thread.
        EndCase{"ExitInTheScreensThread", [] { std::exit(1); }, 1, 0},
        EndCase{"ExitInAnotherThread", [] { std::thread([] { std::exit(1); }).join(); }, 1, 0},
        EndCase{"QuickExit", [] { std::quick_exit(2); }, 2, 0},
        // glog's failure function, then abort(): reported by glog's failure signal handler.
        EndCase{"FatalLog", [] { LOG(FATAL) << "a fatal log line"; }, -1, SIGABRT},
        EndCase{"FatalLogInAnotherThread", [] { std::thread([] { LOG(FATAL) << "a fatal log line"; }).join(); }, -1,
                SIGABRT},
        EndCase{"QtFatal", [] { qFatal("a fatal Qt message"); }, -1, SIGABRT},
        EndCase{"Terminate", [] { std::terminate(); }, -1, SIGABRT},
        EndCase{"Abort", [] { std::abort(); }, -1, SIGABRT},
        EndCase{"NullPointerWrite",
                [] {
                    volatile int* volatile nowhere = nullptr;
                    *nowhere = 1;
                },
                -1, SIGSEGV},
        EndCase{"StackOverflowInTheScreensThread",
                [] {
                    volatile int depth = 0;
                    deeper(&depth);
                },
                -1, SIGSEGV},
        EndCase{"BusError", [] { ::raise(SIGBUS); }, -1, SIGBUS},
        EndCase{"ArithmeticFault", [] { ::raise(SIGFPE); }, -1, SIGFPE},
        EndCase{"IllegalInstruction", [] { ::raise(SIGILL); }, -1, SIGILL}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The word is the newest one the cycle published, with the clamp (and the spare output where it
// mirrors the clamp) at its withdrawn level, whichever level that is; none while detection is
// stopped.
TEST(AbruptEndWord, IsTheNewestWordWithTheClampWithdrawn)
{
    const struct {
        const char* name;
        int clampRest;
        int spare;         // spareOutputSubstitute
        bool detecting;
        qint64 expected;   // bits 0..9, -1 none
    } cases[] = {
        {"clamp at rest high", 1, 0, true, 0x3FA},
        {"clamp at rest low", 0, 0, true, 0x3FB},
        {"the spare output mirrors the clamp", 1, 1, true, 0x3F2},
        {"detection stopped", 1, 0, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemParam params;
        activeParams = &params;
        resetIOGlobals();
        for (int i = 0; i < 10; ++i)
            params.outputRestState[i] = 1;
        params.outputRestState[0] = c.clampRest;
        params.spareOutputSubstitute = c.spare;
        qputenv("MONITOR_SERIAL_PORT", "/nonexistent/io-board");
        {
            ControlPort port;
            port.startIOThread(nullptr);
            port.setCycleFacts(c.detecting, false);
            // The clamp permitted, the alarm (output 2) raised.
            port.setOutput(0, false);
            port.setOutput(2, true);
            port.publishOutputs();
            EXPECT_EQ(EndWord::prepared() < 0 ? -1 : (EndWord::prepared() & 0x3FF), c.expected);
        }
        if (ioSerialPort)
            ioSerialPort->close();
        qunsetenv("MONITOR_SERIAL_PORT");
        activeParams = nullptr;
    }
    EndWord::resetForTest();
}

// Detection stopped by the operator: the stopped word stands at any end, as at the orderly one.
using StoppedAbruptEndDeathTest = AbruptEndOnTheLine;

TEST_F(StoppedAbruptEndDeathTest, TheStoppedWordStands)
{
    EXPECT_EXIT(playEnd(false, [] { std::exit(1); }), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(heldOnceTheLineIsRead(), kRest);
}

}  // namespace
