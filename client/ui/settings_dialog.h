#pragma once
// The settings dialog "设置": the download root (a read-only edit with a folder picker) and
// start at log-on. The autostart box acts at once; OK stores the root for the signed-in
// user. The dialog cannot be left while no download root exists.

#include <QString>
#include <functional>
#include <string>

#include "skin_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo::ui {

class CKivoSettingDlg : public CSkinDialog {
    Q_OBJECT
public:
    explicit CKivoSettingDlg(QWidget* parent = nullptr);

    // Skin, current root and autostart state, layout; runs once, at the latest when shown.
    void InitDialog();

    void accept() override;  // OK: save
    void reject() override;  // Cancel, Escape, close box: only with a download root

    QLineEdit* RootEdit() const { return root_; }
    QPushButton* BrowseButton() const { return browse_; }
    QCheckBox* AutostartBox() const { return autostart_; }
    QPushButton* OkButton() const { return ok_; }

    // The folder picker; returns the chosen folder or an empty text (tests replace it).
    void SetFolderPicker(std::function<QString(QWidget*, const QString&)> picker) {
        pickFolder_ = std::move(picker);
    }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnBrowse();
    void Layout();

    std::wstring rootText_;
    int autostartFlag_ = 0;
    bool initialised_ = false;

    QLabel* rootTitle_;
    QLineEdit* root_;
    QPushButton* browse_;
    QLabel* startTitle_;
    QCheckBox* autostart_;
    QPushButton* ok_;
    // The auto-backup group of the dialog: kept hidden, without behaviour.
    QCheckBox* backup_;
    QLineEdit* backupFolder_;
    QPushButton* backupBrowse_;
    std::function<QString(QWidget*, const QString&)> pickFolder_;
};

}  // namespace kivo::ui
