// Loaded into the built program by end-to-end tests (LD_PRELOAD): the program's wall clock (the
// real-time clock, gettimeofday and time; never the monotonic clock its timers run on) runs
// ahead of the system's by the whole seconds the file named by MONITOR_SHIM_CLOCK_OFFSET holds,
// read again whenever the file has changed, so a test moves the program across a midnight while
// it runs. SIGXFSZ is ignored from the start: a test that lowers the program's file size limit
// (prlimit) gets the write errors of a full disk, not a killed program.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr long long kNsPerSecond = 1000000000LL;

// Read by whichever thread reads the clock; the file is looked at on every reading (a stat), so
// a reading taken after the test has rewritten the file has the new offset.
std::atomic<long long> g_offsetNs{0};
std::atomic<long long> g_readStamp{-1};

// The kernel's clock, bypassing the overrides below.
int kernelClock(clockid_t id, timespec* ts)
{
    return int(::syscall(SYS_clock_gettime, id, ts));
}

long long offsetNs()
{
    const char* path = std::getenv("MONITOR_SHIM_CLOCK_OFFSET");
    if (!path)
        return 0;
    const int saved = errno;
    struct stat info {};
    if (::stat(path, &info) == 0) {
        const long long stamp = info.st_mtim.tv_sec * kNsPerSecond + info.st_mtim.tv_nsec + info.st_size + info.st_ino;
        if (stamp != g_readStamp.load()) {
            if (FILE* file = std::fopen(path, "re")) {
                long long seconds = 0;
                if (std::fscanf(file, "%lld", &seconds) == 1) {
                    g_offsetNs = seconds * kNsPerSecond;
                    g_readStamp = stamp;
                }
                std::fclose(file);
            }
        }
    }
    errno = saved;
    return g_offsetNs.load();
}

__attribute__((constructor)) void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t id, timespec* ts)
{
    const int result = kernelClock(id, ts);
    if (result == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        const long long ns = ts->tv_sec * kNsPerSecond + ts->tv_nsec + offsetNs();
        ts->tv_sec = time_t(ns / kNsPerSecond);
        ts->tv_nsec = long(ns % kNsPerSecond);
    }
    return result;
}

int gettimeofday(timeval* tv, void* /*timezone*/)
{
    timespec ts {};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = suseconds_t(ts.tv_nsec / 1000);
    return 0;
}

time_t time(time_t* out)
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

}  // extern "C"
