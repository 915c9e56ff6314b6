#include "core/abruptend.h"

#include "core/terminationsignal.h"
#include "io/endword.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <glog/logging.h>

#include <csignal>
#include <cstdlib>
#include <signal.h>

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What each crash signal did before (glog's failure signal handler); written once at install,
// before the handler that reads it is in place.
struct sigaction g_before[NSIG];

// The screen's thread's alternate signal stack: a stack overflow there leaves no stack to run a
// handler on. Room for glog's crash report too, which runs on it after the word.
constexpr size_t kAltStackBytes = 256 * 1024;
alignas(16) char g_altStack[kAltStackBytes];

void onCrashSignal(int signal, siginfo_t* info, void* context)
{
    // First the board: glog's report below takes a while and may itself fail.
    EndWord::send();
    const struct sigaction& before = g_before[signal];
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction)
            before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    }
    // Handed on (glog re-raises with the default action, pending until this handler returns), or
    // nothing to hand on to: the default action ends the process, with its core dump. A fault
    // comes back at its instruction once the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// glog's failure function, after a fatal log line was written: the word, then abort(), whose
// SIGABRT glog's failure signal handler reports with the stack trace in the crash report.
[[noreturn]] void onFatalLog()
{
    EndWord::send();
    std::abort();
}

QtMessageHandler g_qtHandlerBefore = nullptr;

// Qt's X11 connection says the display server is gone and then calls exit(1), which would tear
// down static objects under the threads that still run (a crash of its own). There is no going on
// without the display: the program ends in order first, with the same status.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_qtHandlerBefore)
        g_qtHandlerBefore(type, context, message);
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        TerminationSignal::endNow("The display server is gone", 1);
}

void onExit()
{
    if (EndWord::send())
        LOG(WARNING) << "The process ends by exit() while detection runs: the IO board is left the clamp withdrawn";
}

}  // namespace

namespace AbruptEnd {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    std::atexit(onExit);
    std::at_quick_exit(onExit);
    google::InstallFailureFunction(&onFatalLog);
    g_qtHandlerBefore = qInstallMessageHandler(onQtMessage);

    stack_t alternate {};
    alternate.ss_sp = g_altStack;
    alternate.ss_size = sizeof g_altStack;
    alternate.ss_flags = 0;
    const bool onStack = ::sigaltstack(&alternate, nullptr) == 0;

    for (const int signal : kCrashSignals)
        ::sigaction(signal, nullptr, &g_before[signal]);
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | (onStack ? SA_ONSTACK : 0);
    for (const int signal : kCrashSignals)
        ::sigaction(signal, &action, nullptr);
}

}  // namespace AbruptEnd
