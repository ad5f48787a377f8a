#pragma once
// Draws one cell of the main file list: the 60 x 60 icon with the name below it, wrapped
// onto two lines and elided beyond them. Every cell has the same size, so the list can lay
// out any number of rows without measuring them.

#include <QStyledItemDelegate>

namespace kivo::ui {

class CKivoListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 104;
    static constexpr int kCellHeight = 108;

    explicit CKivoListDelegate(QObject* parent = nullptr);

    // `text` on at most two lines of `width` pixels: the first as it wraps, the rest on the
    // second, elided at its end.
    static QString TwoLines(const QString& text, const QFont& font, int width);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace kivo::ui
