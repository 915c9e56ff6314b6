// A date or time field of the pickers (kind 0 date, read-only; 1 time, opens the time roller
// when pressed, starting it at the time the field shows; 2 plain display). A time field keeps
// the time last confirmed in its roller, unless it runs with a clock (setRollMover).
#pragma once

#include <QLineEdit>
#include <QTime>

#include <functional>

class _EditDateTime : public QLineEdit {
    Q_OBJECT

public:
    _EditDateTime(QWidget* parent, int kind);

    int kind() const { return m_kind; }
    // The time last put in with addTime; invalid until then.
    QTime storedTime() const { return m_time; }
    // For a field that runs with a clock: a confirmed roll is handed to `move` as the seconds
    // it moved the time by (from the time the roller started at, all columns together), since
    // the field has run on while the roller stood open. `move` returns false when the field no
    // longer runs with the clock; the rolled time is then put in as it is.
    void setRollMover(std::function<bool(int secs)> move) { m_rollMover = std::move(move); }

public slots:
    // Shows the time as "hh:mm:ss" (empty for an invalid time) and stores it.
    void addTime(QTime t);

protected:
    bool event(QEvent* event) override;

private:
    void showTimeRoller();

    int m_kind;
    QTime m_time;
    std::function<bool(int secs)> m_rollMover;
};
