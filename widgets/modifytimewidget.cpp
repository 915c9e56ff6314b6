#include "widgets/modifytimewidget.h"

#include "core/wallclock.h"
#include "widgets/calendarwidget.h"
#include "widgets/datetimefield.h"
#include "widgets/kitfont.h"
#include "widgets/pickerbars.h"
#include "widgets/rollingtime.h"
#include "widgets/warnbox.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

modifyTimeWidget::modifyTimeWidget(QWidget* parent)
    : QDialog(parent)
    , m_date(WallClock::now().date())
    , m_time(WallClock::now().time())
    , m_clock({[this] { return m_dateField->text(); },
               [this](const QDateTime& now) {
                   const bool turned = now.date() != m_date;
                   m_date = now.date();
                   m_dateField->setText(m_date.toString(QStringLiteral("yyyy-MM-dd")));
                   if (turned)
                       m_calendar->setSelectedDate(m_date);
               }},
              {[this] { return m_timeField->text(); },
               [this](const QDateTime& now) { m_timeField->setText(now.time().toString(QStringLiteral("hh:mm:ss"))); }})
{
    setFixedSize(420, 480);
    const QFont font(QLatin1String(kKitFontFamily), 12);

    auto topbar = new QWidget(this);
    topbar->setObjectName(QStringLiteral("topbar"));
    topbar->setFixedSize(400, 60);
    m_dateField = new _EditDateTime(topbar, 0);
    m_dateField->setPlaceholderText(tr("修改日期"));
    m_timeField = new _EditDateTime(topbar, 1);
    m_timeField->setPlaceholderText(tr("修改时间"));
    auto top = new QHBoxLayout(topbar);
    top->setContentsMargins(10, 15, 10, 15);
    top->addStretch();
    top->addWidget(m_dateField);
    top->addSpacing(40);
    top->addWidget(m_timeField);
    top->addStretch();
    for (_EditDateTime* field : {m_dateField, m_timeField}) {
        field->setFixedSize(135, 30);
        field->setFont(font);
    }

    auto dateWgt = new QWidget(this);
    dateWgt->setObjectName(QStringLiteral("dateWgt"));
    dateWgt->setFixedSize(400, 320);
    m_calendar = new CalendarWidget(dateWgt);
    // The calendar fills the area: at its size hint its rows would be too small for a finger.
    auto dates = new QHBoxLayout(dateWgt);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, &modifyTimeWidget::addDate);

    QWidget* bottombar = addRightAlignedBar(this, QSize(400, 60), QMargins(0, 0, 20, 0), 20);
    bottombar->setObjectName(QStringLiteral("bottombar"));
    QPushButton* clear = addTextButton(bottombar, tr("清空"), QStringLiteral("#2687F2"), font, 0);
    QPushButton* ok = addTextButton(bottombar, tr("确定"), QStringLiteral("black"), font, 0);
    connect(clear, &QPushButton::clicked, this, &modifyTimeWidget::clearAll);
    connect(ok, &QPushButton::clicked, this, &modifyTimeWidget::acceptDialog);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(5);
    layout->addWidget(topbar);
    layout->addWidget(dateWgt);
    layout->addWidget(bottombar);

    setObjectName(QStringLiteral("modifyDateTimeWidget"));
    setStyleSheet(QStringLiteral(
        "QDialog#modifyDateTimeWidget{background-color: white;}QWidget#topbar{background-color: white;}"
        "QWidget#bottombar{background-color: white;}"
        "QWidget#dateWgt{background-color: white;border-top: 1px solid black;border-bottom: 1px solid black;}"));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);

    // A roll of the time while it follows the clock moves the running time by what was rolled.
    m_timeField->setRollMover([this](int secs) { return m_clock.moveTime(secs); });
    // The fields show the wall clock's date and time (only the text: the time field's stored
    // time stays invalid until a time is put in).
    m_clock.start();
}

void modifyTimeWidget::addDate(QDate date)
{
    // A day the operator taps is kept, today's included: the date no longer follows the clock.
    m_clock.keepDate();
    m_dateField->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
    m_date = date;
}

void modifyTimeWidget::clearAll()
{
    m_dateField->clear();
    m_timeField->clear();
}

void modifyTimeWidget::acceptDialog()
{
    closeOpenTimeRoller();
    // The clock is set to what the two fields show, nothing else: an emptied or unreadable field
    // is refused and the picker stays open for another choice.
    const QDateTime shown = shownDateTime();
    if (!shown.isValid()) {
        qWarning("clock not set: date \"%s\", time \"%s\"", qPrintable(m_dateField->text()),
                 qPrintable(m_timeField->text()));
        Warnbox box(this);
        box.setText(tr("请选择有效的日期和时间"));
        box.exec();
        return;
    }
    m_time = shown.time();
    m_date = shown.date();
    m_chosen = shown;
    emit sendModifyTime(m_chosen);
    accept();
}

QDateTime modifyTimeWidget::shownDateTime()
{
    // The fields that follow the clock take this moment's date and time, not those of the last
    // turn of the second.
    m_clock.catchUp();
    const QTime time = QTime::fromString(m_timeField->text(), QStringLiteral("hh:mm:ss"));
    const QDate date = QDate::fromString(m_dateField->text(), QStringLiteral("yyyy-MM-dd"));
    if (!time.isValid() || !date.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

bool modifyTimeWidget::event(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        closeOpenTimeRoller();
    return QDialog::event(event);
}
