/*
 * Specialises Edit as the numeric field inside an EditBox: typed keys are not added to the field's
 * own text but forwarded to the owner's draft, and the entry steps (begin, clear, apply, revert)
 * map onto the owner's beginDraft, confirmDraft and dropDraft. The owner writes back through
 * showValueText. An optional unit label sits inside the right text margin and is moved whenever
 * the text changes.
 */
#include "widgets/editparam.h"

#include "widgets/editbox.h"
#include "widgets/kitfont.h"

#include <QLabel>


EditParam::EditParam(int flags, const QString& unit, EditBox* owner) : Edit(flags, owner, 1), m_owner(owner)
{
    if (!unit.isEmpty()) {
        m_charWidth = 16;
        m_unitLabel = new QLabel(unit, this);
        // A two-character unit gives a label 2 * 16 + 10 = 42 pixels wide.
        m_unitLabel->setFixedSize(unit.length() * m_charWidth + 10, 35);
        m_unitLabel->setAlignment(Qt::AlignCenter);
        m_unitLabel->setStyleSheet(QStringLiteral("color: #2687F2;font-family: %1;font-size: 18px;"
                                                  "background-color: transparent")
                                       .arg(QLatin1String(kKitFontFamily)));
        QMargins margins = textMargins();
        // The right margin keeps typed text from running under the unit label.
        margins.setRight(m_unitLabel->width());
        setTextMargins(margins);
        connect(this, &QLineEdit::textChanged, this, &EditParam::ChangeLabelP);
        placeUnitLabel(unit.length());
    }
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
    setConfirmedEntry(true);
}

void EditParam::showValueText(const QString& text)
{
    const int lo = minimum();
    const int hi = maximum();
    // The clamp is switched off for the write so that a draft or an out-of-range stored value
    // shows as it is, then the bounds are restored.
    setRange(-1, -1);
    setText(text);
    setRange(lo, hi);
}

void EditParam::appendKey(const QString& key, bool replace)
{
    if (!isEntering())
        beginEntry();
    // A key starting with a point goes to typePoint; any other passes the numeric value of its
    // first character, which is 0 when that is not a digit.
    if (key.startsWith(QLatin1Char('.')))
        m_owner->typePoint(replace);
    else
        m_owner->typeDigit(key.left(1).toInt(), replace);
}

void EditParam::backspace(bool* emptied)
{
    if (!isEntering())
        beginEntry();
    // *emptied is set only once the draft is empty; a null pointer is accepted, as keyBoardValue
    // passes one.
    if (!m_owner->eraseDigit() && emptied)
        *emptied = true;
}

void EditParam::beginEntry()
{
    Edit::beginEntry();
    m_owner->beginDraft();
}

void EditParam::clearEntry()
{
    // Unlike beginEntry, does not call Edit::beginEntry, so the text remembered when typing began
    // stays.
    m_owner->beginDraft();
}

void EditParam::applyEntry()
{
    m_owner->confirmDraft();
}

void EditParam::revertEntry()
{
    m_owner->dropDraft();
}

void EditParam::focusInEvent(QFocusEvent* event)
{
    Edit::focusInEvent(event);
}

void EditParam::focusOutEvent(QFocusEvent* event)
{
    // The edit's own event handling has emitted focusOut() already: the owner checks twice.
    emit focusOut();
    Edit::focusOutEvent(event);
}

void EditParam::ChangeLabelP(const QString& text)
{
    placeUnitLabel(text.length());
}

void EditParam::placeUnitLabel(int characters)
{
    if (!m_unitLabel)
        return;
    // Takes each character as half the 27-pixel font size; with 3 characters in a 150-pixel field
    // and a 42-pixel label, numberWidth is 40 and x is (40 + 150 - 42) / 2 = 74.
    const int numberWidth = static_cast<int>(characters * 27 * 0.5);
    m_unitLabelX = (numberWidth + width() - m_unitLabel->width()) / 2;
    m_unitLabel->move(m_unitLabelX, (height() - m_unitLabel->height()) / 2);
}
