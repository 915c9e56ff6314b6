// The line edit of every field an operator types into: tapping it opens an on-screen pad (its own
// numeric pad or the shared keyboard) placed next to it, and losing the focus closes the pads.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QRect>

class QIntValidator;

class Edit : public QLineEdit {
    Q_OBJECT

public:
    // Bits of the flag word.
    enum Flag {
        IntegerValidator = 1,  // install the integer validator
        FullKeyboard = 2,      // a tap opens the shared keyboard; the text is not emptied
        Reserved4 = 4,         // stored; nothing reads it
        // Stored for the callers that pass them; every pad opens in the edit's window.
        PadInGrandparent = 8,
        PadAboveGrandparent = 16,
    };

    // Style 1 gives the bordered field style (every user passes it); the field ends up white with
    // black text in any case.
    Edit(int flags, QWidget* parent, int style);
    ~Edit() override;

    int flags() const { return m_flags; }
    QIntValidator* intValidator() const { return m_validator; }

    // The text clamp of SlotRange; -1 in either bound switches it off.
    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // True from the creation of this edit's numeric pad until the next focus loss.
    bool isPadOpen() const { return m_padOpen; }
    // The pad most recently opened for this edit: its own numeric pad or the shared keyboard.
    QWidget* pad() const { return m_pad.data(); }

    // What the pad opens beside, in the parent's coordinates: the edit itself unless set (a
    // slider's hidden value field opens it beside the value the slider shows).
    void setPadAnchor(const QRect& rectInParent) { m_padAnchor = rectInParent; }

    // When on, digits of a physical keyboard are typed into the text instead of being reported
    // through sig_keyPress (the password box uses it).
    void setPhysicalKeyTyping(bool on) { m_physicalKeyTyping = on; }

    // A number box: what is typed is a draft until it is confirmed by the pad's OK key or
    // Return, and is checked once then; a focus loss before that puts the text back that the
    // box showed when typing began. Off by default (text and password fields keep what is typed).
    void setConfirmedEntry(bool on) { m_confirmedEntry = on; }
    bool confirmedEntry() const { return m_confirmedEntry; }
    // True while a draft is being typed.
    bool isEntering() const { return m_entering; }
    // Ends the draft: an empty one (an untouched pad) puts the earlier text back and confirms
    // nothing; any other is held in the clamp range once and reported through entryConfirmed.
    void confirmEntry();
    // Esc: forgets the draft and puts the earlier text back, as a tap elsewhere does, and closes
    // this edit's pad.
    void abandonEntry();
    // Forgets the draft as it stands, without putting anything back (the owner has shown a value).
    void dropEntry() { m_entering = false; }

    // The text as a base-10 integer, 0 when it does not parse; and the reverse.
    int number() const;
    void setNumber(int value);

    // The pads type through these two. appendKey adds the first character of `key` (or puts it
    // alone when `replace`); a number box's draft refuses what draftTakes refuses. backspace
    // drops the last character and sets *emptied when the text is then empty.
    virtual void appendKey(const QString& key, bool replace);
    virtual void backspace(bool* emptied);

signals:
    void sig_Dot();
    // A physical digit key (0..9) or Backspace (-1) while physical-key typing is off. An edit
    // whose signal has no receiver types those keys into its text instead.
    void sig_keyPress(int keyNum);
    void focusOut();
    // A draft was confirmed; the text holds the value kept.
    void entryConfirmed();

public slots:
    // Clamps a numeric text into [minimum, maximum] (swapping the bounds when they are reversed).
    void SlotRange(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The steps of a confirmed entry, for a box that keeps its value elsewhere. beginEntry
    // remembers what the box shows; clearEntry starts the draft afresh (the pad opens);
    // applyEntry and revertEntry end it (confirmed, or abandoned by a focus loss).
    virtual void beginEntry();
    virtual void clearEntry();
    virtual void applyEntry();
    virtual void revertEntry();
    QString textBeforeEntry() const { return m_textBefore; }

private:
    void handleFocusIn();
    void handleFocusOut();
    void openPad();
    void placePad(QWidget* pad);

    int m_flags;
    QPointer<QWidget> m_pad;
    QRect m_padAnchor;
    QIntValidator* m_validator;
    int m_minimum = -1;
    int m_maximum = -1;
    bool m_padOpen = false;
    bool m_physicalKeyTyping = false;
    bool m_confirmedEntry = false;
    bool m_entering = false;
    QString m_textBefore;
};

// The whole number a number box's text stands for, held in [minimum, maximum] (bounds swapped
// when reversed): an optional sign, digits of any length (a number too large for an int is the
// maximum, never 0), and a decimal point whose fraction is rounded half away from zero ("2.5" is
// 3). False, and *value untouched, when the text is no number.
bool wholeNumberInRange(const QString& text, int minimum, int maximum, int* value);

// Whether a number box's draft takes one more typed character: at most ten digits (more would
// only be held at the maximum) and one decimal point.
bool draftTakes(const QString& draft, QChar typed);

// Where a pad of `padSize` opens beside `anchor` inside `room` (all in one coordinate system):
// 5 pixels below it, else above it, else at its right or left, moved along the anchor as far as
// it must to stay inside the room; overlapping the anchor only when the room has no place beside it.
QPoint padPosition(const QRect& anchor, const QSize& padSize, const QRect& room);

// Makes the shared numeric pad and the shared keyboard exist (parentless and hidden), and, when
// it creates one and no numeric pad is open, an unbound numeric pad as the open one.
void ensureSharedPads();

// Closes a numeric pad that is no longer the open one; it is deleted unless its edit still
// counts it as open (an edit without the focus shows it again at its next tap).
void forgetNumberKeyPad(class NumberKeyPad* pad);
