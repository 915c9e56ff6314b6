// The outline of a 600 x 420 message box that stands over the statistics or chart screen, whose
// panels have the box's own colours.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

// The sides of a picture of the box without the outline that keeps it apart from the screen
// behind it: "" when it is outlined on every side.
inline QString unoutlinedSides(const QImage& box)
{
    const struct {
        const char* side;
        QPoint at;
    } points[] = {{"top", {300, 0}},    {"left of the title", {0, 30}}, {"right of the title", {599, 30}},
                  {"left", {0, 300}},   {"right", {599, 300}},          {"bottom", {300, 419}}};
    QStringList missing;
    for (const auto& p : points)
        if (QColor(box.pixel(p.at)) != QColor(QStringLiteral("#707070")))
            missing << QString::fromLatin1(p.side);
    return missing.join(QStringLiteral(", "));
}
