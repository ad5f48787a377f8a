#pragma once
// Paints the rows of a transfer list from their named elements, 55 pixels high:
//   column 0 "column0": a file-type tile; "item.status.fail" puts the failed mark on it;
//   column 1 "column1": "filename", the progress bar, "desc" and "DoneTimer";
//   column 2, the clickable elements of its style:
//     "column2_doing" (a waiting or running transfer): "btn_pause", "btn_remove";
//     "column2_paused" (a stopped transfer): "btn_start", "btn_remove";
//     "column2_retry" (a failed transfer): "retry", "btn_start", "btn_remove";
//     "column2_openlnk" (a finished download): "openfile", "openfolder";
//   a transfer with a progress bar also shows its percentage there.
// The "btn_" elements are small icon buttons whose tooltip is their label ("暂停", "开始",
// "删除"); the others are text links. Also tells which clickable element lies under a point,
// for the list's click handling.

#include <QColor>
#include <QStyledItemDelegate>
#include <vector>

namespace kivo::ui {

class CListCtrlEx;

class CTransRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 55;

    explicit CTransRowDelegate(CListCtrlEx* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The clickable element of `index` (a cell drawn in `cell`) under `pos`; "" for none.
    QString ElementAt(const QRect& cell, const QModelIndex& index, const QPoint& pos) const;

    // A clickable element: its name, its label (the text of a link, the tooltip and spoken
    // name of an icon button) and where it is drawn.
    struct Element {
        QString name;
        QString label;
        QRect rect;
    };
    std::vector<Element> Elements(const QRect& cell, const QString& style) const;
    // The elements a column-2 style offers, in drawing order, without their places.
    static std::vector<Element> ElementsOfStyle(const QString& style);

    // A tooltip over an element shows its label.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    struct Colors {
        QColor accent, accentHover, accentSoftBack, text, text2, text3, line, surface, rowHover,
            error, track, done;
    };
    void PaintTile(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    void PaintFailMark(QPainter* painter, const QRect& tile, const QModelIndex& index) const;
    void PaintText(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    void PaintElements(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    void PaintIcon(QPainter* painter, const Element& element, bool hovered) const;
    QFont LinkFont() const;

    CListCtrlEx* list_;
    Colors colors_;
};

}  // namespace kivo::ui
