#pragma once
// Skinned dialog base of the main window and the transfer list: Enter and Escape are
// swallowed before any dialog key handling, so neither closes or hides the window nor
// presses a button.

#include "skin_dialog.h"

namespace kivo::ui {

class CDialogEx2 : public CSkinDialog {
    Q_OBJECT
public:
    explicit CDialogEx2(QWidget* parent = nullptr);
    ~CDialogEx2() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kivo::ui
