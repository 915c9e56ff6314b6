// What the region editor shows: the image source (templates, live, recent NG frames, OK and NG
// record pictures), the camera and the detect, with the caption of the picture on show.
#include "view/drawroiwidget.h"

#include "core/globals.h"
#include "core/systemparam.h"
#include "detection/pixelconvert.h"
#include "io/controlport.h"
#include "mainwindow/mojuwizard.h"
#include "view/camerawgtbox.h"
#include "view/cammerwidget.h"
#include "widgets/combobox.h"

#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>

namespace {

// Output line that is switched off when the operator leaves the live picture during an alarm.
constexpr int kAlarmOutput = 2;

// Puts `box` on entry `index` without running its slot.
void showEntry(ComboBox* box, int index)
{
    // The blocker lasts until the function returns, so the index change emits no signal and the
    // slot is not entered again.
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index);
}

}  // namespace

// Sources are 0 templates, 1 live, 2 recent NG frames, 3 OK records and 4 NG records. Each view
// goes back to template 0 with no region selected, then the captions and picture are set for the
// chosen source.
void DrawROIWidget::SlotChangeSource(int source)
{
    MoJuWizard& w = *mainWindow;
    // While alarmState is 2, moving to the templates needs a password, and a checkPassword result
    // of 0 refuses it.
    if (w.alarmState == 2 && source == 0 && w.checkPassword() == 0) {
        // Refused: the live picture stays, and so does the combo box's entry.
        showEntry(pComboChangeSource, imageSource);
        return;
    }
    imageSource = source;
    w.copyPending = false;
    if (w.alarmState == 2 && source != 1) {
        // Looking at anything but the live picture silences the alarm output.
        controlPort->setOutput(kAlarmOutput, false);
        controlPort->publishOutputs();
    }
    for (int c = 0; c < cameraCount; ++c) {
        if (CammerWidget* view = w.cameraViews[c]) {
            view->currentTemplate = 0;
            view->deselectRoi();
            view->layoutParamPanel();
        }
    }
    // Only the live source allows shownCamera == cameraCount, the all-cameras view. With 4
    // cameras, source 1 allows 0 to 4 and the others allow 0 to 3, so a shownCamera of 4 falls
    // back to camera 0.
    const int lastCamera = source == 1 ? cameraCount : cameraCount - 1;
    if (w.shownCamera < 0 || w.shownCamera > lastCamera) {
        w.shownCamera = 0;
        w.ChangeCammer();
    }
    // A change of entry runs SlotChangeCamera, which comes back here with the same source.
    if (w.shownCamera < pComboChangeCamera->count())
        pComboChangeCamera->setCurrentIndex(w.shownCamera);
    // Default captions for the step buttons; the template source replaces them below.
    setButtonCaption(pCButtonTempLast, tableText(59));
    setButtonCaption(pCButtonTempNext, tableText(62));

    CammerWidget* view = shownView();
    switch (source) {
    case 0:
        setPolygonCaption(53);
        setButtonCaption(pCButtonTempLast, tableText(559));
        setButtonCaption(pCButtonTempNext, tableText(560));
        w.drawMode = 0;
        // The edit copy is refreshed from the active set only once per flag, so edits made since
        // then are not overwritten on each change of source.
        if (editCopyStale) {
            editCopyStale = false;
            copyActiveToEdit();
        }
        if (view)
            showTemplate(view);
        break;
    case 1:
        if (w.alarmState == 2) {
            for (int c = 0; c < cameraCount; ++c) {
                if (CammerWidget* v = w.cameraViews[c])
                    v->alarmBlink = 0;
            }
        }
        emit recentNgImg(tr("实时画面"));
        break;
    case 2:
        if (view) {
            // The recent NG source always opens on the first stored frame.
            view->recentNgShown = 0;
            showRecentNg(view);
        }
        break;
    case 3:
    case 4:
        // Source 3 reads the OK folder and source 4 the NG folder; each starts at the first
        // (newest) picture of the shown camera and detect.
        recordOk = source == 3 ? 1 : 0;
        recordIndex = 0;
        LoadPic();
        emitRecordCaption();
        if (view)
            view->update();
        break;
    default:
        break;
    }
    // Runs for every source, including values not handled above.
    SlotChangePage();
}

void DrawROIWidget::SlotChangeCamera(int index)
{
    MoJuWizard& w = *mainWindow;
    const int count = cameraCount;
    // Index cameraCount is the all-cameras entry, which only the live and record views accept.
    if (imageSource == 0 && index >= count) {
        // All cameras cannot be edited at once.
        showEntry(pComboChangeCamera, w.shownCamera);
        return;
    }
    // With no cameraBox, any camera counts as enabled.
    if (index < count && w.cameraBox && !w.cameraBox->isCameraEnabled(index)) {
        showEntry(pComboChangeCamera, w.shownCamera);
        warn(tr("此相机未启用"));
        return;
    }
    if (index < 0)
        return;
    // An index past the cameras shows all cameras for the live source (camera 0 when there is only
    // one) and the last camera otherwise. With 3 cameras, index 3 and source 2, shownCamera
    // becomes 2.
    if (index < count)
        w.shownCamera = index;
    else if (imageSource == 1)
        w.shownCamera = count == 1 ? 0 : count;
    else
        w.shownCamera = count - 1;
    w.ChangeCammer();
    // Re-applies the current source so the new camera's picture and captions appear.
    SlotChangeSource(imageSource);
}

void DrawROIWidget::SlotChangeDetect(int detect)
{
    MoJuWizard& w = *mainWindow;
    const SystemParam& p = *activeParams;
    CammerWidget* view = shownView();
    // Nothing is done on the live picture, with no source (-1) or with an unknown source.
    if (!view || imageSource < 0 || imageSource == 1 || imageSource > 4 || detect < 0)
        return;
    w.copyPending = false;
    const bool twoStations = p.machineType == 1 || p.machineType == 2;
    // On machine types 1 and 2 the parity of the detect picks the check: detect 3 gives check 1
    // and detect 2 gives check 0.
    const int check = twoStations ? (detect & 1) : detect;
    if (check == 0 && p.productCheckEnabled == 0) {
        warn(tableText(118));
        // Moves the combo box to entry 1 when check 0 is turned off.
        pComboChangeDetect->setCurrentIndex(1);
        return;
    }
    // Notes on shared parameters: shown at most once a run, both together.
    if (check == 1 && p.cavityFollowsProduct && p.detectEnabled[0] && imageSource == 0 && warnOnce
        && p.machineType == 0) {
        warnOnce = 0;
        warn(tableText(119));
    }
    if (p.cavityFollowsProduct && imageSource == 0 && warnOnce && twoStations && detect > 1) {
        warnOnce = 0;
        warn(tableText(371));
    }
    view->deselectRoi();
    w.editDetect = detect;
    // Shows the picture of the new detect through the source's own path.
    SlotChangeSource(imageSource);
}

void DrawROIWidget::SlotAutoChange()
{
    MoJuWizard& w = *mainWindow;
    // Works only during an alarm, while the templates or the live picture are shown.
    if (w.alarmState != 2 || (imageSource != 0 && imageSource != 1) || !shownView())
        return;
    // Toggles between the two sources: live goes to templates, and templates go back to live.
    if (imageSource == 1) {
        pComboChangeSource->setCurrentIndex(0);
        return;
    }
    pComboChangeSource->setCurrentIndex(1);
    // The NG pixels of the failed cameras blink again.
    for (int c = 0; c < cameraCount; ++c) {
        CammerWidget* view = w.cameraViews[c];
        if (view && !view->detectOk) {
            view->alarmBlink = 0;
            // Each failed camera starts blinking again on a one-second timer, with its count
            // reset.
            view->alarmTimer.start(1000);
        }
    }
}

void DrawROIWidget::showTemplate(CammerWidget* view)
{
    const int d = mainWindow->editDetect;
    const int n = view->currentTemplate;
    // Skips a detect or slot outside the view's template arrays.
    if (d < 0 || d >= CammerWidget::kDetects || n < 0 || n >= int(view->templates[d].size()))
        return;
    const std::vector<unsigned char>& slot = view->templateSlot(d, n);
    // The picture is copied only when the sizes match; otherwise the old picture stays, but the
    // caption is still updated.
    if (view->displayBuffer.size() == slot.size()) {
        std::copy(slot.begin(), slot.end(), view->displayBuffer.begin());
        view->displayChanged();
    }
    // Sets templateTimeText for the caption; it is empty when the template file is missing.
    GetTempTIme(view->cameraIndex, d, n);
    // Colour frames also fill the grey buffer, with grey or hue depending on greyChannelInUse.
    if (view->colourFrames && view->greyBuffer.size() == size_t(view->pixelCount)) {
        if (greyChannelInUse == 1)
            rgb32ToGray(view->greyBuffer.data(), slot.data(), view->imageWidth, view->imageHeight);
        else
            rgb32ToHue(view->greyBuffer.data(), slot.data(), view->imageWidth, view->imageHeight);
    }
    // Shows the 1-based slot, the count of valid templates and the file time.
    emit recentNgImg(tableText(315)
                         .arg(n + 1)
                         .arg(view->validTemplateCount[d])
                         .arg(templateTimeText));
    view->update();
}

void DrawROIWidget::showRecentNg(CammerWidget* view)
{
    const int d = mainWindow->editDetect;
    if (d < 0 || d >= CammerWidget::kDetects)
        return;
    // Clamped into the stored-frame range, so a stale index cannot read past the ring.
    const int shown = std::clamp(view->recentNgShown, 0, CammerWidget::kRecentNgFrames - 1);
    const std::vector<unsigned char>& frame = view->recentNg[d][shown];
    if (view->displayBuffer.size() == frame.size()) {
        std::copy(frame.begin(), frame.end(), view->displayBuffer.begin());
        view->displayChanged();
    }
    // The count is capped at the ring size. With 12 NG frames recorded and a ring of 10, the
    // caption shows "…of 10".
    const int stored = std::min(view->recentNgCount[d], int(CammerWidget::kRecentNgFrames));
    emit recentNgImg(tableText(314).arg(detectName(d)).arg(shown + 1).arg(stored));
    view->update();
}

void DrawROIWidget::emitRecordCaption()
{
    const char* kind = recordOk ? "OK" : "NG";
    // An empty folder shows only the count, since there is no index or name to show.
    if (recordCount == 0)
        emit recentNgImg(tr("%1记录共0张图片").arg(QLatin1String(kind)));
    else
        emit recentNgImg(tr("%1记录共%2张图片 当前为第%3张 %4")
                             .arg(QLatin1String(kind))
                             .arg(recordCount)
                             .arg(recordIndex + 1)
                             .arg(recordName));
}
