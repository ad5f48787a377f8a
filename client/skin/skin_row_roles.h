#pragma once
// Model roles under which a skinned list keeps what the row operations set.

#include <Qt>

namespace kivo::skin {

inline constexpr int kRowStyleRole =
    Qt::UserRole + 0x500;  // QString: "column0", "column2_retry", ...
inline constexpr int kRowValuesRole = Qt::UserRole + 0x501;  // QVariantMap: "filename" -> text
inline constexpr int kRowVisibleRole =
    Qt::UserRole + 0x502;  // QVariantMap: "item.status.fail" -> bool
inline constexpr int kRowProgressRole = Qt::UserRole + 0x503;  // int 0..100

}  // namespace kivo::skin
