// The word the IO board is left with when the process ends otherwise than in order: exit() from
// anywhere (Qt's X11 connection, lost with the display server, calls exit(1)), a fatal log, a
// crash signal. The board keeps its last word after the process; while detection runs, that word
// is to withdraw the clamp, as the orderly end's latch has it (ControlPort::latchBeforeProcessEnd).
//
// The word is prepared beforehand, whenever the published outputs or the cycle's facts change
// (with ioMutex held), so that the end has nothing to compute and takes no lock: send() is
// async-signal-safe and runs inside a signal handler, on any thread, even one that holds ioMutex.
// Once sent, every output frame the process still writes carries it (IOSerialLine::writeIOFrame):
// the IO thread, which runs until the process is gone, cannot put a permitting word back.
// While detection is stopped nothing is prepared: the stopped word stands, as at the orderly end.
#pragma once

#include <QtGlobal>

namespace EndWord {

// The board's serial line, a descriptor open for writing; -1: none. Set when the process-wide
// port opens, cleared (forgetLine with its descriptor) before that descriptor closes, so that the
// end never writes on a descriptor the process has reused for something else.
void setLine(int fd);
void forgetLine(int fd);

// The output word (bits 0..9) the board is to keep at an abrupt end, or none (detection
// stopped). ioMutex held.
void prepare(quint32 word);
void prepareNone();
// The word prepared, or -1 for none; for tests.
qint64 prepared();

// Async-signal-safe: writes the prepared word's output frame on the line (waiting at most a few
// ms for room in the driver's queue) and from then on makes every output frame carry it. True
// when a frame went out. Nothing prepared or no line: false, and nothing changes.
bool send();

// After send(): `value` of an output frame replaced by the word sent; otherwise `value` as it is.
// Any thread, lock-free.
quint32 carried(quint32 value);

// Tests only: forgets what was sent, so that frames carry their own words again.
void resetForTest();

}  // namespace EndWord
