#include "core/terminationsignal.h"

#include "core/platformutils.h"
#include "core/runaside.h"
#include "core/shellrunner.h"

#include <glog/logging.h>

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is written by the signal handler, [1] read by the GUI thread.
int g_sockets[2] = {-1, -1};

// The signals that end the program in order: the system's shutdown (SIGTERM), Ctrl-C and
// Ctrl-\ in the terminal that started it by hand (SIGINT, SIGQUIT), and that terminal or ssh
// session closing (SIGHUP). Left at their default action, each would end the process with the
// clamp permitted on the board, which keeps its last word.
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::function<void()>& closer()
{
    static std::function<void()> close;
    return close;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "a signal";
    }
}

void onEndingSignal(int signal)
{
    const int saved = errno;
    // Every signal number here fits a byte.
    const char byte = char(signal);
    // Nothing more is safe in a signal handler; a full socket means one is pending already.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = saved;
}

// Set once the end has begun: a second signal, or another end, while the stores close.
bool g_ending = false;

void endInOrder(int signal)
{
    if (g_ending)
        return;
    g_ending = true;
    qInfo("%s received: the monitor ends", signalName(signal));
    if (runningAside())
        qInfo("work under way aside stops at its next step and is waited for first");
    // First of all the board gets the clamp withdrawn, which it keeps while no program runs.
    ShellRunner::prepareProcessEnd();
    // Nothing is closed beside a live worker: the stores and the process end once it has gone.
    endAfterWorkAside([] {
        if (closer())
            closer()();
        endProcess(0);
    });
}

}  // namespace

namespace TerminationSignal {

void install()
{
    if (g_sockets[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_sockets) != 0) {
            qWarning("no orderly end on SIGTERM, SIGINT, SIGHUP or SIGQUIT: socketpair failed");
            return;
        }
        auto notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            // The first signal names the end; any more that came meanwhile change nothing.
            char first = 0;
            char byte = 0;
            while (::read(g_sockets[1], &byte, 1) > 0) {
                if (first == 0)
                    first = byte;
            }
            if (first != 0)
                endInOrder(first);
        });
    }
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndingSignals) {
        // A signal the starter set to be ignored (nohup for SIGHUP, a shell's background job for
        // SIGINT and SIGQUIT) ends nothing, and stays ignored. SIGTERM is always taken.
        struct sigaction before {};
        if (signal != SIGTERM && ::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void setCloser(std::function<void()> closeStores)
{
    closer() = std::move(closeStores);
}

bool endNow(const char* why, int status)
{
    // Work aside is waited for only from the event loop, which the caller cannot return to.
    if (g_ending || runningAside())
        return false;
    g_ending = true;
    // glog itself: this may run inside Qt's message handler, where a Qt message would not reach
    // the log.
    LOG(WARNING) << why << ": the monitor ends";
    ShellRunner::prepareProcessEnd();
    if (closer())
        closer()();
    endProcess(status);
}

}  // namespace TerminationSignal
