// A wall clock of a test's own, for tests whose outcome depends on the hour or the day: it
// starts at a chosen local date and time and runs on at the system clock's pace, whatever the
// time of day the run started at; the run's clock is back once it ends.
#pragma once

#include "core/wallclock.h"

#include <QDateTime>

class OwnWallClock {
public:
    explicit OwnWallClock(const QDateTime& start)
    {
        const qint64 offsetMs = QDateTime::currentDateTime().msecsTo(start);
        WallClock::setForTests([offsetMs] { return QDateTime::currentDateTime().addMSecs(offsetMs); });
    }
    // Today at `time`, by the run's clock.
    explicit OwnWallClock(const QTime& time) : OwnWallClock(QDateTime(WallClock::now().date(), time)) {}
    ~OwnWallClock() { WallClock::setForTests(nullptr); }
    OwnWallClock(const OwnWallClock&) = delete;
    OwnWallClock& operator=(const OwnWallClock&) = delete;
};
