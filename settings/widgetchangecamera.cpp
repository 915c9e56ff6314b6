#include "settings/widgetchangecamera.h"

#include "cameras/cameradiscovery.h"
#include "core/globals.h"
#include "settings/systemparamdialog.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/kitfont.h"
#include "widgets/warnbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTextConfirm = 121;
constexpr int kTextRepeated = 361;
constexpr int kTextPosition = 394;
constexpr int kTextSwitchesTo = 395;
constexpr int kJapanese = 3;
// Room on each side of the title bar confirm button's caption, in pixels.
constexpr int kConfirmMargin = 12;
// The frame's title bar, the pitch of the camera rows (50 pixels and the layout's spacing of 10)
// and the room kept below the last row and below the confirm button, in pixels.
constexpr int kTitleHeight = 60;
constexpr int kRowPitch = 60;
constexpr int kConfirmGap = 20;

}  // namespace

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent) : CComp_DialogFrame(tr("相机排序"), parent)
{
    setObjectName(QStringLiteral("cameraOrderDialog"));
    const int w = currentLanguage == kJapanese ? 750 : 550;
    QFont font{QLatin1String(kKitFontFamily)};
    font.setPixelSize(32);

    auto layout = new QVBoxLayout(contentWidget());
    layout->setSpacing(10);
    for (int k = 0; k < cameraCount; ++k) {
        auto label = new QLabel(tableText(kTextSwitchesTo).arg(k + 1), contentWidget());
        label->setFont(font);
        auto box = new ComboBox(contentWidget());
        box->setFixedSize(160, 50);
        setComboFont(box, font);
        setComboStyle(box, 50);
        for (int position = 0; position < cameraCount; ++position)
            box->addItem(tableText(kTextPosition).arg(position + 1), position);
        box->setCurrentIndex(k);
        cameraOrderSlots[k] = k;
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, k](int index) { onOrderChanged(k, index); });
        m_orderBoxes.append(box);

        auto row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(box);
        layout->addLayout(row);
    }
    layout->addStretch();

    // The confirm button rises as rows are added; from four cameras on it would stand on the last
    // row (and with eight on the title bar): it stays below the rows, and the dialog grows to hold it.
    const int confirmTop = std::max(490 - 60 * cameraCount, kTitleHeight + kRowPitch * cameraCount + kConfirmGap);
    m_confirmButton = new ColorButton(tableText(kTextConfirm), this, 0);
    m_confirmButton->setGeometry(30, confirmTop, w - 60, 50);
    connect(m_confirmButton, &QPushButton::clicked, this, &WidgetChangeCamera::onConfirm);

    const int h = std::max(560, confirmTop + 50 + kConfirmGap);
    setFixedSize(w, h);
    widenConfirmToItsCaption();
    if (parent)
        move(parent->width() / 2 - w / 2, parent->height() / 2 - h / 2);
}

void WidgetChangeCamera::widenConfirmToItsCaption()
{
    // Opened from the settings dialog, the title bar's confirm button takes that dialog's style
    // (32-pixel text); the title bar has room for a caption wider than its 120 pixels
    // ("Confirm"), which would be cut at both ends.
    QPushButton* ok = okButton();
    ok->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(ok);
    option.text = ok->text();
    const QRect room = ok->style()->subElementRect(QStyle::SE_PushButtonContents, &option, ok);
    const int paddings = ok->width() - room.width();
    const int needed = ok->fontMetrics().horizontalAdvance(ok->text()) + paddings + 2 * kConfirmMargin;
    if (needed > ok->width())
        ok->setFixedWidth(needed);
}

void WidgetChangeCamera::SlotOK()
{
}

void WidgetChangeCamera::onOrderChanged(int row, int index)
{
    cameraOrderSlots[row] = index;
}

void WidgetChangeCamera::onConfirm()
{
    for (int k = 0; k + 1 < cameraCount; ++k) {
        for (int j = k + 1; j < cameraCount; ++j) {
            if (cameraOrderSlots[k] != cameraOrderSlots[j])
                continue;
            Warnbox own(this);
            Warnbox* box = sharedWarnbox ? sharedWarnbox.data() : &own;
            box->setText(tableText(kTextRepeated).arg(cameraOrderSlots[k] + 1));
            box->exec();
            return;
        }
    }
    CameraDiscovery::saveSerialNumbers(false);
    // Opened from the settings dialog: its power-off sequence restarts with the new order. The
    // main window's hidden instance has no settings dialog to run it; the saved order then takes
    // effect at the next start, as after a declined restart.
    if (auto settings = qobject_cast<SystemParamDialog*>(parentWidget()))
        settings->powerOff();
    else
        accept();
}
