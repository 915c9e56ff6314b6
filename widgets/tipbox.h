// The message box of every screen: a title "提示", a word-wrapped message and no button, an OK
// button, or Cancel and OK. exec() returns 1 for OK and 0 for Cancel.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class okbtn;
class cancelbtn;

class tipbox : public QDialog {
    Q_OBJECT

public:
    // buttons 0: no button (the owner closes the box); 2: Cancel and OK; any other value: OK.
    tipbox(int buttons, QWidget* parent, int width, int height);

    // Stores the message; it shows at the next repaint.
    void setText(QString text);
    QString text() const { return m_text; }

    // The outline around the whole box (paintBoxOutline), on from the start: the box stands over
    // screens painted in its own colours (the result table, the statistics and chart screens) and
    // over camera pictures, whose edges it would vanish in.
    void setOutlined(bool outlined);
    bool outlined() const { return m_outlined; }

    // Closes the box `notice` names, then shows `text` (none when empty) in a box with an OK
    // button without waiting for it, named by `notice` from then on. The box is a window of
    // `parent`'s own: a screen opened modally lets only its own windows take a tap. It deletes
    // itself when closed. It stands over a screen painted in its own colours, so it is outlined.
    static void replaceNotice(QPointer<tipbox>& notice, QWidget* parent, const QString& text);

public slots:
    virtual void acceptDialog();
    virtual void rejectDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_outlined = true;
    okbtn* m_ok = nullptr;
    cancelbtn* m_cancel = nullptr;
};
