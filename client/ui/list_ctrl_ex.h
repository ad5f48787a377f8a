#pragma once
// The list control of the transfer list: a view over a CTransRowModel whose rows the
// CTransRowDelegate paints from their named elements. A click on a clickable element
// becomes the skin's row-item notification (3010), which the list maps, ignoring case:
// "openfile" -> 0x806A, "openfolder" -> 0x806B, "retry" -> 0x8075, "btn_start" -> 0x8078,
// "btn_pause" -> 0x8079, "btn_remove" -> 0x807A, posted to the parent window with the row
// index as wParam; every other name posts nothing.
//
// The operations mirror a report-style list control: columns, rows at an index, a number of
// item data per row.

#include <QTreeView>

#include "skin/skin.h"

namespace kivo::ui {

class CTransRowModel;
class CTransRowDelegate;

class CListCtrlEx : public QTreeView {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    // Appends or inserts a column of `width` pixels (headers are not shown). The column's
    // index, or -1.
    int InsertColumn(int column, const QString& heading, int width);
    void SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    // `column` takes whatever width the other columns leave, on every resize.
    void SetStretchColumn(int column);

    // Inserts a row with `text` in column 0 at `row` (clamped to the end); its index, or -1.
    int InsertItem(int row, const QString& text);
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const;
    bool SetItemData(int row, qintptr data);
    qintptr GetItemData(int row) const;
    // The first row whose item data equals `data`, or -1.
    int FindItemByData(qintptr data) const;

    // The skin's row-item notification (message 3010): kind 1 is a click on the element
    // named `item` of row `row`. Posts the mapped message to the parent; marks the record
    // handled when there is a parent. Returns the message posted, or 0.
    unsigned OnSkinRowItem(SkinRowClick& click);

    // Maps an element name to the message it posts (0 for none), ignoring case.
    static unsigned MessageOfElement(const QString& name);

    // A line shown in the middle while the list has no rows.
    void SetEmptyText(const QString& text);

    // Where the pointer is (for the painter): the row and the clickable element under it.
    int HoveredRow() const { return hoveredRow_; }
    const QString& HoveredElement() const { return hoveredElement_; }
    bool IsElementPressed() const { return !pressedElement_.isEmpty(); }

    CTransRowModel* RowModel() const { return model_; }
    CTransRowDelegate* RowDelegate() const { return delegate_; }

    // The clickable element at a point of the viewport: its row and name ("" for none).
    QString ElementAt(const QPoint& pos, int* row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void SetHover(int row, const QString& element);
    void UpdateRow(int row);

    CTransRowModel* model_;
    CTransRowDelegate* delegate_;
    QString emptyText_;
    int hoveredRow_ = -1;
    QString hoveredElement_;
    int pressedRow_ = -1;
    QString pressedElement_;
};

}  // namespace kivo::ui
