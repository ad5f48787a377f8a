#pragma once
// The name dialog "输入名称" of create folder and rename: one line edit with OK and Cancel.
// Enter and Escape act as OK and Cancel. OK accepts only a non-empty name without any of
// \ / : * ? " < > |; otherwise the dialog stays open with the whole name selected.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace kivo::ui {

class CInputDirNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit CInputDirNameDlg(QWidget* parent = nullptr);

    // Skin and layout; runs once, at the latest when first shown.
    void InitDialog();

    // The name shown when the dialog opens, and the accepted name afterwards.
    void SetName(const std::wstring& name);
    std::wstring GetName() const { return name_; }

    // A name OK accepts: not empty, none of the nine forbidden characters.
    static bool IsValidName(const QString& name);

    QLineEdit* NameEdit() const { return edit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    void accept() override;
    // Skins the dialog before it first shows, so that the skin's caption shows with it.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    std::wstring name_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool initialised_ = false;
};

}  // namespace kivo::ui
