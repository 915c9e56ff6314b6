// How an on-screen pad stands as a person sees it: wholly on the screen recorded at start-up,
// cut by none of the widgets it lies in, covered by no other widget of its window, and beside
// the box it types into; and the keys of a physical keyboard typed into whatever has the focus.
#pragma once

#include "core/globals.h"

#include <QApplication>
#include <QRect>
#include <QString>
#include <QTest>
#include <QWidget>

#include <string>

// `widget`'s rectangle in screen coordinates.
inline QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

inline QString rectText(const QRect& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline std::string said(const QString& text)
{
    return text.toStdString();
}

// Empty when `pad` is shown whole: on the screen, inside every widget it lies in, and on top of
// its window at its corners and its middle. Otherwise what hides part of it.
inline std::string padHidden(const QWidget* pad)
{
    if (!pad)
        return said(QStringLiteral("no pad"));
    if (!pad->isVisible())
        return said(QStringLiteral("the pad is not shown"));
    const QRect global = globalRect(pad);
    const QRect screen(0, 0, screenWidth, screenHeight);
    if (!screen.contains(global))
        return said(QStringLiteral("the pad %1 is not inside the screen %2").arg(rectText(global), rectText(screen)));
    // Up to its window: a window is not cut by the window it belongs to.
    for (const QWidget* holder = pad->parentWidget(); holder;
         holder = holder->isWindow() ? nullptr : holder->parentWidget()) {
        const QRect inHolder(holder->mapFromGlobal(global.topLeft()), global.size());
        if (!holder->rect().contains(inHolder))
            return said(QStringLiteral("the pad %1 is cut by %2 %3 (%4)")
                .arg(rectText(global), QString::fromLatin1(holder->metaObject()->className()),
                     holder->objectName(), rectText(globalRect(holder))));
    }
    QWidget* top = pad->window();
    const QRect inner = pad->rect().adjusted(1, 1, -2, -2);
    for (const QPoint& p : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(), inner.center()}) {
        const QWidget* shown = top->childAt(pad->mapTo(top, p));
        if (shown != pad && !pad->isAncestorOf(shown))
            return said(QStringLiteral("the pad is covered at (%1, %2) by %3 %4")
                .arg(p.x())
                .arg(p.y())
                .arg(QString::fromLatin1(shown ? shown->metaObject()->className() : "nothing"),
                     shown ? shown->objectName() : QString()));
    }
    return {};
}

// Empty when `pad` lies beside `box` (given in screen coordinates): not over it, and at most
// `reach` pixels from it above, below, left or right of it.
inline std::string padAwayFrom(const QWidget* pad, const QRect& box, int reach = 10)
{
    const QRect global = globalRect(pad);
    if (global.intersects(box))
        return said(QStringLiteral("the pad %1 lies over its box %2").arg(rectText(global), rectText(box)));
    const QRect near = box.adjusted(-reach, -reach, reach, reach);
    if (!global.intersects(near))
        return said(QStringLiteral("the pad %1 is far from its box %2").arg(rectText(global), rectText(box)));
    return {};
}

// Keys of a physical keyboard, to whatever holds the focus; false when nothing does.
inline bool typeKeys(const QString& digits)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QTest::keyClicks(focus, digits);
    return true;
}

inline bool pressKey(Qt::Key key)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QTest::keyClick(focus, key);
    return true;
}
