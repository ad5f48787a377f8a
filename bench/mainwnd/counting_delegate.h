#pragma once
// The main list's own cell delegate, counting the cells it paints: lets the benchmark tell a
// paint of the list that shows items from one that does not (before the list is laid out).

#include "ui/kivo_list_delegate.h"

namespace kivo::bench {

class CCountingDelegate : public kivo::ui::CKivoListDelegate {
    Q_OBJECT
public:
    using CKivoListDelegate::CKivoListDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    long long Painted() const { return painted_; }

private:
    mutable long long painted_ = 0;
};

}  // namespace kivo::bench
