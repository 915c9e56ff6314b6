// The settings dialog as a person sees it, in Chinese and in English: every caption fits its
// widget, no widget touches the frame of the panel it stands in, and under English no page shows
// a Chinese text. With MONITOR_SHOT_DIR set, each page
// is also written there as a picture.
#include "settings/advanceparamwidget.h"
#include "settings/systemparamdialog.h"
#include "tests/settings/settingsfixture.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTranslator>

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

}  // namespace
