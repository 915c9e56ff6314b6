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
//
// Then whole sequences with pre-cut of the clamp, each on a program started with its own
// parameters (set in the demo's PARAM.db before the start):
//   semi-automatic  semi-automatic, product check on, pre-cut 0.5 s, product delay 0.5 s, cavity
//                   delay 2.0 s; ejector back (board input bit 2, the cycle's cavity trigger) 1.5 s
//                   after the opening; the screen's thread frozen 5 s from 0.1 s before ejector back
//   confirmation    automatic, product check on, input confirmation 100 ms, pre-cut 0.2 s with
//                   delays 0.2 s + 0.3 s, and pre-cut 0.5 s with delays 1.0 s + 1.5 s; frozen 3 s
//                   from 30, 50, 70 and 90 ms after the opening
//   frozen 20 s     automatic, delays 0.2 s + 0.3 s; the opening 9.8 s into a 20 s freeze, just
//                   before the IO thread's 10 s heartbeat limit; and the opening 13 s into it, after
//                   the IO thread has gone silent, with the machine closing as soon as it finds the
//                   clamp permitted 0.3 s after the opening (the brief run plays this one, after a
//                   round on time: the stall follows an opening checked and a mould closed)
//   one change      semi-automatic as above, the ejector back with the opening; frozen 4 s from
//                   0.6 s after the opening (just after the product check)
// The machine closes the mould as soon as it finds the clamp permitted once its least open time
// has passed (3.5 s and 2.5 s from the opening: on time the pre-cut comes first). Whether the
// opening was checked before the clamp was permitted again is read on the wire and the counters:
//   - only the screen's thread checks: a mould closed while it stood still closed unchecked;
//   - output 5 is driven through input 5 before the opening (the cycle drives it at its next tick,
//     the first delay being 0), and every check lets it go first thing: a mould closed on a word
//     with output 5 still driven closed before any check;
//   - the product check lets it go too, and while countdowns run the cycle takes no input, so it
//     cannot be driven again for the cavity check; but the cavity check counts the cycle (read
//     registers 50-51) right after it permits the clamp: a mould closed more than 250 ms before
//     the count closed before the cavity check (the table gives the times).
// Each round prints its timeline: output words (clamp, ejector, output 5, and the word's value;
// from output 5 driven on, so a latch set during a freeze before the opening shows), the IO
// thread's silences, the machine's edges, the freeze and the counted cycle, in ms from the
// opening. A round on time comes first for each sequence. `--benchmark_filter=Sequence` runs them
// alone; MONITOR_BENCH_FREEZE_BRIEF=1 runs the first stall offset once, without the round on time
// (unless the sequence needs it first), of one sequence of each kind. CTest runs the short mode,
// MONITOR_BENCH_CI=1: the edge alone, frozen at the edge, once (the start and about 10 s).
//
// Last the program's ends, each on a program of its own (automatic, delays 0.2 s + 0.3 s), the
// screen's thread never frozen; `--benchmark_filter=ProgramEnd` runs them alone:
//   reboot  one opening checked and the mould closed; then the settings' power-off is tapped
//           through (xdotool): its question answered yes, the restart question no. The dry run
//           records "init 0" and the process goes on, as it goes on after a real `reboot` or
//           `init 0` returns until the system ends it (the dry run's `reboot` itself starts the
//           program again in place at once, see core/dryrunrestart.h: that is the restart's
//           path, not this one). The system sends SIGTERM 500 ms after the command, SIGKILL 1 s
//           later if the process is still there. The machine cycles meanwhile (it closes as soon
//           as it finds the clamp permitted 0.3 s after an opening, stays closed 1 s), stops
//           opening just before the answer, opens 200 ms after it and goes on after the end. A
//           second round of the kind has the SIGTERM 2 s after the command: the opening after the
//           answer is checked (counted) while the process lives, and the clamp stays cut.
//   exit    one opening checked and the mould closed, nothing pending; SIGTERM (SIGKILL 1 s
//           later); the machine opens 1 s after the process ended.
// Judged: every opening before the moment (the answer, the SIGTERM) checked before it closed (the
// cycle counted within 250 ms of the close); from the moment on the clamp cut on the wire before
// the command and before the end, never permitted again, and cut on the board after the end (it
// keeps its last word), so no opening from the moment on closes. Each prints its timeline in ms
// from the moment. The brief run plays the reboot once.
#include "tests/support/monitorprocess.h"
#include "tests/support/ptypair.h"

#include "core/shellrunner.h"

#include "ioboardsim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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
constexpr uint16_t kEjectorBack = 1u << 2;  // board input bit 2: the ejector is back
constexpr uint16_t kMarkInput = 1u << 4;    // input 5: drives output 5 (first delay 0)
constexpr uint16_t kEjector = 1u << 1;      // output 2, high = ejector permitted
constexpr uint16_t kMark = 1u << 4;         // output 5, low = driven (its rest level is closed)
constexpr auto kMarkPulse = 300ms;          // longer than any confirmation time
// The cycle takes input 5's release well within this (at its next tick): a freeze that starts
// earlier finds that change untaken, and the IO thread withdraws the clamp for it at its late
// heartbeat, long before the silence a sequence means to play.
constexpr auto kMarkSettle = 500ms;
// The cavity check counts the cycle right after it permits the clamp: a few ms later here, some
// hundred beside a busy disk. A count that comes later than this after the close was not the
// check the machine closed on.
constexpr double kCountAfterPermitMs = 250;
constexpr int kSetOutputs = 1;            // host command: the output word
constexpr auto kFreeze = 3000ms;
constexpr auto kOpenAtLeast = 2000ms;     // the machine's ejection and removal time
constexpr auto kClosedFor = 2500ms;       // moulding time before the next opening
constexpr auto kLead = 400ms;             // from a round's start to its edge (room for -250 ms)
// Bound of a wait for what must happen: a check beside a load of six times the cores took over
// 20 s. Only a round that fails waits this long.
constexpr auto kPatient = 120s;
constexpr double kDueMs = 400;
// A time without frames on the wire that a round's timeline shows as the IO thread's silence.
constexpr auto kSilence = 1000ms;
// The program's ends: the machine's least open time and moulding time, how long the machine goes
// on after the end, and how much before the moment of the end a timeline shows.
constexpr auto kEndLeastOpen = 300ms;
constexpr auto kEndClosedFor = 1000ms;
constexpr auto kWatchAfterEnd = 3000ms;
constexpr auto kTimelineBefore = 1500ms;
// Where the screens are tapped: the settings' button on the side panel of the screen (1920 x
// 1080); the power-off button on the settings' first page, from their top left corner (1800 x
// 950); the question box's answers, from its top left corner (600 x 420).
const QPoint kSettingsButton(1870, 160);
const QSize kSettingsSize(1800, 950);
const QPoint kPowerOffButton(1173, 743);
const QSize kQuestionSize(600, 420);
const QPoint kQuestionYes(382, 360);
const QPoint kQuestionNo(217, 360);

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string msText(double ms)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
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

    // The output words received after `since`, in order.
    std::vector<Word> wordsAfter(Clock::time_point since) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Word> words;
        for (const Word& word : m_words)
            if (word.at > since)
                words.push_back(word);
        return words;
    }

    // The times between two frames (of any command) longer than `least`, from `from` to `to`
    // (the last frame before and the first after each).
    std::vector<std::pair<Clock::time_point, Clock::time_point>> silences(Clock::time_point from, Clock::time_point to,
                                                                          std::chrono::milliseconds least) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<Clock::time_point, Clock::time_point>> found;
        Clock::time_point last = from;
        for (const Clock::time_point at : m_frames) {
            if (at <= from)
                continue;
            if (at > to)
                break;
            if (at - last > least)
                found.emplace_back(last, at);
            last = at;
        }
        return found;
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

// One value of a parameter row of PARAM.db ("system1" holds semi-automatic at position 1, ...).
struct Setting {
    const char* row;
    int position;  // 1-based
    int value;
};

// A machine's sequence around one opening, with the program's parameters for it.
struct Sequence {
    const char* name;
    std::vector<Setting> settings;
    int ejectorBackMs;     // ejector back after the opening; -1: the machine shows none
    int leastOpenMs;       // the machine closes no earlier after the opening
    bool fromEjectorBack;  // stall offsets count from ejector back, else from the opening
    std::chrono::milliseconds freeze;
    std::vector<int> offsetsMs;
    bool inBriefRun;  // one of each kind plays in the brief run
    // The round on time comes first in the brief run too: the stall follows an opening checked
    // and a mould closed.
    bool onTimeFirst = false;
};

// A time of a sequence's round that did not come: its times before the opening are negative.
constexpr double kNever = -1e9;

// One opening of a sequence; times in ms from the opening, kNever when it did not happen.
struct SequenceRound {
    std::string offset;  // "on time" without a freeze
    double freezeMs = kNever;
    double thawMs = kNever;
    double cutMs = kNever;     // the clamp first cut after output 5 was driven (a freeze may come first)
    double permitMs = kNever;  // and first permitted after that
    double closeMs = kNever;
    bool closedFrozen = false;  // the machine closed while the screen's thread stood still
    bool markLetGoAtClose = false;
    double checkMs = kNever;  // output 5 first let go: the first check after the opening
    double countMs = kNever;  // the counted cycles seen one up
    long counted = 0;     // by how much, when the round ended
    bool checked = false;
    std::string verdict;
    std::vector<std::pair<double, std::string>> timeline;
};

// The moulding machine around the program's end, on a thread of its own (the bench's thread taps
// the screen and ends the program meanwhile): it opens the mould, closes it as soon as it finds
// the clamp permitted once the mould has been open its least open time, keeps it closed its
// moulding time and opens it again while it cycles. Each opening is kept with the counted cycles
// read as it opened.
class Machine {
public:
    struct Opening {
        Clock::time_point opened;
        Clock::time_point closed;
        bool isClosed = false;
        long countAtOpen = -1;
    };
    Machine(IOBoardSimulator& board, const CycleCounter& counter, std::chrono::milliseconds leastOpen,
            std::chrono::milliseconds closedFor)
        : m_board(board), m_counter(counter), m_leastOpen(leastOpen), m_closedFor(closedFor),
          m_thread([this] { run(); })
    {
    }
    ~Machine()
    {
        m_stop = true;
        m_thread.join();
    }
    // Openings one after the other, or none (a mould open still closes on a permitted clamp).
    void cycle(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cycling = on;
    }
    // One opening at `at`, or as soon as the mould is closed after it, cycling or not; cycling
    // opens no sooner.
    void openAt(Clock::time_point at)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openAt = at;
        m_openAsked = true;
    }
    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }
    std::vector<Opening> openings() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openings;
    }

private:
    void run()
    {
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            const bool permitted = (m_board.heldOutputs() & kClamp) != 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_open) {
                    Opening& opening = m_openings.back();
                    if (now >= opening.opened + m_leastOpen && permitted) {
                        m_board.setInputs(uint16_t(m_board.inputs() & ~kMouldOpen));
                        opening.closed = now;
                        opening.isClosed = true;
                        m_open = false;
                        m_closedAt = now;
                    }
                } else if (m_openAsked ? now >= m_openAt : m_cycling && now >= m_closedAt + m_closedFor) {
                    m_openAsked = false;
                    Opening opening;
                    opening.countAtOpen = m_counter.value();
                    opening.opened = Clock::now();
                    m_board.setInputs(uint16_t(m_board.inputs() | kMouldOpen));
                    m_openings.push_back(opening);
                    m_open = true;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    IOBoardSimulator& m_board;
    const CycleCounter& m_counter;
    const std::chrono::milliseconds m_leastOpen;
    const std::chrono::milliseconds m_closedFor;
    mutable std::mutex m_mutex;
    bool m_open = false;
    bool m_cycling = false;
    bool m_openAsked = false;
    Clock::time_point m_openAt;
    Clock::time_point m_closedAt;
    std::vector<Opening> m_openings;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;  // last: it runs on the members above
};

// How a program's end is played.
enum class EndKind {
    PowerOff,  // the power-off of the settings screen, the screen's thread running on
    Sigterm,   // the system's SIGTERM with nothing pending
};

struct EndSequence {
    const char* name;
    EndKind kind;
    std::vector<Setting> settings;
    std::chrono::milliseconds systemEndsAfter;  // the SIGTERM after the power-off command
    bool inBriefRun;
};

// One program's end; times in ms from the moment named by the sequence (the answer that powers
// off, or the SIGTERM).
struct EndRound {
    double callMs = kNever;     // the power-off command recorded in the dry run's log
    double latchMs = kNever;    // from when the clamp stays cut: the first cut word from the moment on, or the cut
                                // before it that the board still held then (negative)
    double termMs = kNever;     // SIGTERM sent
    double killMs = kNever;     // SIGKILL sent (the process outlived SIGTERM by 1 s)
    double endMs = kNever;      // the process seen ended
    double permitMs = kNever;   // the first word with the clamp permitted from the latch on
    int exitStatus = -1;        // -1: ended by a signal
    uint16_t boardWord = 0;     // the board's held outputs at the round's end
    int openingsBefore = 0;     // openings before the moment, and of them checked before closing
    int checkedBefore = 0;
    int openingsAfter = 0;      // openings from the moment on, and of them closed
    int closedAfter = 0;
    bool ok = false;
    std::string verdict;
    std::vector<std::pair<double, std::string>> timeline;
};

// The running program, its board and what this program measures of it.
class Rig {
public:
    explicit Rig(std::vector<Setting> settings = {}) : m_settings(std::move(settings)) {}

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
        for (const Setting& setting : m_settings)
            if (!applySetting(setting, error))
                return false;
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
        // Up and detecting: on a loaded machine the window's build outlasts any wait of a round.
        const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kProgramStartWaitMs);
        while ((m_board.heldOutputs() & kClamp) == 0 || m_counter->value() < 0) {
            if (Clock::now() > giveUp) {
                *error = "the program never came up detecting with the clamp permitted";
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(kClosedFor);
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

    // One opening of `sequence`; the screen's thread frozen from `offset` (from the opening or
    // ejector back, as the sequence says) when `offset` is set. An opening closed unchecked is a
    // finding, not an error: errors are a program or machine that does not go on.
    bool playSequence(const Sequence& sequence, const std::chrono::milliseconds* offset, SequenceRound* round,
                      std::string* error)
    {
        if (!m_program.isRunning()) {
            *error = "the program is not running";
            return false;
        }
        if (!waitFor([this] { return (m_board.heldOutputs() & kClamp) != 0 && m_counter->value() >= 0; })) {
            *error = "the clamp is not permitted before the opening, or the counters are not readable";
            return false;
        }
        const long countBefore = m_counter->value();
        // Output 5 driven before the opening: the first check lets it go.
        setInput(kMarkInput, true);
        std::this_thread::sleep_for(kMarkPulse);
        setInput(kMarkInput, false);
        if (!waitFor([this] { return (m_board.heldOutputs() & kMark) == 0; })) {
            *error = "output 5 was not driven by input 5";
            return false;
        }
        std::this_thread::sleep_for(kMarkSettle);
        const uint16_t wordBefore = m_board.heldOutputs();
        const Clock::time_point wordBeforeAt = Clock::now();
        ThreadFreeze freeze(pid_t(m_program.pid()));
        // A negative offset from the opening: the thread stands still that long before it.
        bool frozen = false;
        Clock::time_point frozenAt;
        if (offset && *offset < 0ms && !sequence.fromEjectorBack) {
            if (!freeze.freeze(error))
                return false;
            frozenAt = Clock::now();
            frozen = true;
            std::this_thread::sleep_until(frozenAt - *offset);
        }
        const Clock::time_point opening = Clock::now();
        setInput(kMouldOpen, true);
        const auto since = [&opening](Clock::time_point at) { return msBetween(opening, at); };
        auto& events = round->timeline;
        if (frozen) {
            round->freezeMs = since(frozenAt);
            events.emplace_back(round->freezeMs, "screen's thread frozen");
        }
        events.emplace_back(0.0, "opened");

        const bool ejectorBack = sequence.ejectorBackMs >= 0;
        const Clock::time_point ejectorBackAt = opening + std::chrono::milliseconds(sequence.ejectorBackMs);
        const Clock::time_point freezeAt = (sequence.fromEjectorBack ? ejectorBackAt : opening) +
                                           (offset ? *offset : 0ms);
        bool ejectorBackDone = !ejectorBack;
        bool thawed = offset == nullptr;
        bool closed = false;
        Clock::time_point closedAt;
        const Clock::time_point giveUp = opening + sequence.freeze + kPatient;
        // A machine that closes before its ejector is back shows no ejector back.
        while (!closed || !thawed) {
            const Clock::time_point now = Clock::now();
            if (now > giveUp) {
                *error = "the machine never found the clamp permitted to close";
                return false;
            }
            if (!ejectorBackDone && now >= ejectorBackAt && !closed) {
                setInput(kEjectorBack, true);
                events.emplace_back(since(now), "ejector back");
                ejectorBackDone = true;
            }
            if (offset && !frozen && now >= freezeAt) {
                if (!freeze.freeze(error))
                    return false;
                frozenAt = Clock::now();
                frozen = true;
                round->freezeMs = since(frozenAt);
                events.emplace_back(round->freezeMs, "screen's thread frozen");
            }
            if (frozen && !thawed && now >= frozenAt + sequence.freeze) {
                if (!freeze.thaw(error))
                    return false;
                thawed = true;
                round->thawMs = since(Clock::now());
                events.emplace_back(round->thawMs, "screen's thread back");
            }
            const uint16_t held = m_board.heldOutputs();
            if (!closed && now >= opening + std::chrono::milliseconds(sequence.leastOpenMs) && (held & kClamp) != 0) {
                setInput(uint16_t(kMouldOpen | kEjectorBack), false);
                closedAt = now;
                closed = true;
                round->closeMs = since(now);
                round->closedFrozen = frozen && !thawed;
                round->markLetGoAtClose = (held & kMark) != 0;
                events.emplace_back(round->closeMs, "closed");
            }
            std::this_thread::sleep_for(1ms);
        }
        const bool counted = waitFor([&] { return m_counter->value() > countBefore; });
        std::this_thread::sleep_until(closedAt + kClosedFor);
        Clock::time_point countedAt;
        if (counted && m_counter->passed(countBefore, &countedAt)) {
            round->countMs = since(countedAt);
            events.emplace_back(round->countMs, "counted");
        }
        round->counted = m_counter->value() - countBefore;

        // The output words on the wire from output 5 driven on (a freeze before the opening comes
        // after it), each with the bits it changed.
        const struct {
            uint16_t bit;
            const char* set;
            const char* cleared;
        } bits[] = {{kClamp, "clamp permitted", "clamp cut"},
                    {kEjector, "ejector permitted", "ejector cut"},
                    {kMark, "output 5 let go (a check)", "output 5 driven"}};
        uint16_t last = wordBefore;
        for (const Wire::Word& word : m_wire->wordsAfter(wordBeforeAt)) {
            const double at = since(word.at);
            std::string changes;
            for (const auto& b : bits)
                if ((word.value & b.bit) != (last & b.bit))
                    changes += std::string(changes.empty() ? "" : ", ") +
                               ((word.value & b.bit) != 0 ? b.set : b.cleared);
            if (!changes.empty()) {
                char value[16];
                std::snprintf(value, sizeof value, " [0x%03x]", unsigned(word.value & 0x3ffu));
                events.emplace_back(at, changes + value);
            }
            if ((last & kClamp) != 0 && (word.value & kClamp) == 0 && round->cutMs == kNever)
                round->cutMs = at;
            if ((last & kClamp) == 0 && (word.value & kClamp) != 0 && round->cutMs != kNever &&
                round->permitMs == kNever)
                round->permitMs = at;
            if ((last & kMark) == 0 && (word.value & kMark) != 0 && round->checkMs == kNever && word.at > opening)
                round->checkMs = at;
            last = word.value;
        }
        // The IO thread's silences (it sends a frame every pass, every 5 ms or so).
        for (const auto& silence : m_wire->silences(wordBeforeAt, Clock::now(), kSilence)) {
            events.emplace_back(since(silence.first), "the board hears nothing");
            events.emplace_back(since(silence.second), "frames again");
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Only the screen's thread checks, every check lets output 5 go, and the cavity check counts
        // the cycle right after it permits the clamp.
        if (round->closedFrozen)
            round->verdict = "NO: closed while the screen's thread stood still";
        else if (!round->markLetGoAtClose)
            round->verdict = "NO: closed before any check (output 5 still driven)";
        else if (round->countMs == kNever)
            round->verdict = "NO: never counted";
        else if (round->countMs - round->closeMs > kCountAfterPermitMs)
            round->verdict = "NO: closed " + msText(round->countMs - round->closeMs) + " ms before the cycle was counted";
        else
            round->verdict = "yes";
        round->checked = round->verdict == "yes";
        if (!counted) {
            *error = "the opening was never counted";
            return false;
        }
        return true;
    }

    // The program's end of `sequence`: one opening checked and the mould closed first; then the
    // power-off from the settings screen (the dry run records "init 0" and the process goes on,
    // as it goes on after a real `reboot` or `init 0` returns until the system ends it), the
    // system's SIGTERM 500 ms after the command and SIGKILL 1 s later; or the SIGTERM alone with
    // nothing pending. The machine goes on after the end on the board's last word. A clamp let go
    // is a finding, not an error: errors are a program or a screen that does not go on.
    bool playEnd(const EndSequence& sequence, EndRound* round, std::string* error)
    {
        if (!m_program.isRunning()) {
            *error = "the program is not running";
            return false;
        }
        // The power-off runs its command: only ever recorded by the dry run.
        if (!inDryRun()) {
            *error = "the program does not run in the dry run (MONITOR_DRY_RUN=1): nothing is played";
            return false;
        }
        if (!waitFor([this] { return (m_board.heldOutputs() & kClamp) != 0 && m_counter->value() >= 0; })) {
            *error = "the clamp is not permitted before the first opening, or the counters are not readable";
            return false;
        }
        Machine machine(m_board, *m_counter, kEndLeastOpen, kEndClosedFor);
        const Clock::time_point first = Clock::now();
        machine.openAt(first);
        if (!waitFor([&] { return settled(machine); })) {
            *error = "the first opening was not closed and counted";
            return false;
        }
        std::this_thread::sleep_for(kEndClosedFor);

        Clock::time_point moment;  // the answer that powers off, or the SIGTERM
        Clock::time_point callAt;
        bool called = false;
        if (sequence.kind == EndKind::PowerOff) {
            // The machine cycles while the screens are tapped through; it stops opening before
            // the answer that powers off, so that the clamp is permitted and nothing pending then.
            machine.cycle(true);
            if (!powerOffQuestion(error))
                return false;
            machine.cycle(false);
            if (!waitFor([&] { return settled(machine); })) {
                *error = "the machine's last opening before the power-off was not closed and counted";
                return false;
            }
            const int recordedBefore = recordedPowerOffs();
            // The machine opens 200 ms after the answer and goes on cycling.
            const auto answered = [&](Clock::time_point at) {
                moment = at;
                machine.openAt(at + 200ms);
                machine.cycle(true);
            };
            if (!answerRestartQuestion(false, answered, error))
                return false;
            called = waitFor([&] { return recordedPowerOffs() > recordedBefore; }, 2ms);
            callAt = Clock::now();
            if (!called) {
                *error = "the power-off command was never recorded";
                return false;
            }
            std::this_thread::sleep_until(callAt + sequence.systemEndsAfter);
        } else {
            moment = Clock::now();
        }
        const qint64 pid = m_program.pid();
        const Clock::time_point termAt = Clock::now();
        ::kill(pid_t(pid), SIGTERM);
        round->exitStatus = m_program.waitForExit(1000);
        Clock::time_point killAt;
        bool killed = false;
        if (m_program.isRunning()) {
            killAt = Clock::now();
            killed = true;
            ::kill(pid_t(pid), SIGKILL);
            m_program.waitForExit(5000);
        }
        const Clock::time_point endAt = Clock::now();
        if (m_program.isRunning()) {
            *error = "the program outlived SIGKILL";
            return false;
        }
        // After a SIGTERM alone the machine opens 1 s after the end; after the power-off it goes
        // on as it was.
        if (sequence.kind == EndKind::Sigterm)
            machine.openAt(endAt + 1s);
        std::this_thread::sleep_until(endAt + kWatchAfterEnd);
        machine.cycle(false);
        round->boardWord = m_board.heldOutputs();
        const std::vector<Machine::Opening> openings = machine.openings();
        const std::vector<Wire::Word> words = m_wire->wordsAfter(first);

        const auto since = [&moment](Clock::time_point at) { return msBetween(moment, at); };
        auto& events = round->timeline;
        if (called) {
            round->callMs = since(callAt);
            events.emplace_back(0.0, "answered: power off, no restart");
            events.emplace_back(round->callMs, "\"init 0\" recorded");
        }
        round->termMs = since(termAt);
        events.emplace_back(round->termMs, "SIGTERM");
        if (killed) {
            round->killMs = since(killAt);
            events.emplace_back(round->killMs, "SIGKILL");
        }
        round->endMs = since(endAt);
        events.emplace_back(round->endMs, "the process ended");
        for (const Machine::Opening& opening : openings) {
            const bool before = opening.opened < moment;
            Clock::time_point countedAt;
            const bool counted = m_counter->passed(opening.countAtOpen, &countedAt) && countedAt > opening.opened;
            // The cavity check counts the cycle right after it permits the clamp.
            const auto countDue = std::chrono::milliseconds(int(kCountAfterPermitMs));
            const bool checked = opening.isClosed && counted && countedAt <= opening.closed + countDue;
            if (before) {
                ++round->openingsBefore;
                round->checkedBefore += checked ? 1 : 0;
            } else {
                ++round->openingsAfter;
                round->closedAfter += opening.isClosed ? 1 : 0;
            }
            // The openings long before the moment only as a count.
            if (opening.opened < moment - kTimelineBefore)
                continue;
            events.emplace_back(since(opening.opened), "opened");
            if (opening.isClosed)
                events.emplace_back(since(opening.closed), checked ? "closed" : "closed UNCHECKED");
            if (counted)
                events.emplace_back(since(countedAt), "counted");
        }
        uint16_t last = 0;
        bool haveLast = false;
        // The board holds the last word it got: a clamp withdrawn before the moment and not
        // permitted since is withdrawn from the moment on, though no word comes at the moment.
        bool cutAtMoment = false;
        Clock::time_point cutSince;
        for (const Wire::Word& word : words) {
            if (word.at >= moment)
                break;
            const bool cut = (word.value & kClamp) == 0;
            if (cut && !cutAtMoment)
                cutSince = word.at;
            cutAtMoment = cut;
        }
        if (cutAtMoment)
            round->latchMs = since(cutSince);
        for (const Wire::Word& word : words) {
            const bool permitted = (word.value & kClamp) != 0;
            if (word.at >= moment && !permitted && round->latchMs == kNever)
                round->latchMs = since(word.at);
            if (word.at >= moment && round->latchMs != kNever && permitted && round->permitMs == kNever)
                round->permitMs = since(word.at);
            const bool changed = !haveLast || ((word.value ^ last) & (kClamp | kEjector)) != 0;
            if (word.at >= moment - kTimelineBefore && changed) {
                char text[64];
                std::snprintf(text, sizeof text, "%s [0x%03x]", permitted ? "clamp permitted" : "clamp cut",
                              unsigned(word.value & 0x3ffu));
                events.emplace_back(since(word.at), text);
            }
            last = word.value;
            haveLast = true;
        }
        for (const auto& silence : m_wire->silences(moment, endAt, kSilence)) {
            events.emplace_back(since(silence.first), "the board hears nothing");
            events.emplace_back(since(silence.second), "frames again");
        }
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        std::vector<std::string> faults;
        if (round->checkedBefore != round->openingsBefore)
            faults.push_back(std::to_string(round->openingsBefore - round->checkedBefore) +
                             " opening(s) before closed unchecked");
        if (round->latchMs == kNever || round->latchMs > round->endMs)
            faults.push_back("the clamp was not withdrawn before the end");
        else if (called && round->latchMs > round->callMs)
            faults.push_back("the clamp was withdrawn only after the command");
        if (round->permitMs != kNever)
            faults.push_back("the clamp permitted again at " + msText(round->permitMs) + " ms");
        if ((round->boardWord & kClamp) != 0)
            faults.push_back("the board kept the clamp permitted after the end");
        if (round->closedAfter > 0)
            faults.push_back(std::to_string(round->closedAfter) + " opening(s) after closed");
        round->ok = faults.empty();
        if (round->ok) {
            round->verdict = "yes";
        } else {
            round->verdict = "NO:";
            for (const std::string& fault : faults)
                round->verdict += " " + fault + ";";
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

private:
    // Whether the program runs in the dry run: its environment as the kernel keeps it.
    bool inDryRun() const
    {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(m_program.pid()));
        if (!environment.open(QIODevice::ReadOnly))
            return false;
        return environment.readAll().split('\0').contains(QByteArray("MONITOR_DRY_RUN=1"));
    }

    // The machine's last opening closed and counted, the clamp permitted.
    bool settled(const Machine& machine) const
    {
        const std::vector<Machine::Opening> openings = machine.openings();
        return !openings.empty() && openings.back().isClosed && (m_board.heldOutputs() & kClamp) != 0 &&
               m_counter->value() > openings.back().countAtOpen;
    }

    // The power-off commands the dry run has recorded so far.
    int recordedPowerOffs() const
    {
        QFile log(m_dir.filePath(QString::fromLatin1(ShellRunner::kDryRunLog)));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QByteArray& line : log.readAll().split('\n'))
            count += line.trimmed() == "init 0" ? 1 : 0;
        return count;
    }

    // The window holding the keyboard focus on the program's display and its size; 0 when none.
    unsigned long focusedWindow(QSize* size) const
    {
        const QString id = xdotool({QStringLiteral("getwindowfocus")});
        bool ok = false;
        const unsigned long window = id.toULong(&ok);
        if (!ok)
            return 0;
        static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        const QRegularExpressionMatch match = geometry.match(xdotool({QStringLiteral("getwindowgeometry"), id}));
        *size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        return window;
    }
    // Waits for a window of `size` other than `other` to hold the focus; 0 on timeout.
    unsigned long waitForWindow(const QSize& size, unsigned long other) const
    {
        const Clock::time_point end = Clock::now() + kPatient;
        while (Clock::now() < end && m_program.isRunning()) {
            QSize shown;
            const unsigned long window = focusedWindow(&shown);
            if (window != 0 && window != other && shown == size)
                return window;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }
    // Taps `window` at `offset` from its top left corner.
    void tap(unsigned long window, const QPoint& offset) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                 QString::number(offset.x()), QString::number(offset.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    }
    QString xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_program.display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(5000);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    }

    // From the main screen to the power-off's first question, answered yes: the settings' button
    // on the side panel, the power-off button on the settings' first page. Then the settings
    // close, the program waits 1 s and asks whether to restart.
    bool powerOffQuestion(std::string* error)
    {
        QSize shown;
        const unsigned long mainWindow = focusedWindow(&shown);
        m_program.click(kSettingsButton);
        const unsigned long settings = waitForWindow(kSettingsSize, mainWindow);
        if (settings == 0) {
            *error = "the settings did not open";
            return false;
        }
        tap(settings, kPowerOffButton);
        m_powerOffBox = waitForWindow(kQuestionSize, settings);
        if (m_powerOffBox == 0) {
            *error = "the power-off's question did not come";
            return false;
        }
        tap(m_powerOffBox, kQuestionYes);
        return true;
    }
    // Waits for the restart question and answers it: `restart` or power off. `beforeTap` is
    // called with the moment of the tap, just before it.
    bool answerRestartQuestion(bool restart, const std::function<void(Clock::time_point)>& beforeTap,
                               std::string* error)
    {
        // The same box asks again: first it goes away with the settings.
        const Clock::time_point end = Clock::now() + kPatient;
        QSize shown;
        while (focusedWindow(&shown) == m_powerOffBox && shown == kQuestionSize && Clock::now() < end)
            std::this_thread::sleep_for(20ms);
        const unsigned long box = waitForWindow(kQuestionSize, 0);
        if (box == 0) {
            *error = "the restart question did not come";
            return false;
        }
        beforeTap(Clock::now());
        tap(box, restart ? kQuestionYes : kQuestionNo);
        return true;
    }

    void setInput(uint16_t bits, bool on)
    {
        const uint16_t inputs = m_board.inputs();
        m_board.setInputs(on ? uint16_t(inputs | bits) : uint16_t(inputs & ~bits));
    }
    // Sets one value of a row of the demo's PARAM.db, with the sqlite3 command.
    bool applySetting(const Setting& setting, std::string* error)
    {
        const auto sqlite = [](const QString& sql, QString* out) {
            QProcess process;
            process.start(QStringLiteral("sqlite3"), {QStringLiteral("PARAM.db"), sql});
            if (!process.waitForFinished(20000) || process.exitCode() != 0)
                return false;
            *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
            return true;
        };
        const QString row = QString::fromLatin1(setting.row);
        QString value;
        if (!sqlite(QStringLiteral("select value from sysparam where name='%1'").arg(row), &value)) {
            *error = "sqlite3 cannot read PARAM.db";
            return false;
        }
        QStringList values = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (setting.position < 1 || setting.position > values.size()) {
            *error = std::string("PARAM.db has no position ") + std::to_string(setting.position) + " in " + setting.row;
            return false;
        }
        values[setting.position - 1] = QString::number(setting.value);
        QString changed;
        if (!sqlite(QStringLiteral("update sysparam set value='%1' where name='%2'; select changes();")
                        .arg(values.join(QLatin1Char(' ')), row),
                    &changed) ||
            changed != QLatin1String("1")) {
            *error = std::string("cannot set ") + setting.row + " in PARAM.db";
            return false;
        }
        return true;
    }

    template <typename Done>
    static bool waitFor(Done done, std::chrono::milliseconds step = 1ms)
    {
        const Clock::time_point end = Clock::now() + kPatient;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(step);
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
                           "(\\d+) ms late: the IO thread withdraws(?:.*\\[queued (\\d+) ms before\\])?"));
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
                // A line that waited in the IO thread's log queue says how long.
                const qint64 wallMicros = second.toMSecsSinceEpoch() * 1000 + match.captured(2).toLongLong() -
                                          match.captured(4).toLongLong() * 1000;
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
    const std::vector<Setting> m_settings;
    // The power-off's question box (it asks whether to restart next).
    unsigned long m_powerOffBox = 0;
    // One moment on both clocks, for the program's log times.
    const qint64 m_wallMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const Clock::time_point m_steadyAtWall = Clock::now();
};

// The program runs for one benchmark family or sequence at a time: another set of parameters
// is another program, started when its first round comes.
std::unique_ptr<Rig> g_rig;
const void* g_rigFor = nullptr;
std::string g_rigError;

// The running program of `owner` with `settings`; null when it did not start (g_rigError says
// why). `started` tells whether it started now.
Rig* rigFor(const void* owner, const std::vector<Setting>& settings, bool* started)
{
    *started = false;
    if (g_rigFor == owner)
        return g_rig.get();
    g_rig.reset();
    g_rigFor = owner;
    g_rigError.clear();
    auto rig = std::make_unique<Rig>(settings);
    if (!rig->start(&g_rigError)) {
        std::fprintf(stderr, "set-up failed: %s\n", g_rigError.c_str());
        return nullptr;
    }
    g_rig = std::move(rig);
    *started = true;
    return g_rig.get();
}

// A round that went wrong on the way ends its program: the rounds after it have none.
void dropRig(benchmark::State& state, const std::string& error)
{
    g_rigError = error;
    g_rig.reset();
    state.SkipWithError(error.c_str());
}

int freezeRuns()
{
    return qEnvironmentVariableIsSet("MONITOR_BENCH_FREEZE_RUNS")
               ? std::max(1, qEnvironmentVariableIntValue("MONITOR_BENCH_FREEZE_RUNS"))
               : 3;
}

bool briefRun()
{
    return qEnvironmentVariableIntValue("MONITOR_BENCH_FREEZE_BRIEF") == 1;
}

// ---- the edge alone ----

Round g_edgeReference;
std::vector<Round> g_rounds;

// Where the freeze starts, in ms after the edge (negative: before it).
const int kOffsetsMs[] = {-250, -100, 0, 20};

void FreezeAroundTheEdge(benchmark::State& state)
{
    static const char kOwner = 0;
    const std::chrono::milliseconds offset(state.range(0));
    const std::string name = std::to_string(offset.count());
    for (auto _ : state) {
        bool started = false;
        Rig* rig = rigFor(&kOwner, {}, &started);
        if (!rig) {
            state.SkipWithError(("no program to measure: " + g_rigError).c_str());
            break;
        }
        std::string error;
        if (started) {
            // The on-time round: the program runs its cycle and the set-up works.
            g_edgeReference.offset = "on time";
            if (!rig->play(&g_edgeReference, nullptr, &error)) {
                dropRig(state, "on time: " + error);
                break;
            }
        }
        Round round;
        round.offset = name;
        const bool played = rig->play(&round, &offset, &error);
        g_rounds.push_back(round);
        if (!played) {
            dropRig(state, error);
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
    for (int offset : kOffsetsMs)
        b->Arg(offset);
    b->ArgName("offset")->Iterations(1)->Repetitions(freezeRuns())->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(FreezeAroundTheEdge)->Apply(offsets);

// ---- whole sequences with pre-cut ----

const std::vector<Sequence>& sequences()
{
    // system1: semi-automatic at 1, product check at 2, pre-cut (0.1 s) at 6; trigInDelay: product
    // delay at 1, cavity delay at 2 (0.1 s); system6: input confirmation (100 ms) at 9.
    static const std::vector<Sequence> all = {
        {"semi-automatic, pre-cut 0.5 s, delays 0.5 s + 2.0 s",
         {{"system1", 1, 1}, {"system1", 2, 1}, {"system1", 6, 5}, {"trigInDelay", 1, 5}, {"trigInDelay", 2, 20}},
         1500, 3500, true, 5000ms, {-100}, true},
        {"automatic, confirmation 100 ms, pre-cut 0.2 s, delays 0.2 s + 0.3 s",
         {{"system1", 2, 1}, {"system1", 6, 2}, {"trigInDelay", 1, 2}, {"trigInDelay", 2, 3}, {"system6", 9, 1}},
         -1, 2500, false, 3000ms, {30, 50, 70, 90}, true},
        {"automatic, confirmation 100 ms, pre-cut 0.5 s, delays 1.0 s + 1.5 s",
         {{"system1", 2, 1}, {"system1", 6, 5}, {"trigInDelay", 1, 10}, {"trigInDelay", 2, 15}, {"system6", 9, 1}},
         -1, 2500, false, 3000ms, {30, 50, 70, 90}, false},
        // Longer than the IO thread's 10 s heartbeat limit: the opening 9.8 s into the freeze, the
        // thread silent from 10 s on.
        {"automatic, delays 0.2 s + 0.3 s, frozen 20 s",
         {{"system1", 2, 1}, {"trigInDelay", 1, 2}, {"trigInDelay", 2, 3}},
         -1, 2000, false, 20000ms, {-9800}, false},
        // The opening 13 s into the freeze, after the IO thread has gone silent at its heartbeat
        // limit and the board keeps the clamp cut; the machine closes as soon as it finds the clamp
        // permitted after 0.3 s open, so a latch let go before the opening is read closes it
        // unchecked. The one 20 s round of the brief run.
        {"automatic, delays 0.2 s + 0.3 s, frozen 20 s, the opening inside the IO thread's silence",
         {{"system1", 2, 1}, {"trigInDelay", 1, 2}, {"trigInDelay", 2, 3}},
         -1, 300, false, 20000ms, {-13000}, true, true},
        // The opening and the ejector's return in one change of the inputs; frozen 4 s from just
        // after the product check.
        {"semi-automatic, opening and ejector back at once, pre-cut 0.5 s, delays 0.5 s + 2.0 s",
         {{"system1", 1, 1}, {"system1", 2, 1}, {"system1", 6, 5}, {"trigInDelay", 1, 5}, {"trigInDelay", 2, 20}},
         0, 3000, false, 4000ms, {600}, false},
        // The ejector back 0.6 s after the opening, inside the 1.0 s product countdown, the monitor
        // not holding the ejector (system2 position 9): the cavity check follows the product check.
        {"semi-automatic, ejector back inside the product countdown, pre-cut 0.5 s, delays 1.0 s + 2.0 s",
         {{"system1", 1, 1},
          {"system1", 2, 1},
          {"system1", 6, 5},
          {"system2", 9, 1},
          {"trigInDelay", 1, 10},
          {"trigInDelay", 2, 20}},
         600, 2500, false, 3000ms, {300}, false},
        // The two-colour machine (numFailDetect position 1), mould side 0 (position 2): its arming
        // input 2 inside the product countdown.
        {"two-colour side 0, automatic, arming input inside the product countdown, pre-cut 0.5 s, delays 1.0 s + "
         "2.0 s",
         {{"numFailDetect", 1, 1},
          {"numFailDetect", 2, 0},
          {"system1", 2, 1},
          {"system1", 6, 5},
          {"trigInDelay", 1, 10},
          {"trigInDelay", 2, 20}},
         600, 2500, false, 3000ms, {300}, false},
    };
    return all;
}

struct SequenceRow {
    size_t sequence;
    SequenceRound round;
};
std::vector<SequenceRow> g_sequenceRounds;

void FreezeInASequence(benchmark::State& state)
{
    const size_t index = size_t(state.range(0));
    const Sequence& sequence = sequences()[index];
    const std::chrono::milliseconds offset(state.range(1));
    for (auto _ : state) {
        bool started = false;
        Rig* rig = rigFor(&sequence, sequence.settings, &started);
        if (!rig) {
            state.SkipWithError(("no program to measure: " + g_rigError).c_str());
            break;
        }
        std::string error;
        if (started && (!briefRun() || sequence.onTimeFirst)) {
            SequenceRow reference{index, {}};
            reference.round.offset = "on time";
            const bool played = rig->playSequence(sequence, nullptr, &reference.round, &error);
            g_sequenceRounds.push_back(reference);
            if (!played) {
                dropRig(state, "on time: " + error);
                break;
            }
        }
        SequenceRow row{index, {}};
        row.round.offset = std::to_string(offset.count());
        const bool played = rig->playSequence(sequence, &offset, &row.round, &error);
        g_sequenceRounds.push_back(row);
        if (!played) {
            dropRig(state, error);
            break;
        }
        const SequenceRound& r = row.round;
        state.SetIterationTime(std::max(0.0, r.closeMs) / 1000.0);
        state.counters["cut_ms"] = r.cutMs;
        state.counters["permit_ms"] = r.permitMs;
        state.counters["close_ms"] = r.closeMs;
        state.counters["check_ms"] = r.checkMs;
        state.counters["checked"] = r.checked ? 1 : 0;
    }
}

void sequenceOffsets(benchmark::internal::Benchmark* b)
{
    for (size_t i = 0; i < sequences().size(); ++i) {
        if (briefRun() && !sequences()[i].inBriefRun)
            continue;
        for (int offset : sequences()[i].offsetsMs) {
            b->Args({int64_t(i), offset});
            if (briefRun())
                break;
        }
    }
    b->ArgNames({"sequence", "offset"})->Iterations(1)->Repetitions(briefRun() ? 1 : freezeRuns())->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(FreezeInASequence)->Apply(sequenceOffsets);

// ---- the program's ends ----

const std::vector<EndSequence>& endSequences()
{
    // system1: product check at 2; trigInDelay: product delay at 1, cavity delay at 2 (0.1 s).
    static const std::vector<EndSequence> all = {
        // In the dry run `reboot` starts the program again in place at once (core/dryrunrestart.h),
        // `init 0` is recorded and the process goes on: as the real commands return while the
        // system ends the processes.
        {"reboot: the power-off from the settings, automatic, delays 0.2 s + 0.3 s",
         EndKind::PowerOff,
         {{"system1", 2, 1}, {"trigInDelay", 1, 2}, {"trigInDelay", 2, 3}},
         500ms,
         true},
        {"exit: SIGTERM with nothing pending, automatic, delays 0.2 s + 0.3 s",
         EndKind::Sigterm,
         {{"system1", 2, 1}, {"trigInDelay", 1, 2}, {"trigInDelay", 2, 3}},
         0ms,
         false},
        // A slower system: the opening after the answer is checked while the process lives, and
        // its check lets go of nothing.
        {"reboot, the system's SIGTERM 2 s after the command: the power-off from the settings, automatic, delays "
         "0.2 s + 0.3 s",
         EndKind::PowerOff,
         {{"system1", 2, 1}, {"trigInDelay", 1, 2}, {"trigInDelay", 2, 3}},
         2000ms,
         false},
    };
    return all;
}

struct EndRow {
    size_t sequence;
    EndRound round;
};
std::vector<EndRow> g_endRounds;

// Each round ends its program: the next one starts its own.
void ProgramEnd(benchmark::State& state)
{
    const size_t index = size_t(state.range(0));
    const EndSequence& sequence = endSequences()[index];
    for (auto _ : state) {
        g_rig.reset();
        g_rigFor = nullptr;
        bool started = false;
        Rig* rig = rigFor(&sequence, sequence.settings, &started);
        if (!rig) {
            state.SkipWithError(("no program to end: " + g_rigError).c_str());
            break;
        }
        EndRow row{index, {}};
        std::string error;
        const bool played = rig->playEnd(sequence, &row.round, &error);
        g_rig.reset();
        g_rigFor = nullptr;
        if (!played) {
            state.SkipWithError(error.c_str());
            break;
        }
        g_endRounds.push_back(row);
        const EndRound& r = row.round;
        state.SetIterationTime(std::max(0.0, r.endMs) / 1000.0);
        state.counters["latch_ms"] = r.latchMs;
        state.counters["end_ms"] = r.endMs;
        state.counters["held"] = r.ok ? 1 : 0;
    }
}

void endSequenceArgs(benchmark::internal::Benchmark* b)
{
    for (size_t i = 0; i < endSequences().size(); ++i)
        if (!briefRun() || endSequences()[i].inBriefRun)
            b->Arg(int64_t(i));
    b->ArgName("sequence")->Iterations(1)->Repetitions(briefRun() ? 1 : freezeRuns())->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(ProgramEnd)->Apply(endSequenceArgs);

// ---- the tables ----

void printEdgeTable()
{
    if (g_rounds.empty())
        return;
    std::printf("\nthe screen's thread frozen %lld ms; edge: mould open set on the board; the clamp is due withdrawn "
                "within %.0f ms of it\n",
                static_cast<long long>(kFreeze.count()), kDueMs);
    std::printf("%-8s %9s %7s %14s %7s %9s %9s %8s  %s\n", "offset", "freeze ms", "stop ms", "withdraw ms", "gap ms",
                "check ms", "permit ms", "checked", "withdrawn by");
    std::vector<Round> rows = {g_edgeReference};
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

// A time of a sequence's round, or "-" for one that did not come.
std::string orDash(double ms)
{
    return ms == kNever ? std::string("-") : msText(ms);
}

void printSequenceTables()
{
    for (size_t i = 0; i < sequences().size(); ++i) {
        std::vector<const SequenceRound*> rounds;
        for (const SequenceRow& row : g_sequenceRounds)
            if (row.sequence == i)
                rounds.push_back(&row.round);
        if (rounds.empty())
            continue;
        const Sequence& sequence = sequences()[i];
        std::printf("\n%s: the screen's thread frozen %lld ms from the offset after %s; the machine closes once "
                    "the clamp is permitted, %d ms after the opening at the earliest. ms from the opening\n",
                    sequence.name, static_cast<long long>(sequence.freeze.count()),
                    sequence.fromEjectorBack ? "ejector back" : "the opening", sequence.leastOpenMs);
        std::printf("%-8s %6s %6s %9s %9s %7s %11s %8s %7s  %s\n", "offset", "frozen", "back", "clamp cut",
                    "permitted", "closed", "first check", "counted", "counts", "checked before the clamp was permitted again");
        std::map<std::string, std::pair<int, int>> tally;  // offset -> checked, rounds
        for (const SequenceRound* r : rounds) {
            std::printf("%-8s %6s %6s %9s %9s %7s %11s %8s %7ld  %s\n", r->offset.c_str(), orDash(r->freezeMs).c_str(),
                        orDash(r->thawMs).c_str(), orDash(r->cutMs).c_str(), orDash(r->permitMs).c_str(),
                        orDash(r->closeMs).c_str(), orDash(r->checkMs).c_str(), orDash(r->countMs).c_str(), r->counted,
                        r->verdict.c_str());
            auto& t = tally[r->offset];
            t.first += r->checked ? 1 : 0;
            ++t.second;
        }
        for (const auto& t : tally)
            std::printf("  offset %s: %d of %d openings checked before the clamp was permitted again\n",
                        t.first.c_str(), t.second.first, t.second.second);
        std::printf("  timelines (ms from the opening; output 5 let go = a check ran):\n");
        for (const SequenceRound* r : rounds) {
            std::string line = "  " + r->offset + ":";
            for (const auto& event : r->timeline)
                line += " " + msText(event.first) + " " + event.second + ";";
            std::printf("%s\n", line.c_str());
        }
    }
}


void printEndTables()
{
    for (size_t i = 0; i < endSequences().size(); ++i) {
        std::vector<const EndRound*> rounds;
        for (const EndRow& row : g_endRounds)
            if (row.sequence == i)
                rounds.push_back(&row.round);
        if (rounds.empty())
            continue;
        const EndSequence& sequence = endSequences()[i];
        const bool powerOff = sequence.kind == EndKind::PowerOff;
        std::printf("\n%s: the machine closes as soon as it finds the clamp permitted %lld ms after the opening; "
                    "ms from %s\n",
                    sequence.name, static_cast<long long>(kEndLeastOpen.count()),
                    powerOff ? "the answer that powers off" : "SIGTERM");
        std::printf("%-5s %8s %8s %8s %8s %8s %6s %9s %10s %9s  %s\n", "run", "command", "latched", "SIGTERM",
                    "SIGKILL", "ended", "exit", "permitted", "board word", "openings",
                    "the clamp withdrawn from the moment on, every opening checked before it closed");
        int run = 0;
        int held = 0;
        for (const EndRound* r : rounds) {
            char openings[32];
            std::snprintf(openings, sizeof openings, "%d/%d,%d/%d", r->checkedBefore, r->openingsBefore,
                          r->closedAfter, r->openingsAfter);
            char board[16];
            std::snprintf(board, sizeof board, "0x%03x", unsigned(r->boardWord & 0x3ffu));
            std::printf("%-5d %8s %8s %8s %8s %8s %6d %9s %10s %9s  %s\n", ++run, orDash(r->callMs).c_str(),
                        orDash(r->latchMs).c_str(), orDash(r->termMs).c_str(), orDash(r->killMs).c_str(),
                        orDash(r->endMs).c_str(), r->exitStatus, orDash(r->permitMs).c_str(), board, openings,
                        r->verdict.c_str());
            held += r->ok ? 1 : 0;
        }
        std::printf("  openings: checked/before the moment, closed/from the moment on; exit -1: ended by a signal\n");
        std::printf("  %d of %d runs held the clamp withdrawn from the moment on\n", held, run);
        std::printf("  timelines (ms from %s):\n", powerOff ? "the answer" : "SIGTERM");
        run = 0;
        for (const EndRound* r : rounds) {
            std::string line = "  " + std::to_string(++run) + ":";
            for (const auto& event : r->timeline)
                line += " " + msText(event.first) + " " + event.second + ";";
            std::printf("%s\n", line.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // CI's short mode: one round on the wire (the program's start, its round on time and one
    // freeze at the edge), unless a filter is given. The rest is for the command line.
    std::vector<char*> arguments(argv, argv + argc);
    std::string ciFilter = "--benchmark_filter=^FreezeAroundTheEdge/offset:0/";
    const bool filtered = std::any_of(arguments.begin(), arguments.end(), [](const char* a) {
        return std::strncmp(a, "--benchmark_filter", 18) == 0;
    });
    if (qEnvironmentVariableIntValue("MONITOR_BENCH_CI") == 1 && !filtered)
        arguments.push_back(&ciFilter[0]);
    argc = int(arguments.size());
    arguments.push_back(nullptr);
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_rig.reset();
    printEdgeTable();
    printSequenceTables();
    printEndTables();
    benchmark::Shutdown();
    return 0;
}
