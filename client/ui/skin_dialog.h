#pragma once
// Base of the program's dialogs: a window handle for posted messages, the skin's
// background image ("bkimg"), and the first instance's activation (show, restore, raise).

#include <QDialog>
#include <cstdint>

#include "message_router.h"

namespace kivo::ui {

class CSkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSkinDialog(QWidget* parent = nullptr);
    ~CSkinDialog() override;

    WindowHandle GetSafeHwnd() const { return handle_; }

    // Shows the window if hidden, restores it if minimised, brings it to the top.
    void OnActivateInstance();

    // The number of the activation message in this process.
    static unsigned ActivationMessage();

    // Whether this window answers the activation message (the login dialog and the main
    // window do; other dialogs ignore it).
    void SetActivationTarget(bool on) { activationTarget_ = on; }

protected:
    // A posted message for this window; return true when handled.
    virtual bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    WindowHandle handle_;
    bool activationTarget_ = false;
};

}  // namespace kivo::ui
