// Every end of the process that is not the orderly one leaves the IO board the word prepared for
// it (io/endword.h: the clamp withdrawn while detection runs), since the board keeps its last word
// after the process:
// - exit() from anywhere, quick_exit too, and the end of the event loop. Qt's X11 connection
//   calls exit(1) when the display server goes (there is no running on without it): that end is
//   made the orderly one with status 1 before it (TerminationSignal::endNow), in the screen's
//   thread and while no work runs aside;
// - a fatal log (LOG(FATAL), CHECK, qFatal through the Qt message handler): glog's failure
//   function;
// - the crash signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (abort(), std::terminate's
//   default handler): a handler that write(2)s the prepared word and then hands the signal on to
//   the handler installed before it (glog's, which writes the crash report and re-raises), or
//   restores the default action and re-raises. The screen's thread has an alternate signal
//   stack, so that a stack overflow there still leaves the word.
// The orderly ends (core/terminationsignal.h, exitApplication, a reboot) latch through the IO
// side and leave by _exit or exec: none of this runs for them.
#pragma once

namespace AbruptEnd {

// Call in the screen's thread (the alternate stack is that thread's), after
// google::InstallFailureSignalHandler, whose handler the crash signals are handed on to, and after
// the Qt message handler, which the display's loss is handed on to before the end. A second call
// changes nothing.
void install();

}  // namespace AbruptEnd
