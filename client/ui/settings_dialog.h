#pragma once
// The settings dialog "设置": the download root (a read-only edit with a folder picker),
// start at log-on, the transfer speed limits (a box and a KiB/s value per direction, off
// by default) and the notification of finished transfers (on by default). The autostart box
// acts at once; OK stores the root for the signed-in user, stores the speed limits and hands
// them to the transfer engine, and stores the notification choice. The dialog cannot be left
// while no download root exists.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "skin_dialog.h"
#include "speed_limit_store.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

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
    QCheckBox* UploadLimitBox() const { return uploadLimitOn_; }
    QSpinBox* UploadLimitValue() const { return uploadLimit_; }
    QCheckBox* DownloadLimitBox() const { return downloadLimitOn_; }
    QSpinBox* DownloadLimitValue() const { return downloadLimit_; }
    QCheckBox* NotifyBox() const { return notify_; }
    QPushButton* OkButton() const { return ok_; }

    // The limits as the controls show them.
    SpeedLimits ShownSpeedLimits() const;

    // The engine's speed limits in bytes per second, 0 for none (the engine's SetSpeedLimits
    // unless a test puts a stand-in in).
    using SpeedLimitSetter = std::function<void(int64_t upload, int64_t download)>;
    void SetSpeedLimitSetter(SpeedLimitSetter setter) { setSpeedLimits_ = std::move(setter); }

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
    QLabel* speedTitle_;
    QCheckBox* uploadLimitOn_;
    QSpinBox* uploadLimit_;
    QCheckBox* downloadLimitOn_;
    QSpinBox* downloadLimit_;
    QLabel* notifyTitle_;
    QCheckBox* notify_;
    QPushButton* ok_;
    // The auto-backup group of the dialog: kept hidden, without behaviour.
    QCheckBox* backup_;
    QLineEdit* backupFolder_;
    QPushButton* backupBrowse_;
    std::function<QString(QWidget*, const QString&)> pickFolder_;
    SpeedLimitSetter setSpeedLimits_;
};

// Hands the stored speed limits of the configuration database `dbPath` to `setter` (at start,
// once the engine runs).
void ApplyStoredSpeedLimits(const std::wstring& dbPath,
                            const CKivoSettingDlg::SpeedLimitSetter& setter);

}  // namespace kivo::ui
