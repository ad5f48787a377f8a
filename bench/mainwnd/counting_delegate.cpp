/*
 * Adds one to a mutable counter for each cell it paints, then paints the cell as the base delegate
 * does.
 */
#include "counting_delegate.h"

namespace kivo::bench {

void CCountingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    ++painted_;
    CKivoListDelegate::paint(painter, option, index);
}

}  // namespace kivo::bench
