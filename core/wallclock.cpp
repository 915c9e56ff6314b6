#include "core/wallclock.h"

#include <QCalendar>

namespace {

std::function<QDateTime()>& testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// Milliseconds from the system clock to the run's clock; set once before other threads run.
qint64 g_runOffsetMs = 0;

}  // namespace

namespace WallClock {

QDateTime now()
{
    const auto& clock = testClock();
    return clock ? clock() : QDateTime::currentDateTime().addMSecs(g_runOffsetMs);
}

void setForTests(std::function<QDateTime()> clock)
{
    testClock() = std::move(clock);
}

bool startRunAt(const QString& start)
{
    QDateTime at = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!at.isValid())
        at = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (!at.isValid())
        return false;
    g_runOffsetMs = QDateTime::currentDateTime().msecsTo(at);
    return true;
}

void primeCalendars()
{
    // Makes every calendar the registry knows, the Gregorian one that dates use among them.
    QCalendar::availableCalendars();
    QDate(2000, 1, 1).toString(Qt::ISODate);
}

}  // namespace WallClock
