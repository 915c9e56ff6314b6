// The detection round: every region tool on OK and NG frames, NG boxes and pixels, verdicts,
// region errors, the round record, and the live preview of one region.
#include "core/wallclock.h"
#include "detection/tooltype.h"
#include "mainwindow/mojuwizard.h"

#include "tests/detection/enginefixture.h"
#include "tests/support/modalanswer.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <functional>
#include <string>

namespace {

const cv::Rect kRegion(40, 40, 120, 100);
const cv::Rect kBlob(90, 70, 20, 20);  // inside kRegion

// One tool checked on an OK frame and then on its spoiled copy: p1, p2 and p3 go straight to
// addRegion as the region's three parameters. boxAtBlob asks for exactly one NG box, equal to
// kBlob, with the blob's pixels marked and the region's corner not.
struct ToolCase {
    std::string name;
    int tool;
    int p1, p2, p3;
    // Turns an OK frame into the NG frame of the case.
    std::function<void(cv::Mat&)> spoil;
    bool boxAtBlob;
};

// Lets gtest print a failing case by its name rather than as the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToolVerdicts : public EngineTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolVerdicts, OkFramePassesAndNgFrameFails)
{
    const ToolCase& c = GetParam();
    makeView();
    // Three templates are set before the engine is built, so every tool has something to train on.
    for (int j = 0; j < 3; ++j)
        setTemplate(D, j, product(10 + j, kRegion));
    const int s = addRegion(D, c.tool, QRect(kRegion.x, kRegion.y, kRegion.width, kRegion.height), c.p1, c.p2, c.p3);
    // The engine is built only after the templates and regions are in place; the tests that change
    // regions later delete it and build it again.
    DetectEngine& engine = buildEngine();

    cv::Mat live = product(50, kRegion);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 1) << "value " << view->roiValue[s];
    EXPECT_TRUE(view->detectOk);
    EXPECT_TRUE(view->imageRoisOk);

    // spoil edits the same frame in place, so the NG frame differs from the OK one only where the
    // case paints.
    c.spoil(live);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 0) << "value " << view->roiValue[s];
    EXPECT_FALSE(view->detectOk);
    EXPECT_FALSE(view->imageRoisOk);
    // No temperature region is present, so the temperature verdict stays true while the image
    // verdict fails.
    EXPECT_TRUE(view->tempRoisOk);
    if (c.boxAtBlob) {
        // Boxes are numbered from 1. at<uchar> takes the row first: the blob's inner point (100,
        // 80) must be 255 and the region's point (42, 42) must stay 0.
        ASSERT_EQ(boxCount(s), 1);
        EXPECT_EQ(box(s, 1), kBlob);
        EXPECT_EQ(ngPixels().at<uchar>(kBlob.y + 10, kBlob.x + 10), 255);
        EXPECT_EQ(ngPixels().at<uchar>(kRegion.y + 2, kRegion.x + 2), 0);
    }
}

// Builds the spoil for the blob cases: it paints kBlob with one grey in whatever frame it is
// given.
const auto blobOf = [](int grey) { return [grey](cv::Mat& f) { paste(f, kBlob, grey); }; };

// In the spot case, p1 packs a grey band into two bytes: 1 | (4 << 8) gives 1 and 4. The grey-2
// blob is in band, and its area of 361 is above the maximum of 100 in p3.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolVerdicts,
    ::testing::Values(
        // Templates and OK frames show the moulded part; tolerance 30 around the templates.
        ToolCase{"DarkBlobInDefectRegion", ToolType::Defect, 0, 30, 0, blobOf(5), true},
        ToolCase{"SpotOutsideItsSizeRange", ToolType::Spot, 1 | (4 << 8), 0, 100, blobOf(2), true},
        ToolCase{"BlackArea", ToolType::BlackArea, 0, 4, 100, blobOf(2), true},
        ToolCase{"WhiteAreaPartLeftInCavity", ToolType::WhiteArea, 0, 240, 100, blobOf(250), true},
        ToolCase{"MissingPartInSimilarityRegion", ToolType::Similarity, 0, 80, 0,
                 [](cv::Mat& f) { cavity(99)(kRegion).copyTo(f(kRegion)); }, false},
        ToolCase{"ThreePartsInWhiteCountRegion", ToolType::WhiteCount, 3, 240, 2,
                 [](cv::Mat& f) {
                     // Three separate 10 x 10 white squares, 30 pixels apart, one more than the 2
                     // in p3 of this case.
                     for (int i = 0; i < 3; ++i)
                         paste(f, cv::Rect(50 + 30 * i, 50, 10, 10), 250);
                 },
                 false},
        ToolCase{"Type11WhiteBandUnderTheAreaRule", 11, 0, 240, 0, blobOf(250), true}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Copies an OpenCV rectangle into the Qt rectangle that addRegion takes, field by field.
QRect qrect(const cv::Rect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

TEST_F(EngineTest, IgnorePointsSuppressADefect)
{
    makeView();
    for (int j = 0; j < 3; ++j)
        setTemplate(D, j, cavity(10 + j));
    const int s = addRegion(D, ToolType::Defect, qrect(kRegion), 0, 30);
    // An ignore region over the blob draws the ignore points inside it.
    const int ignore = addRegion(D, ToolType::Ignore, QRect(80, 60, 40, 40));
    // The ignore points are written straight into the detect's ignore mask: kBlob grown by 2 on
    // every side, x 88..111 and y 68..91. All 24 x 24 of them fall inside the ignore region at
    // (80, 60).
    cv::Mat(H, W, CV_8UC1, view->ignoreMask[D].data())(kBlob + cv::Size(4, 4) - cv::Point(2, 2)).setTo(255);
    DetectEngine& engine = buildEngine();

    cv::Mat live = cavity(50);
    paste(live, kBlob, 5);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 1);
    EXPECT_TRUE(view->detectOk);
    // The ignored blob adds nothing to the value, not the 361 it would give unignored.
    EXPECT_EQ(view->roiValue[s], 0);
    // The ignore region's own mask holds the points, offset to the region: they start at (8, 8),
    // so (12, 12) is set and the corner is not.
    EXPECT_EQ(cv::countNonZero(view->roiMask[ignore]), 24 * 24);
    EXPECT_EQ(view->roiMask[ignore].at<uchar>(12, 12), 255);
    EXPECT_EQ(view->roiMask[ignore].at<uchar>(0, 0), 0);

    // The same blob beside the ignore points is found.
    live = cavity(51);
    // Moved 40 pixels right, the blob covers x 130..149. That is clear of the ignore points but
    // still inside kRegion, which ends before x 160.
    paste(live, kBlob + cv::Point(40, 0), 5);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 0);
}

TEST_F(EngineTest, AnyNonZeroIgnoreValueIgnoresThePixel)
{
    makeView();
    // The black band ends at p2's low byte, 60, and the limit in p3 is 10. A grey-5 blob of area
    // 361 would fail unless every one of its pixels is ignored.
    const int s = addRegion(D, ToolType::BlackArea, qrect(kRegion), 0, 60, 10);
    cv::Mat ignore(H, W, CV_8UC1, view->ignoreMask[D].data());
    // A value of 1, not 255: any non-zero ignore value must hide the pixel.
    ignore(kBlob).setTo(1);
    DetectEngine& engine = buildEngine();
    cv::Mat live = cavity(52);
    paste(live, kBlob, 5);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiValue[s], 0);
    EXPECT_EQ(view->roiOk[s], 1);
}

// One malformed region. A non-empty mask replaces the slot's mask, noMask puts an empty one there,
// and detect chooses which detect holds the region. The test compares code only with
// DetectEngine::kDetectMaskEmpty.
struct ErrorCase {
    std::string name;
    QRect rect;
    cv::Mat mask;  // empty: the rectangle's own mask
    bool noMask;
    int detect;
    int code;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegionErrors : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RegionErrors, RegionReportsItsCodeAndTheOthersAreStillInspected)
{
    const ErrorCase& c = GetParam();
    makeView();
    // Every inspecting tool gets the same bad region in turn, each pass with a fresh set of
    // regions and a fresh engine.
    for (int tool : {ToolType::Defect, ToolType::BlackArea, ToolType::Similarity, ToolType::Temperature}) {
        // Reset first, so a failed verdict must come from this pass.
        view->detectOk = true;
        clearRegions();
        const int bad = addRegion(c.detect, tool, c.rect, 3, 60, 0);
        // When noMask is set, c.mask is empty, so the slot is left without a mask; a given mask
        // replaces the one addRegion made.
        if (c.noMask || !c.mask.empty())
            view->roiMask[bad] = c.mask;
        const int good = addRegion(c.detect, ToolType::BlackArea, qrect(kRegion), 0, 60, 100);
        // The engine is rebuilt so that it holds this pass's regions; the previous one is deleted
        // first.
        delete view->engine;
        DetectEngine& engine = buildEngine();
        // A stale value and box corner are seeded, so the test can see the error path clear them.
        view->roiValue[bad] = 123;
        view->ngRects[bad][0][0] = 5;

        cv::Mat live = cavity(5);
        paste(live, kBlob, 5);
        setFrame(live);
        // The region error is printed to stderr; capturing it keeps it out of the test output.
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(engine.inspectDetect(c.detect)) << "tool " << tool;
        testing::internal::GetCapturedStderr();
        // A region error fails the detect. The bad region itself still ends OK, with value 0 and
        // no box.
        EXPECT_FALSE(view->detectOk) << "tool " << tool;
        EXPECT_EQ(view->roiOk[bad], 1);
        EXPECT_EQ(view->roiValue[bad], 0);
        EXPECT_EQ(view->ngRects[bad][0][0], 0);
        // Except for the empty-mask code, the good region after the bad one is still inspected. It
        // is the only entry in the round record.
        if (c.code != DetectEngine::kDetectMaskEmpty) {
            EXPECT_EQ(view->roiOk[good], 0) << "the good region is inspected";
            // Only the good region is in the record.
            const RoundRecord& round = TemperatureChartData::instance()->round;
            EXPECT_EQ(round.roiResult, QList<int>{0});
        }
    }
}

// The case names pair -3 with rectangles or masks that do not fit, -1 with a missing mask and -2
// with an unprepared detect. At the int limit, the rectangle's height is 100 with its top at
// INT_MAX - 99, so y + height would pass the int range.
INSTANTIATE_TEST_SUITE_P(
    Geometry, RegionErrors,
    ::testing::Values(ErrorCase{"RectangleLeavesTheFrame", QRect(300, 200, 50, 50), cv::Mat(), false, 1, -3},
                      ErrorCase{"RectangleAtTheIntLimit", QRect(QPoint(10, INT_MAX - 99), QPoint(109, INT_MAX)), cv::Mat(), false, 1, -3},
                      ErrorCase{"RectangleLeftOfTheFrame", QRect(-10, 20, 50, 50), cv::Mat(), false, 1, -3},
                      ErrorCase{"MaskOfAnotherSize", QRect(10, 10, 30, 30), cv::Mat(20, 30, CV_8UC1, cv::Scalar(255)), false, 1, -3},
                      ErrorCase{"EmptyRectangle", QRect(10, 10, 0, 30), cv::Mat(30, 5, CV_8UC1, cv::Scalar(255)), false, 1, -3},
                      ErrorCase{"NoRegionMask", QRect(10, 10, 30, 30), cv::Mat(), true, 1, -1},
                      ErrorCase{"DetectNeverPrepared", QRect(10, 10, 30, 30), cv::Mat(), false, 2, -2}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(EngineTest, RegionErrorIsWrittenToTheOperationLogWithCameraDetectAndCode)
{
    makeView();
    addRegion(D, ToolType::BlackArea, QRect(10, 10, 0, 30));
    // Gives the zero-width region a 30 x 1 mask, so the region reports -3 and the log line reads
    // camera 0, detect 1, code -3.
    view->roiMask[D * 50] = cv::Mat(30, 1, CV_8UC1, cv::Scalar(255));
    DetectEngine& engine = buildEngine();
    ::testing::internal::CaptureStderr();
    engine.inspectDetect(D);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("REG RUN ERROR = 0, 1, -3"), std::string::npos) << log;
}

TEST_F(EngineTest, MainWindowGetsTheErrorLineAndTheTemperatureReadings)
{
    makeView();
    TableThermalCamera camera;
    // This slot is the second region added, the temperature one, so its reading is 42.
    camera.temperatures[D * 50 + 1] = 42;
    view->camera = &camera;
    addRegion(D, ToolType::BlackArea, QRect(10, 10, 0, 30));
    view->roiMask[D * 50] = cv::Mat(30, 1, CV_8UC1, cv::Scalar(255));
    addRegion(D, ToolType::Temperature, QRect(40, 10, 30, 30), 0, 0, 100);
    DetectEngine& engine = buildEngine();
    {
        // No camera here: the window asks whether to clear the stored serial numbers.
        ModalAnswer::pressWhenShown(QStringLiteral("取消"));
        MoJuWizard window;
        ::testing::internal::CaptureStderr();
        engine.inspectDetect(D);
        ::testing::internal::GetCapturedStderr();
        // The window receives the temperature reading, and only that one, in its modbus value
        // list.
        EXPECT_EQ(window.modbusValues, QList<int>{42});
        // Cleared while the window still exists, so nothing points at it once the block ends.
        mainWindow = nullptr;
    }
    view->camera = nullptr;
    // The record connection is closed so that a second connection can read the file the log wrote.
    QSqlDatabase::database(QStringLiteral("dbRecord"), false).close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("readRecord"));
        db.setDatabaseName(QStringLiteral("RECORD.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // After the log's automatic first row and the window's start-up row.
        ASSERT_TRUE(query.exec(QStringLiteral("select remarks from RECORD where rowid > 2")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("REG RUN ERROR = 0, 1, -3"));
        // After the skipped rows, the error line is the only row recorded.
        EXPECT_FALSE(query.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("readRecord"));
}

TEST_F(EngineTest, ModelOfAnotherSizeThanItsRegionIsAnError)
{
    makeView();
    for (int j = 0; j < 2; ++j)
        setTemplate(D, j, product(10 + j, kRegion));
    const int defect = addRegion(D, ToolType::Defect, qrect(kRegion), 0, 30);
    const int similar = addRegion(D, ToolType::Similarity, qrect(kRegion), 0, 50);
    DetectEngine& engine = buildEngine();
    // The regions are edited without retraining: their models keep the old size.
    for (int s : {defect, similar}) {
        // Region and mask both lose 10 pixels of width, while the models built for 120 x 100 keep
        // their size.
        view->roiSet->rois[D][s - D * 50]->setWidth(kRegion.width - 10);
        view->roiMask[s] = cv::Mat(kRegion.height, kRegion.width - 10, CV_8UC1, cv::Scalar(255));
    }
    setFrame(product(20, kRegion));
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(engine.inspectDetect(D));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(view->detectOk);
    // Neither region reaches the round record; each is logged as a -3 error instead.
    EXPECT_EQ(TemperatureChartData::instance()->round.roiResult, QList<int>{});
    EXPECT_NE(log.find("REG RUN ERROR = 0, 1, -3"), std::string::npos);
}

TEST_F(EngineTest, RoundRecordOfASmallDetect)
{
    makeView();
    auto* camera = new TableThermalCamera;
    camera->temperatures[D * 50 + 3] = 36.4;
    view->camera = camera;
    // With the details setting on, each recorded region carries its detail list.
    p().showAlgorithmDetails = 1;
    TemperatureChartData* store = TemperatureChartData::instance();
    // These round fields stand for what an earlier step set. The detect must keep the camera and
    // round start but replace the stale detail.
    const QDateTime roundStart = WallClock::now().addSecs(-2);
    store->round.camera = 3;
    store->round.roundStart = roundStart;
    store->round.roiDetail = {{7, 7}};  // left from an earlier round

    // Defect (its own filter 3 and limit 100), ignore, black area, temperature 20..60.
    addRegion(D, ToolType::Defect, qrect(kRegion), 3, 25, 100);
    addRegion(D, ToolType::Ignore, QRect(200, 20, 30, 30));
    addRegion(D, ToolType::BlackArea, QRect(180, 100, 100, 100), 0, 60, 50);
    addRegion(D, ToolType::Temperature, QRect(10, 200, 20, 20), 3, 20, 60);
    // p1 of 0x3C00 packs the band 0 and 60 into its two bytes; both appear at the end of the
    // spot's detail.
    addRegion(D, ToolType::Spot, QRect(180, 100, 100, 100), 0x3C00, 0, 50);
    for (int j = 0; j < 2; ++j)
        setTemplate(D, j, cavity(10 + j));
    DetectEngine& engine = buildEngine();
    cv::Mat live = cavity(30);
    // The patch lies inside the rectangle that the black-area and spot regions share, and outside
    // the defect region.
    paste(live, cv::Rect(200, 120, 20, 20), 10);  // NG in the black-area and spot regions
    setFrame(live);
    const QDateTime before = WallClock::now();
    engine.inspectDetect(D);

    const RoundRecord& round = store->round;
    EXPECT_EQ(round.camera, 3);
    EXPECT_EQ(round.detect, D);
    EXPECT_EQ(round.roundStart, roundStart);
    EXPECT_GE(round.detectStart, before);
    EXPECT_EQ(round.result, 0);
    // The 3 x 3 elliptic opening cuts the four corners of the 20 x 20 blob: area 361 - 2.
    const QList<QList<int>> detail = {{0, 0, 25, 100, 3}, {}, {9, 36, 20, 60, 3}, {1, 359, 0, 50, 0, 60}};
    EXPECT_EQ(round.roiDetail, detail);
    // Four entries, with the ignore region left out: defect OK, black area NG with an empty
    // detail, temperature OK at 36 from the 36.4 reading, and spot NG.
    EXPECT_EQ(round.roiResult, (QList<int>{1, 0, 1, 0}));
    EXPECT_EQ(round.description, QStringLiteral("Regular recording"));
    // The detect queues exactly one row for the database, carrying the same detail.
    ASSERT_EQ(store->insertQueue.size(), 1);
    EXPECT_EQ(store->insertQueue.last().roiDetail, detail);
    EXPECT_EQ(TemperatureChartData::detailToJson(detail), QStringLiteral("[[0,0,25,100,3],[],[9,36,20,60,3],[1,359,0,50,0,60]]"));
    // The temperature region has region position 2 in the record.
    EXPECT_FALSE(store->todaySeries.value(TemperatureChartData::seriesKey(3, D, 2)).isEmpty());
    delete camera;
}

TEST_F(EngineTest, DetectsWithoutInspectedRegionsOrOnADisabledCameraLeaveNoRecord)
{
    makeView();
    addRegion(D, ToolType::Ignore, QRect(10, 10, 30, 30));
    addRegion(D, ToolType::Position, QRect(50, 50, 30, 30));
    addRegion(D, ToolType::AngleCorrect, QRect(100, 50, 30, 30));
    DetectEngine& engine = buildEngine();
    setFrame(cavity(3));
    engine.inspectDetect(D);
    // Ignore, position and angle-correct regions inspect nothing: the detect passes and queues no
    // record.
    EXPECT_TRUE(view->detectOk);
    EXPECT_TRUE(TemperatureChartData::instance()->insertQueue.isEmpty());

    const int s = addRegion(D, ToolType::BlackArea, qrect(kRegion), 0, 250, 0);
    // On a disabled camera the round passes and queues nothing. detectOk is set false first, so
    // the true result must come from this round.
    p().cameraEnabled[0] = 0;
    view->detectOk = false;
    engine.inspectDetect(D);
    EXPECT_TRUE(view->detectOk);
    EXPECT_EQ(view->roiOk[s], 1);
    EXPECT_TRUE(TemperatureChartData::instance()->insertQueue.isEmpty());
}

// Value and verdict of one region on a cavity frame with a 10 x 10 patch of grey `patch`.
struct RuleCase {
    std::string name;
    int tool;
    int p1, p2, p3;
    int patch;
    // The expected region value (0 where nothing is found) and the expected verdict (1 for OK).
    int value;
    int ok;
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

// Spot p1 holds a grey band in its low and high bytes, in either order: 20496 gives 16 and 80,
// 4176 gives 80 and 16. Greys 16 to 80 count, 15 and 81 do not. The black band ends at p2's low
// byte: 300 gives 44, so 44 counts and 45 does not.
class ToolRules : public EngineTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ToolRules, ValueAndVerdict)
{
    const RuleCase& c = GetParam();
    p().minSpot = 1;
    makeView();
    const int s = addRegion(D, c.tool, qrect(kRegion), c.p1, c.p2, c.p3);
    DetectEngine& engine = buildEngine();
    cv::Mat live = cavity(8);
    paste(live, cv::Rect(60, 60, 10, 10), c.patch);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiValue[s], c.value);
    // p2 and p3 bound the area: 81 passes a limit of 81 but fails a maximum of 80 or a minimum of
    // 82.
    EXPECT_EQ(view->roiOk[s], c.ok);
}

// A 10 x 10 patch has the contour area 81.
INSTANTIATE_TEST_SUITE_P(
    Bands, ToolRules,
    ::testing::Values(RuleCase{"SpotBandFromBothBytesLowFirst", ToolType::Spot, 20496, 0, 1000, 16, 81, 1},
                      RuleCase{"SpotBandFromBothBytesHighFirst", ToolType::Spot, 4176, 0, 1000, 80, 81, 1},
                      RuleCase{"SpotBelowTheBand", ToolType::Spot, 4176, 0, 1000, 15, 0, 1},
                      RuleCase{"SpotAboveTheBand", ToolType::Spot, 20496, 0, 1000, 81, 0, 1},
                      RuleCase{"SpotSmallerThanItsMinimum", ToolType::Spot, 20496, 82, 1000, 16, 81, 0},
                      RuleCase{"SpotLargerThanItsMaximum", ToolType::Spot, 20496, 0, 80, 16, 81, 0},
                      RuleCase{"BlackAreaBandFromTheLowByte", ToolType::BlackArea, 0, 300, 80, 44, 81, 0},
                      RuleCase{"BlackAreaJustAboveTheBand", ToolType::BlackArea, 0, 300, 80, 45, 0, 1},
                      RuleCase{"WhiteAreaAtItsLimit", ToolType::WhiteArea, 0, 200, 81, 200, 81, 1},
                      RuleCase{"WhiteCountCountsBlobs", ToolType::WhiteCount, 1, 200, 0, 230, 1, 0},
                      RuleCase{"Type8MarksNothing", 8, 0, 0, 0, 5, 0, 1}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST_F(EngineTest, AreaRuleReversedWhenTheTemplateIsTheNgImage)
{
    // With the template taken as the NG image, the area rule is reversed. A region that finds
    // nothing fails, and one whose area reaches alarmArea, 100 here, passes.
    p().templateIsNgImage = 1;
    p().alarmArea = 100;
    p().filterSize = 1;
    makeView();
    for (int j = 0; j < 2; ++j)
        setTemplate(D, j, cavity(10 + j));
    const int s = addRegion(D, ToolType::Defect, qrect(kRegion), 0, 30);
    const int type8 = addRegion(D, 8, QRect(200, 20, 50, 50));
    DetectEngine& engine = buildEngine();
    cv::Mat live = cavity(40);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiValue[s], 0);
    EXPECT_EQ(view->roiOk[s], 0);
    // The type-8 region, which passes in the normal mode, fails here as well.
    EXPECT_EQ(view->roiOk[type8], 0);

    paste(live, cv::Rect(60, 60, 11, 11), 5);  // contour area 100
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiValue[s], 100);
    EXPECT_EQ(view->roiOk[s], 1);
}

TEST_F(EngineTest, TemperatureLimitsFromTheLowHalvesOfP2AndP3)
{
    makeView();
    TableThermalCamera camera;
    view->camera = &camera;
    // Only the low 16 bits count: 65586 is 65536 + 50 and 131092 is 131072 + 20, so the band is 20
    // to 50.
    const int s = addRegion(D, ToolType::Temperature, QRect(10, 10, 20, 20), 0, 65586, 131092);
    DetectEngine& engine = buildEngine();
    setFrame(cavity(1));
    const struct {
        double temperature;
        int ok;
    } cases[] = {{20, 1}, {50, 1}, {19, 0}, {51, 0}, {50.4, 1}, {50.6, 0}};
    for (const auto& c : cases) {
        camera.temperatures[s] = c.temperature;
        engine.inspectDetect(D);
        EXPECT_EQ(view->roiOk[s], c.ok) << c.temperature;
        EXPECT_EQ(view->tempRoisOk, c.ok == 1) << c.temperature;
        EXPECT_EQ(view->detectOk, c.ok == 1) << c.temperature;
        EXPECT_TRUE(view->imageRoisOk);
    }

    // With temperatureAlarmNoStop set, an out-of-band reading still fails the temperature verdict
    // but no longer fails the detect.
    p().temperatureAlarmNoStop = 1;
    camera.temperatures[s] = 80;
    engine.inspectDetect(D);
    EXPECT_FALSE(view->tempRoisOk);
    EXPECT_TRUE(view->detectOk);
    view->camera = nullptr;
}

// 3 x 3 white blobs on a 12-pixel grid inside the region, `count` of them.
cv::Mat whiteBlobs(int count, const cv::Rect& region)
{
    cv::Mat live = cavity(4);
    int placed = 0;
    // The grid starts 4 pixels inside the region, and a blob is placed only while its 3 pixels fit
    // before the far edge. For the 310 x 230 region that gives 26 per row and 19 rows, 494 places.
    for (int y = region.y + 4; y + 3 < region.y + region.height && placed < count; y += 12)
        for (int x = region.x + 4; x + 3 < region.x + region.width && placed < count; x += 12, ++placed)
            paste(live, cv::Rect(x, y, 3, 3), 250);
    // Fails the calling test when the region has fewer places than were asked for.
    EXPECT_EQ(placed, count);
    return live;
}

TEST_F(EngineTest, WhiteCountStoresAtMost99BoxesButThePreviewCountsAll)
{
    makeView();
    const cv::Rect region(5, 5, 310, 230);
    const int s = addRegion(D, ToolType::WhiteCount, qrect(region), 1, 200, 200);
    DetectEngine& engine = buildEngine();
    setFrame(whiteBlobs(150, region));
    engine.inspectDetect(D);
    // Although 150 blobs are present, the round caps both the value and the stored boxes at 99;
    // the 99th box is still one whole blob.
    EXPECT_EQ(view->roiValue[s], 99);
    EXPECT_EQ(boxCount(s), 99);
    EXPECT_EQ(box(s, 99).size(), cv::Size(3, 3));

    copyToEditSet();
    const cv::Mat preview = whiteBlobs(120, region);
    // The preview reads template 0 of the detect, so the image to preview is copied over it.
    std::memcpy(view->templates[D][0].data(), preview.data, preview.total());
    engine.evaluateRoi(D, 0);
    EXPECT_EQ(view->roiValue[s], 120);
    // The preview counts all 120 blobs and marks their 9 pixels each, but stores no boxes.
    EXPECT_EQ(boxCount(s), 0);
    EXPECT_TRUE(view->previewActive);
    EXPECT_EQ(cv::countNonZero(ngPixels()), 120 * 9);
}

TEST_F(EngineTest, LaterRegionOverwritesTheNgPixelsOfAnEarlierOneWhereTheyOverlap)
{
    p().minSpot = 1;
    makeView();
    // The first region covers x 40..139 with a band up to 60. The second covers x 90..189 with a
    // band of 0, which grey 10 lies outside.
    const int first = addRegion(D, ToolType::BlackArea, QRect(40, 40, 100, 100), 0, 60, 10);
    const int second = addRegion(D, ToolType::BlackArea, QRect(90, 40, 100, 100), 0, 0, 10);
    DetectEngine& engine = buildEngine();
    cv::Mat live = cavity(6);
    paste(live, cv::Rect(70, 60, 40, 20), 10);  // straddles the overlap's left edge at x = 90
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[first], 0);
    EXPECT_EQ(view->roiOk[second], 1);
    // Of the 40 x 20 patch, only the 20 x 20 left of x = 90 stays marked: the second region's
    // empty result is written over the overlap after the first region's.
    EXPECT_EQ(cv::countNonZero(ngPixels()), 20 * 20);
    EXPECT_EQ(ngPixels().at<uchar>(70, 80), 255);
    EXPECT_EQ(ngPixels().at<uchar>(70, 100), 0);
}

TEST_F(EngineTest, KernelSizesFromTheDatabaseAreHeldToTheRegion)
{
    p().showAlgorithmDetails = 1;
    makeView();
    for (int j = 0; j < 2; ++j)
        setTemplate(D, j, cavity(10 + j));
    cv::Mat live = cavity(7);
    paste(live, kBlob, 5);
    const struct {
        int tool;
        int p1;
        int value;
    } cases[] = {
        // Sizes below 1 leave the blob as it is; the region's longer side (120) removes it; a
        // 3 x 3 ellipse cuts its corners. The white count (band from 30) sees one region-wide blob.
        {ToolType::Defect, 0, 361}, {ToolType::Defect, -7, 361}, {ToolType::Defect, 100000, 0},
        {ToolType::Defect, 3, 359}, {ToolType::WhiteCount, -3, 1}, {8, 100000, 0}};
    for (const auto& c : cases) {
        clearRegions();
        // p2 of 30 and p3 of 100000 keep the band and limit fixed, so only the kernel size in p1
        // changes the value.
        const int s = addRegion(D, c.tool, qrect(kRegion), c.p1, 30, 100000);
        // A new engine per case, so each case's region is the one the engine was built with.
        delete view->engine;
        DetectEngine& engine = buildEngine();
        setFrame(live);
        EXPECT_NO_THROW(engine.inspectDetect(D)) << c.tool << " " << c.p1;
        EXPECT_EQ(view->roiValue[s], c.value) << c.tool << " " << c.p1;
        // The preview path gets the same out-of-range kernel and must not throw either.
        copyToEditSet();
        EXPECT_NO_THROW(engine.evaluateRoi(D, 0));
    }
}

TEST_F(EngineTest, BrightnessMatchingScalesAScratchCopyAndNeverByANormOfZero)
{
    p().matchTemplateBrightness = 1;
    makeView();
    const int s = addRegion(D, ToolType::BlackArea, qrect(kRegion), 0, 60, 100);
    DetectEngine& engine = buildEngine();

    // No template: the norm stays 0 and the frame is inspected as it is, not blackened.
    cv::Mat live = cavity(9);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(engine.templateNorm[D], 0.0);
    EXPECT_EQ(view->roiOk[s], 1);

    // A frame at half the template's brightness is inspected at the template's brightness, and
    // the frame buffer (shown and saved) keeps the frame as it came.
    setTemplate(D, 0, cavity(10));
    engine.prepareTemplates(D);
    EXPECT_GT(engine.templateNorm[D], 0.0);
    // Every pixel is halved. Without matching, this frame fails the black band, as the last step
    // shows.
    live = cavity(11) / 2;
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 1) << view->roiValue[s];
    // The scaling works on a scratch copy: the frame buffer still matches the halved frame byte
    // for byte.
    EXPECT_EQ(std::memcmp(view->frameBuffer.data(), live.data, live.total()), 0);

    p().matchTemplateBrightness = 0;
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 0);
}

TEST_F(EngineTest, PreviewValidatesTheRegionBeforeWritingAnything)
{
    p().minSpot = 1;
    makeView();
    const int s = addRegion(D, ToolType::BlackArea, qrect(kRegion), 0, 60, 100);
    DetectEngine& engine = buildEngine();
    copyToEditSet();
    cv::Mat tmpl = cavity(2);
    paste(tmpl, kBlob, 5);
    std::memcpy(view->templates[D][0].data(), tmpl.data, tmpl.total());

    // Sentinels in the next slot and in the first NG pixel show whether a refused preview writes
    // anything.
    view->roiValue[s + 1] = 777;
    view->ngPixels[0] = 9;
    engine.evaluateRoi(D, 1);   // beyond the edit set's count
    engine.evaluateRoi(D, 50);  // beyond any detect
    engine.evaluateRoi(9, 0);
    EXPECT_EQ(view->roiValue[s + 1], 777);
    EXPECT_EQ(view->ngPixels[0], 9);
    EXPECT_FALSE(view->previewActive);

    view->editRoiMask[s] = cv::Mat();  // a region without a mask shows nothing
    EXPECT_NO_THROW(engine.evaluateRoi(D, 0));
    EXPECT_FALSE(view->previewActive);
    view->editRoiMask[s] = view->roiMask[s].clone();
    // Placed 50 pixels short of the frame's right edge, the 120-wide region runs past that edge.
    view->editRoiSet->rois[D][0]->moveTo(W - 50, 10);  // now partly outside the frame
    EXPECT_NO_THROW(engine.evaluateRoi(D, 0));
    EXPECT_FALSE(view->previewActive);
    view->editRoiSet->rois[D][0]->moveTo(kRegion.x, kRegion.y);

    view->editRoiMask[s] = view->roiMask[s].clone();
    engine.evaluateRoi(D, 0);
    EXPECT_TRUE(view->previewActive);
    // The preview measures the blob painted into template 0: area 361 and 400 marked pixels, well
    // over the limit of 100.
    EXPECT_EQ(view->roiValue[s], 361);
    EXPECT_EQ(cv::countNonZero(ngPixels()), 400);
    EXPECT_EQ(view->roiOk[s], 1);  // no verdict
}

TEST_F(EngineTest, ColourFramesAreInspectedAsGrey)
{
    // makeView(true) gives colour frames. The same grey blob is found in the defect region, while
    // the black-area region elsewhere still passes.
    makeView(true);
    for (int j = 0; j < 2; ++j)
        setTemplate(D, j, cavity(10 + j));
    const int s = addRegion(D, ToolType::Defect, qrect(kRegion), 0, 30);
    const int black = addRegion(D, ToolType::BlackArea, QRect(180, 100, 100, 100), 0, 60, 100);
    DetectEngine& engine = buildEngine();
    cv::Mat live = cavity(12);
    paste(live, kBlob, 5);
    setFrame(live);
    engine.inspectDetect(D);
    EXPECT_EQ(view->roiOk[s], 0);
    EXPECT_EQ(box(s, 1), kBlob);
    EXPECT_EQ(view->roiOk[black], 1);
}

TEST(ToolTypeNames, ChineseSourceTextsWithoutATranslator)
{
    const struct {
        int tool;
        const char* name;
    } cases[] = {{0, "缺陷检测"}, {1, "斑点检测"}, {2, "忽略区域"}, {3, "目标定位"},  {4, "黑斑面积"}, {5, "白斑面积"},
                 {6, "相似度"},   {7, "白斑个数"}, {8, "缺陷检测"}, {9, "温度报警"}, {10, "角度矫正"}, {11, "缺陷检测"},
                 {-1, "缺陷检测"}};
    for (const auto& c : cases)
        EXPECT_EQ(toolTypeName(c.tool), QString::fromUtf8(c.name)) << c.tool;
}

}  // namespace

namespace {

// Template 0 of the detect could not be read at start: the slot holds the generated template, the
// other templates are real. Trained on that mixture the models would pass almost anything, so every
// inspected region stays NG until template 0 is sampled again; then the same frames pass.
TEST_F(EngineTest, UnreadableTemplateZeroKeepsEveryImageRegionNgUntilSampledAgain)
{
    makeView();
    // What loading does with a template 0 it cannot read: the generated one (white middle), marked.
    cv::Mat generated(H, W, CV_8UC1, cv::Scalar(0));
    // A white block starting a quarter of the way in on each side, on black.
    generated(cv::Rect(W / 4, H / 4, W / 2 + 1, H / 2 + 1)).setTo(255);
    setTemplate(D, 0, generated);
    for (int j = 1; j < 3; ++j)
        setTemplate(D, j, product(10 + j, kRegion));
    // The mark the check keys on. While it is set, every inspecting region is held NG whatever the
    // frame shows.
    view->templateZeroUnreadable[D] = true;
    const int defect = addRegion(D, ToolType::Defect, qrect(kRegion), 0, 30);
    const int similarity = addRegion(D, ToolType::Similarity, qrect(kRegion), 0, 80);
    const int spot = addRegion(D, ToolType::BlackArea, QRect(200, 150, 60, 60), 0, 4, 100);
    const int ignore = addRegion(D, ToolType::Ignore, QRect(10, 10, 20, 20));
    DetectEngine& engine = buildEngine();

    const cv::Mat good = product(50, kRegion);
    setFrame(good);
    engine.inspectDetect(D);
    EXPECT_FALSE(view->detectOk);
    EXPECT_FALSE(view->imageRoisOk);
    // Held NG with no value and no boxes, so nothing from the mixed models is shown as a finding.
    for (int s : {defect, similarity, spot}) {
        EXPECT_EQ(view->roiOk[s], 0) << "slot " << s;
        EXPECT_EQ(view->roiValue[s], 0) << "slot " << s;
        EXPECT_EQ(boxCount(s), 0) << "slot " << s;
    }
    EXPECT_EQ(view->roiOk[ignore], 1) << "a region that inspects nothing has no verdict";

    // Sampled again (the good part becomes template 0): the mark goes and the check judges again.
    fill(view->grabBuffer, good);
    view->SaveReTrainImage(D);
    EXPECT_FALSE(view->templateZeroUnreadable[D]);
    // The test then sets template 0 and prepares the templates itself, so the models are trained
    // on real templates only.
    setTemplate(D, 0, product(10, kRegion));
    engine.prepareTemplates(D);
    setFrame(product(51, kRegion));
    engine.inspectDetect(D);
    EXPECT_TRUE(view->detectOk);
    for (int s : {defect, similarity, spot})
        EXPECT_EQ(view->roiOk[s], 1) << "slot " << s << " value " << view->roiValue[s];
}

}  // namespace
