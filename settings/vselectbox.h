// The update download dialog's message and question box: the background picture, the message in
// red and a white frame; type 0 has no button (a notice while work runs), 1 one OK button, 2 YES
// and NO. It keeps its position and takes it again at every show. GUI thread only.
#pragma once

#include <QDialog>
#include <QPoint>

#include <atomic>

class QProgressBar;
class QPushButton;
class QTimer;

class v_SelectBox : public QDialog {
    Q_OBJECT

public:
    v_SelectBox(int x, int y, QWidget* parent, int type);
    // Where a box stands in the middle of the primary screen, in the size it takes there.
    static QPoint centredCorner();

    // Set by the caller directly before the box is shown.
    QString text;

    // A notice over work that runs on is held open: Esc from a keyboard does not close it, only
    // the caller (and its own button, where it has one) does. Set before the box is shown.
    void holdOpen(bool held) { m_held = held; }

    // A bar under the text showing how far the work has got: `thousandths` (0 to 1000, written by
    // the working thread) read ten times a second while the box is shown. Null removes it.
    void showProgress(const std::atomic<int>* thousandths);
    QProgressBar* progressBar() const { return m_bar; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_x;
    int m_y;
    int m_type;
    bool m_large;
    bool m_held = false;
    QProgressBar* m_bar = nullptr;
    QTimer* m_barTimer = nullptr;
    const std::atomic<int>* m_progress = nullptr;
};
