// ioboard-sim: a simulated IO board on one end of a pseudo-terminal pair, driven by text commands
// from stdin and, optionally, from a control FIFO (so a demo can drive it while it runs in the
// background).
//
//   socat -d -d pty,raw,echo=0,link=/tmp/io-host pty,raw,echo=0,link=/tmp/io-board &
//   ioboard-sim --device /tmp/io-board --control /tmp/io-board.ctl --record frames.log &
//   MONITOR_SERIAL_PORT=/tmp/io-host build/mould-monitor
//   echo "in 1 on" > /tmp/io-board.ctl
#include "framelog.h"
#include "ioboardsim.h"
#include "machinecycle.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set by the signal handler and by the quit and exit commands. The main loop checks it once per
// pass, so a stop takes effect after the current poll returns: within 20 ms with --machine, within
// 200 ms without it, or when pause() is woken by a signal.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag. The loop then ends and closes the simulator.
void onSignal(int)
{
    stopRequested = 1;
}

void usage()
{
    std::cerr << "usage: ioboard-sim --device PATH [--control FIFO] [--record FILE [--record-limit BYTES]]\n"
                 "                  [--inputs HEX] [--quiet] [--machine [OPEN_MS,CLOSED_MS]]\n"
                 "  --device   the board's end of the serial line (e.g. one link of a socat pty pair)\n"
                 "  --control  named pipe to read commands from as well as stdin (created if missing)\n"
                 "  --record   file that gets one line per host frame: seconds since start and the 6 bytes\n"
                 "  --record-limit  size at which the record file becomes FILE.1 and starts anew\n"
                 "             (default 4194304; the older FILE.1 goes)\n"
                 "  --inputs   initial input levels, bit 0 = input 1\n"
                 "  --quiet    do not report output changes on stdout\n"
                 "  --machine  play the moulding machine: open the mould (input 1) for at least OPEN_MS\n"
                 "             (default 2500), close it once output 1 permits the clamp, keep it closed\n"
                 "             CLOSED_MS (default 3500), and again; the commands 'machine pause' and\n"
                 "             'machine resume' keep the mould closed once it is closed, and let it go on\n"
                 "Type 'help' for the commands.\n";
}

// Splits what arrives on `fd` into lines and runs each through the simulator.
struct LineReader {
    // -1 means the reader is not in use, and main then never polls it.
    int fd = -1;
    // Bytes after the last newline, held until a later read completes the line.
    std::string pending;

    // False at end of input. `machine` (may be null) takes the machine's own commands.
    bool readAndRun(IOBoardSimulator& sim, MachineCycle* machine)
    {
        char buf[512];
        // One read of up to 512 bytes per call. The FIFO is non-blocking, so a read that finds
        // nothing gives EAGAIN.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // End of input. For stdin, main then stops polling it. The FIFO is opened read-write, so
        // it does not report end of input between writers.
        if (n == 0)
            return false;
        // EAGAIN and EINTR keep the reader. Any other error counts as end of input.
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        pending.append(buf, size_t(n));
        size_t eol;
        // Complete lines are run in arrival order. A trailing partial line waits in pending.
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // Strips a carriage return, so lines sent with CRLF still match the command words.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Returns at once. Complete lines still in pending are not run, and the loop ends
            // before the next read.
            if (line == "quit" || line == "exit") {
                stopRequested = 1;
                return true;
            }
            // These two lines are handled here only when --machine was given. Without it they go
            // to the simulator like any other text.
            if (machine && (line == "machine pause" || line == "machine resume")) {
                const bool pause = line == "machine pause";
                machine->setPaused(pause);
                std::cout << (pause ? "machine: paused" : "machine: resumed") << std::endl;
                continue;
            }
            // Every other line goes to the simulator, empty lines too. An empty reply prints
            // nothing, and a reply without a trailing newline gets one.
            const std::string reply = sim.execute(line);
            if (!reply.empty())
                std::cout << reply << (reply.back() == '\n' ? "" : "\n") << std::flush;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::string device, control, record;
    long recordLimit = FrameLog::kDefaultLimit;
    unsigned long initialInputs = 0;
    bool quiet = false;
    std::unique_ptr<MachineCycle> machine;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's argument. If it is missing, prints usage and exits with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--device")
            device = next();
        else if (a == "--control")
            control = next();
        else if (a == "--record")
            record = next();
        else if (a == "--record-limit") {
            // Text that is not a number parses as 0 and is refused below. Digits followed by text,
            // such as "12abc", parse as 12.
            recordLimit = std::strtol(next().c_str(), nullptr, 10);
            if (recordLimit <= 0) {
                usage();
                return 2;
            }
        }
        else if (a == "--inputs")
            initialInputs = std::strtoul(next().c_str(), nullptr, 16) & 0x3FF;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--machine") {
            MachineCycle::Timing timing;
            // The timing argument is optional and is taken only if the next word does not start
            // with '-'. "--machine --quiet" leaves --quiet as the next option and uses the default
            // timing. A word that parseTiming rejects ends the program with status 2.
            if (i + 1 < argc && argv[i + 1][0] != '-' && !MachineCycle::parseTiming(argv[++i], &timing)) {
                usage();
                return 2;
            }
            machine = std::make_unique<MachineCycle>(timing);
        }
        else {
            usage();
            // Any unknown option prints usage. Only --help and -h exit with status 0.
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    if (device.empty()) {
        usage();
        return 2;
    }

    std::unique_ptr<FrameLog> recordLog;
    if (!record.empty()) {
        // The record file is opened before the line, so a file that cannot be opened stops the
        // program before the device is touched.
        recordLog = std::make_unique<FrameLog>(record, recordLimit);
        std::string error;
        if (!recordLog->open(&error)) {
            std::cerr << "ioboard-sim: " << error << "\n";
            return 1;
        }
    }

    IOBoardSimulator sim;
    sim.setInputs(uint16_t(initialInputs));
    if (recordLog) {
        // Runs in the simulator's thread. The log pointer stays valid because recordLog is
        // declared before sim and so outlives it.
        sim.onHostFrame([log = recordLog.get()](const IOBoardSimulator::HostFrame& f) {
            char line[64];
            // Seconds with six decimals, then the six bytes in hex. A frame at 2500000 µs starts
            // "2.500000".
            std::snprintf(line, sizeof line, "%.6f %02X %02X %02X %02X %02X %02X\n", double(f.micros) / 1e6,
                          f.bytes[0], f.bytes[1], f.bytes[2], f.bytes[3], f.bytes[4], f.bytes[5]);
            log->append(line);
        });
    }
    if (!quiet) {
        // Prints from the simulator's thread and flushes each time. Outputs 1 and 3 held give
        // "outputs 0x005".
        sim.onOutputsChanged([](uint16_t outputs) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "outputs 0x%03X\n", outputs);
            std::fputs(buf, stdout);
            std::fflush(stdout);
        });
    }
    std::string error;
    // Both callbacks are set before open, as the simulator requires.
    if (!sim.open(device, &error)) {
        std::cerr << "ioboard-sim: " << error << "\n";
        return 1;
    }

    LineReader fromStdin { STDIN_FILENO, {} };
    LineReader fromFifo;
    if (!control.empty()) {
        // A path that already exists is accepted as it is and opened below.
        if (mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST) {
            std::cerr << "ioboard-sim: cannot make " << control << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        // Read and write, so the pipe never reports end of input between two writers.
        fromFifo.fd = ::open(control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fromFifo.fd < 0) {
            std::cerr << "ioboard-sim: cannot open " << control << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    // The handlers are installed only here, so a signal during startup ends the process by the
    // default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    bool stdinOpen = true;
    std::cout << "ioboard-sim on " << device << " (type 'help')" << std::endl;
    // Machine time is counted in milliseconds from this moment.
    const auto started = std::chrono::steady_clock::now();
    while (!stopRequested) {
        if (machine) {
            const auto now = std::chrono::steady_clock::now() - started;
            std::string event;
            // The machine gets the elapsed time, the held outputs and the current inputs. Its
            // inputs are written back only when they differ.
            const uint16_t inputs = machine->step(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
                                                  sim.heldOutputs(), sim.inputs(), &event);
            if (inputs != sim.inputs())
                sim.setInputs(inputs);
            if (!event.empty())
                std::cout << event << std::endl;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (stdinOpen)
            fds[n++] = { STDIN_FILENO, POLLIN, 0 };
        if (fromFifo.fd >= 0)
            fds[n++] = { fromFifo.fd, POLLIN, 0 };
        // With stdin closed, no control FIFO and no machine, there is nothing to poll, so the loop
        // waits for a signal.
        if (n == 0 && !machine) {
            pause();
            continue;
        }
        // 20 ms with the machine, so it steps about 50 times a second. Otherwise 200 ms. A timeout
        // or poll error just starts the next pass.
        if (poll(fds, n, machine ? 20 : 200) <= 0)
            continue;
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP is read as well, so a closed stdin yields a read of 0 and is dropped from
            // polling.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            // Only stdin's result is kept. The FIFO, open for both reading and writing, stays
            // polled.
            if (fds[i].fd == STDIN_FILENO)
                stdinOpen = fromStdin.readAndRun(sim, machine.get());
            else
                fromFifo.readAndRun(sim, machine.get());
        }
    }
    // Closes the simulator before main returns, while the log its callback writes to still exists.
    sim.close();
    return 0;
}
