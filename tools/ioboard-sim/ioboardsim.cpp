/*
 * Simulates the IO board on a serial device or in memory. Host frames are 6 bytes: kStart, then
 * three bytes, then sum8 of the first four and kEnd. Board replies are 8 bytes (boardFrame):
 * start, type, four data bytes, a checksum over the first six, and kEnd. With a device, the serve
 * thread reads bytes and passes them to takeBytes. In memory, the caller feeds bytes through
 * takeHostBytes and collects replies with takeReplies. m_mutex guards the board state, frames and
 * faults, m_writeMutex guards output, and execute turns console lines into calls on the same
 * setters.
 */
#include "ioboardsim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace {

// Framing bytes used both in host frames (checked in takeBytes) and in the board's replies
// (written by boardFrame).
constexpr uint8_t kStart = 0x5F;
constexpr uint8_t kEnd = 0xF5;
// Stray bytes put before a frame by the noise fault; two of them look like start bytes.
const uint8_t kNoise[] = { 0x00, 0x5F, 0xF5, 0x5F, 0x13 };
// reply writes any noise plus the first 7 of the 8 frame bytes, then the end byte alone
// kSplitPauseMs later.
constexpr int kSplitAt = 7;
constexpr int kSplitPauseMs = 20;

// A monotonic clock, so frame times measured from m_openedAt do not jump when the wall clock
// changes.
int64_t steadyMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sum modulo 256. For example, 0x5F, 0x01, 0x00, 0x00 gives 0x60.
uint8_t sum8(const uint8_t* b, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += b[i];
    return uint8_t(sum & 0xFF);
}

// Base 0 lets strtoul take decimal, 0x hex or leading-zero octal ("010" is 8). The text counts
// only if it is consumed to its end without a range error.
bool parseNumber(const std::string& text, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// The 0x prefix is stripped only when digits follow it. "0x" alone stays as it is, strtoul stops
// at the x, and the parse fails.
bool parseHex(const std::string& text, unsigned long& value)
{
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(t.c_str(), &end, 16);
    return errno == 0 && end && *end == '\0';
}

// Pads to at least three hex digits, matching the 10-bit registers: 5 gives 0x005 and 0x3FF gives
// 0x3FF.
std::string hex3(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%03X", v);
    return buf;
}

const char* const kHelp =
    "commands:\n"
    "  inputs HEX                 set the 10 input levels (bit 0 = input 1)\n"
    "  in N on|off                set input N (1..10)\n"
    "  hold HEX                   set the held outputs as if the board had changed them\n"
    "  stuck on|off               ignore (on) or take (off) output commands\n"
    "  words 1|2 HEX...           words answered to command 3 (block 1) or 4 (block 2)\n"
    "  fault KIND [COUNT|forever] KIND: checksum endbyte noise split silence; COUNT replies (1)\n"
    "  fault off                  clear every fault\n"
    "  raw HEX...                 send bytes to the host as they are\n"
    "  status                     inputs, held outputs, frames received\n"
    "  frames [N]                 the last N host frames (10)\n"
    "  help\n";

}  // namespace

// Each block starts with eight words, so a command 3 or 4 frame gets eight reply frames until
// words replaces them.
IOBoardSimulator::IOBoardSimulator()
{
    m_blockWords[0] = { 0x00010000, 1, 2, 3, 4, 5, 6, 7 };
    m_blockWords[1] = { 8, 9, 10, 11, 12, 13, 14, 15 };
}

IOBoardSimulator::~IOBoardSimulator()
{
    close();
}

// close runs first, so reopening stops the old thread and closes its descriptors. If tcgetattr
// fails (for example, on something that is not a tty), the settings are left alone but the device
// is still used.
bool IOBoardSimulator::open(const std::string& device, std::string* error)
{
    close();
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = device + ": " + std::strerror(errno);
        return false;
    }
    termios tio {};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        // VMIN and VTIME of 0 make read return at once with whatever has arrived. Together with
        // O_NONBLOCK, this lets serve rely on poll alone for waiting.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(fd, TCSANOW, &tio);
    }
    int pipeFds[2];
    // The pipe's only job is to wake serve's poll when close wants the thread to stop.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("pipe: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_openedAt = steadyMicros();
    m_rx.clear();
    // The thread starts last, after m_fd, the pipe ends, m_rx and m_openedAt are set, because
    // serve reads them at once.
    m_thread = std::thread(&IOBoardSimulator::serve, this);
    return true;
}

void IOBoardSimulator::close()
{
    if (m_thread.joinable()) {
        // One byte on the pipe makes fds[1] ready, and serve returns. The join must finish before
        // the descriptors below are closed, or the thread could poll closed descriptors.
        const uint8_t stop = 1;
        [[maybe_unused]] ssize_t w = ::write(m_wakeWrite, &stop, 1);
        m_thread.join();
    }
    for (int* fd : { &m_fd, &m_wakeRead, &m_wakeWrite }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // m_outbox is not cleared here, so replies from an in-memory session stay readable after
    // close.
    m_inMemory = false;
}

bool IOBoardSimulator::isOpen() const
{
    return m_fd >= 0 || m_inMemory;
}

// No thread or descriptor is used: the caller supplies host bytes through takeHostBytes, and
// writeAll queues replies in m_outbox.
void IOBoardSimulator::openInMemory()
{
    close();
    m_openedAt = steadyMicros();
    m_rx.clear();
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_outbox.clear();
    m_inMemory = true;
}

void IOBoardSimulator::takeHostBytes(const uint8_t* bytes, size_t n)
{
    // m_rx has no lock, so host bytes must come from one thread at a time: serve while a device is
    // open, or the caller in memory.
    takeBytes(bytes, n);
}

size_t IOBoardSimulator::repliesWaiting() const
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_outbox.size();
}

size_t IOBoardSimulator::takeReplies(uint8_t* out, size_t max)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // Takes at most max bytes and leaves the rest in the outbox for the next call. With max 0,
    // nothing is taken.
    const size_t n = std::min(max, m_outbox.size());
    std::copy(m_outbox.begin(), m_outbox.begin() + long(n), out);
    m_outbox.erase(m_outbox.begin(), m_outbox.begin() + long(n));
    return n;
}

void IOBoardSimulator::serve()
{
    uint8_t buffer[512];
    for (;;) {
        pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wakeRead, POLLIN, 0 } };
        // The 100 ms timeout only bounds each wait. Stopping is signalled through the pipe, not by
        // the timeout.
        const int r = poll(fds, 2, 100);
        // EINTR falls through to another poll. Any other poll error ends the thread.
        if (r < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                takeBytes(buffer, size_t(n));
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // The other end is gone (a pty without a reader); do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void IOBoardSimulator::takeBytes(const uint8_t* bytes, size_t n)
{
    m_rx.insert(m_rx.end(), bytes, bytes + n);
    size_t pos = 0;
    // A sliding window: a valid frame at pos consumes 6 bytes, and anything else drops one byte as
    // stray. For example, a 0x00 before a good frame counts 1 stray and the frame is taken from
    // pos 1. Fewer than 6 leftover bytes stay in m_rx for the next call.
    while (m_rx.size() - pos >= 6) {
        const uint8_t* b = m_rx.data() + pos;
        if (b[0] == kStart && b[5] == kEnd && sum8(b, 4) == b[4]) {
            HostFrame frame;
            frame.micros = steadyMicros() - m_openedAt;
            std::memcpy(frame.bytes, b, 6);
            // Runs on the thread that delivered the bytes, so replies and callbacks happen there
            // as well.
            handleHostFrame(frame);
            pos += 6;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_strayBytes;
            ++pos;
        }
    }
    m_rx.erase(m_rx.begin(), m_rx.begin() + long(pos));
}

void IOBoardSimulator::handleHostFrame(const HostFrame& frame)
{
    std::vector<std::vector<uint8_t>> replies;
    bool outputsChanged = false;
    uint16_t outputs = 0;
    {
        // State changes and replies are built under m_mutex, but callbacks and writes happen after
        // it is released. This lets a callback call back into the simulator without locking the
        // non-recursive mutex twice.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(frame);
        switch (frame.command()) {
        case 1:
            // While stuck, output commands are still recorded in m_frames but leave m_outputs
            // unchanged and fire no outputs callback.
            if (!m_outputsStuck) {
                // Only the low 10 bits are outputs, and the callback fires only when they differ
                // from the held value.
                const uint16_t wanted = frame.value() & 0x3FF;
                outputsChanged = wanted != m_outputs;
                m_outputs = wanted;
            }
            break;
        case 2:
            // Ten-bit values are split into low 8 bits and high 2 bits. For example, inputs 0x3FF
            // gives d0 0xFF and d1 0x03.
            replies.push_back(boardFrame(2, uint8_t(m_inputs & 0xFF), uint8_t((m_inputs >> 8) & 3),
                                         uint8_t(m_outputs & 0xFF), uint8_t((m_outputs >> 8) & 3)));
            break;
        case 3:
        case 4:
            // One reply frame per configured word. An empty block gets no reply at all.
            for (uint32_t word : m_blockWords[frame.command() - 3])
                replies.push_back(wordFrame(uint8_t(frame.command()), word));
            break;
        default:
            break;
        }
        // Copied under the lock, so the callback below sees the value as this frame left it.
        outputs = m_outputs;
    }
    // Wakes waitForHostFrames, which rechecks its count under m_mutex.
    m_frameArrived.notify_all();
    if (m_frameCallback)
        m_frameCallback(frame);
    if (outputsChanged && m_outputsCallback)
        m_outputsCallback(outputs);
    for (const auto& r : replies)
        reply(r);
}

bool IOBoardSimulator::takeFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count of 0 means the fault is off. A positive count is spent one reply at a time, and a
    // negative count is never decremented, so it fires on every reply until cleared.
    int& count = m_faults[int(fault)];
    if (count == 0)
        return false;
    if (count > 0)
        --count;
    return true;
}

void IOBoardSimulator::reply(const std::vector<uint8_t>& frame)
{
    // Silence is checked first, so a silenced reply spends no other fault. Otherwise each fault is
    // spent on its own, and several can hit the same frame.
    if (takeFault(Fault::Silence))
        return;
    std::vector<uint8_t> out;
    if (takeFault(Fault::Noise))
        out.assign(std::begin(kNoise), std::end(kNoise));
    std::vector<uint8_t> f = frame;
    if (takeFault(Fault::BadChecksum))
        f[6] = uint8_t(f[6] + 1);
    if (takeFault(Fault::BadEndByte))
        f[7] = 0xF4;
    out.insert(out.end(), f.begin(), f.end());
    if (takeFault(Fault::SplitFrame)) {
        // This is the noise length plus 7. With noise, 5 + 7 = 12 bytes go first and the end byte
        // follows alone.
        const size_t first = out.size() - f.size() + kSplitAt;
        writeAll(out.data(), first);
        std::this_thread::sleep_for(std::chrono::milliseconds(kSplitPauseMs));
        writeAll(out.data() + first, out.size() - first);
        return;
    }
    writeAll(out.data(), out.size());
}

void IOBoardSimulator::writeAll(const uint8_t* bytes, size_t n)
{
    // The lock makes each call's bytes contiguous, even when write takes them in several parts.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_inMemory) {
        m_outbox.insert(m_outbox.end(), bytes, bytes + n);
        return;
    }
    size_t done = 0;
    while (done < n && m_fd >= 0) {
        const ssize_t w = ::write(m_fd, bytes + done, n - done);
        if (w > 0) {
            done += size_t(w);
        } else if (w < 0 && errno == EAGAIN) {
            // The host is not reading; give it a moment, then drop the rest as a full line would.
            pollfd p { m_fd, POLLOUT, 0 };
            // If the line stays unwritable for 100 ms, the rest of this call's bytes are dropped.
            if (poll(&p, 1, 100) <= 0)
                return;
        } else if (!(w < 0 && errno == EINTR)) {
            return;
        }
    }
}

void IOBoardSimulator::setInputs(uint16_t bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Input and output levels are kept to 10 bits, bit 0 being input or output 1.
    m_inputs = bits & 0x3FF;
}

uint16_t IOBoardSimulator::inputs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputs;
}

void IOBoardSimulator::setHeldOutputs(uint16_t bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unlike a command 1 frame, this fires no outputs callback.
    m_outputs = bits & 0x3FF;
}

uint16_t IOBoardSimulator::heldOutputs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputs;
}

void IOBoardSimulator::setOutputsStuck(bool stuck)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputsStuck = stuck;
}

void IOBoardSimulator::setBlockWords(int block, const std::vector<uint32_t>& words)
{
    // Only blocks 1 and 2 exist. Any other number is ignored without a message.
    if (block != 1 && block != 2)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockWords[block - 1] = words;
}

void IOBoardSimulator::injectFault(Fault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative count becomes kForever, and 0 turns that fault off.
    m_faults[int(fault)] = count < 0 ? kForever : count;
}

void IOBoardSimulator::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fill(std::begin(m_faults), std::end(m_faults), 0);
}

void IOBoardSimulator::sendRaw(const std::vector<uint8_t>& bytes)
{
    // Raw bytes bypass every fault and are sent exactly as given.
    writeAll(bytes.data(), bytes.size());
}

std::vector<IOBoardSimulator::HostFrame> IOBoardSimulator::hostFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can read it without holding m_mutex.
    return m_frames;
}

void IOBoardSimulator::clearHostFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

// The caller must hold m_mutex. A negative command counts every recorded frame.
size_t IOBoardSimulator::countFramesLocked(int command) const
{
    if (command < 0)
        return m_frames.size();
    return size_t(std::count_if(m_frames.begin(), m_frames.end(),
                                [command](const HostFrame& f) { return f.command() == command; }));
}

size_t IOBoardSimulator::hostFrameCount(int command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return countFramesLocked(command);
}

bool IOBoardSimulator::waitForHostFrames(int command, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is rechecked on each notify and on spurious wakeups. The result is false if
    // the timeout passes with fewer than count matching frames.
    return m_frameArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return countFramesLocked(command) >= count; });
}

size_t IOBoardSimulator::strayHostBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strayBytes;
}

// Callbacks run on the thread that delivered the frame, outside m_mutex.
void IOBoardSimulator::onHostFrame(std::function<void(const HostFrame&)> callback)
{
    m_frameCallback = std::move(callback);
}

void IOBoardSimulator::onOutputsChanged(std::function<void(uint16_t)> callback)
{
    m_outputsCallback = std::move(callback);
}

std::vector<uint8_t> IOBoardSimulator::boardFrame(uint8_t type, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3)
{
    std::vector<uint8_t> f { kStart, type, d0, d1, d2, d3, 0, kEnd };
    // The checksum covers start, type and the four data bytes, but not itself or kEnd.
    f[6] = sum8(f.data(), 6);
    return f;
}

std::vector<uint8_t> IOBoardSimulator::wordFrame(uint8_t type, uint32_t word)
{
    // Little-endian: 0x00010000 becomes data bytes 00 00 01 00.
    return boardFrame(type, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
}

std::string IOBoardSimulator::execute(const std::string& line)
{
    // The first word is the command, and the rest are arguments. Each branch needs its exact
    // argument shape, otherwise control falls through to the final error reply.
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::vector<std::string> args;
    for (std::string a; in >> a;)
        args.push_back(a);
    unsigned long v = 0;

    if (cmd.empty())
        return "";
    if (cmd == "help")
        return kHelp;
    if (cmd == "inputs" && args.size() == 1 && parseHex(args[0], v) && v <= 0x3FF) {
        setInputs(uint16_t(v));
        return "inputs " + hex3(inputs());
    }
    // "in 3 on" sets bit 2 (mask 0x004). "1" and "0" are accepted as well as "on" and "off".
    if (cmd == "in" && args.size() == 2 && parseNumber(args[0], v) && v >= 1 && v <= 10
        && (args[1] == "on" || args[1] == "off" || args[1] == "1" || args[1] == "0")) {
        const bool on = args[1] == "on" || args[1] == "1";
        // The read-modify-write of m_inputs is done under one lock, so a frame reply cannot see
        // half of the change.
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint16_t mask = uint16_t(1u << (v - 1));
        m_inputs = on ? (m_inputs | mask) : (m_inputs & ~mask);
        return "inputs " + hex3(m_inputs);
    }
    if (cmd == "hold" && args.size() == 1 && parseHex(args[0], v) && v <= 0x3FF) {
        setHeldOutputs(uint16_t(v));
        return "outputs " + hex3(heldOutputs());
    }
    if (cmd == "stuck" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        setOutputsStuck(args[0] == "on");
        return "stuck " + args[0];
    }
    // "words 1" with no words stores an empty block, after which command 3 gets no reply.
    if (cmd == "words" && args.size() >= 1 && parseNumber(args[0], v) && (v == 1 || v == 2)) {
        const int block = int(v);
        std::vector<uint32_t> words;
        for (size_t i = 1; i < args.size(); ++i) {
            if (!parseHex(args[i], v))
                return "error: bad word " + args[i];
            words.push_back(uint32_t(v));
        }
        setBlockWords(block, words);
        return "block " + std::to_string(block) + ": " + std::to_string(words.size()) + " words";
    }
    if (cmd == "fault" && args.size() == 1 && args[0] == "off") {
        clearFaults();
        return "faults cleared";
    }
    if (cmd == "fault" && (args.size() == 1 || args.size() == 2)) {
        static const struct { const char* name; Fault fault; } kinds[] = {
            { "checksum", Fault::BadChecksum }, { "endbyte", Fault::BadEndByte },
            { "noise", Fault::Noise },          { "split", Fault::SplitFrame },
            { "silence", Fault::Silence },
        };
        // The default is one reply. "forever" uses kForever, and counts above 1000000 are
        // rejected.
        int count = 1;
        if (args.size() == 2) {
            if (args[1] == "forever")
                count = kForever;
            else if (parseNumber(args[1], v) && v <= 1000000)
                count = int(v);
            else
                return "error: bad count " + args[1];
        }
        for (const auto& k : kinds) {
            if (args[0] == k.name) {
                injectFault(k.fault, count);
                // A negative count can only be kForever here, so it is reported as forever.
                return "fault " + args[0] + (count < 0 ? " forever" : " x" + std::to_string(count));
            }
        }
        return "error: unknown fault " + args[0];
    }
    if (cmd == "raw" && !args.empty()) {
        std::vector<uint8_t> bytes;
        for (const auto& a : args) {
            // Each argument must be one byte, so anything above 0xFF rejects the whole line before
            // any byte is sent.
            if (!parseHex(a, v) || v > 0xFF)
                return "error: bad byte " + a;
            bytes.push_back(uint8_t(v));
        }
        sendRaw(bytes);
        return "sent " + std::to_string(bytes.size()) + " bytes";
    }
    if (cmd == "status" && args.empty()) {
        return "inputs " + hex3(inputs()) + " outputs " + hex3(heldOutputs()) + " frames "
            + std::to_string(hostFrameCount()) + " stray " + std::to_string(strayHostBytes());
    }
    if (cmd == "frames" && args.size() <= 1) {
        size_t n = 10;
        if (args.size() == 1) {
            if (!parseNumber(args[0], v))
                return "error: bad count " + args[0];
            n = v;
        }
        const auto frames = hostFrames();
        std::string text;
        // Starts n frames from the end, or at 0 when fewer were recorded. "frames 0" prints
        // nothing.
        for (size_t i = frames.size() > n ? frames.size() - n : 0; i < frames.size(); ++i) {
            char buf[64];
            const HostFrame& f = frames[i];
            // Time is shown in seconds since open, with microsecond precision, followed by the six
            // frame bytes in hex.
            std::snprintf(buf, sizeof buf, "%10.6f  %02X %02X %02X %02X %02X %02X\n", double(f.micros) / 1e6,
                          f.bytes[0], f.bytes[1], f.bytes[2], f.bytes[3], f.bytes[4], f.bytes[5]);
            text += buf;
        }
        return text;
    }
    // Unknown commands and known commands with bad arguments both end here.
    return "error: " + line + " (try help)";
}
