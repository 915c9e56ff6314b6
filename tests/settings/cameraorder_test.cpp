// The camera order dialog over the demo's SN.db with the main window's two simulated cameras:
// what it refuses, what it stores, and who restarts.
#include "cameras/camerainterface.h"
#include "cameras/cameradiscovery.h"
#include "settings/cameraparamwidget.h"
#include "settings/systemparamdialog.h"
#include "settings/widgetchangecamera.h"
#include "tests/settings/settingsfixture.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>

namespace {

class CameraOrderTest : public SettingsFixture {
protected:
    // Rows serialNB0..2 of SN.db, read on a connection of the test's own.
    static QStringList storedSerials()
    {
        QStringList serials;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sn"));
            db.setDatabaseName(QStringLiteral("SN.db"));
            EXPECT_TRUE(db.open());
            for (int n = 0; n < 3; ++n) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("select value from sysparam where name=?"));
                q.addBindValue(QStringLiteral("serialNB%1").arg(n));
                EXPECT_TRUE(q.exec() && q.next());
                serials << q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sn"));
        return serials;
    }

    // Picks the one-based positions and presses confirm, answering the boxes that follow.
    static QStringList confirmOrder(WidgetChangeCamera& dialog, const std::vector<int>& positions,
                                    std::vector<int> answers)
    {
        for (size_t k = 0; k < positions.size(); ++k)
            dialog.orderBoxes()[int(k)]->setCurrentIndex(positions[k] - 1);
        ModalScript script(std::move(answers));
        dialog.confirmButton()->click();
        return script.texts;
    }

    static QString serialOf(int camera) { return CameraDiscovery::openedCameras().at(camera)->serial(); }
};

TEST_F(CameraOrderTest, APositionChosenTwiceIsRefusedAndNothingIsSaved)
{
    ASSERT_EQ(cameraCount, 2);
    const QByteArray before = digest(QStringLiteral("SN.db"));
    WidgetChangeCamera dialog(window);
    ASSERT_EQ(dialog.orderBoxes().size(), 2);
    const QStringList shown = confirmOrder(dialog, {2, 2}, {0});
    EXPECT_EQ(shown, QStringList{tableText(361).arg(2)});
    EXPECT_EQ(digest(QStringLiteral("SN.db")), before);
}

TEST_F(CameraOrderTest, SettingsDialogSavesTheNewOrderThenAsksToRestart)
{
    SystemParamDialog settings;
    WidgetChangeCamera dialog(&settings);
    // Each opening starts from the order the cameras have now.
    EXPECT_EQ(dialog.orderBoxes()[0]->currentIndex(), 0);
    EXPECT_EQ(dialog.orderBoxes()[1]->currentIndex(), 1);
    // The restart is declined: the new order waits for the next start.
    const QStringList shown = confirmOrder(dialog, {2, 1}, {0});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(storedSerials(), (QStringList{serialOf(1), serialOf(0), "0"}));
    EXPECT_TRUE(logRemarks().contains(QStringLiteral("Save SN 1: %1").arg(serialOf(1))));
}

TEST_F(CameraOrderTest, HiddenInstanceOfTheMainWindowSavesAndClosesWithoutRestart)
{
    ASSERT_NE(window->cameraOrderDialog, nullptr);
    EXPECT_FALSE(window->cameraOrderDialog->isVisible());
    window->cameraOrderDialog->show();
    const QStringList shown = confirmOrder(*window->cameraOrderDialog, {2, 1}, {});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(window->cameraOrderDialog->isVisible());
    EXPECT_EQ(storedSerials(), (QStringList{serialOf(1), serialOf(0), "0"}));
}

// The order dialog opens over the camera page of the settings dialog, in the same dark colour: on
// each side a line at its edge stands out from the page just outside it, so that the page's
// captions beside it read as covered, not cut; and the dialog is opaque to its edge (a
// transparent strip shows as a black bar across the page on the panel). With MONITOR_SHOT_DIR
// set, the screen as the operator sees it is written there, in Chinese and in English.
TEST_F(CameraOrderTest, TheOrderDialogStandsApartFromTheCameraPageBehindIt)
{
    const QString shotDir = QString::fromLocal8Bit(qgetenv("MONITOR_SHOT_DIR"));
    // Grey levels apart that a person tells at a glance, as for the message boxes.
    constexpr int kContrast = 48;
    constexpr int kEdgeDepth = 3;
    QTranslator english;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language ? "English" : "Chinese");
        currentLanguage = language;
        if (language == 1) {
            ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&english);
        }
        *editParams = *activeParams;
        SystemParamDialog settings;
        settings.move(60, 65);
        settings.show();
        settings.tabWidget()->setCurrentIndex(1);
        WidgetChangeCamera order(&settings);
        order.show();
        QCoreApplication::processEvents();

        // The screen as the operator sees it: the dialog stands in the settings dialog (a child
        // of it); should it be a window of its own, it is put onto the page, on black first, as
        // the panel shows no window behind a transparent pixel of a window without an alpha
        // channel.
        const QImage page = settings.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = order.mapToGlobal(QPoint()) - settings.mapToGlobal(QPoint());
        QImage screen = page;
        if (order.isWindow()) {
            QImage dialog(order.size(), QImage::Format_RGB32);
            dialog.fill(Qt::black);
            QPainter(&dialog).drawPixmap(0, 0, order.grab());
            QPainter(&screen).drawImage(at, dialog);
        }
        if (!shotDir.isEmpty()) {
            QDir().mkpath(shotDir);
            screen.save(QDir(shotDir).filePath(QStringLiteral("camera-order-over-page-%1.png")
                                                   .arg(language ? QStringLiteral("en") : QStringLiteral("zh"))));
        }
        ASSERT_TRUE(QRect(QPoint(), page.size()).contains(QRect(at - QPoint(1, 1), order.size() + QSize(2, 2))))
            << "the dialog stands inside the settings dialog";
        // What lies just outside the dialog: the page without the dialog on it.
        order.hide();
        const QImage bare = settings.grab().toImage().convertToFormat(QImage::Format_RGB32);
        order.show();

        const QImage alone = order.grab().toImage();
        EXPECT_FALSE(alone.hasAlphaChannel() && [&alone] {
            for (int y = 0; y < alone.height(); ++y)
                for (int x = 0; x < alone.width(); ++x)
                    if (qAlpha(alone.pixel(x, y)) < 255)
                        return true;
            return false;
        }()) << "a transparent pixel in the dialog";

        const int w = order.width();
        const int h = order.height();
        const struct {
            const char* side;
            QPoint edge;
            QPoint inward;
        } sides[] = {{"top", {w / 2, 0}, {0, 1}},       {"title's left", {0, 30}, {1, 0}},
                     {"left", {0, h / 2}, {1, 0}},      {"right", {w - 1, h / 2}, {-1, 0}},
                     {"title's right", {w - 1, 30}, {-1, 0}}, {"bottom", {w / 2, h - 1}, {0, -1}},
                     {"bottom left", {0, h - 10}, {1, 0}},  {"bottom right", {w - 1, h - 10}, {-1, 0}}};
        for (const auto& side : sides) {
            // The page beside the edge, and where the dialog covers it.
            for (const QPoint& under : {at + side.edge - side.inward, at + side.edge}) {
                const int behind = qGray(bare.pixel(under));
                int best = 0;
                for (int depth = 0; depth < kEdgeDepth; ++depth)
                    best = std::max(best, std::abs(qGray(screen.pixel(at + side.edge + depth * side.inward)) - behind));
                EXPECT_GE(best, kContrast) << side.side;
            }
        }
        order.close();
        settings.close();
    }
    QCoreApplication::removeTranslator(&english);
    currentLanguage = 0;
}

// Opened by its button, the order dialog stands clear of the row of that button ("相机重新排序",
// "排序"): centred on the settings dialog, its lower edge ran across the row, half of the caption and
// the button showing beneath it. It stays inside the settings dialog, below its tabs.
TEST_F(CameraOrderTest, TheOrderDialogLeavesTheRowThatOpenedItWhole)
{
    QTranslator english;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language ? "English" : "Chinese");
        currentLanguage = language;
        if (language == 1) {
            ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&english);
        }
        *editParams = *activeParams;
        SystemParamDialog settings;
        settings.show();
        settings.tabWidget()->setCurrentIndex(1);
        auto* page = static_cast<CameraParamWidget*>(settings.pages().at(1));
        if (page->simpleMode)
            page->SlotChangeShowMode();
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->reorderButton->isVisible());
        const QRect row = QRect(page->reorderLabel->mapTo(&settings, QPoint()), page->reorderLabel->size())
                              .united(QRect(page->reorderButton->mapTo(&settings, QPoint()), page->reorderButton->size()));
        const QRect tabs(settings.tabWidget()->tabBar()->mapTo(&settings, QPoint()), settings.tabWidget()->tabBar()->size());

        QRect shown;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* order = settings.findChild<WidgetChangeCamera*>();
            if (!order || !order->isVisible())
                return;
            shown = QRect(order->mapTo(&settings, QPoint()), order->size());
            order->reject();
        });
        look.start(10);
        page->reorderButton->click();
        look.stop();

        ASSERT_FALSE(shown.isNull()) << "the order dialog was not shown";
        EXPECT_FALSE(shown.intersects(row)) << "dialog " << shown.top() << ".." << shown.bottom() << ", row "
                                            << row.top() << ".." << row.bottom();
        EXPECT_TRUE(QRect(QPoint(), settings.size()).contains(shown));
        EXPECT_GT(shown.top(), tabs.bottom());
        settings.close();
    }
    QCoreApplication::removeTranslator(&english);
    currentLanguage = 0;
}

// With one to eight cameras, the confirm button stands below the title bar and below the last
// camera's row, inside the dialog, and every row stands whole inside it.
TEST_F(CameraOrderTest, TheConfirmButtonStandsClearOfTheRowsForEveryCameraCount)
{
    const int cameras = cameraCount;
    SystemParamDialog settings;
    settings.show();
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE(count);
        cameraCount = count;
        WidgetChangeCamera order(&settings);
        order.show();
        QCoreApplication::processEvents();
        const QRect inside(QPoint(), order.size());
        const QRect confirm = order.confirmButton()->geometry();
        EXPECT_TRUE(inside.contains(confirm));
        EXPECT_GE(confirm.top(), order.titleBar()->geometry().bottom() + 1);
        ASSERT_EQ(order.orderBoxes().size(), count);
        for (ComboBox* box : order.orderBoxes()) {
            const QRect row(box->mapTo(&order, QPoint()), box->size());
            EXPECT_TRUE(inside.contains(row));
            EXPECT_FALSE(confirm.intersects(row)) << "confirm " << confirm.top() << ".." << confirm.bottom()
                                                  << ", row " << row.top() << ".." << row.bottom();
        }
        order.close();
    }
    cameraCount = cameras;
    settings.close();
}

}  // namespace
