/*
 * Shows a fixed-size message box whose size, button places, bar place and font size all follow one
 * test: screenWidth above 1024. The constructor adds buttons by type, paintEvent draws the message
 * over the whole box or only its upper half, showProgress adds a bar fed by a timer, and
 * keyPressEvent uses the holdOpen flag to decide whether Esc may close the box.
 */
#include "settings/vselectbox.h"

#include "core/globals.h"
#include "widgets/boxframe.h"
#include "widgets/kitfont.h"

#include <QGuiApplication>

#include <algorithm>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QScreen>

namespace {

constexpr int kTextConfirm = 121;
constexpr int kTextYes = 122;
constexpr int kTextNo = 123;

}  // namespace

// Uses the primary screen's size, or 1024 by 768 when there is none; the box size follows
// screenWidth, not that screen. For example, 1920 by 1080 with the large box gives ((1920 - 750) /
// 2, (1080 - 370) / 2) = (585, 355).
QPoint v_SelectBox::centredCorner()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->size() : QSize(1024, 768);
    const QSize box = screenWidth > 1024 ? QSize(750, 370) : QSize(420, 180);
    return {(area.width() - box.width()) / 2, (area.height() - box.height()) / 2};
}

v_SelectBox::v_SelectBox(int x, int y, QWidget* parent, int type)
    : QDialog(parent, Qt::CustomizeWindowHint), m_x(x), m_y(y), m_type(type), m_large(screenWidth > 1024)
{
    if (m_large)
        setFixedSize(750, 370);
    else
        setFixedSize(420, 180);
    move(m_x, m_y);

    auto makeButton = [this](int textId, const QRect& large, const QRect& small) {
        auto button = new QPushButton(tableText(textId), this);
        button->setGeometry(m_large ? large : small);
        return button;
    };
    // Any type other than 1 or 2 gets no button, so only the caller can close it.
    if (m_type == 2) {
        QPushButton* yes = makeButton(kTextYes, {100, height() - 150, 220, 100}, {30, 105, 140, 60});
        QPushButton* no = makeButton(kTextNo, {width() - 320, height() - 150, 220, 100}, {240, 105, 140, 60});
        connect(yes, &QPushButton::clicked, this, &QDialog::accept);
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
    } else if (m_type == 1) {
        QPushButton* ok = makeButton(kTextConfirm, {(width() - 220) / 2, height() - 150, 220, 100}, {140, 105, 140, 60});
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}

void v_SelectBox::showProgress(const std::atomic<int>* thousandths)
{
    m_progress = thousandths;
    if (!thousandths) {
        delete m_bar;
        m_bar = nullptr;
        delete m_barTimer;
        m_barTimer = nullptr;
        return;
    }
    // Only the first non-null call creates the bar and its timer; later calls only point them at
    // the new counter.
    if (!m_bar) {
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 1000);
        m_bar->setTextVisible(false);
        // Between the text (upper half) and the button.
        m_bar->setGeometry(m_large ? QRect(75, height() / 2 - 5, width() - 150, 24) : QRect(30, 88, width() - 60, 12));
        m_barTimer = new QTimer(this);
        m_barTimer->setInterval(100);
        // Polls every 100 ms and clamps, so a counter outside 0 to 1000 shows an empty or full
        // bar.
        connect(m_barTimer, &QTimer::timeout, this, [this] {
            if (m_progress && m_bar)
                m_bar->setValue(std::clamp(m_progress->load(), 0, 1000));
        });
        m_barTimer->start();
    }
    m_bar->setValue(std::clamp(thousandths->load(), 0, 1000));
    m_bar->show();
}

void v_SelectBox::showEvent(QShowEvent* event)
{
    // Takes the stored corner again at every show, so the box does not keep a position it was
    // moved to between shows.
    move(m_x, m_y);
    QDialog::showEvent(event);
}

void v_SelectBox::keyPressEvent(QKeyEvent* event)
{
    // Only Esc is swallowed while held; every other key goes to QDialog.
    if (m_held && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void v_SelectBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackgroundPicture(painter, width(), height());
    painter.setPen(Qt::red);
    painter.setFont(QFont(QLatin1String(kKitFontFamily), m_large ? 40 : 20));
    const QRect textArea = m_type == 0 ? rect() : QRect(0, 0, width(), height() / 2);
    painter.drawText(textArea, Qt::AlignCenter, text);
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
