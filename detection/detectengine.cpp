/*
 * Trains per-detect models from the view's templates and regions, then inspects each frame and
 * writes the verdicts back into the view and a round record. The constructor trains alignment,
 * positioning and template models for every enabled detect. Per frame the data moves from
 * grabBuffer through alignFrame into alignedBuffer, through correctPosition into frameBuffer, and
 * inspectDetect reads frameBuffer to fill ngPixels, ngRects, roiValue and roiOk, so those calls go
 * in that order. Slot s of region k of detect d is d * kRoisPerDetect + k throughout. evaluateRoi
 * previews one region of the edited set against the current template.
 */
#include "detection/detectengine.h"

#include "core/globals.h"
#include "core/systemparam.h"
#include "core/wallclock.h"
#include "detection/cammersingleton.h"
#include "detection/pixelconvert.h"
#include "detection/roiinterface.h"
#include "detection/tooltype.h"
#include "mainwindow/mojuwizard.h"
#include "records/temperaturechartdata.h"
#include "view/cammerwidget.h"

#include <QDateTime>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Bits 0..7 of a packed parameter, so always 0..255; a spot's P1 holds two grey levels, one per
// byte.
int lowByte(int v)
{
    return v & 255;
}

// Bits 8..15, 0..255; bits above 15 are dropped.
int secondByte(int v)
{
    return (v >> 8) & 255;
}

// The low 16 bits read as a signed number (temperature limits are stored that way).
int lowHalf(int v)
{
    // Bits above 16 are dropped before the cast: 0x0001FFF6 gives -10.
    return static_cast<int16_t>(v & 0xFFFF);
}

// Same corner and size; bounds are checked by insideFrame, not here.
cv::Rect toCv(const QRect& r)
{
    return cv::Rect(r.x(), r.y(), r.width(), r.height());
}

// Regions of detect d that the set really holds (count and list agree after every change, but a
// count from a damaged table must not index past the list).
int regionCount(const CammerSingleton& set, int d)
{
    // A negative detect, or one past the list, has no regions, so callers loop zero times.
    if (d < 0 || d >= CammerSingleton::kDetects || d >= set.rois.size())
        return 0;
    // Example: a count of 12 with 3 listed rectangles gives 3; a negative count gives 0.
    return std::clamp(std::min(set.roiCount[d], static_cast<int>(set.rois[d].size())), 0,
                      CammerSingleton::kRoisPerDetect);
}

// Morphology kernel sizes come from the database and the settings: 1 .. the region's longer
// side, and at most 255.
int kernelSize(int k, const cv::Rect& r)
{
    // Examples: k = 0 on a 40x10 region gives 1, k = 50 on a 20x8 region gives 20, k = 300 on a
    // 400x400 region gives 255.
    return std::clamp(k, 1, std::max(1, std::min(std::max(r.width, r.height), 255)));
}

// The grey band of a band tool; false for the tools without one.
bool toolBand(int tool, int p1, int p2, int& low, int& high)
{
    switch (tool) {
    case ToolType::Defect:
    case ToolType::Ignore:
    case ToolType::Position:
    case ToolType::Similarity:
    case 8:
    case ToolType::Temperature:
    case ToolType::AngleCorrect:
        return false;
    case ToolType::Spot:
        // The two bytes may come in either order: p1 = 0x3080 gives low 48 and high 128.
        low = std::min(lowByte(p1), secondByte(p1));
        high = std::max(lowByte(p1), secondByte(p1));
        return true;
    case ToolType::BlackArea:
        // Black area: from 0 up to the low byte of P2, both ends included.
        low = 0;
        high = lowByte(p2);
        return true;
    default:  // white area, white count, 11 and unknown values
        // White tools: from the low byte of P2 up to 255.
        low = lowByte(p2);
        high = 255;
        return true;
    }
}

// Opening kernel of a band tool: the white count's own P1, the minimum spot size otherwise.
int bandKernel(int tool, int p1, const SystemParam& p)
{
    // minSpot is not bounded here; kernelSize clamps it to the region.
    return tool == ToolType::WhiteCount ? std::max(p1, 1) : p.minSpot;
}

bool isBandTool(int tool)
{
    int low = 0;
    int high = 0;
    // Only the return value is wanted; the band of zero parameters is thrown away.
    return toolBand(tool, 0, 0, low, high);
}

bool notInspected(int tool)
{
    // These tools are never judged: inspectDetect zeroes their value and box count and gives them
    // no verdict.
    return tool == ToolType::Ignore || tool == ToolType::Position || tool == ToolType::AngleCorrect;
}

}  // namespace

DetectEngine::DetectEngine(CammerSingleton* set, CammerWidget* owner)
    : roiSet(set)
    , view(owner)
{
    // Disabled detects are not trained; each training step checks its own preconditions and may
    // return without training.
    for (int d = 0; d < kDetects; ++d) {
        if (!activeParams->detectEnabled[d])
            continue;
        trainAlignment(d);
        trainPositioning(d);
        prepareTemplates(d);
    }
}

cv::Mat DetectEngine::scratch(std::vector<unsigned char>& buffer, cv::Size size)
{
    // The buffer only ever grows; the returned header does not own its bytes and stays valid until
    // the buffer is resized. Two calls on the same buffer share the same bytes.
    const size_t bytes = static_cast<size_t>(size.area());
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return cv::Mat(size, CV_8UC1, buffer.data());
}

cv::Mat DetectEngine::frameMat(std::vector<unsigned char>& buffer) const
{
    // Wraps the buffer without copying; it must hold imageWidth * imageHeight bytes.
    return cv::Mat(view->imageHeight, view->imageWidth, CV_8UC1, buffer.data());
}

void DetectEngine::copyFrame(const std::vector<unsigned char>& from, std::vector<unsigned char>& to) const
{
    // Both buffers must hold at least frameBytes bytes.
    std::memcpy(to.data(), from.data(), static_cast<size_t>(view->frameBytes));
}

// An empty rectangle (width or height below 1) is never inside.
bool DetectEngine::insideFrame(const QRect& r) const
{
    // Compared without adding to the stored corner, which may be near the int limit.
    return r.width() >= 1 && r.height() >= 1 && r.x() >= 0 && r.y() >= 0 && r.x() <= view->imageWidth - r.width() &&
           r.y() <= view->imageHeight - r.height();
}

bool DetectEngine::regionFits(const QRect& r, const cv::Mat& mask) const
{
    // The mask must be single-channel 8-bit and exactly the region's size, so it can be copied
    // into or combined with the region's pixels.
    return insideFrame(r) && !mask.empty() && mask.type() == CV_8UC1 && mask.cols == r.width() &&
           mask.rows == r.height();
}

int DetectEngine::regionCheck(int d, const QRect& r, const cv::Mat& mask) const
{
    // The first failing test gives the code; 0 means the region can be inspected.
    if (mask.empty())
        return kRegionMaskEmpty;
    if (detectMask[d].empty())
        return kDetectMaskEmpty;
    if (!regionFits(r, mask))
        return kRegionUnusable;
    return 0;
}

bool DetectEngine::modelFits(int slot, int tool, const QRect& r) const
{
    const cv::Size size(r.width(), r.height());
    // A model is only compared when trained; an untrained defect model, a similarity set without a
    // mask, and every other tool pass.
    if (tool == ToolType::Defect && templateModels[slot].isTrained())
        return templateModels[slot].upperLimits().size() == size;
    if (tool == ToolType::Similarity && !vectorSets[slot].maskSize().empty())
        return vectorSets[slot].maskSize() == size;
    return true;
}

const cv::Mat& DetectEngine::ellipseKernel(int size)
{
    // Built once per size and cached in m_kernels; later calls return the cached kernel.
    cv::Mat& k = m_kernels[size];
    if (k.empty())
        k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size));
    return k;
}

cv::Mat DetectEngine::templateGrey(int d, int slot)
{
    unsigned char* data = view->templates[d][slot].data();
    // Grey templates are wrapped directly. Colour ones are converted into view->greyBuffer, so the
    // result is overwritten by the next conversion into that buffer.
    if (!view->colourFrames)
        return cv::Mat(view->imageHeight, view->imageWidth, CV_8UC1, data);
    if (greyChannelInUse)
        rgb32ToGray(view->greyBuffer.data(), data, view->imageWidth, view->imageHeight);
    else
        rgb32ToHue(view->greyBuffer.data(), data, view->imageWidth, view->imageHeight);
    return frameMat(view->greyBuffer);
}

void DetectEngine::trainAlignment(int d)
{
    // Without angle correction or with colour frames no model is trained; alignFrame then copies
    // frames or aligns with siftModels[d] as it stands.
    if (d < 0 || d >= kDetects || !activeParams->angleCorrection || view->colourFrames || view->templates[d].empty())
        return;
    const int W = view->imageWidth;
    const int H = view->imageHeight;
    const cv::Mat templ = frameMat(view->templates[d][0]);
    cv::Mat mask(H, W, CV_8UC1, cv::Scalar(0));

    bool anyRegion = false;
    // Only the last angle-correct region decides whether the default rectangle is added; masks of
    // earlier usable regions stay in the mask either way.
    bool lastUsable = false;
    const int n = regionCount(*roiSet, d);
    for (int k = 0; k < n; ++k) {
        const int s = d * kRoisPerDetect + k;
        if (roiSet->toolType[s] != ToolType::AngleCorrect)
            continue;
        const QRect& r = *roiSet->rois[d][k];
        anyRegion = true;
        // A region outside the frame or with a mask of another size is left out.
        lastUsable = regionFits(r, view->roiMask[s]);
        if (lastUsable)
            view->roiMask[s].copyTo(mask(toCv(r)));
    }
    if (!anyRegion || !lastUsable)
        mask(cv::Rect(W / 4, H / 4, 3 * W / 4, 3 * H / 4)).setTo(255);
    // Fewer than 300 keypoints still serve for alignment.
    siftModels[d].train(templ, mask, 300);
}

void DetectEngine::trainPositioning(int d)
{
    const SystemParam& p = *activeParams;
    // A motion correction of -1 turns positioning off for every detect.
    if (d < 0 || d >= kDetects || p.motionCorrection == -1 || view->colourFrames || view->templates[d].empty())
        return;
    const int W = view->imageWidth;
    const int H = view->imageHeight;

    // The first positioning region; without a usable one the lower right three quarters.
    cv::Rect r(W / 4, H / 4, 3 * W / 4, 3 * H / 4);
    cv::Mat mask;
    const int n = regionCount(*roiSet, d);
    for (int k = 0; k < n; ++k) {
        const int s = d * kRoisPerDetect + k;
        if (roiSet->toolType[s] != ToolType::Position)
            continue;
        const QRect& region = *roiSet->rois[d][k];
        if (regionFits(region, view->roiMask[s])) {
            r = toCv(region);
            mask = view->roiMask[s].clone();
        }
        // Only the first positioning region is considered; an unusable one falls back to the
        // default rectangle rather than to a later region.
        break;
    }
    if (mask.empty())
        mask = cv::Mat(r.size(), CV_8UC1, cv::Scalar(255));

    // Reference point: the centre of the rectangle, (400, 300) for the default rectangle of a
    // 640x480 frame.
    refX[d] = r.x + r.width / 2;
    refY[d] = r.y + r.height / 2;
    // A rotation correction of 1..180 takes precedence over the motion correction as the angle
    // given to the model.
    const int angle = (p.rotationCorrection >= 1 && p.rotationCorrection <= 180) ? p.rotationCorrection
                                                                                   : p.motionCorrection;
    const cv::Mat templ = frameMat(view->templates[d][0]);
    positionModels[d].setup(templ(r), 0, 0, angle, refX[d], refY[d], 255, mask, 0);

    const int m = p.maxOffset;
    // The search window is the rectangle grown by maxOffset on every side and clipped to the
    // frame: x = 100, width 200, offset 50 on a 640-wide frame gives left 50, width 300.
    const int left = std::max(r.x - m, 0);
    const int top = std::max(r.y - m, 0);
    const int right = std::min(W, r.x + r.width + m);
    const int bottom = std::min(H, r.y + r.height + m);
    if (right - left > 0 && bottom - top > 0) {
        searchWin[d][0] = left;
        searchWin[d][1] = top;
        searchWin[d][2] = right - left;
        searchWin[d][3] = bottom - top;
    } else {
        // A zero window makes correctPosition skip the search and pass the frame through.
        std::fill(std::begin(searchWin[d]), std::end(searchWin[d]), 0);
    }
}

void DetectEngine::prepareTemplates(int d)
{
    if (d < 0 || d >= kDetects)
        return;
    const int W = view->imageWidth;
    const int H = view->imageHeight;
    // Every slot of the detect is reset, not only the counted regions, so a removed region keeps
    // no model from an earlier training.
    for (int k = 0; k < kRoisPerDetect; ++k) {
        const int s = d * kRoisPerDetect + k;
        if (templateModels[s].isTrained())
            templateModels[s].reset();
        vectorSets[s].clearVectors();
    }

    // Inspected where the ignore mask is 0; an ignore mask of the wrong size ignores nothing.
    const std::vector<unsigned char>& ignore = view->ignoreMask[d];
    const bool haveIgnore = static_cast<int>(ignore.size()) == view->pixelCount;
    const cv::Mat ignorePoints = haveIgnore ? cv::Mat(H, W, CV_8UC1, const_cast<unsigned char*>(ignore.data())) : cv::Mat();
    if (haveIgnore)
        cv::compare(ignorePoints, 0, detectMask[d], cv::CMP_EQ);
    else
        detectMask[d] = cv::Mat(H, W, CV_8UC1, cv::Scalar(255));

    // Valid template slots in slot order, at most validTemplateCount of them.
    std::vector<int> validSlots;
    const int limit = std::min(templateCountLimit, static_cast<int>(view->templates[d].size()));
    // Only the first templateCountLimit templates are looked at, and the loop stops once
    // validTemplateCount valid ones are found.
    for (int j = 0; j < limit && static_cast<int>(validSlots.size()) < view->validTemplateCount[d]; ++j) {
        if (j < static_cast<int>(view->templateValid[d].size()) && view->templateValid[d][j])
            validSlots.push_back(j);
    }
    if (!validSlots.empty())
        templateNorm[d] = cv::norm(templateGrey(d, validSlots.back()), cv::NORM_L2);
    if (view->templateZeroUnreadable[d])
        qWarning("camera %d detect %d trained without its template 0 (the file could not be read): its regions stay NG",
                 view->cameraIndex + 1, d + 1);

    // The view draws the ignore points of each ignore region.
    const int n = regionCount(*roiSet, d);
    for (int k = 0; k < n; ++k) {
        const int s = d * kRoisPerDetect + k;
        const QRect& r = *roiSet->rois[d][k];
        if (roiSet->toolType[s] != ToolType::Ignore || !insideFrame(r))
            continue;
        // Cloned so the region mask owns its pixels instead of pointing into ignoreMask.
        view->roiMask[s] = haveIgnore ? ignorePoints(toCv(r)).clone() : cv::Mat::zeros(r.height(), r.width(), CV_8UC1);
    }

    // Defect and similarity regions: effective mask, then every valid template once (a colour
    // template is converted once for all regions), then the models.
    std::vector<int> trained;
    cv::Mat effective;
    for (int k = 0; k < n; ++k) {
        const int s = d * kRoisPerDetect + k;
        const int tool = roiSet->toolType[s];
        const QRect& r = *roiSet->rois[d][k];
        // Regions whose mask does not fit are skipped, so their models stay reset.
        if ((tool != ToolType::Defect && tool != ToolType::Similarity) || !regionFits(r, view->roiMask[s]))
            continue;
        // Only pixels both inspected by the detect and set in the region mask are learned.
        cv::bitwise_and(detectMask[d](toCv(r)), view->roiMask[s], effective);
        if (tool == ToolType::Similarity)
            vectorSets[s].setMask(r.width(), r.height(), effective);
        else
            templateModels[s].init(r.width(), r.height(), effective, 0);
        trained.push_back(k);
    }
    if (trained.empty())
        return;
    for (int j : validSlots) {
        // The grey template stays valid only until the next templateGrey call, which is why every
        // region takes its part before the next template.
        const cv::Mat templ = templateGrey(d, j);
        for (int k : trained) {
            const int s = d * kRoisPerDetect + k;
            const cv::Mat part = templ(toCv(*roiSet->rois[d][k]));
            if (roiSet->toolType[s] == ToolType::Similarity)
                vectorSets[s].addTemplate(part);
            else
                templateModels[s].addSample(part);
        }
    }
    for (int k : trained) {
        const int s = d * kRoisPerDetect + k;
        if (roiSet->toolType[s] == ToolType::Similarity)
            vectorSets[s].buildVectors();
        else
            templateModels[s].learn(roiSet->sensitivity[s], activeParams->differenceMultiple, 100, 150);
    }
}

bool DetectEngine::alignFrame(int d)
{
    if (d >= 0 && d < kDetects && activeParams->angleCorrection && !view->colourFrames) {
        cv::Mat aligned = frameMat(view->alignedBuffer);
        // A failed alignment leaves the grabbed frame unchanged in alignedBuffer; the function
        // returns true in every case.
        if (!siftModels[d].align(frameMat(view->grabBuffer), aligned, 0.4f))
            copyFrame(view->grabBuffer, view->alignedBuffer);
        return true;
    }
    // Colour frames are never aligned.
    copyFrame(view->grabBuffer, view->alignedBuffer);
    return true;
}

void DetectEngine::correctPosition()
{
    // Without a main window the first detect is used.
    correctPosition(mainWindow ? mainWindow->curDet : 0);
}

void DetectEngine::correctPosition(int d)
{
    const SystemParam& p = *activeParams;
    // Without positioning, or with an untrained model, the aligned frame goes on unmoved.
    if (d < 0 || d >= kDetects || p.motionCorrection == -1 || view->colourFrames || !positionModels[d].isTrained()) {
        copyFrame(view->alignedBuffer, view->frameBuffer);
        return;
    }
    const int* win = searchWin[d];
    const bool turn = p.rotationCorrection >= 1 && p.rotationCorrection <= 180;
    bool found = false;
    int dx = 0;
    int dy = 0;
    cv::Point2d shift;
    double score = 0.0;
    double angle = 0.0;
    const cv::Mat aligned = frameMat(view->alignedBuffer);
    // A window of zero width or height leaves found false.
    if (win[2] > 0 && win[3] > 0) {
        aligned(cv::Rect(win[0], win[1], win[2], win[3])).copyTo(m_searchWindow);
        // With rotation the frame is warped anyway, so the refined pose is applied to a fraction
        // of a pixel; a whole-pixel position with a whole-step angle would turn regions far from
        // the reference point pixels off. Without rotation the frame moves by whole pixels and
        // keeps its pixels as they were.
        found = turn ? positionModels[d].locate(m_searchWindow, shift, score, angle)
                     : positionModels[d].locate(m_searchWindow, dx, dy, score, angle);
    }
    if (!found) {
        copyFrame(view->alignedBuffer, view->frameBuffer);
        return;
    }
    // Shift that moves the found target onto the reference point, in frame coordinates.
    cv::Mat frame = frameMat(view->frameBuffer);
    if (turn)
        rotateImageAboutPoint(aligned, frame, shift.x - win[0], shift.y - win[1], refX[d], refY[d], angle);
    else
        shiftImage(aligned, frame, dx - win[0], dy - win[1]);
}

void DetectEngine::greyBandMask(cv::Mat image, cv::Mat& dst, int low, int high)
{
    // One pass; the same as the two thresholds (v >= low, v <= high) combined, both ends included.
    cv::inRange(image, cv::Scalar(low), cv::Scalar(high), dst);
}

cv::Mat DetectEngine::inspectedFrame(int d)
{
    cv::Mat frame;
    // Colour frames are converted into greyBuffer, the same buffer templateGrey uses, so the
    // returned grey frame is overwritten by the next conversion.
    if (view->colourFrames) {
        if (greyChannelInUse)
            rgb32ToGray(view->greyBuffer.data(), view->frameBuffer.data(), view->imageWidth, view->imageHeight);
        else
            rgb32ToHue(view->greyBuffer.data(), view->frameBuffer.data(), view->imageWidth, view->imageHeight);
        frame = frameMat(view->greyBuffer);
    } else {
        frame = frameMat(view->frameBuffer);
    }
    // Scaled into scratch memory: the frame buffer is shown and saved as it came. A template
    // norm of 0 (no template, or a black one) would turn the frame black, so it is not used.
    if (activeParams->matchTemplateBrightness && templateNorm[d] > 0.0) {
        // Scales the frame so its L2 norm equals the template's, as 8-bit values.
        cv::normalize(frame, m_scaledFrame, templateNorm[d], 0.0, cv::NORM_L2, CV_8U);
        frame = m_scaledFrame;
    }
    return frame;
}

cv::Mat DetectEngine::openInto(const cv::Mat& ngMask, int kernel, const cv::Rect& r)
{
    // With a kernel of 1 nothing is opened and the returned header is the input mask itself;
    // otherwise it points into m_filteredBuffer.
    cv::Mat filtered = ngMask;
    if (kernel > 1) {
        filtered = scratch(m_filteredBuffer, ngMask.size());
        cv::morphologyEx(ngMask, filtered, cv::MORPH_OPEN, ellipseKernel(kernel), cv::Point(-1, -1), 1,
                         cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    }
    cv::Mat ngPixels = frameMat(view->ngPixels);
    // Only the region's rectangle of ngPixels is written; r must lie inside the frame and match
    // the mask's size.
    filtered.copyTo(ngPixels(r));
    return filtered;
}

cv::Mat DetectEngine::bandTool(const cv::Mat& live, const cv::Mat& regionMask, int d, const cv::Rect& r, int tool,
                               int p1, int p2)
{
    int low = 0;
    int high = 255;
    toolBand(tool, p1, p2, low, high);
    // ng and effective use different buffers because both are alive at once.
    cv::Mat ng = scratch(m_ngBuffer, r.size());
    greyBandMask(live, ng, low, high);
    const cv::Mat effective = scratch(m_effectiveBuffer, r.size());
    cv::bitwise_and(detectMask[d](r), regionMask, effective);
    cv::bitwise_and(ng, effective, ng);
    const int kernel = kernelSize(bandKernel(tool, p1, *activeParams), r);
    // White count closes the mask before opening it with the same kernel, so gaps inside a spot do
    // not split it into two counts.
    if (tool == ToolType::WhiteCount && kernel > 1)
        cv::morphologyEx(ng, ng, cv::MORPH_CLOSE, ellipseKernel(kernel), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
    return openInto(ng, kernel, r);
}

void DetectEngine::logRegionError(int d, int code) const
{
    // Camera and detect are printed as stored, counting from 0.
    const QString line = QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(view->cameraIndex).arg(d).arg(code);
    qWarning("%s", qPrintable(line));
    if (mainWindow)
        mainWindow->InsertRecord(line);
}

void DetectEngine::inspectDetect(int d)
{
    if (d < 0 || d >= kDetects)
        return;
    CammerWidget& v = *view;
    const SystemParam& p = *activeParams;
    // Flags are set to OK before the camera check, so a disabled or out-of-range camera leaves the
    // detect and all its regions OK.
    v.detectOk = true;
    v.imageRoisOk = true;
    v.tempRoisOk = true;
    std::fill(v.roiOk + d * kRoisPerDetect, v.roiOk + (d + 1) * kRoisPerDetect, 1);
    if (v.cameraIndex < 0 || v.cameraIndex >= 8 || !p.cameraEnabled[v.cameraIndex])
        return;

    TemperatureChartData* store = TemperatureChartData::instance();
    // The store's round is copied, filled for this detect and handed back by setRoundInfo.
    RoundRecord record = store->round;
    record.detect = d;
    // By the clock the round's start was taken by (the round's rows are filed by it).
    record.detectStart = WallClock::now();
    record.roiDetail.clear();
    record.roiResult.clear();

    const cv::Mat frame = inspectedFrame(d);
    // The whole NG picture is cleared each round; each region then writes only its own rectangle.
    std::fill(v.ngPixels.begin(), v.ngPixels.end(), 0);
    cv::Mat ngPixels = frameMat(v.ngPixels);
    v.beginThermalReadings();

    const int n = regionCount(*roiSet, d);
    for (int k = 0; k < n; ++k) {
        const int s = d * kRoisPerDetect + k;
        const int tool = roiSet->toolType[s];
        const int p1 = roiSet->minWH[s];
        const int p2 = roiSet->sensitivity[s];
        const int p3 = roiSet->area[s];
        int& value = v.roiValue[s];
        // Entry 0 of a region's box table holds the count; boxes start at entry 1.
        int& boxCount = v.ngRects[s][0][0];
        if (notInspected(tool)) {
            value = 0;
            boxCount = 0;
            continue;
        }

        // Temperature regions read the camera, not the template, so they are still judged.
        if (v.templateZeroUnreadable[d] && tool != ToolType::Temperature) {
            // Trained on the generated template 0 (its file could not be read and was named at
            // start), the region would judge nothing real: NG until template 0 is sampled again.
            value = 0;
            boxCount = 0;
            v.roiOk[s] = 0;
            v.imageRoisOk = false;
            v.detectOk = false;
            continue;
        }

        const QRect& region = *roiSet->rois[d][k];
        int code = regionCheck(d, region, v.roiMask[s]);
        if (code == 0 && !modelFits(s, tool, region))
            code = kRegionUnusable;
        if (code != 0) {
            // No stale value or boxes of an earlier round stay with a region in error.
            value = 0;
            boxCount = 0;
            v.detectOk = false;
            logRegionError(d, code);
            continue;
        }

        const cv::Rect r = toCv(region);
        // A temperature region whose camera gave no reading cannot pass.
        bool unread = false;
        if (tool == ToolType::Temperature) {
            bool answered = true;
            // answered is cleared by the query when the camera gave no reading.
            value = v.queryThermalRoi(d, k, &answered);
            unread = !answered;
            if (mainWindow)
                mainWindow->appendModbusValue(value);
            boxCount = 0;
        } else if (tool == ToolType::Similarity || tool == 8) {
            // No NG pixels: the region's rectangle in ngPixels is cleared, no boxes.
            ngPixels(r).setTo(0);
            boxCount = 0;
            value = 0;
            if (tool == ToolType::Similarity) {
                cv::Mat live = scratch(m_copyBuffer, r.size());
                frame(r).copyTo(live);
                // The similarity scorer's second output goes into m_ngBuffer while the live pixels
                // sit in m_copyBuffer.
                cv::Mat unused = scratch(m_ngBuffer, r.size());
                value = static_cast<int>(vectorSets[s].bestScore(live, unused));
            }
        } else {
            cv::Mat filtered;
            if (tool == ToolType::Defect) {
                cv::Mat ng = scratch(m_ngBuffer, r.size());
                ng.setTo(0);
                // An untrained model leaves the mask all 0, so the region measures an area of 0.
                if (templateModels[s].isTrained())
                    templateModels[s].compare(frame(r), ng);
                // The kernel is the region's own P1 when algorithm details are shown, the global
                // filter size otherwise.
                filtered = openInto(ng, kernelSize(p.showAlgorithmDetails ? p1 : p.filterSize, r), r);
            } else {
                filtered = bandTool(frame(r), v.roiMask[s], d, r, tool, p1, p2);
            }
            cv::findContours(filtered, m_contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            value = 0;
            int boxes = 0;
            for (const std::vector<cv::Point>& contour : m_contours) {
                value = static_cast<int>(value + cv::contourArea(contour));
                // At most kNgRectEntries - 1 boxes are kept, because entry 0 holds the count; the
                // area still sums every contour.
                if (boxes < CammerWidget::kNgRectEntries - 1) {
                    const cv::Rect box = cv::boundingRect(contour) + r.tl();
                    int* entry = v.ngRects[s][++boxes];
                    entry[0] = box.x;
                    entry[1] = box.y;
                    // Stored as left, top, right, bottom in frame coordinates, right and bottom
                    // one past the box.
                    entry[2] = box.x + box.width;
                    entry[3] = box.y + box.height;
                }
            }
            boxCount = boxes;
            if (tool == ToolType::WhiteCount)
                value = boxes;
        }

        // Verdict and the region's detail list.
        // Limit of the area rule.
        const int limit = p.showAlgorithmDetails ? p3 : p.alarmArea;
        bool ng = false;
        QList<int> detail;
        switch (tool) {
        case ToolType::Spot:
            // A spot is NG when its area lies outside P2..P3.
            ng = value < p2 || value > p3;
            detail = {ToolType::Spot, value, p2, p3, lowByte(p1), secondByte(p1)};
            break;
        case ToolType::BlackArea:
        case ToolType::WhiteArea:
        case ToolType::WhiteCount:
            // Area tools are judged by P3 alone and append an empty detail list.
            ng = value > p3;
            break;
        case ToolType::Similarity:
            ng = value < p2;
            break;
        case ToolType::Temperature: {
            // The limits may be stored in either order: P2 = 0xFFF6 and P3 = 50 give a band of
            // -10..50.
            const int lo = std::min(lowHalf(p2), lowHalf(p3));
            const int hi = std::max(lowHalf(p2), lowHalf(p3));
            ng = unread || value < lo || value > hi;
            detail = {ToolType::Temperature, value, lowHalf(p2), lowHalf(p3), lowHalf(p1)};
            break;
        }
        default:  // defect, 8, 11 and unknown values: the area rule
            // With templateIsNgImage the rule is inverted: too little area is NG.
            ng = p.templateIsNgImage ? value < limit : value > limit;
            detail = {tool, value, p2, limit, p1};
            break;
        }
        v.roiOk[s] = ng ? 0 : 1;
        record.roiDetail.append(detail);
        record.roiResult.append(v.roiOk[s]);

        if (tool == ToolType::Temperature)
            v.tempRoisOk = v.tempRoisOk && !ng;
        else
            v.imageRoisOk = v.imageRoisOk && !ng;
        // A temperature NG does not stop the detect when temperatureAlarmNoStop is set.
        if (ng && !(tool == ToolType::Temperature && p.temperatureAlarmNoStop))
            v.detectOk = false;
    }

    // A detect without inspected regions leaves no record.
    if (record.roiDetail.isEmpty() && record.roiResult.isEmpty())
        return;
    // detectOk may already be false from a region in error or an unreadable template 0 even when
    // every judged region passed.
    record.result = v.detectOk ? 1 : 0;
    store->setRoundInfo(record);
    store->addRoundToSeries();
    store->insertRound();
}

void DetectEngine::evaluateRoi(int d, int k)
{
    CammerWidget& v = *view;
    // Works on the set being edited and its masks, not on the set being inspected.
    const CammerSingleton& set = *v.editRoiSet;
    // Validated before anything is written.
    if (d < 0 || d >= kDetects || k < 0 || k >= regionCount(set, d))
        return;
    const int s = d * kRoisPerDetect + k;
    cv::Mat source;
    if (v.colourFrames) {
        // Colour frames preview on greyBuffer as it stands, not on a template.
        source = frameMat(v.greyBuffer);
    } else {
        const int t = v.currentTemplate;
        if (t < 0 || t >= static_cast<int>(v.templates[d].size()))
            return;
        source = frameMat(v.templates[d][t]);
    }

    std::fill(v.ngPixels.begin(), v.ngPixels.end(), 0);
    // Value and box count are cleared before any check, so a region that fails later shows nothing
    // stale.
    v.roiValue[s] = 0;
    v.ngRects[s][0][0] = 0;

    const int tool = set.toolType[s];
    // These tools get no preview value here; the view is only redrawn.
    if (tool == ToolType::Defect || notInspected(tool) || tool == ToolType::Similarity) {
        v.update();
        return;
    }
    const QRect& region = *set.rois[d][k];
    // An unusable region returns without a redraw.
    if (regionCheck(d, region, v.editRoiMask[s]) != 0)
        return;

    const cv::Rect r = toCv(region);
    if (isBandTool(tool)) {
        const cv::Mat filtered = bandTool(source(r), v.editRoiMask[s], d, r, tool, set.minWH[s], set.sensitivity[s]);
        cv::findContours(filtered, m_contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        if (tool == ToolType::WhiteCount) {
            // Every contour counts here, with no cap on the number of boxes.
            v.roiValue[s] = static_cast<int>(m_contours.size());
        } else {
            int value = 0;
            for (const std::vector<cv::Point>& contour : m_contours)
                value = static_cast<int>(value + cv::contourArea(contour));
            v.roiValue[s] = value;
        }
    }
    // Marks the preview so the view draws the region's result on the next paint.
    v.previewActive = true;
    v.update();
}
