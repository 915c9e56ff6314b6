// Modal warning box without title bar: the warning icon, a title and a message, closed by its
// red close button. Used parentless, with exec() (modal) or show() (non-modal).
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

class Warnbox : public QDialog {
    Q_OBJECT
public:
    // 600 x 420, centred on the screen recorded at start-up.
    explicit Warnbox(QWidget* parent = nullptr);

    // Stores the message; it is drawn at the next paint.
    void setText(const QString& text);
    QString text() const { return m_text; }

    // The outline around the whole box (paintBoxOutline), on from the start: the box stands over
    // screens painted in its own colours and over camera pictures. The close button stands
    // inside it.
    void setOutlined(bool outlined);

public slots:
    // Closes the box; a running exec() returns 0.
    virtual void acceptDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_outlined = true;
    QPushButton* m_closeButton;
};
