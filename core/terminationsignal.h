// Ends the program in order on SIGTERM, which is how the system's shutdown stops it, and on
// SIGINT, SIGHUP and SIGQUIT, which end a program started by hand (Ctrl-C, a closed terminal or
// ssh session, Ctrl-\): the signal handler only writes the signal's number to a socket pair;
// the GUI thread reads it, latches the clamp withdrawn on the board, logs why the program ends,
// closes the stores and exits with status 0. Work running aside (core/runaside.h) is first
// asked to stop at its next step and waited for. No crash report is written for it.
#pragma once

#include <functional>

namespace TerminationSignal {

// Takes SIGTERM (from glog's failure signal handler, which would report it as a crash), and
// SIGINT, SIGHUP and SIGQUIT unless they are ignored at the call (nohup, a background job). Call
// in the GUI thread, after google::InstallFailureSignalHandler.
void install();

// What the GUI thread does on those signals before the process ends (closing the stores); nothing
// until set.
void setCloser(std::function<void()> closeStores);

// The same end at once, with exit status `status`, for an end that comes without a signal and
// cannot wait for the event loop (Qt's X11 connection calls exit(1) as soon as it has said that
// the display server is gone): `why` is logged, the clamp latched, the stores closed, and the
// process ends without tearing down what running threads use. GUI thread. False, and nothing
// done, while work runs aside (it is waited for only from the event loop) or the end is under
// way already: the caller's own end follows.
bool endNow(const char* why, int status);

}  // namespace TerminationSignal
