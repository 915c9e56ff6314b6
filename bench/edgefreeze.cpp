// The clamp on the wire while only the screen's thread of the running program stands still around
// a mould opening. The built program runs as the plant runs it (the demo working directory made by
// scripts/prepare-demo.sh, under Xvfb, its start-up question answered with a key press), with the
// IO board simulator on the other end of a pseudo-terminal pair; this program plays the moulding
// machine on the simulated board. For each round the program's main thread (the screen's thread:
// its thread id is the process id) is stopped with ptrace (PTRACE_SEIZE and PTRACE_INTERRUPT on
// that thread alone: the IO thread, the Modbus server and the cameras' threads keep running) for
// 3 s, starting 250 ms before, 100 ms before, at, or 20 ms after the mould-open edge raised on the
// board, and then let go (PTRACE_DETACH).
//
// Measured on the wire, from the simulator's received output commands stamped with the steady
// clock as they arrive:
//   withdraw_ms  mould-open edge (input 1 set on the board) -> first output word with the clamp
//                (output 1) at its withdrawn level; the IO thread's own deadline is 300 ms
//   permit_ms    edge -> the clamp permitted again, by the opening's check once the thread is back
//   check_ms     edge -> the program's counted cycles (Modbus read registers 50-51, counted by
//                the cavity check that ends a cycle, read every 10 ms) seen one up
//   checked      1 when the opening was checked once the thread was back: the count went up by
//                exactly one, after the thread was let go, and no more by the next opening
//   pass_gap_ms  the longest time between two frames the board received from the edge to the
//                withdrawal (the IO thread sends one a pass, every 5 ms or so)
//   freeze_ms    when the thread stood still, from the edge: its stop as ptrace reports it
//   stop_ms      from asking for the stop to its report (a thread inside a system call that
//                cannot be interrupted stops when the call ends)
// At the end a table gives every round, with who withdrew: the cycle, or the IO thread on its
// own at its deadline. The IO thread's log line (stamped with the wall clock, to the microsecond)
// splits its withdrawal into the edge reaching it (its poll, the pseudo-terminal relay and the
// simulator's answer), its deadline with its pass pacing, and the log line, the output frame
// and the relay to the board.
// The round before the measured ones runs on time (no freeze), as a reference and to see that the
// set-up works. The machine keeps the mould open at least 2 s and closes it once the clamp is
// permitted.
// A missing withdrawal or check is an error; the 400 ms the clamp is due within is printed
// ("LATE"), never judged, since a loaded machine's timing is a figure, not a verdict. A long
// pass_gap_ms beside a late withdrawal is the IO thread not running: on a shared virtual machine
// even a thread of real-time priority misses a 5 ms sleep by 100-200 ms at times.
//
// Each offset runs 3 times; MONITOR_BENCH_FREEZE_RUNS=<n> runs it n times (CTest runs it once,
// with the same 3 s freeze):
//   build/bench/bench_edgefreeze
//   stress-ng --cpu 8 --timeout 150 & build/bench/bench_edgefreeze    # beside load
// Needs root or CAP_SYS_PTRACE (a parent may trace its child under Yama's default scope too).
#include "tests/support/monitorprocess.h"
#include "tests/support/ptypair.h"

#include "ioboardsim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint16_t kMouldOpen = 1u << 0;  // input 1, active high in the demo's parameters
constexpr uint16_t kClamp = 1u << 0;      // output 1, high = clamp permitted
constexpr int kSetOutputs = 1;            // host command: the output word
constexpr auto kFreeze = 3000ms;
constexpr auto kOpenAtLeast = 2000ms;     // the machine's ejection and removal time
constexpr auto kClosedFor = 2500ms;       // moulding time before the next opening
constexpr auto kLead = 400ms;             // from a round's start to its edge (room for -250 ms)
constexpr auto kPatient = 20s;            // bound of a wait for what must happen
constexpr double kDueMs = 400;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The frames the board receives, stamped as they arrive (simulator's thread).
class Wire {
public:
    struct Word {
        Clock::time_point at;
        uint16_t value;
    };
    explicit Wire(IOBoardSimulator& board)
    {
        board.onHostFrame([this](const IOBoardSimulator::HostFrame& frame) {
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(now);
            if (frame.command() == kSetOutputs)
                m_words.push_back({now, frame.value()});
        });
    }
    // The first word after `since` whose clamp bit is `permitted`.
    bool firstClamp(Clock::time_point since, bool permitted, Clock::time_point* at) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Word& word : m_words)
            if (word.at > since && ((word.value & kClamp) != 0) == permitted) {
                *at = word.at;
                return true;
            }
        return false;
    }

    // The longest time between two frames (of any command) from `from` to `to`: the IO thread
    // sends one every pass, so this is its longest pass.
    double longestGapMs(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double longest = 0;
        Clock::time_point last = from;
        for (const Clock::time_point at : m_frames) {
            if (at <= from)
                continue;
            if (at > to)
                break;
            longest = std::max(longest, msBetween(last, at));
            last = at;
        }
        return longest;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Word> m_words;
    std::vector<Clock::time_point> m_frames;
};

// The program's counted cycles (read registers 50-51), read every 10 ms by a thread of its own
// with the time each new value was first seen.
class CycleCounter {
public:
    explicit CycleCounter(int port) : m_port(port), m_thread([this] { run(); }) {}
    ~CycleCounter()
    {
        m_stop = true;
        m_thread.join();
    }
    // The last value read, -1 before the first.
    long value() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    // When the count first read above `count`; false while it has not.
    bool passed(long count, Clock::time_point* at) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_value <= count)
            return false;
        for (const auto& seen : m_seen)
            if (seen.second > count) {
                *at = seen.first;
                return true;
            }
        return false;
    }

private:
    void run()
    {
        modbus_t* ctx = nullptr;
        while (!m_stop) {
            if (!ctx) {
                ctx = modbus_new_tcp("127.0.0.1", m_port);
                modbus_set_slave(ctx, 1);
                if (modbus_connect(ctx) != 0) {
                    modbus_free(ctx);
                    ctx = nullptr;
                }
            }
            uint16_t words[2];
            if (ctx && modbus_read_registers(ctx, 50, 2, words) == 2) {
                const long count = long(words[0]) << 16 | words[1];
                std::lock_guard<std::mutex> lock(m_mutex);
                if (count != m_value)
                    m_seen.emplace_back(Clock::now(), count);
                m_value = count;
            } else if (ctx) {
                modbus_close(ctx);
                modbus_free(ctx);
                ctx = nullptr;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }

    const int m_port;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    long m_value = -1;
    std::vector<std::pair<Clock::time_point, long>> m_seen;
    std::thread m_thread;
};

// One thread of another process held still by ptrace: seized and interrupted, then detached.
// Every call comes from the same thread of this program (ptrace's tracer is a thread).
class ThreadFreeze {
public:
    explicit ThreadFreeze(pid_t tid) : m_tid(tid) {}
    ~ThreadFreeze() { thaw(nullptr); }
    bool freeze(std::string* error)
    {
        if (ptrace(PTRACE_SEIZE, m_tid, nullptr, nullptr) != 0) {
            *error = std::string("PTRACE_SEIZE: ") + std::strerror(errno);
            return false;
        }
        m_seized = true;
        if (ptrace(PTRACE_INTERRUPT, m_tid, nullptr, nullptr) != 0) {
            *error = std::string("PTRACE_INTERRUPT: ") + std::strerror(errno);
            return false;
        }
        // The stop is reported like a child's; __WALL also finds a thread started without SIGCHLD.
        int status = 0;
        if (waitpid(m_tid, &status, __WALL) != m_tid || !WIFSTOPPED(status)) {
            *error = "the thread did not stop";
            return false;
        }
        // A signal that arrived first stopped the thread on its way in: it is handed on at the
        // detach.
        if (status >> 16 != PTRACE_EVENT_STOP)
            m_pendingSignal = WSTOPSIG(status);
        return true;
    }
    bool thaw(std::string* error)
    {
        if (!m_seized)
            return true;
        m_seized = false;
        if (ptrace(PTRACE_DETACH, m_tid, nullptr, reinterpret_cast<void*>(intptr_t(m_pendingSignal))) != 0) {
            if (error)
                *error = std::string("PTRACE_DETACH: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    const pid_t m_tid;
    bool m_seized = false;
    int m_pendingSignal = 0;
};

struct Round {
    std::string offset;  // ms after the edge, as asked; "on time" without a freeze
    bool frozen = false;
    double freezeMs = 0;  // the thread stopped, from the edge
    double stopMs = 0;    // from asking ptrace to the stop reported
    double passGapMs = -1;  // the longest time between two frames from the edge to the withdrawal
    double withdrawMs = -1;
    double permitMs = -1;
    bool checked = false;
    double checkMs = -1;  // edge -> the counted cycles seen one up
    // When the IO thread withdrew by itself (its log line): edge -> it saw the edge on the board,
    // and how long after that it withdrew.
    bool byIOThread = false;
    double ioSawMs = -1;
    double ioLateMs = -1;
};

// The running program, its board and what this program measures of it.
class Rig {
public:
    bool start(std::string* error)
    {
        if (!m_dir.isValid()) {
            *error = "no scratch folder";
            return false;
        }
        QDir::setCurrent(m_dir.path());
        QProcess prepare;
        prepare.start(QStringLiteral("bash"),
                      {QStringLiteral(MONITOR_SOURCE_DIR "/scripts/prepare-demo.sh"), m_dir.path()});
        if (!prepare.waitForFinished(60000) || prepare.exitCode() != 0) {
            *error = "scripts/prepare-demo.sh failed";
            return false;
        }
        if (!m_pty.start()) {
            *error = "socat did not make the pseudo-terminal pair";
            return false;
        }
        m_wire = std::make_unique<Wire>(m_board);
        if (!m_board.open(m_pty.deviceEnd().toStdString(), error))
            return false;
        m_program.setEnv(QStringLiteral("MONITOR_SERIAL_PORT"), m_pty.hostEnd());
        if (!m_program.start() || !m_program.answerStartupQuestion()) {
            *error = "the program did not start or never asked its start-up question";
            return false;
        }
        m_counter = std::make_unique<CycleCounter>(m_program.modbusPort());
        std::this_thread::sleep_for(kClosedFor);
        // The on-time round: the program runs its cycle and the set-up works.
        m_reference.offset = "on time";
        if (!play(&m_reference, nullptr, error))
            return false;
        return true;
    }

    // One opening; the screen's thread frozen for kFreeze from `offset` after the edge when
    // `offset` is set.
    bool play(Round* round, const std::chrono::milliseconds* offset, std::string* error)
    {
        if (!m_program.isRunning()) {
            *error = "the program is not running";
            return false;
        }
        // The clamp permitted (the machine closed on that); the moulding time has passed.
        if (!waitFor([this] { return (m_board.heldOutputs() & kClamp) != 0 && m_counter->value() >= 0; })) {
            *error = "the clamp is not permitted before the opening, or the counters are not readable";
            return false;
        }
        const long countBefore = m_counter->value();
        const size_t ioLinesBefore = ioThreadWithdrawals().size();
        const pid_t screenThread = pid_t(m_program.pid());
        ThreadFreeze freeze(screenThread);

        // The thread counts as frozen once its stop is reported (a thread inside a system call
        // that cannot be interrupted, e.g. a write to disk, stops when the call ends); a freeze
        // before the edge is timed from there.
        const Clock::time_point edgeDue = Clock::now() + kLead;
        Clock::time_point edge;
        Clock::time_point frozenAt;
        const auto freezeNow = [&] {
            const Clock::time_point asked = Clock::now();
            if (!freeze.freeze(error))
                return false;
            frozenAt = Clock::now();
            round->stopMs = msBetween(asked, frozenAt);
            return true;
        };
        const auto raiseEdge = [&] {
            edge = Clock::now();
            m_board.setInputs(uint16_t(m_board.inputs() | kMouldOpen));
        };
        if (offset && *offset <= 0ms) {
            std::this_thread::sleep_until(edgeDue + *offset);
            if (!freezeNow())
                return false;
            std::this_thread::sleep_until(frozenAt - *offset);
            raiseEdge();
        } else {
            std::this_thread::sleep_until(edgeDue);
            raiseEdge();
            if (offset) {
                std::this_thread::sleep_until(edge + *offset);
                if (!freezeNow())
                    return false;
            }
        }
        // The machine: it closes a mould open long enough on a permitted clamp, while the thread
        // stands still as well as after.
        bool closed = false;
        Clock::time_point closedAt;
        const auto machineStep = [&] {
            if (!closed && Clock::now() >= edge + kOpenAtLeast && (m_board.heldOutputs() & kClamp) != 0) {
                m_board.setInputs(uint16_t(m_board.inputs() & ~kMouldOpen));
                closedAt = Clock::now();
                closed = true;
            }
        };
        if (offset) {
            round->frozen = true;
            round->freezeMs = msBetween(edge, frozenAt);
            while (Clock::now() < frozenAt + kFreeze) {
                machineStep();
                std::this_thread::sleep_for(1ms);
            }
            if (!freeze.thaw(error))
                return false;
        }
        const Clock::time_point backAt = Clock::now();
        // Back: the opening's check permits the clamp, and the machine closes.
        const bool permitted = waitFor([&] {
            machineStep();
            return closed;
        });
        const bool counted = waitFor([&] { return m_counter->value() > countBefore; });
        // The moulding time: the opening's check, and no other, is counted by the next opening.
        std::this_thread::sleep_until(closedAt + kClosedFor);
        Clock::time_point withdrawnAt;
        if (m_wire->firstClamp(edge, false, &withdrawnAt)) {
            round->withdrawMs = msBetween(edge, withdrawnAt);
            round->passGapMs = m_wire->longestGapMs(edge, withdrawnAt);
        }
        Clock::time_point permittedAt;
        if (round->withdrawMs >= 0 && m_wire->firstClamp(withdrawnAt, true, &permittedAt))
            round->permitMs = msBetween(edge, permittedAt);
        Clock::time_point checkedAt;
        if (counted && m_counter->passed(countBefore, &checkedAt))
            round->checkMs = msBetween(edge, checkedAt);
        // The check writes the count after the outputs and after count.txt: beside a busy disk the
        // count follows the permit by some hundred ms, so the two are not set against each other.
        round->checked = round->checkMs >= 0 && checkedAt >= backAt && round->permitMs >= 0 &&
                         m_counter->value() == countBefore + 1;
        const std::vector<IOWithdrawal> withdrawals = ioThreadWithdrawals();
        if (withdrawals.size() > ioLinesBefore) {
            const IOWithdrawal& w = withdrawals[ioLinesBefore];
            round->byIOThread = true;
            round->ioLateMs = w.lateMs;
            round->ioSawMs = msBetween(edge, w.at) - w.lateMs;
        }
        if (round->withdrawMs < 0) {
            *error = "the clamp was never withdrawn";
            return false;
        }
        if (!permitted) {
            *error = "the clamp was never permitted again";
            return false;
        }
        if (!counted) {
            *error = "the opening was never checked";
            return false;
        }
        return true;
    }

    ~Rig()
    {
        // The simulator's thread stamps frames into m_wire until the board is closed.
        m_counter.reset();
        m_program.stop();
        m_board.close();
    }

    const Round& reference() const { return m_reference; }

private:
    template <typename Done>
    static bool waitFor(Done done)
    {
        const Clock::time_point end = Clock::now() + kPatient;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    struct IOWithdrawal {
        Clock::time_point at;  // of the log line, on the steady clock
        double lateMs;         // since the IO thread saw the edge
    };
    // The IO thread's withdrawals on its own, from the program's log files ("W20261212
    // 07:53:12.123456 <thread> iothread.cpp:155] Edge on input 1 not handled while the detection
    // cycle is 303 ms late: ..."), in the order written.
    std::vector<IOWithdrawal> ioThreadWithdrawals() const
    {
        static const QRegularExpression line(
            QStringLiteral("^W(\\d{8} \\d\\d:\\d\\d:\\d\\d)\\.(\\d{6}) .*not handled while the detection cycle is "
                           "(\\d+) ms late: the IO thread withdraws"));
        QDir folder(m_dir.filePath(QStringLiteral("relaydir/workspace/LOG")));
        QStringList names = folder.entryList({QStringLiteral("log*.log")}, QDir::Files, QDir::Name);
        std::vector<IOWithdrawal> found;
        for (const QString& name : qAsConst(names)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& text : file.readAll().split('\n')) {
                const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
                if (!match.hasMatch())
                    continue;
                // glog writes the local time.
                const QDateTime second = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd hh:mm:ss"));
                const qint64 wallMicros = second.toMSecsSinceEpoch() * 1000 + match.captured(2).toLongLong();
                found.push_back({steadyFromWall(wallMicros), match.captured(3).toDouble()});
            }
        }
        return found;
    }
    // A wall-clock time (microseconds since the epoch) on the steady clock.
    Clock::time_point steadyFromWall(qint64 wallMicros) const
    {
        return m_steadyAtWall + std::chrono::microseconds(wallMicros - m_wallMicros);
    }

    QTemporaryDir m_dir;
    PtyPair m_pty;
    IOBoardSimulator m_board;
    std::unique_ptr<Wire> m_wire;
    MonitorProcess m_program;
    std::unique_ptr<CycleCounter> m_counter;
    Round m_reference;
    // One moment on both clocks, for the program's log times.
    const qint64 m_wallMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const Clock::time_point m_steadyAtWall = Clock::now();
};

std::unique_ptr<Rig> g_rig;
std::string g_rigError;
std::vector<Round> g_rounds;

// Where the freeze starts, in ms after the edge (negative: before it).
const int kOffsetsMs[] = {-250, -100, 0, 20};

void FreezeAroundTheEdge(benchmark::State& state)
{
    const std::chrono::milliseconds offset(state.range(0));
    const std::string name = std::to_string(offset.count());
    for (auto _ : state) {
        if (!g_rig) {
            state.SkipWithError(("no program to measure: " + g_rigError).c_str());
            break;
        }
        Round round;
        round.offset = name;
        std::string error;
        const bool played = g_rig->play(&round, &offset, &error);
        g_rounds.push_back(round);
        if (!played) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(round.withdrawMs / 1000.0);
        state.counters["freeze_ms"] = round.freezeMs;
        state.counters["stop_ms"] = round.stopMs;
        state.counters["pass_gap_ms"] = round.passGapMs;
        state.counters["withdraw_ms"] = round.withdrawMs;
        state.counters["check_ms"] = round.checkMs;
        state.counters["permit_ms"] = round.permitMs;
        state.counters["checked"] = round.checked ? 1 : 0;
    }
}

void offsets(benchmark::internal::Benchmark* b)
{
    const int runs = qEnvironmentVariableIsSet("MONITOR_BENCH_FREEZE_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("MONITOR_BENCH_FREEZE_RUNS"))
                         : 3;
    for (int offset : kOffsetsMs)
        b->Arg(offset);
    b->ArgName("offset")->Iterations(1)->Repetitions(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(FreezeAroundTheEdge)->Apply(offsets);

void printTable()
{
    std::printf("\nthe screen's thread frozen %lld ms; edge: mould open set on the board; the clamp is due withdrawn "
                "within %.0f ms of it\n",
                static_cast<long long>(kFreeze.count()), kDueMs);
    std::printf("%-8s %9s %7s %14s %7s %9s %9s %8s  %s\n", "offset", "freeze ms", "stop ms", "withdraw ms", "gap ms",
                "check ms", "permit ms", "checked", "withdrawn by");
    std::vector<Round> rows;
    if (g_rig)
        rows.push_back(g_rig->reference());
    rows.insert(rows.end(), g_rounds.begin(), g_rounds.end());
    for (const Round& r : rows) {
        char freeze[16] = "-";
        char stop[16] = "-";
        if (r.frozen) {
            // No "-0" for a freeze that began a fraction of a ms before the edge.
            std::snprintf(freeze, sizeof freeze, "%.0f", std::abs(r.freezeMs) < 0.5 ? 0.0 : r.freezeMs);
            std::snprintf(stop, sizeof stop, "%.1f", r.stopMs);
        }
        const bool late = r.withdrawMs > kDueMs || r.withdrawMs < 0;
        char by[128] = "the cycle";
        if (r.byIOThread)
            std::snprintf(by, sizeof by,
                          "the IO thread (saw the edge at %.1f ms, withdrew %.0f ms later, on the wire %.1f ms after)",
                          r.ioSawMs, r.ioLateMs, r.withdrawMs - r.ioSawMs - r.ioLateMs);
        std::printf("%-8s %9s %7s %9.1f%5s %7.1f %9.1f %9.1f %8s  %s\n", r.offset.c_str(), freeze, stop, r.withdrawMs,
                    late ? " LATE" : "", r.passGapMs, r.checkMs, r.permitMs, r.checked ? "yes" : "no", by);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    g_rig = std::make_unique<Rig>();
    if (!g_rig->start(&g_rigError)) {
        std::fprintf(stderr, "set-up failed: %s\n", g_rigError.c_str());
        g_rig.reset();
    }
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    g_rig.reset();
    return 0;
}
