#include "core/wallclock.h"

#include <QCalendar>

namespace {

std::function<QDateTime()>& testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

namespace WallClock {

QDateTime now()
{
    const auto& clock = testClock();
    return clock ? clock() : QDateTime::currentDateTime();
}

void setForTests(std::function<QDateTime()> clock)
{
    testClock() = std::move(clock);
}

void primeCalendars()
{
    // Makes every calendar the registry knows, the Gregorian one that dates use among them.
    QCalendar::availableCalendars();
    QDate(2000, 1, 1).toString(Qt::ISODate);
}

}  // namespace WallClock
