/*
 * Keeps both fields on the wall clock with one single-shot timer, re-aimed at each next whole
 * second. A field counts as followed while its clockText is set and still equals its text. Any
 * difference drops it for good. start() is what fills clockText, so nothing follows before it.
 */
#include "widgets/clockfollower.h"

#include "core/wallclock.h"

#include <QDateTime>

ClockFollower::ClockFollower(Field date, Field time, QObject* parent)
    : QObject(parent)
    , m_date{std::move(date), QString()}
    , m_time{std::move(time), QString()}
{
    // Single-shot, so each tick is aimed anew at the next whole second instead of drifting.
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &ClockFollower::resume);
}

void ClockFollower::start()
{
    const QDateTime now = WallClock::now();
    for (Followed* followed : {&m_date, &m_time}) {
        followed->aheadSecs = 0;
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

bool ClockFollower::moveTime(int secs)
{
    const QDateTime now = WallClock::now();
    // A change of the operator's since the last turn of the second ends the following first.
    follow(m_time, now);
    if (m_time.clockText.isEmpty())
        return false;
    constexpr int kSecsPerDay = 24 * 60 * 60;
    // The move is folded into one day and kept non-negative: from 0 with secs -90, (0 - 90 +
    // 86400) % 86400 gives 86310.
    m_time.aheadSecs = (m_time.aheadSecs + secs % kSecsPerDay + kSecsPerDay) % kSecsPerDay;
    m_time.field.show(now.addSecs(m_time.aheadSecs));
    m_time.clockText = m_time.field.text();
    return true;
}

void ClockFollower::resume()
{
    catchUp();
    // The timer only runs while at least one field still follows.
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
    followed.field.show(now.addSecs(followed.aheadSecs));
    followed.clockText = followed.field.text();
}

void ClockFollower::scheduleTick(const QDateTime& now)
{
    // At 12:00:00.750 the next tick comes in 250 ms, on the whole second.
    m_tick.start(1000 - now.time().msec());
}
