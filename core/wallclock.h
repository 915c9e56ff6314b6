// The local date and time that the day-bound records go by (operation-log rotation, hourly
// statistics and their roll-over, the rounds' start and today's results read back at start-up).
// Tests set it to cross a midnight without waiting for one, and a test run may start it at a
// time of day of its own (MONITOR_WALL_CLOCK, read by the test main).
// GUI thread only.
#pragma once

#include <QDateTime>

#include <functional>

namespace WallClock {

// The present local date and time (the system clock unless a test has set another).
QDateTime now();

// Tests only: now() answers `clock` from here on; an empty function restores the run's clock
// (the system clock, or the one startRunAt() set).
void setForTests(std::function<QDateTime()> clock);

// Test runs only, before any other thread runs: the run's clock starts at `start` (a local date
// and time as yyyy-MM-ddThh:mm:ss, milliseconds optional) and runs on from there at the system clock's pace. False, and
// the system clock kept, for a text that is no such date and time.
bool startRunAt(const QString& start);

// Builds Qt's calendar registry; called once at the start of main(), before any other thread
// runs. Qt 5 builds it at its first use without a lock: two threads formatting their first date
// at once may get an empty text for a valid date (a day closed as ".db").
void primeCalendars();

}  // namespace WallClock
