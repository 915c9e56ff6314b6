#include "widgets/datetimefield.h"

#include "core/globals.h"
#include "widgets/boxframe.h"
#include "widgets/kitfont.h"
#include "widgets/rollingtime.h"

#include <QEvent>
#include <QFont>

_EditDateTime::_EditDateTime(QWidget* parent, int kind)
    : QLineEdit(parent)
    , m_kind(kind)
{
    setFont(QFont(QLatin1String(kKitFontFamily), 10));
    const QString border = kind == 2 ? QStringLiteral("none") : QStringLiteral("1px solid rgba(0, 0, 0, 0.5)");
    setStyleSheet(
        QStringLiteral("QLineEdit{background-color: white;border-radius: 4px;border: %1;color: black;}").arg(border));
    setReadOnly(kind == 0);
}

void _EditDateTime::addTime(QTime t)
{
    setText(t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QString());
    m_time = t;
}

bool _EditDateTime::event(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && m_kind == 1)
        showTimeRoller();
    return QLineEdit::event(event);
}

void _EditDateTime::showTimeRoller()
{
    closeOpenTimeRoller();
    auto roller = new _RollingTime(nullptr);
    // Shown without blocking and forgotten by everyone once closed: it deletes itself.
    roller->setAttribute(Qt::WA_DeleteOnClose);
    // The roller starts at the time the field shows; a field that shows none starts it at the
    // time stored last (none at all: every column unchosen).
    const QTime shown = QTime::fromString(text(), QStringLiteral("hh:mm:ss"));
    const QTime preset = shown.isValid() ? shown : m_time;
    roller->presetTime(preset);
    openTimeRoller = roller;
    // The field sits in a bar of a dialog: its own, its parent's and its grandparent's positions
    // add up to a place just below it on the screen.
    const QPoint origin = summedPosition(this);
    roller->adjustSize();
    roller->move(keptOnScreen(QPoint(origin.x(), origin.y() + height() + 10), roller->size()));
    // Window-modal, so that the modal range picker it is opened from does not block it.
    roller->setWindowModality(Qt::WindowModal);
    roller->show();
    // A field that has moved on while the roller stood open (the clock picker's, which follows
    // the running clock) takes the roll as a move of what it shows now: putting the roller's time
    // in as it is would turn back by the time the roller stood open whatever the operator did
    // not roll, the seconds included. Without a mover, it keeps its time when the roller is
    // confirmed without a roll.
    const QString presetText = text();
    connect(roller, &_RollingTime::confirmOnClicked, this, [this, preset, presetText](QTime t) {
        if (m_rollMover && preset.isValid() && t.isValid() && m_rollMover(preset.secsTo(t)))
            return;
        if (t == preset && text() != presetText)
            return;
        addTime(t);
    });
}
