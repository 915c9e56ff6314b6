/*
 * Builds the settings dialog from five tab pages, each of which loads from the edit copy of the
 * system parameters when made. Every way out (OK, Esc or an outside close, power off) first has
 * each page save into the edit copy, then checks the edit copy against the active copy, asks,
 * logs, stores and re-applies it. If the change is refused or declined, the cameras and the edit
 * copy go back to the active copy. The dialog shares activeParams, editParams, mainWindow, the
 * open keypad and the range picker with the rest of the program.
 */
#include "settings/systemparamdialog.h"

#include "core/globals.h"
#include "core/parametermanager.h"
#include "core/platformutils.h"
#include "core/shellrunner.h"
#include "core/systemparam.h"
#include "core/version.h"
#include "mainwindow/mojuwizard.h"
#include "settings/advanceparamwidget.h"
#include "settings/cameraparamwidget.h"
#include "settings/inputoutputparamwidget.h"
#include "settings/paramapply.h"
#include "settings/paramchangelog.h"
#include "settings/recordwidget.h"
#include "settings/settingsstyle.h"
#include "settings/systemparamwidget.h"
#include "widgets/datetimewidget.h"
#include "widgets/dialogstyle.h"
#include "widgets/edit.h"
#include "widgets/numberkeypad.h"
#include "widgets/textfit.h"
#include "widgets/tipbox.h"
#include "widgets/warnbox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Room for the confirm button's caption: its 120 pixels less a margin of 10 at each side.
constexpr int kConfirmRoom = 100;
// The floor for the confirm caption's shrinking: below 20 pixels it stays at 20 even if it still
// overflows.
constexpr int kSmallestConfirmPixels = 20;

constexpr int kDialogWidth = 1800;
constexpr int kDialogHeight = 950;

// Ids of texts looked up through tableText(); each one is named by the message it gives below.
constexpr int kTextNoAlgorithm = 232;
constexpr int kTextSaveQuestion = 234;
constexpr int kTextParamFileError = 160;
constexpr int kTextPowerOffQuestion = 291;
constexpr int kTextPowerOffLog = 292;
constexpr int kTextRestartQuestion = 293;

}  // namespace

SystemParamDialog::SystemParamDialog(QWidget* parent) : CComp_DialogFrame(tr("参数设置"), parent)
{
    setObjectName(QStringLiteral("systemParamDialog"));
    setFixedSize(kDialogWidth, kDialogHeight);

    // Title bar: title, stretch, version, stretch, OK.
    m_versionLabel = new QLabel(QString::fromLatin1(programVersion()), titleBar());
    m_versionLabel->setObjectName(QStringLiteral("labVersion"));
    m_versionLabel->setFixedHeight(60);
    // OK is taken out and added back after the version label and stretch, so it stays at the right
    // end.
    titleLayout()->removeWidget(okButton());
    titleLayout()->addWidget(m_versionLabel);
    titleLayout()->addStretch();
    titleLayout()->addWidget(okButton());

    m_tabWidget = new QTabWidget(contentWidget());
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // 1800 - 20 = 1780 pixels, which fits in the 1784 left inside the 8-pixel side margins below.
    m_tabWidget->setMinimumWidth(kDialogWidth - 20);
    auto contentLayout = new QHBoxLayout(contentWidget());
    contentLayout->setContentsMargins(8, 0, 8, 0);
    contentLayout->addWidget(m_tabWidget);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    connect(m_tabWidget, &QTabWidget::currentChanged, this, &SystemParamDialog::currentTabChanged);

    // For example, a 1920 x 1080 main window gives x = 960 - 900 = 60 and y = 540 - 475 = 65.
    if (mainWindow)
        move(mainWindow->width() / 2 - width() / 2, mainWindow->height() / 2 - height() / 2);

    // The tabs must exist before the styles are applied and the captions fitted, since the fitting
    // measures the fonts that the style sheets give.
    createTabs();
    applyDialogStyle(this, QString());
    applyDialogStyle(m_tabWidget, QString());
    // The confirm button keeps its 120 pixels; a caption wider than that ("Confirm" at 32 pixels)
    // takes a smaller font.
    fitButtonCaption(okButton(), kConfirmRoom, kSmallestConfirmPixels);
    SettingsStyle::fitValueBoxCaptions(m_tabWidget);
    // Only now: the camera page's own switch into the complete display during its construction
    // leaves the dialog as it is.
    connect(m_cameraPage, &CameraParamWidget::showModeChange, this, &SystemParamDialog::showModeChange);
}

SystemParamDialog::~SystemParamDialog()
{
    qInfo("Close System Param Setting Widget");
}

void SystemParamDialog::createTabs()
{
    struct Page {
        TabParamWidget* widget;
        QString title;
    };
    // Pages are made in tab order; m_cameraPage is set here so the constructor's later connect has
    // its sender.
    const Page pages[] = {
        {new SystemParamWidget(this), tr("系统参数")},
        {m_cameraPage = new CameraParamWidget(this), tr("相机参数")},
        {new InputOutputParamWidget(this), tr("输入输出")},
        {new AdvanceParamWidget(this), tr("高级参数")},
        {new RecordWidget(this), tr("操作记录")},
    };
    for (const Page& page : pages) {
        m_pages.append(page.widget);
        m_tabWidget->addTab(page.widget, page.title);
    }
    m_tabWidget->setUsesScrollButtons(false);
    m_tabWidget->setTabsClosable(false);
    m_tabWidget->setMovable(false);
    // Each page loads only after all tabs are added, so every page reads the edit copy as the
    // caller left it.
    for (TabParamWidget* page : m_pages)
        page->loadParam();
}

void SystemParamDialog::saveAllTabs()
{
    for (TabParamWidget* page : m_pages)
        page->saveParam();
}

void SystemParamDialog::leave()
{
    saveAllTabs();
    applyParams();
    closeKeypad();
    // The edit field is dropped only while it holds focus; otherwise mainWindow->currentEdit is
    // left as it is.
    if (mainWindow && mainWindow->currentEdit && mainWindow->currentEdit->hasFocus()) {
        mainWindow->currentEdit->clearFocus();
        mainWindow->currentEdit = nullptr;
    }
}

void SystemParamDialog::acceptDialog()
{
    leave();
    // The dialog is accepted whatever applyParams() decided; a declined or failed change has
    // already been rolled back by then.
    QDialog::accept();
}

void SystemParamDialog::reject()
{
    // Closing without OK would keep on the cameras what the camera tab tried live while the
    // record went back, and drop the other changes unasked.
    leave();
    QDialog::reject();
}

void SystemParamDialog::closeKeypad()
{
    if (gpNumKeyPad) {
        qInfo("gpNumKeyPad is close");
        gpNumKeyPad->close();
        gpNumKeyPad = nullptr;
    }
}

void SystemParamDialog::declineChanges()
{
    // The cameras must be restored while the two copies still differ; after the assignment there
    // would be nothing left to put back.
    ParamApply::restoreLiveCameraValues(*activeParams, *editParams);
    *editParams = *activeParams;
}

void SystemParamDialog::applyParams()
{
    tipbox question(2, this, 600, 420);
    Warnbox warning(this);
    auto warn = [&warning](const QString& text) {
        warning.setText(text);
        warning.exec();
    };

    // Refused by a check: nothing is saved, and what the camera page tried live goes back.
    if (!ParamApply::algorithmsEnabled(*editParams)) {
        warn(tableText(kTextNoAlgorithm));
        declineChanges();
        return;
    }
    if (!ParamApply::anyCameraEnabled(*editParams, cameraCount)) {
        warn(tr("所有相机均未启用，请重新确认要启用的相机"));
        declineChanges();
        return;
    }

    // With no difference there is no question, no log entry and no save; only the repaint runs.
    if (*editParams != *activeParams) {
        question.setText(tableText(kTextSaveQuestion));
        // Any answer other than 1 counts as declining.
        if (question.exec() != 1) {
            declineChanges();
        } else {
            // The log line is taken from the two copies before the machine type is derived into
            // the edit copy.
            const QString logLine = ParamChangeLog::line(*activeParams, *editParams);
            ParamApply::deriveMachineType(*editParams);
            // `before` serves twice: to roll back if the store fails, and as the old side that
            // reapply and the restart notices compare with.
            const SystemParam before = *activeParams;
            *activeParams = *editParams;
            // The change is logged and acted on only once it is stored: a record the database
            // refused would come back at the next start.
            if (!SystemParam::saveSysParams(*activeParams, ParameterManager::instance()->queryIn)) {
                qWarning("system parameters not saved; the previous record stays active");
                *activeParams = before;
                // declineChanges() runs after the active copy is restored, so the cameras and the
                // edit copy go back to the stored record.
                declineChanges();
                warn(tableText(kTextParamFileError));
            } else {
                if (mainWindow)
                    mainWindow->InsertRecord(logLine);
                ParamApply::reapply(before, *activeParams);
                ParamApply::showRestartNotices(before, *activeParams, warning);
            }
        }
    }
    ParamApply::repaintCameraViews();
}

void SystemParamDialog::powerOff()
{
    // The dialog closes in the middle: the box belongs to no window.
    tipbox question(2, nullptr, 600, 420);
    question.setText(tableText(kTextPowerOffQuestion));
    if (question.exec() != 1)
        return;
    // Accepting runs the whole apply path, with its own boxes, before the power-off continues.
    acceptDialog();
    SystemParam::saveSysParams(*activeParams, ParameterManager::instance()->queryIn);
    // The power-off entry is logged before stopAndWait() and the flush, so it reaches the log that
    // FLushAll closes.
    if (mainWindow)
        mainWindow->InsertRecord(tableText(kTextPowerOffLog));
    stopAndWait();
    if (mainWindow)
        mainWindow->FLushAll();
    question.setText(tableText(kTextRestartQuestion));
    // OK (1) reboots; any other answer halts through "init 0".
    if (question.exec() == 1)
        ShellRunner::run(QStringLiteral("reboot"), {});
    else
        ShellRunner::run(QStringLiteral("init"), {QStringLiteral("0")});
}

void SystemParamDialog::showModeChange(int simple)
{
    if (simple) {
        setTransparentTabStyle(this, m_tabWidget);
    } else {
        // Going back to the opaque display, the styles are applied again and the captions
        // refitted, since fitting must follow the style sheets.
        setAttribute(Qt::WA_TranslucentBackground, false);
        applyDialogStyle(this, QString());
        applyDialogStyle(m_tabWidget, QString());
        SettingsStyle::fitValueBoxCaptions(m_tabWidget);
    }
}

void SystemParamDialog::currentTabChanged(int)
{
}

bool SystemParamDialog::event(QEvent* e)
{
    // Unlike leave(), a press clears mainWindow->currentEdit whether or not it has focus; the
    // event then goes on to the frame.
    if (e->type() == QEvent::MouseButtonPress) {
        closeKeypad();
        if (mainWindow && mainWindow->currentEdit) {
            mainWindow->currentEdit->clearFocus();
            mainWindow->currentEdit = nullptr;
        }
        if (openRangePicker) {
            openRangePicker->close();
            openRangePicker = nullptr;
        }
    }
    return CComp_DialogFrame::event(e);
}
