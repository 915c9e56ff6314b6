/*
 * Builds and updates the title bar of one camera cell. It holds a camera name label, a hidden
 * group of camera buttons and a rich-text state label. setActive swaps the name label for the
 * buttons. A button press goes to the owning cell's slotCameraButton. refreshText reads the main
 * window's run state, phase, current detect and countdown timers, and writes "camera N, check,
 * state, seconds left" in a colour chosen by the state.
 */
#include "view/camerawgttitle.h"

#include "core/globals.h"
#include "core/systemparam.h"
#include "mainwindow/mojuwizard.h"
#include "view/camerawgtbox.h"
#include "view/camerawgtdatawidget.h"
#include "widgets/dialogstyle.h"
#include "widgets/multiplebtngroup.h"

#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

CameraWgt_DataWidget_Title::CameraWgt_DataWidget_Title(CameraWgt_DataWidget* owner, int index, QWidget* parent)
    : QWidget(parent)
    , cell(owner)
    , cameraIndex(index)
    , cameraLabel(new QLabel(tr("相机%1").arg(index + 1), this))
    , buttonGroup(new MultipleBtnGroup(owner && owner->box ? owner->box->cameras.size() : 1, this))
    , runStatusLabel(new QLabel(this))
    , m_layout(new QHBoxLayout(this))
{
    cameraLabel->setObjectName(QStringLiteral("cameraLabel"));
    buttonGroup->setObjectName(QStringLiteral("_pBtnGroup"));
    // Marks this cell's own camera as the current button.
    MultipleBtnGroup::markCurrent(buttonGroup, cameraIndex);
    // Hidden until setActive(true).
    buttonGroup->hide();
    runStatusLabel->setObjectName(QStringLiteral("_lab_runstatus"));
    runStatusLabel->setTextFormat(Qt::RichText);
    // In a narrow cell (three cameras a row) the state wraps onto a second line instead of being
    // cut off.
    runStatusLabel->setWordWrap(true);

    m_layout->setContentsMargins(6, 0, 6, 0);
    m_layout->setSpacing(10);
    m_layout->addWidget(cameraLabel);
    m_layout->addWidget(buttonGroup);
    m_layout->addWidget(runStatusLabel);

    // A camera button asks the cell to show that camera (or all of them, id -1).
    if (auto* group = buttonGroup->findChild<QButtonGroup*>(QStringLiteral("btnGroup")); group && cell)
        connect(group, &QButtonGroup::idPressed, cell, &CameraWgt_DataWidget::slotCameraButton);

    // Without this attribute, the background colour in the style sheet is not painted for a plain
    // QWidget.
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    applyTitleStyle();
}

QString CameraWgt_DataWidget_Title::styleSheet() const
{
    // The state and the counters in a size that leaves two lines room in the 60-pixel title.
    return QStringLiteral("QWidget{background-color:#353D45;outline:0px;border:none;}"
                          "QLabel#_lab_runstatus,QLabel#_lab_detectreport{font-size:20px;}");
}

void CameraWgt_DataWidget_Title::applyTitleStyle()
{
    applyDialogStyle(this, styleSheet());
}

// Exactly one of the two is visible: the buttons when active, the name otherwise.
void CameraWgt_DataWidget_Title::setActive(bool active)
{
    buttonGroup->setVisible(active);
    cameraLabel->setVisible(!active);
}

void CameraWgt_DataWidget_Title::refreshText()
{
    // The cell's hide button is placed even when there is no main window.
    if (cell)
        cell->placeHideButton();
    if (!mainWindow)
        return;
    const MoJuWizard& w = *mainWindow;

    QString state;
    QString colour;
    // Run states 2 and 3 replace the phase text and colour. Any other state is green with the
    // phase text, and phases other than 1 to 3 give no state text.
    switch (w.runState) {
    case 2:
        state = tr("取样中");
        colour = QColor(Qt::cyan).name();
        break;
    case 3:
        state = tr("停止中");
        colour = QStringLiteral("#FF0000");
        break;
    default:
        colour = QStringLiteral("#00FF00");
        switch (w.phase) {
        case 1: state = tr("检测中"); break;
        case 2: state = tr("检测完"); break;
        case 3: state = tr("等待中"); break;
        default: break;
        }
        break;
    }

    // Two-station machines (types 1 and 2) name the station with the check.
    const bool twoStations = activeParams && (activeParams->machineType == 1 || activeParams->machineType == 2);
    QString check;
    // On single-station machines, detects 2 and 3 leave the check name empty.
    switch (w.curDet) {
    case 0: check = twoStations ? tr("左成品") : tr("成品"); break;
    case 1: check = twoStations ? tr("左模腔") : tr("模腔"); break;
    case 2: check = twoStations ? tr("右成品") : QString(); break;
    case 3: check = twoStations ? tr("右模腔") : QString(); break;
    default: break;
    }

    // Seconds left of the first countdown that runs, three significant digits.
    QString delay;
    // Only the first running countdown is shown. A remaining time of 0.02 s or less shows no
    // number. With precision 'g' 3, 1.2345 shows "1.23" and 12.345 shows "12.3".
    for (int k = 0; k < MoJuWizard::kDetects; ++k) {
        if (w.machineCycle.countdownTimers[k]->isActive()) {
            const float seconds = w.machineCycle.remaining[k];
            if (seconds > 0.02f)
                delay = QString::number(double(seconds), 'g', 3);
            break;
        }
    }

    // check and state are filled in by one arg call. With an empty check, camera index 0 gives
    // "1号相机" followed by two spaces and the state.
    QString text = tr("%1号相机 %2 %3").arg(cameraIndex + 1).arg(check, state);
    if (!delay.isEmpty())
        text += QLatin1Char(' ') + delay;
    runStatusLabel->setText(colorText(colour, text));
}
