#pragma once
// The breadcrumb bar above the main list: an Up button ("向上", 1004) and one item per
// folder from the workspace root to the folder on show. Up posts WM_FOLDER_UP to the main
// window; a click on an item drops the items after it and names its folder to the main
// window through FolderClicked.

#include <QWidget>
#include <string>
#include <vector>

#include "message_router.h"

class QPushButton;

namespace kivo::ui {

class CPathItem;

class CPathbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUpButtonId = 1004;

    explicit CPathbar(QWidget* parent = nullptr);

    // Skin and layout; runs once, at the latest when first shown.
    void InitDialog();

    // The window that receives WM_FOLDER_UP.
    void SetMainWindow(WindowHandle window) { mainWindow_ = window; }

    // Appends the folder as the new last item, unless an item with both ids is in the bar.
    void AddItem(const std::string& workspaceId, const std::string& folderId);
    // Removes the last item, unless it is the only one.
    void StepUp();
    void Clear();

    int GetItemCount() const { return static_cast<int>(items_.size()); }
    CPathItem* GetItem(int index) const;
    QPushButton* UpButton() const { return up_; }

    // Places the Up button and the items inside the skin's client area.
    void Layout();

signals:
    // An item was clicked: the main window shows this folder.
    void FolderClicked(const std::string& workspaceId, const std::string& folderId);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnItemClicked(CPathItem* item);
    void MarkLast();

    QPushButton* up_;
    std::vector<CPathItem*> items_;  // children of the bar, root first
    WindowHandle mainWindow_ = 0;
    bool initialised_ = false;
};

}  // namespace kivo::ui
