/*
 * Lays out each cell of the file list with the icon on top and the name centred below it, cut to
 * at most two lines. initStyleOption sets that shape and passes the name through TwoLines before
 * the base delegate paints it. sizeHint gives every cell the same fixed size without looking at
 * the row.
 */
#include "kivo_list_delegate.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace kivo::ui {
namespace {

// Room for the text inside a cell, less the style's margins on both sides.
constexpr int kTextWidth = CKivoListDelegate::kCellWidth - 12;

}  // namespace

// Only the first line gets a width, so the layout says where the first wrapped line ends and
// whether any text is left after it.
QString CKivoListDelegate::TwoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    layout.endLayout();
    // No second line means the whole text fit on the first, so it comes back unchanged.
    if (!second.isValid()) return text;
    const QString head = text.mid(first.textStart(), first.textLength());
    // The rest holds everything after the first line, not just what a second line would hold, so
    // the elision alone decides where the second line ends.
    const QString rest = text.mid(second.textStart());
    return head + QChar::LineSeparator + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

CKivoListDelegate::CKivoListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize CKivoListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(kCellWidth, kCellHeight);
}

void CKivoListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    option->features |= QStyleOptionViewItem::WrapText;
    option->textElideMode = Qt::ElideRight;
    // The shown text is replaced here, at kTextWidth = 104 - 12 = 92 pixels; the line separator
    // forces the break that WrapText then keeps.
    option->text = TwoLines(option->text, option->font, kTextWidth);
}

}  // namespace kivo::ui
