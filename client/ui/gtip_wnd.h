#pragma once
// The quota strip inside the main window: one centred line of text (static 1036) and a
// close button (1004) that posts WM_SHOW_TIP with wParam 0 to the main window, which hides
// the strip until the next quota figures arrive.

#include <QWidget>

#include "message_router.h"

class QLabel;
class QPushButton;

namespace kivo::ui {

class CGTipWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStaticId = 1036;
    static constexpr int kCloseButtonId = 1004;

    explicit CGTipWnd(QWidget* parent = nullptr);

    // Skin and layout; runs once, at the latest when first shown.
    void InitDialog();

    // The window that receives WM_SHOW_TIP.
    void SetMainWindow(WindowHandle window) { mainWindow_ = window; }

    void SetText(const QString& text);
    QString Text() const;

    QLabel* TipStatic() const { return tip_; }
    QPushButton* CloseButton() const { return close_; }

    void Layout();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnClose();

    QLabel* tip_;
    QPushButton* close_;
    WindowHandle mainWindow_ = 0;
    bool initialised_ = false;
};

}  // namespace kivo::ui
