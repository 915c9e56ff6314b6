// Runs long work (copies, digests, flushes) in a thread of its own while the calling thread's
// events go on, so that the screen and the machine cycle's 100 ms tick never stand still.
#pragma once

#include <functional>

// Runs `work` in a new thread and returns once it has ended. Meanwhile the calling thread runs
// its event loop: timers, the screen, and a button that asks the work to stop. What `work`
// shares with the calling thread is its own to guard; the calling thread reads what it wrote
// only after the return.
void runAside(const std::function<void()>& work);

// True from the start of a runAside call until its return, in any thread: a placing, an export
// or a group copy is under way, and nothing that would take the files from under it (another of
// them, a restart) may start meanwhile. Any thread.
bool runningAside();

// For the end of the process (SIGTERM): work running aside is asked to stop at its next step
// (asideStopRequested), and `end` is called on the screen's thread once the last runAside call
// has waited for its worker, before that call returns; at once when none runs. GUI thread.
void endAfterWorkAside(std::function<void()> end);
// True once endAfterWorkAside has been called: work that can stop part-way stops at its next
// step, as after its own cancel. Any thread.
bool asideStopRequested();

// The name of runAside's worker threads, as ps, top and a debugger show it.
inline constexpr char kRunAsideThreadName[] = "aside";
