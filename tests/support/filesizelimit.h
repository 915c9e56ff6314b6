// A nearly full disk for one operation: the operation runs in a forked child whose files cannot
// grow past a size limit (RLIMIT_FSIZE). SIGXFSZ is ignored there, so a write beyond the limit
// fails with EFBIG as a write to a full disk fails, and the code under test sees an ordinary
// write error. The parent then looks at what the child left on disk.
#pragma once

#include "tests/support/forkalone.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `work` in a child process whose files stay below `bytes`; returns `work`'s result (0 to
// 124; 125 when it threw), or -1 when the child did not end normally. With `killAtLimit` the
// child keeps SIGXFSZ's default action instead: the first write at the limit kills it in the
// middle of its work, as a power cut would, and the result is -1.
inline int runWithFileSizeLimit(rlim_t bytes, const std::function<int()>& work, bool killAtLimit = false)
{
    const pid_t pid = forkAlone();
    if (pid == 0) {
        ::signal(SIGXFSZ, killAtLimit ? SIG_DFL : SIG_IGN);
        const struct rlimit limit {bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
        // An exception must not leave the child running the rest of the parent's test.
        int result = 125;
        try {
            result = work();
        } catch (...) {
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // No destructors and no exit handlers: the parent owns every resource the child inherited.
        ::_exit(result);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole process writes as to a full disk while one lives: every write to a regular file, from
// any thread, fails with EFBIG (SIGXFSZ is ignored), as a write to a full disk fails; files are
// still made, renamed and removed, as they mostly are on a full disk. The disk is free again (the
// limit and the signal's action of before are back) once it ends. Child processes started
// meanwhile inherit the limit: only readers (the sqlite3 command) may be started under it.
// `allocatedAhead`: the first bytes of every file may still be written over, as space a file
// holds already still takes bytes on a full disk (a file of that size made before the disk
// filled is written over whole; other files are far larger, or take a few bytes at most).
class FullDiskHere {
public:
    explicit FullDiskHere(rlim_t allocatedAhead = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit full {allocatedAhead, m_before.rlim_max};
        m_filled = ::setrlimit(RLIMIT_FSIZE, &full) == 0;
    }
    ~FullDiskHere()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signalBefore);
    }
    FullDiskHere(const FullDiskHere&) = delete;
    FullDiskHere& operator=(const FullDiskHere&) = delete;
    // The limit was set: writes fail from now on.
    bool filled() const { return m_filled; }

private:
    struct rlimit m_before {};
    void (*m_signalBefore)(int) = SIG_DFL;
    bool m_filled = false;
};
