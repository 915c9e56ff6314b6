// The settings dialog as a person sees it, in Chinese and in English: every caption fits its
// widget, no widget touches the frame of the panel it stands in, and under English no page shows
// a Chinese text. With MONITOR_SHOT_DIR set, each page
// is also written there as a picture.
#include "settings/advanceparamwidget.h"
#include "settings/systemparamdialog.h"
#include "settings/widgetchangecamera.h"
#include "tests/settings/settingsfixture.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTranslator>

#include <functional>

namespace {

class ScreensTest : public SettingsFixture {
protected:
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&translator);
        SettingsFixture::TearDown();
    }
    QTranslator translator;
};

bool hasChinese(const QString& text)
{
    for (const QChar ch : text)
        if (ch.unicode() >= 0x3000 && ch.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Access to the style option a push button paints with.
struct PushAccess : QPushButton {
    using QPushButton::initStyleOption;
};

// Where `button` draws its caption: centred in the contents rectangle its style sheet leaves it
// (inside its paddings), in the font the style sheets give it.
QRect captionRect(QPushButton* button)
{
    button->ensurePolished();
    QStyleOptionButton option;
    static_cast<PushAccess*>(button)->initStyleOption(&option);
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return QFontMetrics(button->font()).boundingRect(room, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
}

// The icon plate the page's style sheet draws into `button` (its background image at the left
// edge, centred in height), by the icon's opaque pixels; null when the button has none.
QRect iconPlate(QPushButton* button, const QString& pageSheet)
{
    const QRegularExpression rule(QStringLiteral("QPushButton#%1\\{background-image: url\\(([^)]+)\\)")
                                      .arg(QRegularExpression::escape(button->objectName())));
    const QRegularExpressionMatch match = rule.match(pageSheet);
    if (button->objectName().isEmpty() || !match.hasMatch())
        return QRect();
    const QImage icon = QImage(match.captured(1)).convertToFormat(QImage::Format_ARGB32);
    QRect opaque;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) > 0)
                opaque |= QRect(x, y, 1, 1);
    return opaque.translated(0, (button->height() - icon.height()) / 2);
}

// What a person finds wrong with the captions of `top`'s visible buttons and labels: a caption
// that does not lie wholly inside its button's or label's box, an icon plate cut by its button's
// edge, a caption drawn onto its icon's plate.
QStringList captionFaults(QWidget* top)
{
    QStringList faults;
    const auto describe = [](const QWidget* w, const QRect& r) {
        return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 in %7x%8")
            .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
            .arg(qobject_cast<const QLabel*>(w) ? static_cast<const QLabel*>(w)->text()
                                                : static_cast<const QAbstractButton*>(w)->text())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .arg(w->width())
            .arg(w->height());
    };
    for (QPushButton* button : top->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(top) || button->text().trimmed().isEmpty())
            continue;
        const QRect caption = captionRect(button);
        if (!button->rect().contains(caption))
            faults << QStringLiteral("caption cut: ") + describe(button, caption);
        QString sheet;
        for (const QWidget* w = button; w; w = w->parentWidget())
            sheet += w->styleSheet();
        const QRect plate = iconPlate(button, sheet);
        if (plate.isNull())
            continue;
        if (!button->rect().contains(plate))
            faults << QStringLiteral("icon plate cut: ") + describe(button, plate);
        if (plate.intersects(caption))
            faults << QStringLiteral("caption on its icon (plate to x %1): ").arg(plate.right()) + describe(button, caption);
    }
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(top) || label->text().trimmed().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        label->ensurePolished();
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect caption = label->fontMetrics().boundingRect(room, flags, label->text());
        if (!room.contains(caption))
            faults << QStringLiteral("label cut: ") + describe(label, caption);
    }
    return faults;
}

// The visible texts of `page` whose widget is narrower than the text needs.
QStringList cutTexts(QWidget* page, QStringList* shown)
{
    QStringList cut;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page))
            continue;
        QString text;
        if (auto label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto combo = qobject_cast<QComboBox*>(w))
            text = combo->currentText();
        if (text.trimmed().isEmpty())
            continue;
        shown->append(text);
        if (!qobject_cast<QComboBox*>(w) && w->sizeHint().width() > w->width())
            cut << QStringLiteral("%1 (%2 < %3)").arg(text).arg(w->width()).arg(w->sizeHint().width());
    }
    return cut;
}

// The widgets of `page`'s framed panels (a border of their own style) that touch or cross the
// frame: each keeps a gap to every side of it.
QStringList crowdedFrames(QWidget* page)
{
    constexpr int kGap = 8;
    QStringList crowded;
    for (QWidget* panel : page->findChildren<QWidget*>()) {
        const QRegularExpression ownBorder(QStringLiteral("#%1\\{[^}]*border:\\s*[1-9]")
                                               .arg(QRegularExpression::escape(panel->objectName())));
        if (!panel->isVisibleTo(page) || panel->objectName().isEmpty()
            || !panel->styleSheet().contains(ownBorder))
            continue;
        const QRect inside = panel->rect().adjusted(kGap, 0, -kGap, 0);
        for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(page) && !inside.contains(child->geometry()))
                crowded << QStringLiteral("%1 in %2: %3,%4 %5x%6 of %7 wide")
                               .arg(child->metaObject()->className(), panel->objectName())
                               .arg(child->x())
                               .arg(child->y())
                               .arg(child->width())
                               .arg(child->height())
                               .arg(panel->width());
        }
    }
    return crowded;
}

TEST_F(ScreensTest, EveryPageFitsItsTextsInBothLanguages)
{
    const QString shotDir = QString::fromLocal8Bit(qgetenv("MONITOR_SHOT_DIR"));
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        currentLanguage = language;
        if (language == 1) {
            ASSERT_TRUE(translator.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        *editParams = *activeParams;
        SystemParamDialog dialog;
        dialog.show();
        for (int tab = 0; tab < dialog.tabWidget()->count(); ++tab) {
            SCOPED_TRACE(tab);
            dialog.tabWidget()->setCurrentIndex(tab);
            QWidget* page = dialog.tabWidget()->widget(tab);
            const QImage picture = dialog.grab().toImage();
            if (!shotDir.isEmpty())
                picture.save(QDir(shotDir).filePath(QStringLiteral("settings-tab%1-%2.png").arg(tab).arg(language)));
            QStringList shown;
            EXPECT_EQ(cutTexts(page, &shown).join(QLatin1Char('\n')).toStdString(), "");
            EXPECT_EQ(crowdedFrames(page).join(QLatin1Char('\n')).toStdString(), "");
            if (language == 1) {
                shown << dialog.tabWidget()->tabText(tab) << dialog.titleLabel()->text();
                for (const QString& text : shown)
                    EXPECT_FALSE(hasChinese(text)) << qPrintable(text);
            }
        }
    }
}

// The advanced page's service buttons stand in two rows, one above the other: each button of the
// upper row starts where the one under it starts, and the switches above them at that edge too,
// in either language.
TEST_F(ScreensTest, AdvancedServiceButtonsStandInColumns)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        currentLanguage = language;
        if (language == 1) {
            ASSERT_TRUE(translator.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        *editParams = *activeParams;
        SystemParamDialog dialog;
        dialog.show();
        auto* page = dialog.tabWidget()->findChild<AdvanceParamWidget*>();
        ASSERT_NE(page, nullptr);
        dialog.tabWidget()->setCurrentWidget(page);
        QCoreApplication::processEvents();
        const struct {
            const char* name;
            ColorButton* upper;
            ColorButton* lower;
        } columns[] = {
            {"reset over export", page->resetButton, page->exportButton},
            {"version library over update", page->versionLibraryButton, page->updateButton},
        };
        for (const auto& c : columns) {
            SCOPED_TRACE(c.name);
            const QRect upper(c.upper->mapTo(page, QPoint(0, 0)), c.upper->size());
            const QRect lower(c.lower->mapTo(page, QPoint(0, 0)), c.lower->size());
            EXPECT_LT(upper.bottom(), lower.top());
            EXPECT_EQ(upper.left(), lower.left());
        }
        // The switches and the password panel above them start at the same edge.
        const int edge = page->resetButton->mapTo(page, QPoint(0, 0)).x();
        EXPECT_EQ(page->switches[0]->mapTo(page, QPoint(0, 0)).x(), edge);
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("passwordManager"))->mapTo(page, QPoint(0, 0)).x(), edge);
        QCoreApplication::removeTranslator(&translator);
    }
}

// Every tab of the settings dialog and the camera order dialog it opens, as they stand on the
// panel's screen in Chinese and in English: each caption inside its button or label, each icon
// plate whole inside its button, and no caption drawn onto its icon.
TEST_F(ScreensTest, CaptionsStandInsideTheirBoxesAndClearOfTheirIcons)
{
    const QString shotDir = QString::fromLocal8Bit(qgetenv("MONITOR_SHOT_DIR"));
    const struct {
        const char* name;
        // Shows the screen on the open settings dialog and hands it to `check`.
        std::function<void(SystemParamDialog&, const std::function<void(QWidget*)>&)> show;
    } screens[] = {
        {"system tab", [](SystemParamDialog& d, const auto& check) { d.tabWidget()->setCurrentIndex(0); check(&d); }},
        {"camera tab", [](SystemParamDialog& d, const auto& check) { d.tabWidget()->setCurrentIndex(1); check(&d); }},
        {"input/output tab",
         [](SystemParamDialog& d, const auto& check) { d.tabWidget()->setCurrentIndex(2); check(&d); }},
        {"advanced tab", [](SystemParamDialog& d, const auto& check) { d.tabWidget()->setCurrentIndex(3); check(&d); }},
        {"operation log tab",
         [](SystemParamDialog& d, const auto& check) { d.tabWidget()->setCurrentIndex(4); check(&d); }},
        {"camera order",
         [](SystemParamDialog& d, const auto& check) {
             WidgetChangeCamera order(&d);
             order.show();
             check(&order);
         }},
    };
    for (int language : {0, 1}) {
        currentLanguage = language;
        if (language == 1) {
            ASSERT_TRUE(translator.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        *editParams = *activeParams;
        SystemParamDialog dialog;
        dialog.show();
        for (const auto& screen : screens) {
            const QString name = QString::fromLatin1(screen.name);
            SCOPED_TRACE(qPrintable(name + (language ? QStringLiteral(", English") : QStringLiteral(", Chinese"))));
            screen.show(dialog, [&](QWidget* top) {
                QCoreApplication::processEvents();
                if (!shotDir.isEmpty()) {
                    const QString file = name.simplified().replace(QRegularExpression(QStringLiteral("[^a-z]+")),
                                                                   QStringLiteral("-"));
                    top->grab().save(QDir(shotDir).filePath(
                        QStringLiteral("%1-%2.png").arg(file, language ? QStringLiteral("en") : QStringLiteral("zh"))));
                }
                const QStringList faults = captionFaults(top);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            });
        }
    }
}

}  // namespace
