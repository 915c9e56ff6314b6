/*
 * Paints the parts of the kit's boxes into a painter the caller supplies: frame bands, a two-line
 * outline, wrapped messages and the background picture. It also computes positions against the
 * screen size kept in the globals. paintBoxFrame leaves the pen and font set for a following
 * paintBoxMessage, so the frame is painted first. paintBoxOutline saves and restores the painter,
 * so it can come last without disturbing later drawing. keptOnScreen is keptInside with the whole
 * recorded screen as the area.
 */
#include "widgets/boxframe.h"

#include "core/globals.h"
#include "widgets/kitfont.h"
#include "widgets/textfit.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <algorithm>

QRect centredBoxRect(int w, int h)
{
    // Each half is an integer division: a 301-wide box on a 1920-wide screen starts at x = 960 -
    // 150 = 810.
    return QRect(screenWidth / 2 - w / 2, screenHeight / 2 - h / 2, w, h);
}

void paintBoxFrame(QPainter& painter, int width, int height)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#353D45")));
    painter.drawRect(0, 0, width, 60);
    painter.setBrush(QColor(QStringLiteral("#262E34")));
    // The body starts where the 60-pixel title bar ends, so the two bands meet without overlap.
    painter.drawRect(0, 60, width, height - 60);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QLatin1String(kKitFontFamily), 15));
}

void paintBoxOutline(QPainter& painter, int width, int height)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(QStringLiteral("#707070")), 2));
    // A 2-pixel pen centred on a rectangle inset by 1 covers pixels 0 to 2 of each edge, keeping
    // the grey wholly inside the box.
    painter.drawRect(QRectF(0, 0, width, height).adjusted(1, 1, -1, -1));
    // The grey stands out from dark screens; the black line inside it from grey and light ones
    // (a camera picture) and from the blue of a table header.
    painter.setPen(QPen(Qt::black, 1));
    // Inset by 2.5, the 1-pixel pen covers pixels 2 to 3, just inside the grey; kBoxOutlineWidth
    // of 3 spans both lines.
    painter.drawRect(QRectF(0, 0, width, height).adjusted(2.5, 2.5, -2.5, -2.5));
    painter.restore();
}

void paintBoxMessage(QPainter& painter, int boxWidth, int top, int height, const QString& message)
{
    // For a 400-wide box with a margin of 20, the message gets 360 pixels.
    const QRect room(kBoxMessageMargin, top, boxWidth - 2 * kBoxMessageMargin, height);
    painter.drawText(room, Qt::AlignCenter, wrappedAtPhrases(painter.font(), message, room.width()));
}

void paintBackgroundPicture(QPainter& painter, int width, int height)
{
    if (backgroundPixmap && !backgroundPixmap->isNull())
        painter.drawPixmap(QRect(0, 0, width, height), *backgroundPixmap);
}

void paintPictureBox(QPainter& painter, int width, int height, const QRect& messageRect, int alignment,
                     const QString& message)
{
    paintBackgroundPicture(painter, width, height);
    painter.setPen(Qt::red);
    painter.setFont(QFont(QLatin1String(kKitFontFamily), 40));
    painter.drawText(messageRect, alignment, message);
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    // Ending one pixel short puts the right and bottom sides on the last pixel column and row, as
    // the left and top lie on the first.
    painter.drawRect(0, 0, width - 1, height - 1);
}

QPoint summedPosition(const QWidget* widget)
{
    QPoint sum = widget->pos();
    if (const QWidget* parent = widget->parentWidget()) {
        sum += parent->pos();
        if (const QWidget* grandparent = parent->parentWidget())
            sum += grandparent->pos();
    }
    return sum;
}

QPoint keptOnScreen(const QPoint& wanted, const QSize& size)
{
    return keptInside(wanted, size, QRect(0, 0, screenWidth, screenHeight));
}

QPoint keptInside(const QPoint& wanted, const QSize& size, const QRect& area)
{
    // std::min pulls the right edge in, then std::max restores the left, so the left wins: in a
    // 1000-wide area a 500-wide window wanted at 900 goes to 500, and a 1200-wide one goes to 0.
    const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - size.width()));
    const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - size.height()));
    return QPoint(x, y);
}
