// The clock picker of the advanced settings: a calendar, a date field and a time field that
// opens the time roller at the time it shows; "确定" reports the date and time the fields show
// through sendModifyTime, and refuses an emptied or unreadable one with a message. While it
// stands open, a field the operator has not changed follows the running clock (the wall clock),
// and a time rolled on or back runs on from what was rolled, so that confirming changes only
// what was changed.
// Shown without blocking: the caller makes it delete itself on close (Qt::WA_DeleteOnClose).
#pragma once

#include "widgets/clockfollower.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QTime>

class _EditDateTime;
class CalendarWidget;

class modifyTimeWidget : public QDialog {
    Q_OBJECT

public:
    explicit modifyTimeWidget(QWidget* parent = nullptr);

    QDateTime chosenDateTime() const { return m_chosen; }
    // The date and time the two fields give at this moment, the fields that follow the clock
    // brought to it first; invalid for an emptied or unreadable field. For the owner that asks
    // a question after sendModifyTime: what the operator left to the clock is not set back by
    // the time the question stood open.
    QDateTime shownDateTime();
    _EditDateTime* dateField() const { return m_dateField; }
    _EditDateTime* timeField() const { return m_timeField; }
    CalendarWidget* calendar() const { return m_calendar; }

signals:
    void sendModifyTime(QDateTime dateTime);

public slots:
    void addDate(QDate date);
    void clearAll();
    void acceptDialog();

protected:
    bool event(QEvent* event) override;

private:
    CalendarWidget* m_calendar;
    _EditDateTime* m_dateField;
    _EditDateTime* m_timeField;
    QDate m_date;
    QTime m_time;
    QDateTime m_chosen;
    // Keeps the date and time fields on the wall clock until the operator changes them.
    ClockFollower m_clock;
};
