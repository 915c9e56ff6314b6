// The numeric field of a value box: the digits typed on its pad or keyboard are the box's draft,
// which becomes its value once confirmed; an optional unit label follows the centred number at
// its right.
#pragma once

#include "widgets/edit.h"

class EditBox;
class QLabel;

class EditParam : public Edit {
    Q_OBJECT

public:
    EditParam(int flags, const QString& unit, EditBox* owner);

    QLabel* unitLabel() const { return m_unitLabel; }

    // Shows the box's value text; the field's text clamp must not rewrite it (a kept 0 below
    // the minimum, or a whole number shown in divided units).
    void showValueText(const QString& text);

    // The key's digit replaces the box's draft, or is appended to it as its last digit.
    void appendKey(const QString& key, bool replace) override;
    // Drops the last digit of the draft; sets *emptied when no digit is left.
    void backspace(bool* emptied) override;

protected:
    void beginEntry() override;
    void clearEntry() override;
    void applyEntry() override;
    void revertEntry() override;

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

public slots:
    // Moves the unit label to the right of a centred number of `text`'s length.
    void ChangeLabelP(const QString& text);

private:
    void placeUnitLabel(int characters);

    EditBox* m_owner;
    QLabel* m_unitLabel = nullptr;
    int m_charWidth = 16;
    int m_unitLabelX = 0;
};
