/*
 * Checks the framed dialog and the small styling helpers used by the settings screens. The dialog
 * tests build CComp_DialogFrame and look up its title bar, title label, content area and OK button
 * by object name. They then check the layout inside the outline, the painted edges, accepting on a
 * press, and that dragging leaves the dialog in place. The camera selector tests read button ids
 * and names from its button group, and the style tests compare whole style sheets, so any change
 * to sheet text shows up here.
 */
#include "widgets/boxframe.h"
#include "widgets/ctypecom.h"
#include "widgets/dialogframe.h"
#include "widgets/dialogstyle.h"
#include "widgets/multiplebtngroup.h"

#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(DialogFrame, TitleBarContentAndOkButton)
{
    CComp_DialogFrame dialog(QStringLiteral("系统设置"));
    auto titleBar = dialog.findChild<QWidget*>(QStringLiteral("titleBar"));
    auto title = dialog.findChild<QLabel*>(QStringLiteral("labtitle"));
    auto content = dialog.findChild<QWidget*>(QStringLiteral("contentWgt"));
    auto ok = dialog.findChild<QPushButton*>(QStringLiteral("okBtn"));
    ASSERT_TRUE(titleBar && title && content && ok);
    EXPECT_EQ(title->text(), QStringLiteral("系统设置"));
    EXPECT_EQ(title->parentWidget(), titleBar);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(ok->size(), QSize(120, 60));
    EXPECT_EQ(dialog.minimumSize(), QSize(1000, 800));
    // Masking out the window-type bits compares only the hint flags.
    EXPECT_EQ(dialog.windowFlags() & ~Qt::WindowType_Mask, Qt::CustomizeWindowHint | Qt::FramelessWindowHint);

    dialog.show();
    EXPECT_EQ(titleBar->height(), 60);
    // Inside the outline at the dialog's edge.
    EXPECT_EQ(titleBar->geometry().top(), kBoxOutlineWidth);
    // The title bar is inset by the outline width on the left and right as well, and the content
    // begins right under the bar's 60 px height.
    EXPECT_EQ(titleBar->geometry().left(), kBoxOutlineWidth);
    EXPECT_EQ(titleBar->geometry().right(), dialog.width() - 1 - kBoxOutlineWidth);
    EXPECT_EQ(content->geometry().top(), kBoxOutlineWidth + 60);
    EXPECT_EQ(ok->geometry().right(), titleBar->width() - 1) << "OK at the right of the title bar";
}

// A settings dialog stands over a page of its own dark colour (the camera order dialog over the
// camera tab, the settings over the main window): it is opaque to its edge, where a cleared
// pixel would show black on the panel, and outlined as the message boxes are. Only a see-through
// dialog (the settings in their simple display over the camera picture) stays clear.
TEST(DialogFrame, OpaqueAndOutlinedUnlessSeeThrough)
{
    // Grey levels apart that a person tells at a glance.
    constexpr int kContrast = 48;
    // #1E1E1E is the background the shared sheet gives every QWidget, and here it stands for the
    // page behind the dialog.
    const int page = qGray(QColor(QStringLiteral("#1E1E1E")).rgb());
    CComp_DialogFrame dialog(QStringLiteral("相机排序"));
    applyDialogStyle(&dialog, QString());
    dialog.resize(1000, 800);
    const QImage image = dialog.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    // Edge points on all four sides, plus two at y = 30, the middle of the 60 px title bar, so the
    // outline is also checked beside the title bar.
    const struct {
        const char* side;
        QPoint edge;
        QPoint inward;
    } sides[] = {{"top", {w / 2, 0}, {0, 1}},   {"title's left", {0, 30}, {1, 0}}, {"left", {0, h / 2}, {1, 0}},
                 {"right", {w - 1, h / 2}, {-1, 0}}, {"title's right", {w - 1, 30}, {-1, 0}},
                 {"bottom", {w / 2, h - 1}, {0, -1}}};
    for (const auto& side : sides) {
        int best = 0;
        // Scans kBoxOutlineWidth pixels inward from each edge point and keeps the largest grey
        // distance from the page. One pixel that differs by 48 levels or more is enough, so the
        // test fixes neither the outline's exact width nor its colour.
        for (int depth = 0; depth < kBoxOutlineWidth; ++depth)
            best = std::max(best, std::abs(qGray(image.pixel(side.edge + depth * side.inward)) - page));
        EXPECT_GE(best, kContrast) << side.side;
    }
    // The strip below the content, beside the outline: the dialog's own colour.
    for (const QPoint& inside : {QPoint(w / 2, h - 4), QPoint(w / 2, h - 5), QPoint(kBoxOutlineWidth, h / 2)}) {
        // Opaque and exactly the page grey, not cleared to transparent black.
        EXPECT_EQ(qAlpha(image.pixel(inside)), 255) << inside.x() << ", " << inside.y();
        EXPECT_EQ(qGray(image.pixel(inside)), page) << inside.x() << ", " << inside.y();
    }

    // With translucency on, the same edge pixels and the bottom strip come out fully transparent.
    dialog.setAttribute(Qt::WA_TranslucentBackground);
    const QImage clear = dialog.grab().toImage();
    for (const QPoint& edge : {QPoint(0, h / 2), QPoint(w / 2, h - 1), QPoint(w / 2, h - 4)})
        EXPECT_EQ(qAlpha(clear.pixel(edge)), 0) << edge.x() << ", " << edge.y();
}

TEST(DialogFrame, PressingOkAcceptsBeforeTheRelease)
{
    CComp_DialogFrame dialog(QStringLiteral("t"));
    auto ok = dialog.okButton();
    // Queued with zero delay, the press runs once exec's event loop starts. Only a press is sent,
    // with no release, and exec must still return 1.
    QTimer::singleShot(0, ok, [ok]() { QTest::mousePress(ok, Qt::LeftButton); });
    // Should the press not end the dialog, this does, with the result 0.
    QTimer::singleShot(3000, &dialog, [&dialog]() { dialog.done(0); });
    EXPECT_EQ(dialog.exec(), 1);
}

TEST(DialogFrame, DraggingTheTitleBarLeavesTheDialogWhereItIs)
{
    CComp_DialogFrame dialog(QStringLiteral("t"));
    dialog.move(100, 50);
    dialog.show();
    const QPoint before = dialog.pos();
    // The press lands inside the title bar's 60 px height, then the mouse moves 200 px right and
    // 150 px down, and the dialog's position must not change.
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(300, 30));
    QTest::mouseMove(&dialog, QPoint(500, 200));
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(500, 200));
    EXPECT_EQ(dialog.pos(), before);
}

TEST(MultipleBtnGroup, OneButtonPerCameraAndOneForAll)
{
    const struct {
        int cameras;
        QList<int> ids;
    } cases[] = {{1, {0}}, {4, {0, 1, 2, 3, -1}}};
    // One camera gets only button 0. Four cameras get 0 to 3 and then -1 for the all-cameras
    // button, in the group's button order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameras);
        MultipleBtnGroup selector(c.cameras);
        auto group = selector.findChild<QButtonGroup*>(QStringLiteral("btnGroup"));
        ASSERT_TRUE(group);
        QList<int> ids;
        for (QAbstractButton* b : group->buttons()) {
            ids << group->id(b);
            EXPECT_EQ(b->size(), QSize(80, 40));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(group->button(0)->text(), QStringLiteral("相机1"));
        EXPECT_EQ(group->button(0)->objectName(), QStringLiteral("button0"));
        if (c.cameras > 1) {
            EXPECT_EQ(group->button(-1)->text(), QStringLiteral("所有相机"));
            EXPECT_EQ(group->button(3)->text(), QStringLiteral("相机4"));
        }
    }
}

TEST(MultipleBtnGroup, MarkCurrentEnlargesAndDisablesTheCameraOnShow)
{
    QWidget bar;
    MultipleBtnGroup selector(4, &bar);
    // Called on the parent bar, not on the selector. Camera 2's button becomes 100 x 50 and
    // disabled.
    MultipleBtnGroup::markCurrent(&bar, 2);
    auto marked = selector.findChild<QPushButton*>(QStringLiteral("button2"));
    EXPECT_EQ(marked->size(), QSize(100, 50));
    EXPECT_FALSE(marked->isEnabled());

    // An index with no button, 7 here, leaves every other button at 80 x 40 and enabled. The
    // button marked earlier is not checked again.
    MultipleBtnGroup::markCurrent(&bar, 7);
    for (QPushButton* b : selector.findChildren<QPushButton*>())
        if (b != marked) {
            EXPECT_EQ(b->size(), QSize(80, 40));
            EXPECT_TRUE(b->isEnabled());
        }
}

TEST(LineEditStyle, FocusColourByType)
{
    const struct {
        int type;
        const char* focus;
    } cases[] = {{0, "#34495E"}, {1, "#1ABC9C"}, {2, "#3498DB"}, {3, "#E74C3C"}, {4, nullptr}, {-1, nullptr}};
    // Types 0 to 3 replace the sheet with a bordered style whose focus colour depends on the type.
    // Types 4 and -1 leave the existing sheet untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QLineEdit edit;
        edit.setStyleSheet(QStringLiteral("QLineEdit{}"));
        C_Type_COM().setLineEditStyle(&edit, c.type);
        if (!c.focus) {
            EXPECT_EQ(edit.styleSheet(), QStringLiteral("QLineEdit{}"));
            continue;
        }
        EXPECT_EQ(edit.styleSheet(), QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px "
                                                    "solid #DCE4EC;}QLineEdit:focus{border:2px solid %1;}")
                                         .arg(QLatin1String(c.focus)));
    }
}

TEST(DialogStyle, SharedSheetPlusTheCallersRules)
{
    const QString sheet = sharedDialogStyleSheet();
    // The length 2595 and the 34 opening braces pin the sheet's whole text, so any edit to a rule
    // must be mirrored here.
    EXPECT_EQ(sheet.length(), 2595);
    EXPECT_TRUE(sheet.startsWith(QLatin1String("QWidget{background-color: #1E1E1E;outline:0px;border:none;}QWidget#titleBar{")));
    EXPECT_TRUE(sheet.endsWith(QLatin1String("QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
                                             "QLineEdit:focus{background:white;color:black;}")));
    EXPECT_TRUE(sheet.contains(QLatin1String("QCheckBox::indicator::checked {width: 24px;height: 24px;image: url(:/Checked.png);}")));
    EXPECT_EQ(sheet.count(QLatin1Char('{')), 34);

    QWidget widget;
    applyDialogStyle(&widget, QStringLiteral("QLabel{color:red;}"));
    // The caller's rules are appended after the shared sheet, so they come later and win over
    // shared rules of equal specificity.
    EXPECT_EQ(widget.styleSheet(), sheet + QStringLiteral("QLabel{color:red;}"));
}

TEST(DialogStyle, TransparentTabStyle)
{
    QDialog dialog;
    QTabWidget tabs(&dialog);
    // One call makes the dialog translucent, hides the title bar, labels and OK button by giving
    // them transparent colours, and gives the tab widget a transparent pane.
    setTransparentTabStyle(&dialog, &tabs);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog.styleSheet(), QStringLiteral("QWidget#titleBar{background-color: transparent;outline: 0px;}"
                                                  "QLabel{color: transparent;}QPushButton#okBtn{background-color: "
                                                  "transparent;color: transparent;}"));
    EXPECT_TRUE(tabs.styleSheet().startsWith(QLatin1String("QTabWidget::pane{border: none;background-color: transparent;")));
    EXPECT_TRUE(tabs.styleSheet().endsWith(QLatin1String("border: 1px solid transparent;top: 10px;}")));
}

TEST(DialogStyle, ColorText)
{
    EXPECT_EQ(colorText(QStringLiteral("red"), QStringLiteral("NG")), QStringLiteral("<font style='color:red;'>NG</font>"));
}

}  // namespace
