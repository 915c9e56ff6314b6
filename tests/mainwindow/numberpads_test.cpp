// The number pads of the region editor's sliders and of the temperature chart's minutes box in
// the main window, in Chinese and in English: each opens whole on the screen beside its box. The
// screens with their pads open are written as pictures into MONITOR_TEST_SHOTS when it is set
// (run under Xvfb with QT_QPA_PLATFORM=xcb for a 1920 x 1080 screen).
#include "core/startup.h"
#include "detection/cammersingleton.h"
#include "detection/clustomrect.h"
#include "records/temperaturechartdata.h"
#include "records/temperaturechartwidget.h"
#include "tests/settings/settingsfixture.h"
#include "tests/support/padview.h"
#include "view/cammerwidget.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/datetimefield.h"
#include "widgets/modifytimewidget.h"
#include "widgets/numberkeypad.h"
#include "widgets/rollingboxy.h"
#include "widgets/rollingtime.h"
#include "widgets/slider.h"

#include <QButtonGroup>
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTranslator>

namespace {

class NumberPadsTest : public SettingsFixture {
protected:
    void TearDown() override
    {
        imageSource = -1;
        QCoreApplication::removeTranslator(&translator);
        SettingsFixture::TearDown();
    }

    // The main window built anew in `language`, as after the restart that switches it.
    void buildIn(int language)
    {
        delete window;
        currentLanguage = language;
        QCoreApplication::removeTranslator(&translator);
        if (language == 1) {
            ASSERT_TRUE(translator.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        // The demo's pictures (slider tracks, value boxes), loaded as at start-up.
        QDir().mkpath(QStringLiteral("images"));
        const QDir pictures(QStringLiteral(MONITOR_SOURCE_DIR "/samples/images"));
        for (const QString& file : pictures.entryList(QDir::Files))
            QFile::copy(pictures.filePath(file), QStringLiteral("images/") + file);
        loadSharedPixmaps();
        ModalAnswer::pressWhenShown(tableText(124));
        window = new MoJuWizard;
        SystemParam& p = *activeParams;
        p.passwordEnabled = 0;
        p.showAlgorithmDetails = 1;
        p.temperatureChartEnabled = 1;
        p.productCheckEnabled = 1;
        p.detectEnabled[0] = p.detectEnabled[1] = 1;
        p.cavityFollowsProduct = 0;
        window->curDet = 0;
        window->show();
        QApplication::setActiveWindow(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // `top` and the windows over it as the screen shows them, written as <name>.png.
    static void picture(const QList<QWidget*>& windows, const QString& name, const QRect& part = QRect())
    {
        const QByteArray dir = qgetenv("MONITOR_TEST_SHOTS");
        if (dir.isEmpty())
            return;
        QImage screen(screenWidth, screenHeight, QImage::Format_RGB32);
        screen.fill(Qt::black);
        QPainter painter(&screen);
        for (QWidget* w : windows)
            painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)), w->grab());
        painter.end();
        QDir().mkpath(QString::fromLocal8Bit(dir));
        (part.isNull() ? screen : screen.copy(part))
            .save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QTranslator translator;
};

TEST_F(NumberPadsTest, RegionEditorSliderPadInBothLanguages)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        buildIn(language);
        window->SlotAdjustArea();
        CammerWidget* view = window->cameraViews[0];
        // A defect region in the lower part of the picture, selected.
        CammerSingleton& set = *view->editRoiSet;
        auto* shape = new ClustomRect;
        shape->setRect(view->imageWidth / 3, view->imageHeight * 3 / 4, view->imageWidth / 4, view->imageHeight / 8);
        const int d = window->editDetect;
        const int k = set.roiCount[d]++;
        set.rois[d].append(shape);
        const int s = d * 50 + k;
        set.toolType[s] = 0;
        set.minWH[s] = 5;
        set.sensitivity[s] = 25;
        set.area[s] = 100;
        set.shapeKind[s] = 1;
        view->editRoiMask[s] = shape->mask();
        shape->setSelected(true);
        view->selectedRoi = k;
        view->handleIndex = 0;
        view->layoutParamPanel();

        Slider* slider = view->sensitivitySlider;
        ASSERT_TRUE(slider->isVisible());
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(180, slider->height() / 2));
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        EXPECT_EQ(padHidden(pad), "");
        EXPECT_EQ(padAwayFrom(pad, QRect(slider->mapToGlobal(QPoint(155, 3)), QSize(80, slider->height() - 6))), "");
        typeKeys(QStringLiteral("40"));
        EXPECT_EQ(slider->valueField()->text(), QStringLiteral("40"));
        EXPECT_EQ(slider->value(), 25) << "kept once confirmed";
        picture({window}, language == 0 ? QStringLiteral("region-editor-pad-zh") : QStringLiteral("region-editor-pad-en"));
        pressKey(Qt::Key_Return);
        EXPECT_FALSE(pad && pad->isVisible());
        EXPECT_EQ(slider->value(), 40);
        EXPECT_EQ(set.sensitivity[s], 40);
    }
}

// The region's 灵敏度 changes only when a typed value is confirmed: a tap that opens the pad, a
// tap on the value again, an untouched pad confirmed and typing abandoned leave the region and
// its preview alone.
TEST_F(NumberPadsTest, RegionValueChangesOnlyWhenATypedValueIsConfirmed)
{
    buildIn(0);
    window->SlotAdjustArea();
    CammerWidget* view = window->cameraViews[0];
    CammerSingleton& set = *view->editRoiSet;
    auto* shape = new ClustomRect;
    shape->setRect(view->imageWidth / 3, view->imageHeight / 4, view->imageWidth / 4, view->imageHeight / 8);
    const int d = window->editDetect;
    const int k = set.roiCount[d]++;
    set.rois[d].append(shape);
    const int s = d * 50 + k;
    set.toolType[s] = 0;
    set.minWH[s] = 5;
    set.sensitivity[s] = 33;
    set.area[s] = 100;
    set.shapeKind[s] = 1;
    view->editRoiMask[s] = shape->mask();
    shape->setSelected(true);
    view->selectedRoi = k;
    view->handleIndex = 0;
    view->layoutParamPanel();
    Slider* slider = view->sensitivitySlider;
    ASSERT_TRUE(slider->isVisible());
    ASSERT_EQ(slider->value(), 33);
    QSignalSpy previews(slider, &Slider::valueChanged);
    auto tapValue = [slider]() {
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(180, slider->height() / 2));
    };
    auto padKey = [](int digit) { QTest::mouseClick(gpNumKeyPad->buttonGroup()->button(digit), Qt::LeftButton); };

    tapValue();
    ASSERT_TRUE(gpNumKeyPad && gpNumKeyPad->isVisible());
    padKey(4);
    padKey(0);
    EXPECT_EQ(set.sensitivity[s], 33);
    QTest::mouseClick(gpNumKeyPad->okKey(), Qt::LeftButton);
    EXPECT_EQ(set.sensitivity[s], 40);
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews.takeFirst().at(0).toInt(), 40);

    // Tapped again to look: nothing changes, and 确定 on the untouched pad keeps 40.
    tapValue();
    ASSERT_TRUE(gpNumKeyPad && gpNumKeyPad->isVisible());
    EXPECT_EQ(set.sensitivity[s], 40);
    padKey(7);
    tapValue();
    EXPECT_EQ(set.sensitivity[s], 40);
    QTest::mouseClick(gpNumKeyPad->okKey(), Qt::LeftButton);
    EXPECT_EQ(set.sensitivity[s], 40);
    EXPECT_EQ(slider->value(), 40);

    // Typing that the focus leaves before 确定 is forgotten.
    tapValue();
    padKey(9);
    slider->valueField()->clearFocus();
    EXPECT_EQ(set.sensitivity[s], 40);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_TRUE(previews.isEmpty());
}

TEST_F(NumberPadsTest, TemperatureChartMinutesPadInBothLanguages)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        buildIn(language);
        TemperatureChartData::instance()->loaded = 1;
        window->SlotTemperatureChart();
        TemperatureChartWidget* chart = temperatureChartWidget;
        ASSERT_TRUE(chart && chart->isVisible());
        QApplication::setActiveWindow(chart);
        chart->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(chart));
        QTest::mouseClick(chart->intervalEdit, Qt::LeftButton);
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        EXPECT_EQ(padHidden(pad), "");
        // Beside its box when the box is on the screen (the offscreen screen is smaller than the
        // chart).
        if (QRect(0, 0, screenWidth, screenHeight).contains(globalRect(chart->intervalEdit))) {
            EXPECT_EQ(padAwayFrom(pad, globalRect(chart->intervalEdit)), "");
        }
        typeKeys(QStringLiteral("15"));
        picture({window, chart},
                language == 0 ? QStringLiteral("temperature-chart-pad-zh") : QStringLiteral("temperature-chart-pad-en"));
        // The bar alone, at full size.
        picture({window, chart},
                language == 0 ? QStringLiteral("temperature-chart-bar-zh") : QStringLiteral("temperature-chart-bar-en"),
                QRect(chart->mapToGlobal(QPoint(0, 40)), QSize(chart->width(), 80)));
        picture({window, chart},
                language == 0 ? QStringLiteral("temperature-chart-bar-right-zh")
                              : QStringLiteral("temperature-chart-bar-right-en"),
                QRect(chart->mapToGlobal(QPoint(chart->width() - 800, 40)), QSize(800, 80)));
        pressKey(Qt::Key_Return);
        EXPECT_EQ(activeParams->temperatureRecordMinutes, 15);
        chart->close();
    }
}

// The clock picker of the advanced settings with its time roller open, in Chinese and in English:
// the roller starts at the time the field shows and stands whole on the screen below the field.
TEST_F(NumberPadsTest, ClockRollerInBothLanguages)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        buildIn(language);
        auto picker = new modifyTimeWidget(nullptr);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->move((window->width() - picker->width()) / 2, (window->height() - picker->height()) / 2);
        picker->show();
        picker->timeField()->setText(QStringLiteral("15:38:49"));
        QTest::mouseClick(picker->timeField(), Qt::LeftButton);
        ASSERT_TRUE(openTimeRoller);
        _RollingTime* roller = openTimeRoller;
        EXPECT_EQ(roller->hourColumn()->readValue(), 15);
        EXPECT_EQ(roller->minuteColumn()->readValue(), 38);
        EXPECT_EQ(roller->secondColumn()->readValue(), 49);
        EXPECT_TRUE(QRect(0, 0, screenWidth, screenHeight).contains(globalRect(roller)));
        EXPECT_GE(globalRect(roller).top(), globalRect(picker->timeField()).bottom());
        picture({window, picker, roller},
                language == 0 ? QStringLiteral("clock-roller-zh") : QStringLiteral("clock-roller-en"));
        closeOpenTimeRoller();
        picker->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
