/*
 * Keeps every transfer row in a vector of `Row`s, each holding its item data and one `Cell` per
 * column, and exposes them through Qt roles: `setData` writes a cell's text, style, named values,
 * visible flags or progress, and `data` hands them back under the same roles for the row delegate
 * to paint. The display and accessible text is built from the cell's texts plus the labels of the
 * clickable elements its style offers. Every row holds exactly `columns_` cells. `insertRows`
 * gives new rows that many blank cells, and `insertColumns` widens the rows already there.
 */
#include "trans_row_model.h"

#include "skin/skin_row_roles.h"
#include "trans_row_delegate.h"

namespace kivo::ui {

using namespace kivo::skin;

CTransRowModel::CTransRowModel(QObject* parent) : QAbstractTableModel(parent) {}

int CTransRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CTransRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

Qt::ItemFlags CTransRowModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant CTransRowModel::data(const QModelIndex& index, int role) const {
    // Rejects stale or foreign indexes; because every row has `columns_` cells, `column <
    // columns_` keeps the `cells` lookup in range.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const Cell& cell = row.cells[static_cast<size_t>(index.column())];
    switch (role) {
        case Qt::UserRole:
            // The item data belongs to the row, so every column of a row returns the same value.
            return QVariant::fromValue<qlonglong>(row.data);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // The composed text, not `cell.text` alone: empty text with "filename" "a.txt" and
            // "desc" "3 MB" gives "a.txt 3 MB" plus the style's labels.
            return AccessibleText(row, index.column());
        case kRowStyleRole:
            return cell.style;
        case kRowValuesRole:
            return cell.values;
        case kRowVisibleRole:
            return cell.visible;
        case kRowProgressRole:
            // An invalid variant, rather than 0, lets a reader tell "no progress bar" from "0 %".
            return cell.progress < 0 ? QVariant() : QVariant(cell.progress);
        default:
            return {};
    }
}

// What a screen reader says for a cell: its texts in reading order.
QString CTransRowModel::AccessibleText(const Row& row, int column) const {
    const Cell& cell = row.cells[static_cast<size_t>(column)];
    QStringList parts;
    if (!cell.text.isEmpty()) parts << cell.text;
    for (const char* name : {"filename", "desc", "DoneTimer"}) {
        const QString text = cell.values.value(QLatin1String(name)).toString();
        if (!text.isEmpty()) parts << text;
    }
    if (cell.visible.value(QStringLiteral("item.status.fail")).toBool())
        parts << QStringLiteral("失败");
    // The clickable elements of the cell, by the names the painter shows or tells.
    for (const auto& element : CTransRowDelegate::ElementsOfStyle(cell.style))
        parts << element.label;
    // With a failed mark and style "column2_retry", the result ends in "失败" followed by the labels
    // of "retry", "btn_start" and "btn_remove".
    return parts.join(QLatin1Char(' '));
}

bool CTransRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return false;
    Row& row = rows_[static_cast<size_t>(index.row())];
    Cell& cell = row.cells[static_cast<size_t>(index.column())];
    switch (role) {
        case Qt::UserRole:
            row.data = static_cast<qintptr>(value.toLongLong());
            // Item data is never painted, so no `dataChanged` is emitted for it.
            return true;  // not drawn: no repaint needed
        case Qt::DisplayRole:
        case Qt::EditRole:
            cell.text = value.toString();
            break;
        case kRowStyleRole:
            cell.style = value.toString();
            break;
        case kRowValuesRole:
            cell.values = value.toMap();
            break;
        case kRowVisibleRole:
            cell.visible = value.toMap();
            break;
        case kRowProgressRole:
            // An invalid value (-1) removes the bar; other values are clamped, so 150 becomes 100
            // and -5 becomes 0.
            cell.progress = value.isValid() ? std::clamp(value.toInt(), 0, 100) : -1;
            break;
        default:
            return false;
    }
    // A cell's look depends on its row (a failed row draws its text in red): repaint the row.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columns_ - 1), {role});
    return true;
}

bool CTransRowModel::insertRows(int row, int count, const QModelIndex& parent) {
    // `row == rowCount()` appends; a negative or past-the-end row and a non-positive count are
    // refused.
    if (parent.isValid() || row < 0 || row > rowCount() || count <= 0) return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    Row blank;
    // Blank rows get `columns_` empty cells, so the later `cells` lookups stay in range.
    blank.cells.resize(static_cast<size_t>(columns_));
    rows_.insert(rows_.begin() + row, static_cast<size_t>(count), blank);
    endInsertRows();
    return true;
}

bool CTransRowModel::removeRows(int row, int count, const QModelIndex& parent) {
    // A range that runs past the last row is refused as a whole, not trimmed.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    endRemoveRows();
    return true;
}

bool CTransRowModel::insertColumns(int column, int count, const QModelIndex& parent) {
    if (parent.isValid() || column < 0 || column > columns_ || count <= 0) return false;
    beginInsertColumns(QModelIndex(), column, column + count - 1);
    for (Row& row : rows_)
        row.cells.insert(row.cells.begin() + column, static_cast<size_t>(count), Cell{});
    // Updated before `endInsertColumns`, so views that react to it already see the new count, and
    // rows inserted later get the new width.
    columns_ += count;
    endInsertColumns();
    return true;
}

qintptr CTransRowModel::ItemData(int row) const {
    // Out of range gives 0, the same as a blank row's item data.
    if (row < 0 || row >= rowCount()) return 0;
    return rows_[static_cast<size_t>(row)].data;
}

// A linear scan; when several rows share a value, only the first is ever found.
int CTransRowModel::FindItemData(qintptr data) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].data == data) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace kivo::ui
