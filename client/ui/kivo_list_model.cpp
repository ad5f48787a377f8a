/*
 * Keeps the file list's rows in a vector and serves them to views through QAbstractListModel. Bulk
 * changes (SetItems, AppendItems, Clear) reset the model once, while single-row changes use
 * insert, remove or dataChanged notifications. Icons are not stored in rows: data() looks up the
 * row's image index in a shared icon strip each time, so swapping the strip refreshes every icon
 * without touching the rows.
 */
#include "kivo_list_model.h"

#include "file_icon_strip.h"

namespace kivo::ui {

CKivoListModel::CKivoListModel(QObject* parent) : QAbstractListModel(parent) {}

void CKivoListModel::SetIconStrip(std::shared_ptr<const CFileIconStrip> strip) {
    strip_ = std::move(strip);
    // A new strip can change every icon, so all rows are reported changed for the decoration role
    // only; with no rows nothing is emitted.
    if (!items_.empty()) emit dataChanged(index(0), index(Count() - 1), {Qt::DecorationRole});
}

int CKivoListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: any valid parent has no children.
    return parent.isValid() ? 0 : Count();
}

QVariant CKivoListModel::data(const QModelIndex& index, int role) const {
    const CKivoListItem* item = index.isValid() ? Item(index.row()) : nullptr;
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return item->text;
        case Qt::DecorationRole:
            // Without a strip the decoration is empty, while kImageRole still gives the index.
            return strip_ ? QVariant(strip_->Icon(item->image)) : QVariant();
        case kImageRole:
            return item->image;
        case kWorkspaceIdRole:
            // The ids leave as the raw bytes of the std::string, with no text conversion.
            return QByteArray::fromStdString(item->workspaceId);
        case kFileIdRole:
            return QByteArray::fromStdString(item->fileId);
        default:
            return {};
    }
}

void CKivoListModel::SetItems(std::vector<CKivoListItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

void CKivoListModel::AppendItems(std::vector<CKivoListItem> items) {
    if (items.empty()) return;
    beginResetModel();
    // An empty list takes the new vector whole instead of moving its rows one by one.
    if (items_.empty()) {
        items_ = std::move(items);
    } else {
        items_.reserve(items_.size() + items.size());
        for (auto& item : items) items_.push_back(std::move(item));
    }
    endResetModel();
}

int CKivoListModel::AppendItem(CKivoListItem item) {
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back(std::move(item));
    endInsertRows();
    return row;
}

bool CKivoListModel::RemoveItem(int row) {
    // An out-of-range row returns false before any begin/end call, so views see no signal.
    if (row < 0 || row >= Count()) return false;
    beginRemoveRows(QModelIndex(), row, row);
    items_.erase(items_.begin() + row);
    endRemoveRows();
    return true;
}

bool CKivoListModel::SetImage(int row, int image) {
    if (row < 0 || row >= Count()) return false;
    items_[static_cast<size_t>(row)].image = image;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole, kImageRole});
    return true;
}

void CKivoListModel::Clear() {
    if (items_.empty()) return;
    beginResetModel();
    items_.clear();
    endResetModel();
}

const CKivoListItem* CKivoListModel::Item(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return &items_[static_cast<size_t>(row)];
}

}  // namespace kivo::ui
