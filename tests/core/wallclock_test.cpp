// The run's wall clock: a test run started at another time of day or date (MONITOR_WALL_CLOCK)
// has the program's clock start there and run on; a test's own clock goes back to the run's.
#include "core/wallclock.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Puts the run's clock back as it was when the test started (the run may have set one).
class RunClock : public ::testing::Test {
protected:
    void TearDown() override
    {
        WallClock::setForTests(nullptr);
        ASSERT_TRUE(WallClock::startRunAt(
            QDateTime::currentDateTime().addMSecs(m_runOffsetMs).toString(Qt::ISODateWithMs)));
    }
    qint64 runOffsetMs() const { return m_runOffsetMs; }

private:
    const qint64 m_runOffsetMs = QDateTime::currentDateTime().msecsTo(WallClock::now());
};

TEST_F(RunClock, StartsAtTheGivenLocalTimeAndRunsOn)
{
    const QDateTime start(QDate(2026, 12, 13), QTime(5, 30));
    ASSERT_TRUE(WallClock::startRunAt(QStringLiteral("2026-12-13T05:30:00")));
    const QDateTime first = WallClock::now();
    EXPECT_GE(first, start);
    EXPECT_LT(first, start.addSecs(3600));
    EXPECT_EQ(first.timeSpec(), Qt::LocalTime);

    // A test's own clock overrides it; clearing that returns to the run's, not to the system's.
    WallClock::setForTests([] { return QDateTime(QDate(2024, 5, 1), QTime(14, 0)); });
    EXPECT_EQ(WallClock::now(), QDateTime(QDate(2024, 5, 1), QTime(14, 0)));
    WallClock::setForTests(nullptr);
    const QDateTime later = WallClock::now();
    EXPECT_GE(later, first);
    EXPECT_LT(later, start.addSecs(3600));
}

TEST_F(RunClock, ATextThatIsNoLocalDateAndTimeKeepsTheClock)
{
    for (const char* text : {"", "05:30", "2026-12-13", "2026-13-01T05:30:00", "2026-12-13T25:00:00",
                             "2026-12-13T05:30:00Z", "2026-12-13T05:30:00+08:00", "tomorrow"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(WallClock::startRunAt(QString::fromLatin1(text)));
        // Still the run's clock: within a minute of the system's moved by the run's offset.
        const qint64 drift = QDateTime::currentDateTime().addMSecs(runOffsetMs()).msecsTo(WallClock::now());
        EXPECT_LT(qAbs(drift), 60000);
    }
}

}  // namespace
