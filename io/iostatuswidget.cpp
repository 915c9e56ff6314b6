/*
 * Shows one lamp for each of the IO board's input and output bits, plus a notice when the board
 * stops answering. A single-shot timer drives refresh, which reads every bit through the global
 * controlPort and lights the lamps, then rearms itself. Board silence reaches the notice and the
 * lamps only when it changes.
 */
#include "io/iostatuswidget.h"

#include "core/globals.h"
#include "core/systemparam.h"
#include "io/controlport.h"
#include "io/iothread.h"
#include "io/iowidgetitem.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// Lamps 0..4 carry the captions the parameter loader chose; the rest their terminal number.
QString lampCaption(int i, bool isInput)
{
    if (i < 5)
        return isInput ? ioInputCaptions[i] : ioOutputCaptions[i];
    // Terminal numbers count from one: input lamp 7 is captioned I-8.
    return QString(isInput ? "I-%1" : "O-%1").arg(i + 1);
}

}  // namespace

IOStatusWidget_2::IOStatusWidget_2(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_boardSilent = new QLabel(tr("IO板无应答"), this);
    m_boardSilent->setObjectName(QStringLiteral("boardSilentNotice"));
    m_boardSilent->setStyleSheet(
        QStringLiteral("color:yellow;font-size:16px;font-weight:bold;background:transparent;padding:0px 8px;"));
    m_boardSilent->setAlignment(Qt::AlignCenter);
    m_boardSilent->hide();
    row->addWidget(m_boardSilent);
    auto* inputs = new QHBoxLayout;
    auto* outputs = new QHBoxLayout;
    for (QHBoxLayout* group : { inputs, outputs }) {
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(3);
        row->addLayout(group);
    }

    // Outputs 5..9 are the region-mapped outputs, in use only with productNgEjectorPulse.
    const bool regionOutputs = activeParams && activeParams->productNgEjectorPulse != 0;
    // Each index gets one input lamp and one output lamp. Inputs past the fifth stay hidden
    // whatever the parameters say.
    for (int i = 0; i < ControlPort::kIOCount; ++i) {
        inputLamps[i] = new IOWidget_Item(i, true, this);
        inputLamps[i]->setCaption(lampCaption(i, true));
        inputLamps[i]->setVisible(i < 5);
        inputs->addWidget(inputLamps[i]);

        outputLamps[i] = new IOWidget_Item(i, false, this);
        outputLamps[i]->setCaption(lampCaption(i, false));
        outputLamps[i]->setVisible(i < 5 || regionOutputs);
        outputs->addWidget(outputLamps[i]);
    }

    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &IOStatusWidget_2::refreshAndRearm);
    // The first refresh comes almost at once, once the event loop runs. refreshAndRearm keeps it
    // going from there.
    m_refreshTimer.start(1);
}

void IOStatusWidget_2::refresh()
{
    if (!controlPort)
        return;
    const IOThread* thread = controlPort->ioThread();
    // With no IO thread there is no silence to report, so the lamps stay known.
    showBoardAnswering(!thread || thread->boardAnswering());
    for (int i = 0; i < ControlPort::kIOCount; ++i) {
        inputLamps[i]->setOn(controlPort->readBit(false, i));
        outputLamps[i]->setOn(controlPort->sentBit(i));
    }
}

void IOStatusWidget_2::showBoardAnswering(bool answering)
{
    // Only a change touches the notice and the lamps, so a 20 ms refresh does no extra work while
    // the state holds.
    if (answering == m_boardShownAnswering)
        return;
    m_boardShownAnswering = answering;
    m_boardSilent->setVisible(!answering);
    for (int i = 0; i < ControlPort::kIOCount; ++i) {
        inputLamps[i]->setKnown(answering);
        outputLamps[i]->setKnown(answering);
    }
}

void IOStatusWidget_2::refreshAndRearm()
{
    refresh();
    // Rearmed after the refresh, so a slow refresh delays the next one instead of queueing
    // timeouts.
    m_refreshTimer.start(20);
}
