#pragma once
// The about box: the program's icon, name, version and what it does.

#include "skin_dialog.h"

class QLabel;
class QPushButton;

namespace kivo::ui {

class CAboutDlg : public CSkinDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return version_; }
    QPushButton* OkButton() const { return ok_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    QLabel* icon_;
    QLabel* name_;
    QLabel* version_;
    QLabel* description_;
    QPushButton* ok_;
};

}  // namespace kivo::ui
