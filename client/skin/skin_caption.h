#pragma once
// The caption strip that the skin puts on top of a frameless dialog: the window title and
// the minimise and close buttons. Dragging it moves the window.

#include <QPoint>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace kivo::skin {

// Moves the window under the mouse: the window system's move when it offers one, else by
// following the mouse. Shared by the caption and by dialogs dragged from any point.
class CWindowDragger {
public:
    void Press(QWidget* window, const QPoint& globalPos);
    void Move(QWidget* window, const QPoint& globalPos);
    void Release() { manual_ = false; }

private:
    bool manual_ = false;
    QPoint offset_;
};

class CSkinCaption : public QWidget {
    Q_OBJECT
public:
    CSkinCaption(QWidget* window, int height, const QStringList& buttons, bool showTitle);

    // Places the strip across the top of its window (called on every resize).
    void Relayout();

    // The window's own menu (about, and exit where there is no tray): the window icon at the
    // left of the strip opens it. Null hides the icon.
    void SetSystemMenu(QMenu* menu);
    QToolButton* SystemMenuButton() const { return systemMenu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QToolButton* systemMenu_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* minimize_ = nullptr;
    QPushButton* close_ = nullptr;
    int height_;
    CWindowDragger dragger_;
};

}  // namespace kivo::skin
