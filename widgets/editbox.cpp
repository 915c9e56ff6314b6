/*
 * Builds the settings value box and keeps its integer value, its range and the draft the operator
 * types. Keys from the on-screen pad or a physical keyboard reach the EditParam field, which calls
 * beginDraft, typeDigit, typePoint and eraseDigit here; the draft is shown in place of the value
 * until confirmDraft turns it into the value or dropDraft discards it. Step buttons, setValue and
 * a draft that parses all end in CheckRange, which clamps, shows and emits valueChanged. endDraft
 * runs first in each of these, so a pending draft does not survive a value set another way.
 */
#include "widgets/editbox.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"
#include "widgets/editparam.h"
#include "widgets/kitfont.h"
#include "widgets/numberkeypad.h"
#include "widgets/windowhelpers.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLocale>

#include <climits>

namespace {

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Clamps a 64-bit sum into the int range, so stepping +5 from INT_MAX - 2 stays at INT_MAX instead
// of wrapping to a negative value.
int saturated(qint64 value)
{
    return static_cast<int>(qBound<qint64>(INT_MIN, value, INT_MAX));
}

}  // namespace

EditBox::EditBox(int minimum, int maximum, QWidget* parent, const QString& label, const QString& unit, int mode,
                 int divisor)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_divisor(divisor), m_mode(mode), m_labelText(label)
{
    const QFont font(QLatin1String(kKitFontFamily), 27);

    m_label = new QLabel(m_labelText, this);
    m_label->setFixedSize(120, 50);
    setTextColour(m_label, Qt::yellow);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);

    // The step texts are in display units: "- 0.5" for five tenths.
    auto makeStep = [this](const char* sign, int step, void (EditBox::*slot)()) {
        // With divisor 10, step 5 gives "- 0.5"; FloatingPointShortest keeps the shortest text
        // that reads back as the same double, so 1/10 prints as 0.1.
        const QString text = QStringLiteral("%1 %2").arg(QLatin1String(sign)).arg(
            double(step) / m_divisor, 0, 'g', QLocale::FloatingPointShortest);
        auto button = new ColorButton(text, this, 0);
        button->setFixedSize(130, 50);
        connect(button, &QPushButton::clicked, this, slot);
        makeAutoRepeat(button);
        return button;
    };
    m_minusFive = makeStep("-", 5, &EditBox::SubFive);
    m_minusOne = makeStep("-", 1, &EditBox::SubOne);

    // The field's text clamp and its validator get the same range as the box; setRange below keeps
    // all three in step.
    m_field = new EditParam(Edit::IntegerValidator | Edit::PadInGrandparent, unit, this);
    m_field->setFixedSize(150, 50);
    m_field->setFrame(true);
    m_field->setFont(font);
    m_field->setRange(m_minimum, m_maximum);
    m_field->intValidator()->setRange(m_minimum, m_maximum);
    // Physical digits, Backspace and the point come back here as signals and are fed into the
    // draft through the field's appendKey and backspace; a focus loss reports the value.
    connect(m_field, &Edit::sig_keyPress, this, &EditBox::keyBoardValue);
    connect(m_field, &Edit::sig_Dot, this, &EditBox::keyBoardPoint);
    connect(m_field, &Edit::focusOut, this, &EditBox::reportValue);

    m_plusOne = makeStep("+", 1, &EditBox::AddOne);
    m_plusFive = makeStep("+", 5, &EditBox::AddFive);

    m_layout = new QHBoxLayout(this);
    m_layout->addWidget(m_label);
    m_layout->addWidget(m_minusFive);
    m_layout->addWidget(m_minusOne);
    m_layout->addWidget(m_field);
    m_layout->addWidget(m_plusOne);
    m_layout->addWidget(m_plusFive);
    m_layout->setSpacing(10);
    m_layout->setContentsMargins(40, 0, 0, 0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The stored value is not rechecked, so it may lie outside the new range until the next step or
// confirmed entry.
void EditBox::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_field->setRange(minimum, maximum);
    m_field->intValidator()->setRange(minimum, maximum);
}

void EditBox::setZeroAllowed(bool allowed)
{
    m_zeroAllowed = allowed;
}

void EditBox::beginDraft()
{
    m_drafting = true;
    m_draft.clear();
    showDraft();
}

void EditBox::typeDigit(int digit, bool replace)
{
    // A key typed while no draft is open starts an empty one, so typing replaces the shown value
    // rather than extending it.
    if (!m_drafting)
        beginDraft();
    // Ten digits hold every value of an int; more would only be clamped.
    const QString typed = QString::number(qBound(0, digit, 9));
    if (replace)
        m_draft = typed;
    else if (draftTakes(m_draft, typed.at(0)))
        m_draft += typed;
    showDraft();
}

void EditBox::typePoint(bool replace)
{
    // Only Integer mode takes a point; showDraft reads a Divided draft as raw digits with
    // toLongLong, where a point would not parse.
    if (m_mode != Integer)
        return;
    if (!m_drafting)
        beginDraft();
    if (replace)
        m_draft = QStringLiteral(".");
    else if (draftTakes(m_draft, QLatin1Char('.')))
        m_draft += QLatin1Char('.');
    showDraft();
}

bool EditBox::eraseDigit()
{
    // chop on an empty draft does nothing; the false result is what EditParam turns into *emptied.
    m_draft.chop(1);
    showDraft();
    return !m_draft.isEmpty();
}

void EditBox::confirmDraft()
{
    const QString typed = m_draft;
    m_drafting = false;
    m_draft.clear();
    int number = 0;
    // Parsed with the int limits only, so "2.5" becomes 3 and overlong digits become INT_MAX; the
    // box range is applied once, by CheckRange. A point alone fails and the stored value is shown
    // again.
    if (!wholeNumberInRange(typed, INT_MIN, INT_MAX, &number)) {
        showValue();
        return;
    }
    m_value = number;
    CheckRange();
}

void EditBox::dropDraft()
{
    m_drafting = false;
    m_draft.clear();
    showValue();
}

void EditBox::endDraft()
{
    if (!m_drafting)
        return;
    m_drafting = false;
    m_draft.clear();
    // dropEntry ends the field's draft without putting its earlier text back, since the caller is
    // about to show a new value.
    m_field->dropEntry();
}

void EditBox::showDraft()
{
    // An empty draft shows an empty field while typing. In Divided mode with divisor 10 the draft
    // "15" shows as 1.5.
    if (m_draft.isEmpty())
        m_field->showValueText(QString());
    else if (m_mode == Integer)
        m_field->showValueText(m_draft);
    else if (m_mode == Divided)
        m_field->showValueText(QString::number(double(m_draft.toLongLong()) / m_divisor, 'g', 6));
    // The cursor goes to the end so the next typed digit appears after the last one.
    m_field->setCursorPosition(m_field->text().size());
}

void EditBox::stepBy(int delta)
{
    endDraft();
    // Steps from the stored value, not from a draft, which endDraft has discarded: with range
    // 0..100 and value 98, +5 gives 103, which CheckRange holds at 100.
    m_value = saturated(qint64(m_value) + delta);
    CheckRange();
}

void EditBox::AddOne()
{
    stepBy(1);
}

void EditBox::SubOne()
{
    stepBy(-1);
}

void EditBox::AddFive()
{
    stepBy(5);
}

void EditBox::SubFive()
{
    stepBy(-5);
}

void EditBox::setInputValue(int value)
{
    m_value = value;
}

void EditBox::showStored(int value)
{
    endDraft();
    m_value = value;
    showValue();
}

void EditBox::setValue(int value)
{
    endDraft();
    m_value = value;
    CheckRange();
}

void EditBox::setValue()
{
    showValue();
}

void EditBox::keyBoardValue(int value)
{
    if (gpNumKeyPad)
        qInfo("gpNumKeyPad first key: %d", gpNumKeyPad->isFirstKey() ? 1 : 0);
    // Typed into the draft like the pad's keys; the value changes once the draft is confirmed.
    if (value >= 0)
        m_field->appendKey(QString::number(value), gpNumKeyPad && gpNumKeyPad->isFirstKey());
    else
        m_field->backspace(nullptr);
    // Clearing the flag after each key means only the first key after the pad opens replaces the
    // text.
    if (gpNumKeyPad)
        gpNumKeyPad->setFirstKey(false);
}

void EditBox::keyBoardPoint()
{
    if (m_mode != Integer)
        return;
    m_field->appendKey(QStringLiteral("."), gpNumKeyPad && gpNumKeyPad->isFirstKey() && gpNumKeyPad->boundEdit() == m_field);
    if (gpNumKeyPad)
        gpNumKeyPad->setFirstKey(false);
}

void EditBox::reportValue()
{
    endDraft();
    showValue();
    emit valueChanged(m_value);
}

void EditBox::CheckRange()
{
    endDraft();
    // Example with range 5..60 and zero allowed: 0 stays 0, 3 becomes 5, 75 becomes 60.
    if (m_value < m_minimum) {
        if (!(m_value == 0 && m_zeroAllowed))
            m_value = m_minimum;
    } else if (m_value > m_maximum) {
        m_value = m_maximum;
    }
    showValue();
    emit valueChanged(m_value);
}

void EditBox::showValue()
{
    // A mode other than Integer or Divided leaves the field's text as it is.
    if (m_mode == Integer)
        m_field->showValueText(QString::number(m_value));
    else if (m_mode == Divided)
        m_field->showValueText(QString::number(double(m_value) / m_divisor, 'g', 6));
}

void EditBox::setText(const QString& text)
{
    m_labelText = text;
    m_label->setText(text);
}

void EditBox::setSampleShow()
{
    m_minusFive->hide();
    m_minusOne->hide();
    m_plusOne->hide();
    m_plusFive->hide();
}

void EditBox::setLabelColor(const QColor& colour)
{
    setTextColour(m_label, colour);
}
