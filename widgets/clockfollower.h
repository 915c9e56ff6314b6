// Keeps a date field and a time field of a clock dialog on the running wall clock until the
// operator changes them, so that confirming sets the clock to the moment of the confirmation
// with only what the operator changed put in. A time the operator moved on or back by some
// minutes (a roll) keeps running, that far from the clock. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QDateTime;

class ClockFollower : public QObject {
    Q_OBJECT

public:
    // One field as the follower sees it: the text it shows now, and how the wall clock's date
    // or time is put into it.
    struct Field {
        std::function<QString()> text;
        std::function<void(const QDateTime&)> show;
    };

    ClockFollower(Field date, Field time, QObject* parent = nullptr);

    // Both fields show the wall clock and follow it from now on, at each turn of its second.
    void start();
    // Puts this moment into the fields that still follow the clock: called before they are read,
    // so that what they give is not the time of the last turn of the second.
    void catchUp();
    // The operator chose the date (today's included): it keeps what it shows from now on.
    void keepDate() { m_date.clockText.clear(); }
    // The operator moved the time field on by `secs` seconds (back for a negative `secs`) from
    // the time it showed: while it still follows the clock, it follows it from now on that far
    // ahead, so that what the operator did not move runs on; true then. False, and nothing
    // changed, for a time field the operator has already put a time of its own into: it keeps
    // what it shows, and the caller puts in what was chosen.
    bool moveTime(int secs);
    // No more turns of the second until start() or resume(); the fields keep following, and a
    // catchUp() still brings them to the moment. For a dialog that is hidden.
    void pause() { m_tick.stop(); }
    // The turns of the second again, after a catchUp(), while a field still follows.
    void resume();

private:
    struct Followed {
        Field field;
        // The text the clock last put into the field; empty once the operator changed it.
        QString clockText;
        // How far ahead of the clock the field runs, in seconds within one day (the operator's
        // moves added up).
        int aheadSecs = 0;
    };
    // A field whose text is no longer what the clock put there was changed by the operator and
    // keeps it; the others take `now`.
    static void follow(Followed& followed, const QDateTime& now);
    void scheduleTick(const QDateTime& now);

    Followed m_date;
    Followed m_time;
    QTimer m_tick;
};
