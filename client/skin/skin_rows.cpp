// Row operations of skinned lists: the values live in the list model's cells under the
// roles of skin_row_roles.h, where the skin's row painter reads them.

#include <QAbstractItemView>
#include <QVariantMap>

#include "skin.h"
#include "skin_row_roles.h"

namespace {

using namespace kivo::skin;

// Gives an invalid index when there is no list or model, which the callers turn into -1.
QModelIndex Cell(QAbstractItemView* list, int row, int column) {
    if (!list || !list->model()) return {};
    return list->model()->index(row, column);
}

// The map is copied out of the cell, one key is set and the whole map is written back, so the
// cell's other keys stay. Returns -1 for an invalid cell or a null name.
int SetInMap(QAbstractItemView* list, int row, int column, int role, const wchar_t* name,
             const QVariant& value) {
    const QModelIndex cell = Cell(list, row, column);
    if (!cell.isValid() || !name) return -1;
    QVariantMap map = cell.data(role).toMap();
    map.insert(QString::fromWCharArray(name), value);
    list->model()->setData(cell, map, role);
    return 0;
}

}  // namespace

int dsSetItemStyle(QAbstractItemView* list, int row, int column, const wchar_t* style,
                   int /*flag*/) {
    const QModelIndex cell = Cell(list, row, column);
    if (!cell.isValid() || !style) return -1;
    // The style name replaces the cell's earlier one as a whole.
    list->model()->setData(cell, QString::fromWCharArray(style), kRowStyleRole);
    return 0;
}

int dsSetDrawItemValueEx(QAbstractItemView* list, int row, int column, const wchar_t* item,
                         const wchar_t* text, int /*flag*/) {
    // A null text is stored as an empty string under the item's name.
    return SetInMap(list, row, column, kRowValuesRole, item,
                    text ? QString::fromWCharArray(text) : QString());
}

int dsSetDrawItemVisibleEx(QAbstractItemView* list, int row, int column, const wchar_t* item,
                           int visible, int /*flag*/) {
    // Any non-zero value is stored as true.
    return SetInMap(list, row, column, kRowVisibleRole, item, visible != 0);
}

int dsSetProgressItemPos(QAbstractItemView* list, int row, int column, int percent) {
    const QModelIndex cell = Cell(list, row, column);
    if (!cell.isValid()) return -1;
    // Clamped into 0..100: 150 is stored as 100 and -5 as 0.
    list->model()->setData(cell, std::clamp(percent, 0, 100), kRowProgressRole);
    return 0;
}
