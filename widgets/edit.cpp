#include "widgets/edit.h"

#include "core/globals.h"
#include "widgets/ctypecom.h"
#include "widgets/currentedit.h"
#include "widgets/numberinput.h"
#include "widgets/numberkeypad.h"
#include "widgets/numcharinput.h"

#include <QCoreApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMetaMethod>

#include <algorithm>
#include <climits>
#include <utility>

void ensureSharedPads()
{
    if (gpNumberInput && gpNumCharInput)
        return;
    if (!gpNumberInput)
        gpNumberInput = new NumberInput(nullptr);
    if (!gpNumCharInput)
        gpNumCharInput = new NumCharInput(nullptr);
    // Never shown; it only stands for "a pad is open" until the next focus loss closes it.
    if (!gpNumKeyPad)
        gpNumKeyPad = new NumberKeyPad(nullptr);
}

void forgetNumberKeyPad(NumberKeyPad* pad)
{
    if (!pad)
        return;
    pad->close();
    Edit* edit = pad->boundEdit();
    // Deleted later: the pad may be on the call stack (its own OK key ends the edit's focus).
    if (!edit || !edit->isPadOpen() || edit->pad() != pad)
        pad->deleteLater();
}

Edit::Edit(int flags, QWidget* parent, int style) : QLineEdit(parent), m_flags(flags)
{
    m_validator = new QIntValidator(this);
    if (style == 1) {
        C_Type_COM styler;
        styler.setLineEditStyle(this, 2);
    }
    if (m_flags & IntegerValidator)
        setValidator(m_validator);
    connect(this, &QLineEdit::textChanged, this, &Edit::SlotRange);
    // Replaces the bordered style: every edit is a white field with black text.
    setStyleSheet(QStringLiteral("QLineEdit{background-color: white;color: black;}"));
}

Edit::~Edit()
{
    if (currentEditWidget() == this)
        setCurrentEditWidget(nullptr);
    if (auto ownPad = qobject_cast<NumberKeyPad*>(m_pad.data())) {
        if (gpNumKeyPad == ownPad)
            gpNumKeyPad = nullptr;
        ownPad->close();
        ownPad->deleteLater();
    }
}

bool wholeNumberInRange(const QString& text, int minimum, int maximum, int* value)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    const QString t = text.trimmed();
    auto isDigit = [&t](int i) { return i < t.size() && t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9'); };
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    // Past every int: a longer number is held at the bound all the same.
    constexpr qint64 kBeyond = qint64(INT_MAX) + 2;
    qint64 magnitude = 0;
    int digits = 0;
    for (; isDigit(i); ++i, ++digits)
        magnitude = std::min(kBeyond, magnitude * 10 + (t.at(i).unicode() - '0'));
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        ++i;
        if (isDigit(i) && t.at(i) >= QLatin1Char('5'))
            magnitude = std::min(kBeyond, magnitude + 1);
        for (; isDigit(i); ++i)
            ++digits;
    }
    if (i != t.size() || digits == 0)
        return false;
    *value = static_cast<int>(qBound<qint64>(minimum, negative ? -magnitude : magnitude, maximum));
    return true;
}

bool draftTakes(const QString& draft, QChar typed)
{
    if (typed == QLatin1Char('.'))
        return !draft.contains(QLatin1Char('.'));
    int digits = 0;
    for (QChar c : draft)
        digits += c.isDigit() ? 1 : 0;
    return digits < 10;
}

void Edit::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

int Edit::number() const
{
    bool ok = false;
    const int value = text().toInt(&ok, 10);
    return ok ? value : 0;
}

void Edit::setNumber(int value)
{
    setText(QString::number(value));
}

void Edit::confirmEntry()
{
    if (!m_entering)
        return;
    m_entering = false;
    applyEntry();
}

void Edit::abandonEntry()
{
    // The focus loss puts the earlier text back and closes the pads; an edit driven without the
    // focus (a slider's value field) does it here.
    if (hasFocus())
        clearFocus();
    if (m_entering) {
        m_entering = false;
        revertEntry();
    }
    if (auto ownPad = qobject_cast<NumberKeyPad*>(m_pad.data()); ownPad && ownPad->isVisible())
        ownPad->close();
}

void Edit::beginEntry()
{
    m_entering = true;
    m_textBefore = text();
}

void Edit::clearEntry()
{
    clear();
    setCursorPosition(0);
}

void Edit::applyEntry()
{
    // An untouched pad confirms nothing: the box shows again what it showed.
    if (text().isEmpty()) {
        setText(m_textBefore);
        return;
    }
    SlotRange(text());
    emit entryConfirmed();
}

void Edit::revertEntry()
{
    setText(m_textBefore);
}

void Edit::appendKey(const QString& key, bool replace)
{
    if (m_confirmedEntry && !m_entering)
        beginEntry();
    const QString character = QString::fromLatin1(key.toLatin1().left(1));
    if (m_confirmedEntry && !replace && !character.isEmpty() && !draftTakes(text(), character.at(0)))
        return;
    setText(replace ? character : text() + character);
    setCursorPosition(text().length());
}

void Edit::backspace(bool* emptied)
{
    if (m_confirmedEntry && !m_entering)
        beginEntry();
    QString t = text();
    t.chop(1);
    setText(t);
    if (t.isEmpty() && emptied)
        *emptied = true;
    setCursorPosition(t.length());
}

void Edit::SlotRange(const QString& text)
{
    // A draft is checked once, when it is confirmed.
    if (m_minimum == -1 || m_maximum == -1 || m_entering)
        return;
    if (m_minimum > m_maximum)
        std::swap(m_minimum, m_maximum);
    int value = 0;
    if (!wholeNumberInRange(text, m_minimum, m_maximum, &value))
        return;
    const QString clamped = QString::number(value);
    if (clamped != text)
        setText(clamped);  // re-enters with a text in range, which changes nothing
}

bool Edit::event(QEvent* event)
{
    // The main window re-creates a destroyed shared pad; before it exists (or when a pad went
    // with its host) the edit makes the missing ones itself.
    ensureSharedPads();
    switch (event->type()) {
    case QEvent::FocusIn:
        handleFocusIn();
        break;
    case QEvent::FocusOut:
        handleFocusOut();
        break;
    case QEvent::MouseButtonRelease:
        if (currentEditWidget())
            openPad();
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void Edit::handleFocusIn()
{
    if (echoMode() == QLineEdit::Password) {
        // A password is always typed anew; the edit stays the pads' target without the focus.
        setText(QString());
        clearFocus();
        setPlaceholderText(tableText(125));
    }
    setCurrentEditWidget(this);
}

void Edit::handleFocusOut()
{
    setCurrentEditWidget(nullptr);
    if (gpNumCharInput)
        gpNumCharInput->hide();
    if (gpNumberInput)
        gpNumberInput->hide();
    m_padOpen = false;
    // A tap elsewhere abandons what was typed and not confirmed.
    if (m_entering) {
        m_entering = false;
        revertEntry();
    }
    if (gpNumKeyPad) {
        qInfo("gpNumKeyPad is closed");
        NumberKeyPad* pad = gpNumKeyPad;
        gpNumKeyPad = nullptr;
        forgetNumberKeyPad(pad);
    }
    emit focusOut();
}

void Edit::openPad()
{
    QWidget* pad = nullptr;
    if (m_flags & FullKeyboard) {
        pad = gpNumCharInput;
    } else {
        auto ownPad = qobject_cast<NumberKeyPad*>(m_pad.data());
        if (!m_padOpen || !ownPad) {
            if (gpNumKeyPad) {
                NumberKeyPad* previous = gpNumKeyPad;
                gpNumKeyPad = nullptr;
                forgetNumberKeyPad(previous);
            }
            ownPad = new NumberKeyPad(this);
            gpNumKeyPad = ownPad;
            m_padOpen = true;
        }
        pad = ownPad;
        if (m_confirmedEntry && !m_entering)
            beginEntry();
        // Empties the current edit (this one): the first key typed starts a new value.
        if (gpNumberInput)
            gpNumberInput->eraseAll();
        // Tapping a box again while typing in it starts the entry afresh.
        if (m_confirmedEntry) {
            clearEntry();
            ownPad->setFirstKey(true);
        }
    }
    if (!pad)
        return;
    m_pad = pad;
    placePad(pad);
}

QPoint padPosition(const QRect& anchor, const QSize& padSize, const QRect& room)
{
    constexpr int kGap = 5;
    const int w = padSize.width();
    const int h = padSize.height();
    // Inside the room along one axis; the room's start when the pad is larger than the room.
    auto within = [](int wanted, int first, int end, int size) {
        return std::max(first, std::min(wanted, end - size));
    };
    const int roomRight = room.x() + room.width();
    const int roomBottom = room.y() + room.height();
    const int anchorRight = anchor.x() + anchor.width();
    const int anchorBottom = anchor.y() + anchor.height();
    const int alongX = within(anchor.x(), room.x(), roomRight, w);
    const int alongY = within(anchor.y(), room.y(), roomBottom, h);
    const int below = within(anchorBottom + kGap, room.y(), roomBottom, h);

    // A box outside the room (its window reaches past the screen) gets its pad at the room's edge.
    if (anchorBottom + kGap + h <= roomBottom)
        return QPoint(alongX, below);
    if (anchor.y() - kGap - h >= room.y())
        return QPoint(alongX, within(anchor.y() - kGap - h, room.y(), roomBottom, h));
    if (anchorRight + kGap + w <= roomRight)
        return QPoint(within(anchorRight + kGap, room.x(), roomRight, w), alongY);
    if (anchor.x() - kGap - w >= room.x())
        return QPoint(within(anchor.x() - kGap - w, room.x(), roomRight, w), alongY);
    return QPoint(alongX, below);
}

void Edit::placePad(QWidget* pad)
{
    // The pad lies in the edit's window, over everything of it, so that no widget that holds the
    // edit cuts it; inside the part of the window that is on the screen, beside the edit.
    QWidget* host = window();
    QWidget* parent = parentWidget();
    if (!parent || host == this) {
        pad->show();
        return;
    }
    const QRect local = m_padAnchor.isNull() ? geometry() : m_padAnchor;
    const QRect anchor(parent->mapToGlobal(local.topLeft()), local.size());
    const QRect window(host->mapToGlobal(QPoint(0, 0)), host->size());
    QRect room = window.intersected(QRect(0, 0, screenWidth, screenHeight));
    if (room.isEmpty())
        room = window;
    const QPoint at = padPosition(anchor, pad->size(), room);
    if (pad->parentWidget() != host)
        pad->setParent(host);
    pad->move(host->mapFromGlobal(at));
    pad->show();
    pad->raise();
}

void Edit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Period)
        emit sig_Dot();
    const bool returnKey = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (returnKey) {
        if (gpNumCharInput && gpNumCharInput->isVisible()) {
            gpNumCharInput->HideUpdate();
        } else if (!(m_flags & FullKeyboard)) {
            // A number box: Return is its pad's OK key whether the pad shows or not. Typing ends
            // with the value as it stands; no pad opens to empty the field.
            auto ownPad = qobject_cast<NumberKeyPad*>(m_pad.data());
            if (ownPad && ownPad->isVisible()) {
                ownPad->HideUpdate();
            } else {
                confirmEntry();
                if (hasFocus())
                    clearFocus();
            }
        } else if (!(gpNumberInput && gpNumberInput->isVisible())) {
            // A text field opens its keyboard, which keeps the text.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(this, &release);
        }
    }

    // Esc forgets what is typed in this box and goes no further: a dialog around the box would
    // take it for its own and close, dropping every other change with the draft.
    if (key == Qt::Key_Escape && m_confirmedEntry && m_entering) {
        abandonEntry();
        event->accept();
        return;
    }

    const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
    // A decimal point in a number box is part of its draft (rounded when confirmed): the
    // integer validator would drop it and join the digits around it.
    const bool point = key == Qt::Key_Period && m_confirmedEntry && !m_physicalKeyTyping;
    // A number box typed into without its pad starts a fresh entry at the first digit.
    if (m_confirmedEntry && !m_physicalKeyTyping && !m_entering && (digit || point || key == Qt::Key_Backspace)) {
        beginEntry();
        if (digit || point)
            clearEntry();
    }
    // Digits and Backspace go to whoever takes them as a value (the value box steps its number);
    // an edit that nobody listens to types them as any other key, as its pad would.
    static const QMetaMethod keyPressSignal = QMetaMethod::fromSignal(&Edit::sig_keyPress);
    const bool keysTaken = !m_physicalKeyTyping && isSignalConnected(keyPressSignal);
    if (point) {
        // The value box took it through sig_Dot.
        if (!keysTaken)
            appendKey(QStringLiteral("."), false);
        event->accept();
        return;
    }
    if (keysTaken) {
        if (digit || key == Qt::Key_Backspace) {
            emit sig_keyPress(digit ? key - Qt::Key_0 : -1);
            event->ignore();  // not inserted
            return;
        }
    } else if (m_confirmedEntry && !m_physicalKeyTyping && digit) {
        // The draft of a number box, held to the digits it takes.
        appendKey(QString(QLatin1Char(static_cast<char>('0' + (key - Qt::Key_0)))), false);
        if (gpNumKeyPad && gpNumKeyPad->boundEdit() == this)
            gpNumKeyPad->setFirstKey(false);
        event->accept();
        return;
    } else if (m_physicalKeyTyping && digit) {
        setText(text() + QChar(QLatin1Char(static_cast<char>('0' + (key - Qt::Key_0)))));
        if (gpNumKeyPad)
            gpNumKeyPad->setFirstKey(false);
        event->ignore();
        return;
    } else if (digit && gpNumKeyPad && gpNumKeyPad->boundEdit() == this) {
        // The open pad's next key extends what was typed here instead of replacing it.
        gpNumKeyPad->setFirstKey(false);
    }
    QLineEdit::keyPressEvent(event);
    // Return does what the pad's OK key does and no more: the line edit passes it on, and a
    // dialog around the edit would take it for its own default button and close.
    if (returnKey)
        event->accept();
}
