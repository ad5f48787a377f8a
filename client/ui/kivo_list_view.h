#pragma once
// The main file list: large icons with the name below, in rows that wrap. Its rows live in
// a model of its own (name, icon index, workspace id and file id); a rebuild of the whole
// list is one model reset, laid out in batches.

#include <QListView>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kivo_list_model.h"

class QMimeData;

namespace kivo::ui {

class CFileIconStrip;

struct CKivoListItemIds {
    std::string workspaceId;
    std::string fileId;
};

class CKivoListView : public QListView {
    Q_OBJECT
public:
    explicit CKivoListView(QWidget* parent = nullptr);

    // The icons the rows' image indices name (the list's image list).
    void SetIconStrip(std::shared_ptr<const CFileIconStrip> strip);

    void DeleteAllItems();
    // Replaces every row at once: the rebuild of the list (one model reset).
    void SetItems(std::vector<CKivoListItem> items);
    // Appends many rows at once (one model reset).
    void AppendItems(std::vector<CKivoListItem> items);
    // Appends one row; returns its index.
    int InsertItem(CKivoListItem item);
    bool DeleteItem(int index);
    bool SetItemImage(int index, int image);

    // The first row from `start + 1` on whose text equals `text` exactly; -1 when none.
    int FindItem(const QString& text, int start = -1) const;
    // The first row holding this node; -1 when none.
    int FindItemByIds(const std::string& workspaceId, const std::string& fileId) const;

    int GetItemCount() const;
    QString GetItemText(int index) const;
    int GetItemImage(int index) const;
    std::optional<CKivoListItemIds> GetItemIds(int index) const;

    // The selected row (the current one when several are selected); -1 when none.
    int GetSelectedIndex() const;
    // Makes `index` the current and only selected row and scrolls it into view.
    void SelectItem(int index);
    void ScrollToBottom();

    CKivoListModel* ListModel() const { return model_; }

    // The local files and folders among dropped data (other URLs are left out).
    static QStringList LocalPathsOf(const QMimeData* data);

signals:
    void ItemDoubleClicked(int index);
    // A right click (or the menu key): the row under the cursor (-1 when none, the row is
    // then selected) and the global position.
    void ItemRightClicked(int index, const QPoint& globalPos);
    // Local files and folders dropped on the list, for the main window to upload.
    void FilesDropped(const QStringList& paths);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CKivoListModel* model_;
};

}  // namespace kivo::ui
