// The window's side of a checked round: the results to Modbus, the verdict the cycle gives set on
// the outputs, the NG alarm's screens and record, the timed cuts and pulses, the 2 s result
// display, counting, and which result pictures are recorded. GUI thread only.
#include "mainwindow/mojuwizard.h"

#include "core/atomicfile.h"
#include "core/cycleclock.h"
#include "core/globals.h"
#include "core/platformutils.h"
#include "core/systemparam.h"
#include "detection/detectengine.h"
#include "io/controlport.h"
#include "io/modbusserver.h"
#include "mainwindow/helpwidget.h"
#include "records/resstatistics.h"
#include "records/saveimagequeue.h"
#include "records/temperaturechartdata.h"
#include "settings/wizardparawidget.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/imagepickform.h"

#include <QFile>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kClamp = 0;
constexpr int kEjector = 1;
constexpr int kAlarm = 2;

// Panel LEDs: LED3 red shows an NG result or alarm, LED3 green an OK result; 0 lights, 1 darkens.
constexpr int kLedGreen = 0;
constexpr int kLedRed = 1;
constexpr int kLit = 0;
constexpr int kDark = 1;

// The standing alarm's record: "<detect> <NG camera bits>", e.g. "1 3" for the cavity check
// with cameras 1 and 2 NG.
const char* const kAlarmRecordFile = "alarm.txt";

// Modbus result registers: 1 OK, 2 NG.
constexpr int kAlarmRegister = 1;
constexpr int kRoundResultRegister = 150;
constexpr int kCameraResultRegister = 153;

quint16 resultValue(bool ok)
{
    return ok ? 1 : 2;
}

}  // namespace

void MoJuWizard::CheckNG()
{
    CheckNG(false);
}

void MoJuWizard::CheckNG(bool isClearNG)
{
    // While the operator reviews freshly sampled templates nothing is evaluated.
    if (regionReviewOpen)
        return;
    // The verdict's outputs, its alarm and its timers go out as one, with the step that ran the
    // check (a tick, a countdown, the operator's re-check).
    CycleStep step(*this);

    bool ngAny = false;
    bool imageNg = false;
    bool tempNg = false;
    for (int c = 0; c < cameraCount; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        if (!view->detectOk) {
            ngAny = true;
            view->alarmTimer.start(1000);
        }
        imageNg = imageNg || !view->imageRoisOk;
        tempNg = tempNg || !view->tempRoisOk;
        modbusServer->setReadRegister(kCameraResultRegister + 3 * c, resultValue(view->detectOk));
        modbusServer->setReadRegister(kCameraResultRegister + 3 * c + 1, resultValue(view->imageRoisOk));
        modbusServer->setReadRegister(kCameraResultRegister + 3 * c + 2, resultValue(view->tempRoisOk));
    }
    modbusServer->setReadRegister(kRoundResultRegister, resultValue(!ngAny));
    modbusServer->setReadRegister(kRoundResultRegister + 1, resultValue(!imageNg));
    modbusServer->setReadRegister(kRoundResultRegister + 2, resultValue(!tempNg));
    lastRoundNg = ngAny;

    cycle::Round round;
    round.ng = ngAny;
    round.temperatureNg = tempNg;
    round.regionCuts = regionCutBits();
    round.retrainPending = backTrainPending;
    round.manual = manualRound;
    // The registers above and the pictures below go by curDet, the outputs and the counters by
    // the verdict's detect.
    const cycle::Verdict v = machineCycle.judge(round);
    const int d = v.detect;
    applyOutputs(v.outputs);
    if (v.clampCutMs >= 0)
        clampCutTimer->start(v.clampCutMs);
    if (v.alarm == cycle::Verdict::Alarm::Raise)
        raiseAlarm(d);
    else if (v.alarm == cycle::Verdict::Alarm::Lift)
        liftAlarm(d, v.openingHeld);

    if (v.display && (alarmState == 0 || alarmState == 1) && !(wizardWidget && wizardWidget->isVisible())) {
        alarmState = 1;
        resultTimer->start(2000);
        shownDetect = curDet;
        update();
        setPanelLed(kLedRed, v.displayNg ? kLit : kDark);
        setPanelLed(kLedGreen, v.displayNg ? kDark : kLit);
    }
    applyOutputs(v.afterAlarm);
    if (v.alarmPulseEndMs >= 0)
        alarmPulseTimer->start(v.alarmPulseEndMs);

    // The result store counts in its statistics what the counters count.
    TemperatureChartData::instance()->settleCheck(checkCount(d, ngAny, isClearNG));
    const bool counted = countRound(d, ngAny, isClearNG);
    if (v.ngPulseEndMs >= 0)
        outNgTimer->start(v.ngPulseEndMs);
    if (v.ejectorCutMs >= 0)
        ejectorCutTimer->start(v.ejectorCutMs);

    recordResultPictures(d);

    if (!ngAny || activeParams->okNgPulseMode) {
        flagRecordedPictures();
        if (d == 1 && !counted)
            CountWrite();
    }
    manualRound = false;
}

void MoJuWizard::raiseAlarm(int d)
{
    // First of all: a restart from here on finds the alarm standing.
    writeAlarmRecord();
    enterAlarm(d);
    InsertRecord(alarmCamerasText());
}

void MoJuWizard::enterAlarm(int d)
{
    const SystemParam& p = *activeParams;
    if (machineCycle.alarmRaised(d, safetyTrig != 0)) {
        withholdClamp(true);
        publishWord();
    }
    if (backlightOff) {
        setScreenPower(true);
        if (p.screenOffSeconds > 0)
            screenOffTimer->start(p.screenOffSeconds * 1000);
    }
    modbusServer->setReadRegister(kAlarmRegister, quint16((d & 1) + 1));
    SetStopDetect();
    noteLayoutBeforeEditor();
    shownCamera = cameraCount == 1 ? 0 : cameraCount;
    helpWidget->hide();
    wizardWidget->hide();
    alarmState = 2;
    // The editor opens on the live picture of the camera shown; the bottom bar gives way and the
    // side panel shows the region page with the alarm-clearing actions.
    imagePicker->selectSource(1);
    imagePicker->selectCamera(shownCamera);
    regionPanel->enterEditMode(false);
    applyAlarmState(2);
    setPanelLed(kLedRed, kLit);
    setPanelLed(kLedGreen, kDark);
}

QString MoJuWizard::alarmCamerasText() const
{
    // "1号相机、2号相机 报警", "Camera 1, Camera 2 alarm": each NG camera's text, the last one's
    // separator (and the blank after it) dropped, then the alarm word after one blank (the Chinese
    // texts bring their own).
    QString cameras;
    for (int c = 0; c < cameraCount; ++c) {
        if (cameraViews[c] && !cameraViews[c]->detectOk)
            cameras += tableText(151).arg(c + 1);
    }
    while (cameras.endsWith(QLatin1Char(' ')))
        cameras.chop(1);
    cameras.chop(1);
    const QString alarm = tableText(152);
    if (!cameras.isEmpty() && !alarm.startsWith(QLatin1Char(' ')))
        cameras += QLatin1Char(' ');
    return cameras + alarm;
}

void MoJuWizard::writeAlarmRecord()
{
    int ngCameras = 0;
    for (int c = 0; c < cameraCount; ++c) {
        if (cameraViews[c] && !cameraViews[c]->detectOk)
            ngCameras |= 1 << c;
    }
    replaceFileContent(QString::fromLatin1(kAlarmRecordFile),
                       QByteArray::number(curDet) + ' ' + QByteArray::number(ngCameras));
}

void MoJuWizard::removeAlarmRecord()
{
    const QString path = QString::fromLatin1(kAlarmRecordFile);
    if (QFile::exists(path) && !QFile::remove(path))
        qWarning("cannot remove %s: the alarm would stand again after a restart", kAlarmRecordFile);
}

void MoJuWizard::restoreRecordedAlarm()
{
    QFile file(QString::fromLatin1(kAlarmRecordFile));
    if (!file.open(QIODevice::ReadOnly))
        return;
    CycleStep step(*this);
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    file.close();
    const SystemParam& p = *activeParams;
    const int detects = std::clamp(detectsPerCamera, 1, int(kDetects));
    const int allCameras = (1 << cameraCount) - 1;
    bool detectRead = false;
    bool camerasRead = false;
    const int detect = words.size() == 2 ? words.at(0).toInt(&detectRead) : -1;
    const int ngCameras = words.size() == 2 ? words.at(1).toInt(&camerasRead) & allCameras : 0;
    int mask = ngCameras;
    if (detectRead && camerasRead && detect >= 0 && detect < detects && ngCameras != 0) {
        curDet = detect;
    } else {
        // Whatever the record lost, an alarm stood: the machine stays stopped on the cavity check
        // of every camera until the operator clears it.
        qWarning("%s is not readable; the alarm is restored for the cavity check of every camera", kAlarmRecordFile);
        curDet = std::min(1, detects - 1);
        mask = allCameras;
    }
    int d = curDet;
    if (p.machineType == 1 || p.machineType == 2)
        d = curDet & 1;

    for (int c = 0; c < cameraCount; ++c) {
        CammerWidget* view = cameraViews[c];
        const bool ng = (mask >> c) & 1;
        view->detectOk = !ng;
        cycleNgCam[c] = ng;
        if (ng)
            view->alarmTimer.start(1000);
    }
    lastRoundNg = true;
    // The outputs as the NG check left them: the clamp prohibited and the alarm on, and after a
    // product check the ejector prohibited too; the cavity check of the interrupted cycle still
    // follows once the product alarm is cleared.
    withholdClamp(true);
    controlPort->setOutput(kAlarm, true);
    if (d == 0 && !p.productNoEjectorControl && !p.productNgEjectorPulse)
        controlPort->setOutput(kEjector, true);
    publishWord();
    if (d == 0 && (p.detectEnabled[1] || ((p.machineType == 1 || p.machineType == 2) && p.detectEnabled[3]))) {
        for (int c = 0; c < cameraCount; ++c) {
            machineCycle.pendingCams[1] |= 1 << c;
            recState[c][1] = 1;
        }
    }
    enterAlarm(d);
    InsertRecord(tr("重启前未解除的报警已恢复：%1").arg(alarmCamerasText()));
}

void MoJuWizard::liftAlarm(int d, bool openingHeld)
{
    removeAlarmRecord();
    const bool permitClamp = machineCycle.alarmLifted(d, openingHeld);
    modbusServer->setReadRegister(kAlarmRegister, 0);
    regionPanel->leaveEditMode();
    applyAlarmState(0);
    if (d != 0) {
        startDetecting(openingHeld);
        return;
    }
    controlPort->setOutput(kAlarm, false);
    controlPort->setOutput(kEjector, false);
    if (permitClamp)
        withholdClamp(false);
    alarmState = 0;
    publishWord();
    ResetRun();
    runState = 1;
}

CheckCount MoJuWizard::checkCount(int d, bool ngAny, bool isClearNG) const
{
    // A round with re-checks left is counted by its re-check; alarm clearing and manual captures
    // are not counted.
    if (manualRound)
        return CheckCount::Manual;
    if (isClearNG)
        return CheckCount::AlarmClearing;
    if (machineCycle.retry[d & 1] != 0 && ngAny)
        return CheckCount::ReChecked;
    return CheckCount::Counted;
}

bool MoJuWizard::countRound(int d, bool ngAny, bool isClearNG)
{
    if (checkCount(d, ngAny, isClearNG) != CheckCount::Counted)
        return false;
    for (int c = 0; c < cameraCount; ++c) {
        if (cameraViews[c] && !cameraViews[c]->detectOk)
            cycleNgCam[c] = true;
    }
    // The cavity check is the last check of the cycle.
    if (d != 1)
        return false;
    bool cycleNg = false;
    for (int c = 0; c < cameraCount; ++c) {
        if (cycleNgCam[c])
            ++ngCounts[c];
        ++totalCounts[c];
        cycleNg = cycleNg || cycleNgCam[c];
    }
    if (cycleNg)
        ++ngCycleCount;
    ++cycleCount;
    // Also an NG cycle, whose alarm may end with a restart, goes to the file; the registers show
    // a count only once it is there.
    CountWrite();
    writeCountersToModbus();
    return true;
}

void MoJuWizard::recordResultPictures(int d)
{
    const SystemParam& p = *activeParams;
    const bool pulseMode = p.okNgPulseMode != 0;
    for (int c = 0; c < cameraCount; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        int& s = recState[c][curDet];
        bool rendered = false;
        if (s == 1 && !view->detectOk) {
            if (ngImageLimit == 0) {
                s = 0;
            } else if (machineCycle.retry[d & 1] == 0) {
                s = ((d == 0 && p.productNgEjectorPulse) || pulseMode) ? 9 : 3;
                view->SaveFailImage(curDet, 0);
                rendered = true;
            }
        } else if (s == 1) {
            if (okImageLimit == 0) {
                s = 0;
            } else {
                s = 2;
                view->SaveFailImage(curDet, 1);
                rendered = true;
            }
        }
        // A result counts in the hourly statistics only when its picture is recorded; on the day
        // and in the hour its round started, as its rows.
        if (rendered && statisticsEnabled && resStatistics)
            resStatistics->addResult(TemperatureChartData::instance()->round.roundStart, view->detectOk, c, curDet);

        if (s >= 4 && s <= 6) {
            view->UpdateFailImage(curDet, 0);
        } else if (s == 7 && view->detectOk) {
            view->UpdateFailImage(curDet, 0);
            view->SaveFailImage(curDet, 1);
            view->UpdateFailImage(curDet, 1);
        } else if (s == 7) {
            s = 3;
        }
    }
}

void MoJuWizard::flagRecordedPictures()
{
    const int detects = std::min(detectsPerCamera, int(kDetects));
    for (int c = 0; c < cameraCount; ++c) {
        for (int j = 0; j < detects; ++j) {
            int& s = recState[c][j];
            if (s != 2 && s != 9 && s != 10)
                continue;
            flagResultPictures(c, j, s != 2, s != 9);
            s = 0;
        }
    }
}

void MoJuWizard::TimerShow()
{
    resultTimer->stop();
    const SystemParam& p = *activeParams;
    if (alarmState != 2) {
        setPanelLed(kLedRed, kDark);
        setPanelLed(kLedGreen, kDark);
        if (!machineCycle.reDetectPending && curDet == shownDetect && detectsPerCamera > 0) {
            curDet = (curDet + 1) % detectsPerCamera;
            if (curDet % 2 == 0 && p.productCheckEnabled == 0)
                curDet = (curDet + 1) % detectsPerCamera;
        }
    }
    phase = 3;
    if (alarmState == 1) {
        alarmState = 0;
        update();
    }
    if (backTrainPending) {
        backTrainPending = false;
        for (int j = 0; j < std::min(detectsPerCamera, int(kDetects)); ++j) {
            if (p.detectEnabled[std::min(j, 3)])
                retrainDetect(j);
        }
    } else if (autoUpdatePending) {
        autoUpdatePending = false;
        retrainDetect(1);
    }
}

void MoJuWizard::retrainDetect(int detect)
{
    for (int c = 0; c < cameraCount; ++c) {
        if (!cameraViews[c] || !cameraViews[c]->engine)
            continue;
        DetectEngine* engine = cameraViews[c]->engine;
        engine->trainPositioning(detect);
        engine->trainAlignment(detect);
        engine->prepareTemplates(detect);
    }
}

void MoJuWizard::OutTimerOutNG()
{
    CycleStep step(*this);
    outNgTimer->stop();
    applyOutputs(machineCycle.ngPulseEnds(regionCutBits()));
}

quint32 MoJuWizard::regionCutBits() const
{
    quint32 bits = 0;
    for (int i = 0; i < int(std::size(cutFlags)); ++i) {
        if (cutFlags[i])
            bits |= 1u << i;
    }
    return bits;
}

void MoJuWizard::applyOutputs(const cycle::OutputChange& change)
{
    for (int o = 0; o < ControlPort::kIOCount; ++o) {
        const bool active = change.sets(o, true);
        if (!active && !change.sets(o, false))
            continue;
        if (o == kClamp)
            withholdClamp(active);
        else
            controlPort->setOutput(o, active);
    }
    publishWord();
}

void MoJuWizard::OutTimerNotAllowClose()
{
    CycleStep step(*this);
    clampCutTimer->stop();
    applyOutputs(machineCycle.timedCutEnds(kClamp));
}

void MoJuWizard::OutTimerNotAllowThimble()
{
    CycleStep step(*this);
    ejectorCutTimer->stop();
    applyOutputs(machineCycle.timedCutEnds(kEjector));
}

void MoJuWizard::BackTrain()
{
    CycleStep step(*this);
    applyOutputs(machineCycle.reviewClosed());
    runState = 1;
    CheckNG(true);
    phase = 2;
    // Until the retraining at the end of the result display an OK cavity round keeps the clamp.
    backTrainPending = true;
}

void MoJuWizard::connectResultTimers()
{
    connect(resultTimer, &CycleTimer::timeout, this, &MoJuWizard::TimerShow);
    connect(outNgTimer, &CycleTimer::timeout, this, &MoJuWizard::OutTimerOutNG);
    connect(clampCutTimer, &CycleTimer::timeout, this, &MoJuWizard::OutTimerNotAllowClose);
    connect(ejectorCutTimer, &CycleTimer::timeout, this, &MoJuWizard::OutTimerNotAllowThimble);
    connect(alarmPulseTimer, &CycleTimer::timeout, this, [this] {
        CycleStep step(*this);
        controlPort->setOutput(kAlarm, false);
    });
}
