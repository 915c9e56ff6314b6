#include "io/endword.h"

#include "io/ioframe.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace {

// Read inside signal handlers: lock-free atomics only, nothing with a destructor that could run
// before an atexit handler reads it.
static_assert(std::atomic<int>::is_always_lock_free, "the end reads the line in a signal handler");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the end reads the word in a signal handler");

// Bit 31 marks a word as present; an output frame carries 16 bits.
constexpr std::uint32_t kPresent = 1u << 31;
constexpr std::uint32_t kFrameBits = 0xFFFFu;

std::atomic<int> g_line{-1};
std::atomic<std::uint32_t> g_prepared{0};
std::atomic<std::uint32_t> g_sent{0};

// Writes the whole frame on the non-blocking line; a full driver queue is waited for a few times
// 1 ms (six bytes at 115200 baud take half a millisecond), never longer: the end may not hang.
bool writeFrame(int fd, const HostFrame& frame)
{
    constexpr int kRoomWaits = 5;
    size_t done = 0;
    int waits = 0;
    while (done < frame.size()) {
        const ssize_t w = ::write(fd, frame.data() + done, frame.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if ((w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || ++waits > kRoomWaits)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 1);
    }
    return true;
}

}  // namespace

namespace EndWord {

void setLine(int fd)
{
    g_line.store(fd);
}

void forgetLine(int fd)
{
    int expected = fd;
    g_line.compare_exchange_strong(expected, -1);
}

void prepare(quint32 word)
{
    g_prepared.store(kPresent | (std::uint32_t(word) & kFrameBits));
}

void prepareNone()
{
    g_prepared.store(0);
}

qint64 prepared()
{
    const std::uint32_t word = g_prepared.load();
    return (word & kPresent) ? qint64(word & kFrameBits) : -1;
}

bool send()
{
    const int saved = errno;
    const std::uint32_t word = g_prepared.load();
    const int fd = g_line.load();
    bool written = false;
    if ((word & kPresent) && fd >= 0) {
        // First the frames the IO thread writes from here on: none of them undoes this one.
        g_sent.store(word);
        written = writeFrame(fd, makeHostFrame(kSetOutputs, word & kFrameBits));
    }
    errno = saved;
    return written;
}

quint32 carried(quint32 value)
{
    const std::uint32_t sent = g_sent.load();
    return (sent & kPresent) ? quint32(sent & kFrameBits) : value;
}

void resetForTest()
{
    g_sent.store(0);
    g_prepared.store(0);
}

}  // namespace EndWord
