#include "widgets/dialogframe.h"

#include "widgets/boxframe.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

CComp_DialogFrame::CComp_DialogFrame(const QString& title, QWidget* parent) : QDialog(parent)
{
    qInfo("%s", qUtf8Printable(QStringLiteral("open dialog:") + title));

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(60);

    m_titleLabel = new QLabel(title, m_titleBar);
    m_titleLabel->setObjectName(QStringLiteral("labtitle"));
    m_titleLabel->setFixedHeight(60);

    // Translated like the confirm buttons of the other boxes: an English screen shows no Chinese.
    m_okButton = new QPushButton(tr("确定"), this);
    m_okButton->setObjectName(QStringLiteral("okBtn"));
    m_okButton->setFixedSize(120, 60);
    connect(m_okButton, &QPushButton::pressed, this, &CComp_DialogFrame::acceptDialog);

    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->addWidget(m_titleLabel);
    m_titleLayout->addStretch();
    m_titleLayout->addWidget(m_okButton);
    m_titleLayout->setContentsMargins(8, 0, 0, 0);

    m_contentWidget = new QWidget(this);
    m_contentWidget->setObjectName(QStringLiteral("contentWgt"));

    auto dialogLayout = new QVBoxLayout(this);
    dialogLayout->addWidget(m_titleBar);
    dialogLayout->addWidget(m_contentWidget);
    dialogLayout->setMargin(0);
    dialogLayout->setSpacing(0);
    // The title bar and the content leave the edge free for the outline painted below them.
    dialogLayout->setContentsMargins(kBoxOutlineWidth, kBoxOutlineWidth, kBoxOutlineWidth, 5);

    setMinimumSize(1000, 800);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
}

void CComp_DialogFrame::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
}

void CComp_DialogFrame::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
}

void CComp_DialogFrame::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
}

void CComp_DialogFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        // A see-through dialog (the settings in their simple display, over the camera picture):
        // only its widgets show.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(rect(), Qt::SolidPattern);
        return;
    }
    // Opaque to the edge in the colour its style sheet gives it: a cleared pixel shows black on
    // the panel (a bar across the page below a dialog that stands in another). The outline sets
    // the dialog apart from a page in its own colour, as the message boxes are.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    paintBoxOutline(painter, width(), height());
}

void CComp_DialogFrame::acceptDialog()
{
    accept();
}
