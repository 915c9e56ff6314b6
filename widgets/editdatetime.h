// Date and time entry with a caption; applies the entered date and time to the system clock.
// Once set to now, a field the operator has not changed follows the running clock (the wall
// clock), so that applying changes only what was changed.
#pragma once

#include "widgets/clockfollower.h"

#include <QDateTime>
#include <QWidget>

class QDateEdit;
class QLabel;
class QTimeEdit;

class EditDateTime : public QWidget {
    Q_OBJECT

public:
    explicit EditDateTime(const QString& label, QWidget* parent = nullptr);

    QDateEdit* dateField() const { return m_dateField; }
    QTimeEdit* timeField() const { return m_timeField; }

    // Both fields show the current date and time, and follow the clock until the operator
    // changes them.
    void setNow();
    // Sets the system clock and then the hardware clock to the entered date and time (a field
    // that still follows the clock: this moment's), through the shell runner. Returns false (and logs why) when either command fails, so that the
    // caller can tell the operator; the hardware clock is not written after a failed clock set.
    bool applyToSystem();

protected:
    // The fields follow the clock only while the entry is shown; a field that follows it is
    // brought to the moment when the entry is shown again or applied.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QDateEdit* m_dateField;
    QTimeEdit* m_timeField;
    QLabel* m_label;
    QDateTime m_dateTime;
    ClockFollower m_clock;
};
