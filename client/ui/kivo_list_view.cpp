/*
 * Shows the file list as a wrapping grid of icon cells over its own CKivoListModel, drawn by
 * CKivoListDelegate. Most methods forward to the model by row index; the find methods scan rows
 * one by one. Double clicks and right clicks leave as signals carrying row indices. Drags are
 * accepted only when they carry existing local files or folders, and a drop hands those paths on
 * through FilesDropped instead of acting on them here.
 */
#include "kivo_list_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "file_icon_strip.h"
#include "kivo_list_delegate.h"

namespace kivo::ui {

CKivoListView::CKivoListView(QWidget* parent)
    : QListView(parent), model_(new CKivoListModel(this)) {
    setModel(model_);
    setAccessibleName(QStringLiteral("文件列表"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new CKivoListDelegate(this));
    // Every cell has the same size: the view lays out 10,000 rows without asking each one,
    // in batches between which the window stays responsive.
    setUniformItemSizes(true);
    // In batched mode the view lays out 500 rows at a time, returning to the event loop between
    // batches.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    const int icon = CFileIconStrip::kIconSize;
    setIconSize(QSize(icon, icon));
    // Each grid slot is the cell plus 8 pixels in each direction: 112 x 116.
    setGridSize(QSize(CKivoListDelegate::kCellWidth + 8, CKivoListDelegate::kCellHeight + 8));
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Drops only: rows cannot be dragged out of the list.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    // Drops land on the viewport, so it must accept them as well as the view.
    viewport()->setAcceptDrops(true);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on empty space gives an invalid index and emits nothing.
        if (index.isValid()) emit ItemDoubleClicked(index.row());
    });
}

void CKivoListView::SetIconStrip(std::shared_ptr<const CFileIconStrip> strip) {
    model_->SetIconStrip(std::move(strip));
}

void CKivoListView::DeleteAllItems() { model_->Clear(); }

void CKivoListView::SetItems(std::vector<CKivoListItem> items) {
    model_->SetItems(std::move(items));
}

void CKivoListView::AppendItems(std::vector<CKivoListItem> items) {
    model_->AppendItems(std::move(items));
}

int CKivoListView::InsertItem(CKivoListItem item) { return model_->AppendItem(std::move(item)); }

bool CKivoListView::DeleteItem(int index) { return model_->RemoveItem(index); }

bool CKivoListView::SetItemImage(int index, int image) { return model_->SetImage(index, image); }

int CKivoListView::FindItem(const QString& text, int start) const {
    const int count = model_->Count();
    // The scan starts after `start`, and any negative start begins at row 0; passing the last hit,
    // say 3, goes on from row 4 to find the next row with the same name.
    for (int row = start < 0 ? 0 : start + 1; row < count; ++row) {
        if (model_->Item(row)->text == text) return row;
    }
    return -1;
}

int CKivoListView::FindItemByIds(const std::string& workspaceId, const std::string& fileId) const {
    const int count = model_->Count();
    for (int row = 0; row < count; ++row) {
        const CKivoListItem* item = model_->Item(row);
        // A row matches only when both its file id and its workspace id are equal.
        if (item->fileId == fileId && item->workspaceId == workspaceId) return row;
    }
    return -1;
}

int CKivoListView::GetItemCount() const { return model_->Count(); }

QString CKivoListView::GetItemText(int index) const {
    const CKivoListItem* item = model_->Item(index);
    return item ? item->text : QString();
}

int CKivoListView::GetItemImage(int index) const {
    const CKivoListItem* item = model_->Item(index);
    // -1 marks a row that does not exist, apart from image index 0.
    return item ? item->image : -1;
}

std::optional<CKivoListItemIds> CKivoListView::GetItemIds(int index) const {
    const CKivoListItem* item = model_->Item(index);
    if (!item) return std::nullopt;
    return CKivoListItemIds{item->workspaceId, item->fileId};
}

int CKivoListView::GetSelectedIndex() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return -1;
    const QModelIndex current = currentIndex();
    // The current row wins when it is selected; otherwise the first selected index is used.
    if (current.isValid() && selectionModel()->isSelected(current)) return current.row();
    return rows.first().row();
}

void CKivoListView::SelectItem(int index) {
    if (index < 0 || index >= model_->Count()) return;
    const QModelIndex at = model_->index(index);
    // ClearAndSelect drops any other selection and also moves the current index, so
    // GetSelectedIndex then returns this row.
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    scrollTo(at);
}

void CKivoListView::ScrollToBottom() { scrollToBottom(); }

QStringList CKivoListView::LocalPathsOf(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // URLs that do not name an existing file or folder are skipped, such as a file deleted
        // while it was being dragged.
        if (path.isEmpty() || !info.exists() || !(info.isFile() || info.isDir())) continue;
        paths.append(path);
    }
    return paths;
}

void CKivoListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex at = indexAt(event->pos());
    // A right click on a row selects it first, so the menu's commands act on it; on empty space
    // the selection stays and -1 is emitted.
    if (at.isValid()) SelectItem(at.row());
    emit ItemRightClicked(at.isValid() ? at.row() : -1, event->globalPos());
    event->accept();
}

void CKivoListView::dragEnterEvent(QDragEnterEvent* event) {
    // Enter checks the full path list, so a drag holding only web links is refused from the start.
    if (!LocalPathsOf(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CKivoListView::dragMoveEvent(QDragMoveEvent* event) {
    // Move checks only for URLs, leaving the existence checks to enter and drop.
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CKivoListView::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPathsOf(event->mimeData());
    // The paths are checked again at drop, since files can vanish between enter and drop; with
    // none left the drop is refused.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit FilesDropped(paths);
}

}  // namespace kivo::ui
