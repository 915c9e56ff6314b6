// The date and time pickers driven through their own controls: the rolling columns, the time
// roller and its fields, the calendar, the range picker with its display, and the clock picker.
#include "core/globals.h"
#include "core/wallclock.h"
#include "tests/support/modalanswer.h"
#include "widgets/calendarwidget.h"
#include "widgets/datetimefield.h"
#include "widgets/datetimewidget.h"
#include "widgets/fromtimetotime.h"
#include "widgets/modifytimewidget.h"
#include "widgets/rollingboxy.h"
#include "widgets/rollingtime.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture for every picker test: it resets the globals through which the tests find the open range
// picker and time roller, and the screen size that placement is checked against, so no test sees
// another's picker or roller.
class Pickers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before each test, so a later ASSERT_TRUE on either global can only pass for a
        // picker or roller opened in this test.
        openRangePicker = nullptr;
        openTimeRoller = nullptr;
        // A fixed 1920 x 1080 screen keeps the placement expectations the same on any machine. For
        // example, a picker 860 wide that is moved left starts at x 1060 and ends at x 1920.
        screenWidth = 1920;
        screenHeight = 1080;
    }
    void TearDown() override
    {
        // A roller still open when a test ends, for instance after a failed assertion, goes to
        // closeOpenTimeRoller before the flush below.
        closeOpenTimeRoller();
        // Destroys every widget scheduled with deleteLater, as the roller and picker are after
        // use, so none of them survives into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// One wheel notch of angleDelta (0, delta) with no pixel delta, at (25, 100), the middle of a 50 x
// 200 column. The tests use 120 as one step, and a negative delta moves to the larger value.
void wheel(QWidget* w, int delta)
{
    QWheelEvent event(QPointF(25, 100), QPointF(25, 100), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Left-button event at x 25, the middle of a 50-wide column. A release reports no buttons held, as
// Qt does once the button is up, while a press or move reports the left button held.
void mouse(QWidget* w, QEvent::Type type, int y)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(25, y), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A 50 x 200 hour column, as the time roller builds it, at `value`.
std::unique_ptr<RollingBoxY> hourColumn(int value)
{
    auto column = std::make_unique<RollingBoxY>(0, 0, 23);
    column->setFixedSize(50, 200);
    // A value of -1 leaves the column without a chosen value, as the -1 cases below rely on.
    column->setValue(value);
    return column;
}

// Searches all descendants, not only direct children, and returns the first button whose text
// matches exactly, or nullptr when none does.
QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    const auto buttons = parent->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

// Clicks the cell of `date` in the calendar's month view, as an operator's finger would.
void clickDay(QCalendarWidget* calendar, const QDate& date)
{
    // Turning to the date's month first puts its cell among those the view shows.
    calendar->setCurrentPage(date.year(), date.month());
    auto view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    // Cells run row by row; the first "1" is the first of the shown month (days of the month
    // before are never below 22).
    int counted = -1;
    // For 31 March 2024 the count starts at the cell reading 1 and reaches 31 thirty cells later.
    // The assertion then checks that the cell reads 31 before clicking its centre.
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int col = 0; col < model->columnCount(); ++col) {
            const QModelIndex index = model->index(row, col);
            const QString text = model->data(index, Qt::DisplayRole).toString();
            if (counted < 0 && text == QLatin1String("1"))
                counted = 0;
            if (counted >= 0 && ++counted == date.day()) {
                ASSERT_EQ(text.toInt(), date.day());
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
                return;
            }
        }
    }
    // Reached when the month grid ends before the count reaches the day.
    FAIL() << "no cell for " << date.toString().toStdString();
}

// Runs `steps` once the modal range picker is up.
void whenPickerOpen(std::function<void(DateTimeWidget*)> steps)
{
    // The zero-delay timer fires from the event loop the modal picker runs while open, after the
    // press that opens it. steps is copied into the lambda because the parameter is gone by then.
    // Every caller's steps end by closing the picker, which lets that press return.
    QTimer::singleShot(0, [steps]() {
        ASSERT_TRUE(openRangePicker);
        ASSERT_TRUE(openRangePicker->isVisible());
        steps(openRangePicker);
    });
}

}  // namespace

TEST_F(Pickers, WheelMovesAColumnByOneAndStopsAtItsEnds)
{
    // At either end of 0..23 a turn is refused: it leaves the value, emits nothing and starts no
    // offset. A column at -1 lands on 0 with one signal.
    const struct {
        const char* name;
        int start;
        int delta;  // wheel angle: positive shows the smaller neighbour
        int value;
        bool signalled;
    } cases[] = {
        {"down from 10", 10, -120, 11, true},
        {"up from 10", 10, 120, 9, true},
        {"down at 23 is refused", 23, -120, 23, false},
        {"up at 0 is refused", 0, 120, 0, false},
        {"down from not chosen", -1, -120, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto column = hourColumn(c.start);
        QSignalSpy changed(column.get(), &RollingBoxY::currentValueChanged);
        wheel(column.get(), c.delta);
        EXPECT_EQ(column->readValue(), c.value);
        ASSERT_EQ(changed.size(), c.signalled ? 1 : 0);
        if (c.signalled) {
            EXPECT_EQ(changed.at(0).at(0).toInt(), c.value);
        } else {
            // A refused turn must not start the snap animation either, so the offset stays 0.
            EXPECT_EQ(column->deviation(), 0);
        }
    }
}

TEST_F(Pickers, DragSnapsToTheNearerNumber)
{
    // Column height 200: a whole step is 49 pixels, a drag beyond 25 pixels moves the value.
    const struct {
        const char* name;
        int start;
        int dy;
        int value;
    } cases[] = {
        {"short drag down keeps the value", 10, 20, 10},
        {"drag down past an eighth shows the smaller number", 10, 30, 9},
        {"drag up past an eighth shows the larger number", 10, -30, 11},
        {"a whole step down and a bit", 10, 49 + 30, 8},
        {"drag down at 0 is ignored", 0, 60, 0},
        {"drag up at 23 is ignored", 23, -60, 23},
    };
    // Each case builds a fresh column, so no offset or animation from the previous drag carries
    // over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto column = hourColumn(c.start);
        mouse(column.get(), QEvent::MouseButtonPress, 100);
        // Move in small steps as a finger does; the value steps whenever a whole step is reached.
        const int direction = c.dy > 0 ? 1 : -1;
        // For dy 79 the moves go to 110, 120, up to 170 and then 179, so the last step is the
        // remainder 9. The loop stops exactly at dy in either direction.
        for (int moved = 0; moved != c.dy;) {
            moved += direction * std::min(10, std::abs(c.dy - moved));
            mouse(column.get(), QEvent::MouseMove, 100 + moved);
        }
        // The release at the final offset lets the column snap to the nearer number.
        mouse(column.get(), QEvent::MouseButtonRelease, 100 + c.dy);
        EXPECT_EQ(column->readValue(), c.value);
    }
}

TEST_F(Pickers, DragReportsItsDeviationAndTheAnimationComesToRest)
{
    auto column = hourColumn(10);
    QSignalSpy deviation(column.get(), &RollingBoxY::deviationChange);
    mouse(column.get(), QEvent::MouseButtonPress, 100);
    mouse(column.get(), QEvent::MouseMove, 130);
    // A single move emits the offset signal once, giving the 30 pixels as a fraction of 39.
    ASSERT_EQ(deviation.size(), 1);
    EXPECT_FLOAT_EQ(deviation.at(0).at(0).toFloat(), 30.0f / 39);
    mouse(column.get(), QEvent::MouseButtonRelease, 130);
    EXPECT_EQ(column->deviation(), 24 - 30);  // the snap starts from the remaining offset
    // Polls for up to a second until the snap animation brings the offset back to 0. Only then is
    // the value read, and it has moved down one to 9.
    QTRY_COMPARE_WITH_TIMEOUT(column->deviation(), 0, 1000);
    EXPECT_EQ(column->readValue(), 9);
}

TEST_F(Pickers, AColumnWithoutAChosenValueShowsNoNumberInItsWindow)
{
    // The window between the two blue lines (y 72 to 120 for a 200-high column) holds the value.
    auto darkPixelsInWindow = [](RollingBoxY& column) {
        // grab renders the column into a pixmap without it being shown on screen.
        const QImage image = column.grab().toImage();
        int dark = 0;
        // Rows 76 to 117 lie inside the window but clear of its edge lines at 72 and 120, so only
        // what is painted between the lines is counted.
        for (int y = 76; y < 118; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    ++dark;
        return dark;
    };
    auto chosen = hourColumn(5);
    EXPECT_GT(darkPixelsInWindow(*chosen), 0);
    auto unchosen = hourColumn(-1);
    EXPECT_EQ(darkPixelsInWindow(*unchosen), 0);  // no "-1时"
}

TEST_F(Pickers, ColumnsStartAtTheCurrentTime)
{
    // Reading the clock before and after construction lets the check pass even when the hour or
    // minute turns over in between.
    const QTime before = QTime::currentTime();
    RollingBoxY hours(0, 0, 23), minutes(1, 0, 59);
    const QTime after = QTime::currentTime();
    EXPECT_TRUE(hours.readValue() == before.hour() || hours.readValue() == after.hour());
    EXPECT_TRUE(minutes.readValue() == before.minute() || minutes.readValue() == after.minute());
}

TEST_F(Pickers, TimeFieldOpensTheRollerBelowItAndTakesTheRolledTime)
{
    // Nested, unshown widgets at known offsets. The roller is expected at the field's global
    // bottom-left plus 10: x 100 + 10 + 30 = 140 and y 200 + 20 + 15 + 30 + 10 = 275.
    QWidget dialog;
    dialog.move(100, 200);
    QWidget bar(&dialog);
    bar.move(10, 20);
    // Kind 1 is the field kind that opens a time roller on a click. Kinds 0 and 2 open none, as
    // DateAndDisplayFieldsOpenNoRoller checks.
    _EditDateTime field(&bar, 1);
    field.setGeometry(30, 15, 150, 30);
    field.addTime(QTime(17, 30, 5));

    QTest::mouseClick(&field, Qt::LeftButton);
    ASSERT_TRUE(openTimeRoller);
    _RollingTime* roller = openTimeRoller;
    EXPECT_TRUE(roller->isVisible());
    EXPECT_EQ(roller->pos(), QPoint(100 + 10 + 30, 200 + 20 + 15 + 30 + 10));
    EXPECT_EQ(roller->windowModality(), Qt::WindowModal);
    EXPECT_EQ(roller->hourColumn()->readValue(), 17);
    EXPECT_EQ(roller->minuteColumn()->readValue(), 30);
    EXPECT_EQ(roller->secondColumn()->readValue(), 5);

    // The hour goes up from 17 to 18 and the second down from 5 to 4, while the untouched minute
    // stays 30. Confirming writes 18:30:04 to both the text and the stored time.
    wheel(roller->hourColumn(), -120);
    wheel(roller->secondColumn(), 120);
    QTest::mouseClick(buttonWithText(roller, QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_EQ(field.text(), QStringLiteral("18:30:04"));
    EXPECT_EQ(field.storedTime(), QTime(18, 30, 4));

    // The roller is made for one choice and goes away once closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // openTimeRoller reads null once the roller is destroyed, with no call from the test.
    EXPECT_FALSE(openTimeRoller);
}

TEST_F(Pickers, RollerCancelAndReopeningLeaveTheFieldAlone)
{
    _EditDateTime field(nullptr, 1);
    field.addTime(QTime(8, 0, 0));
    QTest::mouseClick(&field, Qt::LeftButton);
    // Held in a QPointer so that the check below can see the first roller destroyed.
    QPointer<_RollingTime> first = openTimeRoller.data();
    QTest::mouseClick(&field, Qt::LeftButton);  // a second press replaces the open roller
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(openTimeRoller);
    wheel(openTimeRoller->hourColumn(), -120);
    // The hour was rolled up to 9 before 取消, so an unchanged 08:00:00 shows that the rolled value
    // is dropped.
    QTest::mouseClick(buttonWithText(openTimeRoller, QStringLiteral("取消")), Qt::LeftButton);
    EXPECT_EQ(field.text(), QStringLiteral("08:00:00"));
    EXPECT_EQ(field.storedTime(), QTime(8, 0, 0));
}

TEST_F(Pickers, TimeFieldWithoutATimeStaysEmptyWhenConfirmedUnrolled)
{
    _EditDateTime field(nullptr, 1);
    QTest::mouseClick(&field, Qt::LeftButton);
    ASSERT_TRUE(openTimeRoller);
    // A field with no time gives all three columns -1 instead of the current time.
    EXPECT_EQ(openTimeRoller->hourColumn()->readValue(), -1);
    EXPECT_EQ(openTimeRoller->minuteColumn()->readValue(), -1);
    EXPECT_EQ(openTimeRoller->secondColumn()->readValue(), -1);
    EXPECT_FALSE(openTimeRoller->grab().isNull());  // columns without a chosen value paint too
    QTest::mouseClick(buttonWithText(openTimeRoller, QStringLiteral("确定")), Qt::LeftButton);
    // Confirming without rolling writes nothing: the text stays empty and the stored time invalid.
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(field.storedTime().isValid());
}

TEST_F(Pickers, DateAndDisplayFieldsOpenNoRoller)
{
    // Kind 0 is read-only and kind 2 editable, yet a click on either opens no roller.
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        _EditDateTime field(nullptr, kind);
        EXPECT_EQ(field.isReadOnly(), kind == 0);
        QTest::mouseClick(&field, Qt::LeftButton);
        EXPECT_FALSE(openTimeRoller);
    }
}

TEST_F(Pickers, CalendarHeaderShowsTheDateAndMonthArrowsKeepTheDay)
{
    CalendarWidget calendar;
    calendar.resize(400, 400);
    calendar.show();
    // The header label follows the selected date, which starts as today, in the yyyy年MM月dd日 form.
    EXPECT_EQ(calendar.dateLabel()->text(), QDate::currentDate().toString(QStringLiteral("yyyy年MM月dd日")));
    // The built-in navigation bar is hidden. The calendar's own previous and next buttons, checked
    // by object name and by their parent CalendarTopWidget, take its place.
    EXPECT_FALSE(calendar.isNavigationBarVisible());
    EXPECT_TRUE(calendar.previousMonthButton()->isVisible());
    EXPECT_EQ(calendar.previousMonthButton()->objectName(), QStringLiteral("prevBtn"));
    EXPECT_EQ(calendar.nextMonthButton()->parentWidget()->objectName(), QStringLiteral("CalendarTopWidget"));

    QSignalSpy clicked(&calendar, &QCalendarWidget::clicked);
    // 31 March is picked so that the month arrows must clamp the day.
    clickDay(&calendar, QDate(2024, 3, 31));
    EXPECT_EQ(calendar.dateLabel()->text(), QStringLiteral("2024年03月31日"));
    ASSERT_EQ(clicked.size(), 1);

    QTest::mouseClick(calendar.nextMonthButton(), Qt::LeftButton);
    // April has 30 days, so the arrow moves 31 March to 30 April, and both the label and
    // storedDate follow.
    EXPECT_EQ(calendar.selectedDate(), QDate(2024, 4, 30));
    EXPECT_EQ(calendar.storedDate(), QDate(2024, 4, 30));
    EXPECT_EQ(calendar.dateLabel()->text(), QStringLiteral("2024年04月30日"));
    QTest::mouseClick(calendar.nextMonthButton(), Qt::LeftButton);
    // Going forward from 30 April, the day stays 30 and is not put back to 31.
    EXPECT_EQ(calendar.selectedDate(), QDate(2024, 5, 30));  // the clamped day is kept
    QTest::mouseClick(calendar.previousMonthButton(), Qt::LeftButton);
    QTest::mouseClick(calendar.previousMonthButton(), Qt::LeftButton);
    QTest::mouseClick(calendar.previousMonthButton(), Qt::LeftButton);
    // Three months back from 30 May gives 30 April, then 30 March, then 29 February, which exists
    // because 2024 is a leap year.
    EXPECT_EQ(calendar.selectedDate(), QDate(2024, 2, 29));
    EXPECT_EQ(clicked.size(), 1);  // a month change is no click
}

TEST_F(Pickers, RangeIsPickedThroughTheDisplayAndThePickersControls)
{
    // An unshown parent at (0, 0) makes the display's position its global one, so the picker is
    // expected at (40, 340).
    QWidget screen;
    screen.move(0, 0);
    FromTimeToTime display(&screen);
    display.move(40, 300);
    display.setStartDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)));
    display.setEndDateTime(QDateTime(QDate(2024, 3, 2), QTime(17, 30, 0)));

    QPoint pickerPos;
    dayTime sent;
    // Captured by reference: the steps run while the mousePress below is still in progress, so
    // these locals are alive when written.
    whenPickerOpen([&](DateTimeWidget* picker) {
        pickerPos = picker->pos();
        EXPECT_EQ(picker->fromDateField()->text(), QStringLiteral("2024-03-01"));
        EXPECT_EQ(picker->fromTimeField()->text(), QStringLiteral("08:00:00"));
        EXPECT_EQ(picker->toDateField()->text(), QStringLiteral("2024-03-02"));
        EXPECT_EQ(picker->toTimeField()->text(), QStringLiteral("17:30:00"));
        EXPECT_EQ(picker->toCalendar()->selectedDate(), QDate(2024, 3, 2));
        // The signal is connected inside the steps because the picker exists only while it is
        // open.
        QObject::connect(picker, &DateTimeWidget::sendDateTime, [&](dayTime range) { sent = range; });

        // Choosing 5 March in the end calendar changes only the end date. The end time is then
        // rolled from 17 to 18, giving an end of 5 March 18:30.
        clickDay(picker->toCalendar(), QDate(2024, 3, 5));
        EXPECT_EQ(picker->toDateField()->text(), QStringLiteral("2024-03-05"));
        QTest::mouseClick(picker->toTimeField(), Qt::LeftButton);
        ASSERT_TRUE(openTimeRoller);
        wheel(openTimeRoller->hourColumn(), -120);
        QTest::mouseClick(buttonWithText(openTimeRoller, QStringLiteral("确定")), Qt::LeftButton);
        EXPECT_EQ(picker->toTimeField()->text(), QStringLiteral("18:30:00"));
        // Confirming closes the picker and emits sendDateTime, and only then does the mousePress
        // below return.
        QTest::mouseClick(buttonWithText(picker, QStringLiteral("确定")), Qt::LeftButton);
    });
    QTest::mousePress(&display, Qt::LeftButton);

    EXPECT_EQ(pickerPos, QPoint(40, 300 + 40));
    EXPECT_EQ(sent.from, QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)));
    EXPECT_EQ(sent.to, QDateTime(QDate(2024, 3, 5), QTime(18, 30, 0)));
    EXPECT_EQ(display.startDateTime(), sent.from);
    EXPECT_EQ(display.endDateTime(), sent.to);
    // The display shows each end in the yyyy-MM-dd HH:mm:ss form.
    EXPECT_EQ(display.startField()->text(), QStringLiteral("2024-03-01 08:00:00"));
    EXPECT_EQ(display.endField()->text(), QStringLiteral("2024-03-05 18:30:00"));
    EXPECT_EQ(display.pressCount(), 1);
    EXPECT_FALSE(openRangePicker);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the flush no range picker is left, whether searched for as a child of the application
    // object or among the top-level windows.
    EXPECT_TRUE(qApp->findChildren<DateTimeWidget*>().isEmpty());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<DateTimeWidget*>(w), nullptr) << "the picker is deleted after use";
}

// The range picker opens below its display and the time roller below its field, moved only as
// far as needed to stay wholly on the screen: a display at the right of a wide bar (English
// captions) would otherwise put the picker and its close button past the edge.
TEST_F(Pickers, PickerAndRollerStayOnTheScreen)
{
    // The fixture already fixes the screen at 1920 x 1080; it is set again here because the
    // expected places below depend on it.
    const int savedWidth = screenWidth;
    screenWidth = 1920;
    screenHeight = 1080;
    struct Case {
        QPoint display;  // in a screen widget at (0, 0)
        QPoint picker;   // where the picker opens (860 x 540)
    } const cases[] = {
        {{40, 300}, {40, 340}},        // room enough: right below the display
        {{1100, 100}, {1060, 140}},    // would reach 1960: moved left to end at the edge
        {{1500, 800}, {1060, 540}},    // past the right and the bottom edge
        {{-30, 100}, {0, 140}},        // left of the screen
    };
    // Each expected place is the display's bottom-left plus 40 down, clamped into x 0..1060 and y
    // 0..540. (1500, 800) gives x 1060 and y 540 instead of 840, and (-30, 100) gives x 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.display.x() << "," << c.display.y());
        QWidget screen;
        screen.move(0, 0);
        FromTimeToTime display(&screen);
        display.move(c.display);
        QRect picker;
        QRect roller;
        // The roller's rectangle is read and the roller closed before the picker is rejected, so
        // the press below returns with no roller open.
        whenPickerOpen([&](DateTimeWidget* open) {
            picker = QRect(open->pos(), open->size());
            QTest::mouseClick(open->toTimeField(), Qt::LeftButton);
            if (openTimeRoller) {
                roller = QRect(openTimeRoller->pos(), openTimeRoller->size());
                openTimeRoller->close();
            }
            open->rejectDialog();
        });
        QTest::mousePress(&display, Qt::LeftButton);
        EXPECT_EQ(picker.topLeft(), c.picker);
        EXPECT_EQ(picker.size(), QSize(860, 540));
        const QRect panel(0, 0, 1920, 1080);
        EXPECT_TRUE(panel.contains(picker));
        // A null rectangle means the click on the end time field opened no roller.
        ASSERT_FALSE(roller.isNull());
        EXPECT_TRUE(panel.contains(roller)) << roller.x() << "," << roller.y() << " " << roller.width() << " x "
                                            << roller.height();
    }
    screenWidth = savedWidth;
}

TEST_F(Pickers, EmptyDisplayGivesTheLastDayAndCloseKeepsTheRange)
{
    FromTimeToTime display;
    // With an empty display, all four picker fields start empty.
    whenPickerOpen([](DateTimeWidget* picker) {
        for (QLineEdit* field : {picker->fromDateField(), picker->fromTimeField(), picker->toDateField(),
                                 picker->toTimeField()})
            EXPECT_TRUE(field->text().isEmpty());
        QTest::mouseClick(buttonWithText(picker, QStringLiteral("确定")), Qt::LeftButton);
    });
    QTest::mousePress(&display, Qt::LeftButton);
    const QDateTime now = QDateTime::currentDateTime();
    // Confirming with nothing chosen falls back to the last day. The end is now, within 2 seconds,
    // and the start is exactly 24 hours earlier.
    EXPECT_LE(std::abs(display.endDateTime().secsTo(now)), 2);
    EXPECT_EQ(display.startDateTime().secsTo(display.endDateTime()), 24 * 3600);

    const QDateTime start = display.startDateTime();
    whenPickerOpen([](DateTimeWidget* picker) {
        QTest::mouseClick(picker->fromTimeField(), Qt::LeftButton);
        ASSERT_TRUE(openTimeRoller);
        // cancelbtn is found by object name rather than by its text. Pressing it while the roller
        // is open must close both.
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("cancelbtn")), Qt::LeftButton);
        EXPECT_FALSE(openTimeRoller);  // closing the picker takes its roller along
    });
    QTest::mousePress(&display, Qt::LeftButton);
    // The cancelled picker leaves the range set by the first confirm. pressCount reaches 2 because
    // both presses opened a picker.
    EXPECT_EQ(display.startDateTime(), start);
    EXPECT_EQ(display.pressCount(), 2);
    EXPECT_FALSE(openRangePicker);
}

TEST_F(Pickers, RangeErrorAsksAgainOrFallsBackToTheLastDay)
{
    const QDateTime same(QDate(2024, 3, 1), QTime(8, 0, 0));
    const struct {
        const char* answer;
        bool accepted;
    } cases[] = {{"确定", false}, {"取消", true}};
    // Answering the error box with 确定 returns to the picker for another choice. Answering 取消
    // accepts the last day instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DateTimeWidget picker;
        // This picker is built directly, not by a display, so the global is set by hand. The
        // accepted case expects the picker to clear it.
        openRangePicker = &picker;
        picker.presetFrom(same);
        picker.presetTo(same);  // from equal to to counts as an error
        picker.show();
        QSignalSpy sent(&picker, &DateTimeWidget::sendDateTime);
        // The answer is arranged before the click because the error box is modal, and the click
        // does not return while the box is up.
        ModalAnswer::pressWhenShown(QString::fromUtf8(c.answer));
        QTest::mouseClick(buttonWithText(&picker, QStringLiteral("确定")), Qt::LeftButton);
        if (!c.accepted) {
            EXPECT_TRUE(picker.isVisible());
            EXPECT_EQ(sent.size(), 0);
            EXPECT_EQ(openRangePicker, &picker);
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        const dayTime range = sent.at(0).at(0).value<dayTime>();
        // The fallback range ends now, within 2 seconds, and starts 24 hours earlier.
        EXPECT_LE(std::abs(range.to.secsTo(QDateTime::currentDateTime())), 2);
        EXPECT_EQ(range.from.secsTo(range.to), 24 * 3600);
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        EXPECT_FALSE(openRangePicker);
    }
}

TEST_F(Pickers, ClearingTheFieldsKeepsTheStoredRange)
{
    DateTimeWidget picker;
    picker.show();
    clickDay(picker.fromCalendar(), QDate(2024, 1, 10));
    clickDay(picker.toCalendar(), QDate(2024, 1, 12));
    // Turning the month moves the calendar's selection, not the picker's date.
    QTest::mouseClick(picker.fromCalendar()->nextMonthButton(), Qt::LeftButton);
    EXPECT_EQ(picker.fromCalendar()->selectedDate(), QDate(2024, 2, 10));
    EXPECT_EQ(picker.fromDateField()->text(), QStringLiteral("2024-01-10"));
    // 清空 empties the fields, but the dates already chosen stay stored, and those are what 确定
    // sends.
    QTest::mouseClick(buttonWithText(&picker, QStringLiteral("清空")), Qt::LeftButton);
    EXPECT_TRUE(picker.fromDateField()->text().isEmpty());
    EXPECT_TRUE(picker.toDateField()->text().isEmpty());
    QSignalSpy sent(&picker, &DateTimeWidget::sendDateTime);
    QTest::mouseClick(buttonWithText(&picker, QStringLiteral("确定")), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    const dayTime range = sent.at(0).at(0).value<dayTime>();
    EXPECT_EQ(range.from, QDateTime(QDate(2024, 1, 10), QTime(0, 0)));  // a start day without a time: midnight
    EXPECT_EQ(range.to, QDateTime(QDate(2024, 1, 12), QTime(23, 59, 59, 999)));  // an end day: taken whole
}

TEST_F(Pickers, OneDayIsARange)
{
    // Start and end on the same day, as an operator taps them: no time chosen on either side.
    DateTimeWidget picker;
    picker.show();
    clickDay(picker.fromCalendar(), QDate(2024, 1, 10));
    clickDay(picker.toCalendar(), QDate(2024, 1, 10));
    QSignalSpy sent(&picker, &DateTimeWidget::sendDateTime);
    QTest::mouseClick(buttonWithText(&picker, QStringLiteral("确定")), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1) << "no range error box";
    const dayTime range = sent.at(0).at(0).value<dayTime>();
    // A start at 00:00 and an end at 23:59:59.999 on the same day make a positive span. Unlike
    // equal ends, this raises no error box.
    EXPECT_EQ(range.from, QDateTime(QDate(2024, 1, 10), QTime(0, 0)));
    EXPECT_EQ(range.to, QDateTime(QDate(2024, 1, 10), QTime(23, 59, 59, 999)));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST_F(Pickers, PressInThePickerClosesTheOpenRoller)
{
    DateTimeWidget picker;
    picker.show();
    QTest::mouseClick(picker.fromTimeField(), Qt::LeftButton);
    ASSERT_TRUE(openTimeRoller);
    // (400, 520) lies inside the 860 x 540 picker. The press alone, with no release, closes the
    // roller.
    QTest::mousePress(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(400, 520));
    EXPECT_FALSE(openTimeRoller);
}

// The clock picker's roller starts at the time its field shows; rolling one column keeps the
// others, and 确定 reports the date and time the fields show.
TEST_F(Pickers, ClockPickerRollsFromTheShownTimeAndReportsIt)
{
    modifyTimeWidget picker;
    picker.show();
    // The date field starts at WallClock::now's date. The time field holds eight characters, the
    // hh:mm:ss form used below.
    EXPECT_EQ(picker.dateField()->text(), WallClock::now().date().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(picker.timeField()->text().size(), 8);
    clickDay(picker.calendar(), QDate(2025, 6, 15));
    EXPECT_EQ(picker.dateField()->text(), QStringLiteral("2025-06-15"));

    // Text set straight into the field, without rolling, still seeds the roller's three columns.
    picker.timeField()->setText(QStringLiteral("15:38:49"));
    QTest::mouseClick(picker.timeField(), Qt::LeftButton);
    ASSERT_TRUE(openTimeRoller);
    EXPECT_EQ(openTimeRoller->hourColumn()->readValue(), 15);
    EXPECT_EQ(openTimeRoller->minuteColumn()->readValue(), 38);
    EXPECT_EQ(openTimeRoller->secondColumn()->readValue(), 49);
    // Only the hour rolled, one step up.
    wheel(openTimeRoller->hourColumn(), -120);
    EXPECT_EQ(openTimeRoller->hourColumn()->readValue(), 16);
    QTest::mouseClick(buttonWithText(openTimeRoller, QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_EQ(picker.timeField()->text(), QStringLiteral("16:38:49"));

    QSignalSpy sent(&picker, &modifyTimeWidget::sendModifyTime);
    // sendModifyTime carries one QDateTime joined from the date field and the time field.
    QTest::mouseClick(buttonWithText(&picker, QStringLiteral("确定")), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).at(0).toDateTime(), QDateTime(QDate(2025, 6, 15), QTime(16, 38, 49)));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

// The clock is never set from a field that shows no date or time: 确定 says so and the picker
// stays open for another choice.
TEST_F(Pickers, ClockPickerRefusesAnEmptiedOrUnreadableTime)
{
    const struct {
        const char* name;
        bool clear;            // 清空 first
        const char* timeText;  // then typed into the time field, when not null
        const char* dateText;  // then put into the date field, when not null
    } cases[] = {
        {"both cleared", true, nullptr, nullptr},
        {"time emptied", false, "", nullptr},
        {"time unreadable", false, "25:61:00", nullptr},
        {"time half typed", false, "15:3", nullptr},
        {"date emptied", false, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modifyTimeWidget picker;
        picker.show();
        clickDay(picker.calendar(), QDate(2025, 6, 15));
        if (c.clear)
            QTest::mouseClick(buttonWithText(&picker, QStringLiteral("清空")), Qt::LeftButton);
        if (c.timeText)
            picker.timeField()->setText(QString::fromLatin1(c.timeText));
        if (c.dateText)
            picker.dateField()->setText(QString::fromLatin1(c.dateText));
        QSignalSpy sent(&picker, &modifyTimeWidget::sendModifyTime);
        QString said;
        // Only a Warnbox is answered, and its text is kept for the check below. Any other widget
        // gets false.
        ModalAnswer::whenShown(
            [&said](QWidget* shown) {
                auto box = qobject_cast<Warnbox*>(shown);
                if (!box)
                    return false;
                said = box->text();
                box->acceptDialog();
                return true;
            },
            QStringLiteral("the message"));
        QTest::mouseClick(buttonWithText(&picker, QStringLiteral("确定")), Qt::LeftButton);
        // Every case gets the same message, whether the date or the time is missing or unreadable.
        EXPECT_EQ(said, QStringLiteral("请选择有效的日期和时间"));
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_TRUE(picker.isVisible());
        EXPECT_NE(picker.result(), QDialog::Accepted);

        // A time rolled in afterwards is taken.
        picker.dateField()->setText(QStringLiteral("2025-06-15"));
        // addTime sets the time directly, as in the field tests above. Together with the restored
        // date it makes 确定 succeed.
        picker.timeField()->addTime(QTime(9, 5, 0));
        QTest::mouseClick(buttonWithText(&picker, QStringLiteral("确定")), Qt::LeftButton);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.at(0).at(0).toDateTime(), QDateTime(QDate(2025, 6, 15), QTime(9, 5, 0)));
    }
}
