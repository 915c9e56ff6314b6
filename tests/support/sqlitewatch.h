// A layer of the tests' own between SQLite and the operating system, made SQLite's default for
// every connection opened after it (Qt's driver uses the same library): it adds up the pauses
// SQLite is asked for while it waits for another connection's lock, and can make reads of a file
// fail as a passing disk or memory fault would.
#pragma once

#include <QString>

namespace SqliteWatch {

// Puts the layer in place (once per process); later calls do nothing.
void install();

// The pauses asked for since the last reset, in microseconds (what a busy handler asks SQLite to
// sleep, not what the clock shows).
long long requestedSleepMicros();
void resetRequestedSleep();

// What the calling thread alone asked of SQLite's files since its last reset: the pauses (in
// microseconds) and the files it opened.
long long requestedSleepMicrosHere();
long long opensHere();
void resetHere();

// From now on, the `afterReads`+1-th read of a file whose path ends with `pathEnding` (and every
// read after it) fails with the SQLite result code `code` (an SQLITE_IOERR_... code), until
// clearReadFault. Connections opened before the layer was installed are not affected.
void failReads(const QString& pathEnding, int afterReads, int code);
void clearReadFault();

}  // namespace SqliteWatch
