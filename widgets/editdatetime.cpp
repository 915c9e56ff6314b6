/*
 * Builds a row of caption, date field and time field, and gives a ClockFollower, for each field, a
 * function reading its text and one writing a given moment into it. setNow starts the following;
 * the show and hide handlers resume and pause it, so the fields only advance while the entry is
 * visible. applyToSystem first brings the following fields up to the moment, then joins the date
 * and time fields into m_dateTime and passes it to setSystemClock, whose result it returns.
 */
#include "widgets/editdatetime.h"

#include "core/platformutils.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QTimeEdit>

namespace {

// Puts the up button at the right edge with a right arrow and the down button at the left edge
// with a left arrow, each 60 pixels square, for the given widget class.
QString arrowStyle(const char* field)
{
    return QStringLiteral("%1::up-button{subcontrol-origin:border;subcontrol-position:right;image: url(./images/right.png);"
                          "width: %2px;height: %2px;}%1::down-button {subcontrol-origin:border;subcontrol-position:left;"
                          "image: url(./images/left.png);width: %2px;height: %2px;}")
        .arg(QLatin1String(field))
        .arg(60);
}

}  // namespace

EditDateTime::EditDateTime(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_clock({[this] { return m_dateField->text(); }, [this](const QDateTime& now) { m_dateField->setDate(now.date()); }},
              {[this] { return m_timeField->text(); }, [this](const QDateTime& now) { m_timeField->setTime(now.time()); }})
{
    setFixedHeight(80);
    const QFont font(QStringLiteral("wenquanyi"), 30);
    setFont(font);

    m_label = new QLabel(label, this);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::yellow);
    m_label->setPalette(palette);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Only a holder: its date and time are replaced from the fields in applyToSystem.
    m_dateTime = QDateTime::currentDateTime();

    m_dateField = new QDateEdit(this);
    m_dateField->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dateField->setFont(font);
    m_dateField->setFixedSize(330, 60);
    m_dateField->setAlignment(Qt::AlignCenter);
    m_dateField->setStyleSheet(arrowStyle("QDateEdit"));

    m_timeField = new QTimeEdit(this);
    m_timeField->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_timeField->setFont(font);
    m_timeField->setFixedSize(330, 60);
    m_timeField->setAlignment(Qt::AlignCenter);
    m_timeField->setStyleSheet(arrowStyle("QTimeEdit"));

    auto grid = new QGridLayout(this);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_dateField, 0, 1);
    grid->addWidget(m_timeField, 0, 2);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void EditDateTime::setNow()
{
    m_clock.start();
    // A widget not yet shown pauses the following at once; showEvent resumes it when the entry
    // appears.
    if (!isVisible())
        m_clock.pause();
}

bool EditDateTime::applyToSystem()
{
    // The dialog and the question after it may have stood open for a while since the last turn
    // of the second.
    m_clock.catchUp();
    // Date and time are read separately, so a changed date with an untouched time applies the new
    // date with the moment's time.
    m_dateTime.setDate(m_dateField->date());
    m_dateTime.setTime(m_timeField->time());
    return setSystemClock(m_dateTime);
}

void EditDateTime::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_clock.resume();
}

void EditDateTime::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_clock.pause();
}
