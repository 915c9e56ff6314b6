// The camera view's result pictures, alarm-clearing notes, alarm blink and ignore masks.
#include "view/cammerwidget.h"

#include "core/folderwritelock.h"
#include "core/globals.h"
#include "core/systemparam.h"
#include "detection/cammersingleton.h"
#include "detection/pixelconvert.h"
#include "detection/roiinterface.h"
#include "mainwindow/mojuwizard.h"
#include "records/saveimagequeue.h"
#include "view/framefile.h"
#include "view/regionchangelog.h"
#include "view/resultpicture.h"
#include "view/templatefile.h"
#include "widgets/kitfont.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstring>

namespace {

// Pictures up to this width use the small font and the upper text lines.
constexpr int kNarrowWidth = 640;
// A region that starts closer than this to the right edge gets the short label.
constexpr int kShortLabelMargin = 165;

// Point size 16 for pictures up to 640 pixels wide and 26 for wider ones, so a 1280-wide picture
// gets 26.
QFont resultFont(int imageWidth)
{
    return QFont(QString::fromLatin1(kKitFontFamily), imageWidth <= kNarrowWidth ? 16 : 26);
}

// Camera and detect are numbered from 1 and written one after the other, so camera 0 and detect 2
// give "./cammer13".
QString checkFolder(int camera, int detect)
{
    return QStringLiteral("./cammer%1%2").arg(camera + 1).arg(detect + 1);
}

// Record states of the alarm-clearing notes: note prefix and note text ids (-1 none), and the
// state that follows.
struct ClearingNote {
    int state;
    int prefixId;
    int noteId;
    int next;
};
// writeClearingNote looks up the current record state here: state 7 stamps the prefix with note 61
// and moves to 8, and state 8 stamps the prefix alone and moves to 10.
constexpr ClearingNote kClearingNotes[] = {
    {4, 120, 47, 9},   // "警报解除方法：" "不检测此模"
    {5, 120, 48, 9},   // "添加为模板"
    {6, 120, 338, 9},  // "重新检测切换到模腔检测"
    {7, 120, 61, 8},   // "重新检测"
    {8, 143, -1, 10},  // "重检合格图片"
};

}  // namespace

// The short form is chosen when the detect has more than 10 regions or the region starts less than
// 165 pixels from the right edge. For example, width 1280 and left 1200 leave 80, giving "3:57". A
// region index past the list leaves only the count to decide.
QString CammerWidget::resultLabel(int detect, int region) const
{
    const int slot = detect * kRoisPerDetect + region;
    const ROIInterface* shape = roiSet->rois.value(detect).value(region);
    const int value = roiValue[slot];
    const bool shortForm = roiSet->roiCount[detect] > 10 || (shape && imageWidth - shape->left() < kShortLabelMargin);
    if (shortForm)
        return QStringLiteral("%1:%2").arg(region + 1).arg(value);
    const QString limits = roiLimitsText(roiSet->toolType[slot], roiSet->sensitivity[slot], roiSet->area[slot],
                                         activeParams && activeParams->showAlgorithmDetails != 0,
                                         activeParams ? activeParams->alarmArea : 0);
    return QStringLiteral("%1:%2/%3").arg(region + 1).arg(limits).arg(value);
}

// The frame is converted into rgbBuffer and the picture is built over that buffer, so the OK/NG
// text, NG boxes, outlines and labels are drawn straight into rgbBuffer. The returned picture uses
// that memory for as long as rgbBuffer keeps it.
QImage CammerWidget::renderResultPicture(int detect, bool ok, bool safetyDoor)
{
    if (detect < 0 || detect >= kDetects || pixelCount <= 0)
        return QImage();
    // Four bytes per pixel, as Format_RGB32 needs.
    rgbBuffer.resize(size_t(pixelCount) * 4);
    if (colourFrames)
        std::memcpy(rgbBuffer.data(), frameBuffer.data(), size_t(pixelCount) * 4);
    else
        grayToRgb32(frameBuffer.data(), rgbBuffer.data(), imageWidth, imageHeight);
    QImage picture(rgbBuffer.data(), imageWidth, imageHeight, imageWidth * 4, QImage::Format_RGB32);
    const bool narrow = imageWidth <= kNarrowWidth;

    QPainter painter(&picture);
    painter.setFont(resultFont(imageWidth));
    painter.setPen(QPen(ok ? Qt::green : Qt::red));
    // The verdict and the safety-door line sit at y 25 and 55 on narrow pictures and at 80 and 110
    // on wide ones. Without a safety-door trigger the second line is empty.
    painter.drawText(QPoint(5, narrow ? 25 : 80), ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    painter.drawText(QPoint(5, narrow ? 55 : 110), safetyDoor ? tableText(265) : QString());

    const QList<ROIInterface*> shapes = roiSet->rois.value(detect);
    for (int i = 0; i < shapes.size() && i < kRoisPerDetect; ++i) {
        const int slot = detect * kRoisPerDetect + i;
        const bool regionOk = roiOk[slot] == 1;
        QPen pen(regionOk ? Qt::green : Qt::red);
        painter.setPen(pen);
        if (!regionOk) {
            // The region number passed here is 1-based.
            noteFirstNgRegion(cameraIndex, detect, i + 1);
            // Entry 0 of a region's ngRects holds the box count, and entries 1 to count hold x1,
            // y1, x2, y2. The clamp keeps k inside the array, so a stored count of 3 draws entries
            // 1, 2 and 3.
            const int boxes = std::clamp(ngRects[slot][0][0], 0, kNgRectEntries - 1);
            for (int k = 1; k <= boxes; ++k) {
                const int* box = ngRects[slot][k];
                painter.drawRect(box[0], box[1], box[2] - box[0], box[3] - box[1]);
            }
        }
        shapes[i]->paint(painter);
        // The pen is set again after paint, so the label takes the region's OK/NG colour whatever
        // paint left in the painter.
        painter.setPen(pen);
        const QPoint corner = shapes[i]->topLeft();
        // The label goes 26 pixels above the corner unless the corner is within 27 pixels of the
        // top. A corner at y 100 gives 74, and one at y 20 stays at 20.
        const int top = corner.y() < 27 ? corner.y() : corner.y() - 26;
        painter.drawText(QRect(corner.x(), top, 400, 25), Qt::AlignLeft | Qt::AlignVCenter, resultLabel(detect, i));
    }
    painter.end();
    return picture;
}

// A state with no row in the table is returned unchanged and no picture is touched. A known state
// stamps its note in red onto the stored picture and returns the next state, even when no picture
// is stored.
int CammerWidget::writeClearingNote(int detect, int slot, int state)
{
    const ClearingNote* note = nullptr;
    // The states in the table are distinct, so at most one row matches.
    for (const ClearingNote& row : kClearingNotes)
        note = row.state == state ? &row : note;
    if (!note)
        return state;
    QImage picture = copyResultPicture(cameraIndex, detect, slot);
    if (!picture.isNull()) {
        const QString text = tableText(note->prefixId) + (note->noteId >= 0 ? tableText(note->noteId) : QString());
        QPainter painter(&picture);
        painter.setFont(resultFont(picture.width()));
        painter.setPen(QPen(Qt::red));
        painter.drawText(QPoint(55, picture.width() <= kNarrowWidth ? 25 : 80), text);
        painter.end();
        storeResultPicture(cameraIndex, detect, slot, picture);
    }
    return note->next;
}

void CammerWidget::SaveFailImage(int detect, int slot)
{
    const bool safetyDoor = mainWindow && mainWindow->safetyTrig;
    // Any nonzero slot counts as OK and is stored under slot 1, while slot 0 stores the NG picture
    // under slot 0.
    storeResultPicture(cameraIndex, detect, slot != 0 ? 1 : 0, renderResultPicture(detect, slot != 0, safetyDoor));
}

void CammerWidget::UpdateFailImage(int detect, int slot)
{
    if (!mainWindow || cameraIndex < 0 || cameraIndex >= MoJuWizard::kCameras || detect < 0 || detect >= kDetects)
        return;
    // The reference writes the advanced state straight back into the main window's record state
    // for this camera and detect.
    int& state = mainWindow->recState[cameraIndex][detect];
    state = writeClearingNote(detect, slot, state);
}

// While detection is NG, alarmBlink alternates between 0 and 1, and paintEvent marks the NG pixels
// only on 1, so they flash. Once detection is OK the blink rests at 0 and the timer stops.
void CammerWidget::TimerShowAlarm()
{
    if (detectOk) {
        alarmBlink = 0;
        alarmTimer.stop();
    } else {
        alarmBlink = alarmBlink ? 0 : 1;
    }
    update();
}

void CammerWidget::loadIgnoreMasks()
{
    const int detects = std::clamp(detectsPerCamera, 0, kDetects);
    for (int d = 0; d < detects; ++d) {
        std::vector<unsigned char>& mask = ignoreMask[d];
        // The mask is zeroed first, so a missing, damaged or wrongly sized file leaves a detect
        // with nothing ignored.
        mask.assign(size_t(std::max(pixelCount, 0)), 0);
        const QString path = QStringLiteral("%1/ignorepoint.bmp").arg(checkFolder(cameraIndex, d));
        if (!QFileInfo::exists(path))
            continue;
        // A file cut short would give rows of whatever memory held: it counts as no mask, so a
        // damaged file never makes a region ignore more than before.
        QImage image;
        if (!bmpComplete(path) || !image.load(path, "BMP") || image.width() != imageWidth || image.height() != imageHeight) {
            noteFileProblem(kIgnoreMaskUnreadableText, d, path);
            continue;
        }
        // 8-bit files carry the mask values themselves; any other depth (a mask drawn elsewhere
        // in 1 or 4 bits, or in colour) becomes grey first. Rows are copied one by one, as the
        // image's rows are padded and the mask's are not.
        if (image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_Grayscale8)
            image = image.convertToFormat(QImage::Format_Grayscale8);
        // Each row copies imageWidth bytes. For Indexed8 files these are the index bytes as
        // stored.
        for (int y = 0; y < imageHeight; ++y)
            std::memcpy(mask.data() + size_t(y) * size_t(imageWidth), image.constScanLine(y), size_t(imageWidth));
    }
}

bool CammerWidget::saveIgnoreMask(int detect)
{
    // Nothing is written when the mask's size differs from the pixel count.
    if (detect < 0 || detect >= kDetects || ignoreMask[detect].size() != size_t(std::max(pixelCount, 0)) || pixelCount <= 0)
        return false;
    const QString path = QStringLiteral("%1/ignorepoint.bmp").arg(checkFolder(cameraIndex, detect));
    const QImage picture = greyFrameImage(ignoreMask[detect].data(), imageWidth, imageHeight);
    bool written = false;
    {
        // A group backup or an export may be copying the folder.
        FolderWriteLock lock;
        // The folder is created inside the lock, so a backup copying the folder never sees it half
        // made.
        QDir().mkpath(checkFolder(cameraIndex, detect));
        written = writeImageFile(picture, path);
    }
    if (written)
        return true;
    noteFileProblem(kFileNotWrittenText, detect, path);
    return false;
}

QString CammerWidget::noteFileProblem(int textId, int detect, const QString& path) const
{
    // The text's placeholders take the 1-based camera number, the detect's name and the path. The
    // text goes to the warning log and, when a main window exists, to its record list.
    const QString text = tableText(textId).arg(cameraIndex + 1).arg(RegionChangeLog::detectName(detect), path);
    qWarning("%s", qPrintable(text));
    if (mainWindow)
        mainWindow->InsertRecord(text);
    return text;
}
