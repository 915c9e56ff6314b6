// The operation-log lines of saved region changes: which regions get a line, what the line says
// in English, and when alignment and positioning must be trained again.
#include "core/globals.h"
#include "core/systemparam.h"
#include "core/texttable.h"
#include "detection/cammersingleton.h"
#include "detection/clustomrect.h"
#include "detection/tooltype.h"
#include "view/regionchangelog.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class RegionChangeLogTest : public ::testing::Test {
protected:
    // Each test starts from English texts (language 1, as the expected strings show) and a fresh
    // SystemParam made active. Both sets are padded with empty region lists up to kDetects, so put
    // can index any detect without growing the outer list.
    void SetUp() override
    {
        fillTextTable();
        currentLanguage = 1;
        params = std::make_unique<SystemParam>();
        activeParams = params.get();
        for (CammerSingleton* set : {&before, &after}) {
            while (set->rois.size() < CammerSingleton::kDetects)
                set->rois.append(QList<ROIInterface*>());
        }
    }
    void TearDown() override
    {
        // Cleared before the fixture destroys params, so no later test reaches a freed
        // SystemParam.
        activeParams = nullptr;
        currentLanguage = 0;
    }

    // Region k of detect d in `set`: a rectangle with tool and parameters.
    static void put(CammerSingleton& set, int d, int k, const QRect& r, int tool, int p1, int p2, int p3)
    {
        // Replaces region k when it exists, deleting the old shape, and otherwise appends. An
        // index past the end still lands at the end, so regions must be filled in order for the
        // numbers to match. The tool and three parameters go to the flat slot d * 50 + k, so
        // detect 1, region 0 is slot 50.
        auto* shape = new ClustomRect;
        shape->setRect(r.x(), r.y(), r.width(), r.height());
        if (k < set.rois[d].size()) {
            delete set.rois[d][k];
            set.rois[d][k] = shape;
        } else {
            set.rois[d].append(shape);
        }
        set.roiCount[d] = set.rois[d].size();
        const int s = d * 50 + k;
        set.toolType[s] = tool;
        set.minWH[s] = p1;
        set.sensitivity[s] = p2;
        set.area[s] = p3;
    }
    QStringList lines(bool* positioning = nullptr)
    {
        // The flag starts false on every call, so the reported positioning value comes only from
        // this comparison.
        bool flag = false;
        const QStringList out = RegionChangeLog::lines(before, after, 2, 0, &flag);
        if (positioning)
            *positioning = flag;
        return out;
    }

    std::unique_ptr<SystemParam> params;
    CammerSingleton before{0};
    CammerSingleton after{0};
};

const QRect kBox(10, 10, 40, 30);

}  // namespace

TEST_F(RegionChangeLogTest, KeptRegionsWriteOnlyWhatChanged)
{
    // Spot P1: minimum grey in the low byte, maximum in the second byte. Temperature: signed
    // 16-bit halves.
    struct Case {
        const char* name;
        int tool;
        int oldP[3];
        int newP[3];
        QString expected;  // empty: no line
    };
    // Only the low half differs from 65616 (0x00010050: high half 1, low half 80), which gives the
    // single change from 80 to -5.
    const int minus5Low = int(0x0001FFFBu);  // high half 1, low half -5
    const Case cases[] = {
        {"spot grey band", ToolType::Spot, {0x3200, 80, 500}, {0x4A05, 80, 500},
         QStringLiteral("Camera 1 Product check: changed rectangle region 1, function: Spot detection"
                        ", min grey changed from 0 to 5, max grey changed from 50 to 74")},
        {"temperature below zero", ToolType::Temperature, {90, 65616, 1310840}, {90, minus5Low, 1310840},
         QStringLiteral("Camera 1 Product check: changed rectangle region 1, function: Temperature alarm"
                        ", low temperature alarm changed from 80 to -5")},
        {"defect sensitivity", ToolType::Defect, {5, 25, 100}, {5, 30, 100},
         QStringLiteral("Camera 1 Product check: changed rectangle region 1, function: Defect detection"
                        ", sensitivity changed from 25 to 30")},
        {"nothing changed", ToolType::Defect, {5, 25, 100}, {5, 25, 100}, QString()},
    };
    // Every case overwrites region 0 of detect 0 in both sets, so each comparison sees one kept
    // region. In the first case 0x3200 splits into min 0 and max 0x32 = 50, and 0x4A05 splits into
    // 5 and 74.
    for (const Case& c : cases) {
        put(before, 0, 0, kBox, c.tool, c.oldP[0], c.oldP[1], c.oldP[2]);
        put(after, 0, 0, kBox, c.tool, c.newP[0], c.newP[1], c.newP[2]);
        const QStringList out = lines();
        if (c.expected.isEmpty())
            EXPECT_TRUE(out.isEmpty()) << c.name << ": " << out.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(out, QStringList{c.expected}) << c.name;
    }
}

TEST_F(RegionChangeLogTest, ToolChangeAloneWritesNoLineButAMoveDoes)
{
    put(before, 0, 0, kBox, ToolType::Defect, 5, 25, 100);
    // Box and parameters are equal, so the differing tool alone produces no line.
    put(after, 0, 0, kBox, ToolType::Ignore, 5, 25, 100);
    EXPECT_TRUE(lines().isEmpty());

    // Moving the box 5 px writes one line, and that line names the tool from before (Defect), not
    // the new Ignore tool.
    put(after, 0, 0, kBox.translated(5, 0), ToolType::Ignore, 5, 25, 100);
    const QStringList out = lines();
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out[0].contains(tableText(82) + RegionChangeLog::toolName(ToolType::Defect) + tableText(83)));
    EXPECT_TRUE(out[0].endsWith(tableText(98)));
}

TEST_F(RegionChangeLogTest, DeletedAndAddedRegionsAreNumberedAndPositioningIsNoticed)
{
    // Before holds four regions in detect 0, 50 px apart, and the fourth is a positioning region.
    // After keeps the first two and adds a spot region in detect 1. Deletions come first, numbered
    // from 1 (index 2 is region 3), followed by the addition under detect 1's heading.
    for (int k = 0; k < 4; ++k)
        put(before, 0, k, kBox.translated(50 * k, 0), k == 3 ? ToolType::Position : ToolType::Defect, 5, 25, 100);
    for (int k = 0; k < 2; ++k)
        put(after, 0, k, kBox.translated(50 * k, 0), ToolType::Defect, 5, 25, 100);
    put(after, 1, 0, kBox, ToolType::Spot, 0x3200, 80, 500);

    bool positioning = false;
    const QStringList out = lines(&positioning);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], QStringLiteral("Camera 1 Product check: deleted rectangle region 3, function: ")
                          + RegionChangeLog::toolName(ToolType::Defect));
    EXPECT_TRUE(out[1].contains(QStringLiteral("deleted rectangle region 4")));
    EXPECT_TRUE(out[1].endsWith(tableText(21)));
    EXPECT_EQ(out[2], QStringLiteral("Camera 1 Cavity check: added rectangle region 1, function: Spot detection, "
                                     "min grey 0, max grey 50, min area 80, max area 500"));
    EXPECT_TRUE(positioning) << "a deleted positioning region retrains alignment";

    // Without any positioning region nothing is retrained.
    put(before, 0, 3, kBox, ToolType::Defect, 5, 25, 100);
    // The fourth before-region now uses the defect tool, so neither set holds a positioning
    // region. The same deletions still occur, but the flag stays false.
    lines(&positioning);
    EXPECT_FALSE(positioning);
}
