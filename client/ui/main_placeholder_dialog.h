#pragma once
// Stands where the main window will be: after a successful sign-in it greets the user and
// offers the settings dialog. The main window replaces it (see CKivoApp::RunMainWindow).

#include "dialog_ex2.h"

class QLabel;
class QPushButton;

namespace kivo::ui {

class CMainPlaceholderDlg : public CDialogEx2 {
    Q_OBJECT
public:
    CMainPlaceholderDlg(const QString& userName, QWidget* parent = nullptr);

private:
    void OpenSettings();

    QLabel* greeting_;
    QLabel* note_;
    QPushButton* settings_;
    QPushButton* exit_;
};

}  // namespace kivo::ui
