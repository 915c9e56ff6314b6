/*
 * Builds the shared pieces of the settings pages: the section header label, the style sheet rule
 * of an icon button, and a pass that shrinks value box captions too wide for their label.
 */
#include "settings/settingsstyle.h"

#include "widgets/editbox.h"
#include "widgets/kitfont.h"
#include "widgets/textfit.h"

#include <QFontInfo>
#include <QLabel>

namespace SettingsStyle {

QLabel* sectionHeader(const QString& title, QWidget* parent)
{
    auto label = new QLabel(QStringLiteral("· ") + title, parent);
    label->setFixedHeight(50);
    label->setStyleSheet(QStringLiteral("QLabel{color: #2687F2;}"));
    return label;
}

QString iconButtonRule(const QString& objectName, const QString& icon, const char* padding)
{
    // The rule is opened with "{" and left open, so `padding` must end with the closing brace or
    // the whole style sheet it joins stops parsing.
    return QStringLiteral("QPushButton#%1{background-image: url(%2);background-repeat: no-repeat;"
                          "background-origin: content;background-position: left;background-color: #2687F2;"
                          "font-size: 24px;text-align: bottom;color: #FFFFFF;font-weight: 400;")
               .arg(objectName, icon)
        + QLatin1String(padding);
}

void fitValueBoxCaptions(QWidget* page)
{
    for (EditBox* box : page->findChildren<EditBox*>()) {
        QLabel* label = box->label();
        // Polishing first makes the style sheets' font size take effect, so that `shown` and the
        // fit start from the size on screen rather than the widget's default font.
        label->ensurePolished();
        const int shown = QFontInfo(label->font()).pixelSize();
        // A little air at each side: the ink of a centred line may reach a pixel past its advance.
        const QFont fitted = fittingFont(label->font(), label->contentsRect().adjusted(2, 0, -2, 0),
                                         int(label->alignment()) | Qt::TextWordWrap, label->text(),
                                         kKitSmallestTextPixels);
        // Only shrinking is applied; a caption that fits keeps its style and stays on one line.
        if (fitted.pixelSize() < shown) {
            label->setWordWrap(true);
            // The size goes in through the label's own style sheet because a style sheet font size
            // overrides one set by setFont.
            label->setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}").arg(fitted.pixelSize()));
        }
    }
}

}  // namespace SettingsStyle
