#include "widgets/clockfollower.h"

#include "core/wallclock.h"

#include <QDateTime>

ClockFollower::ClockFollower(Field date, Field time, QObject* parent)
    : QObject(parent)
    , m_date{std::move(date), QString()}
    , m_time{std::move(time), QString()}
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &ClockFollower::resume);
}

void ClockFollower::start()
{
    const QDateTime now = WallClock::now();
    for (Followed* followed : {&m_date, &m_time}) {
        followed->field.show(now);
        followed->clockText = followed->field.text();
    }
    scheduleTick(now);
}

void ClockFollower::catchUp()
{
    const QDateTime now = WallClock::now();
    follow(m_date, now);
    follow(m_time, now);
}

void ClockFollower::resume()
{
    catchUp();
    if (!m_date.clockText.isEmpty() || !m_time.clockText.isEmpty())
        scheduleTick(WallClock::now());
    else
        m_tick.stop();
}

void ClockFollower::follow(Followed& followed, const QDateTime& now)
{
    if (followed.clockText.isEmpty())
        return;
    if (followed.field.text() != followed.clockText) {
        followed.clockText.clear();
        return;
    }
    followed.field.show(now);
    followed.clockText = followed.field.text();
}

void ClockFollower::scheduleTick(const QDateTime& now)
{
    m_tick.start(1000 - now.time().msec());
}
