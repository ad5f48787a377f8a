/*
 * Shows the transfer list as a flat, headerless QTreeView over CTransRowModel, painted by
 * CTransRowDelegate. The delegate names the clickable element under a point; this view tracks the
 * hovered and pressed row and element, repaints only the rows involved, and turns a press and
 * release on the same element into a message. That message goes to the parent widget as a posted
 * CMessageEvent with the row in wParam. A SkinRowClick arriving in a message event takes the same
 * path. With no rows it paints a grey placeholder text.
 */
#include "list_ctrl_ex.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include "message_event.h"
#include "trans_list_messages.h"
#include "trans_row_delegate.h"
#include "trans_row_model.h"

namespace kivo::ui {

CListCtrlEx::CListCtrlEx(QWidget* parent)
    : QTreeView(parent), model_(new CTransRowModel(this)), delegate_(new CTransRowDelegate(this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // one measured row serves all: thousands stay cheap
    setHeaderHidden(true);
    // Rows never highlight; actions come only from the elements inside them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tracking delivers mouse moves with no button held, which the hover state needs.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    header()->setStretchLastSection(false);
    // A minimum of 0 lets a column be given width 0.
    header()->setMinimumSectionSize(0);
}

CListCtrlEx::~CListCtrlEx() = default;

int CListCtrlEx::InsertColumn(int column, const QString& /*heading*/, int width) {
    // The column is clamped to 0..columnCount, so -1 inserts first and any larger number appends;
    // the heading is unused because the header is hidden.
    column = std::clamp(column, 0, model_->columnCount());
    if (!model_->insertColumns(column, 1)) return -1;
    SetColumnWidth(column, width);
    return column;
}

void CListCtrlEx::SetColumnWidth(int column, int width) {
    // Negative widths become 0.
    header()->resizeSection(column, std::max(0, width));
}

int CListCtrlEx::GetColumnWidth(int column) const { return header()->sectionSize(column); }

void CListCtrlEx::SetStretchColumn(int column) {
    header()->setSectionResizeMode(column, QHeaderView::Stretch);
}

int CListCtrlEx::InsertItem(int row, const QString& text) {
    // The row is clamped like columns; with no columns yet the row is still inserted, only without
    // its text.
    row = std::clamp(row, 0, model_->rowCount());
    if (!model_->insertRows(row, 1)) return -1;
    if (model_->columnCount() > 0) model_->setData(model_->index(row, 0), text, Qt::DisplayRole);
    return row;
}

bool CListCtrlEx::DeleteItem(int row) {
    // Hover is cleared before the hovered row goes, which also resets the cursor.
    if (row == hoveredRow_) SetHover(-1, {});
    return model_->removeRows(row, 1);
}

void CListCtrlEx::DeleteAllItems() {
    SetHover(-1, {});
    if (model_->rowCount() > 0) model_->removeRows(0, model_->rowCount());
}

int CListCtrlEx::GetItemCount() const { return model_->rowCount(); }

bool CListCtrlEx::SetItemData(int row, qintptr data) {
    if (row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) return false;
    // The value is kept in column 0 under Qt::UserRole as a qlonglong.
    return model_->setData(model_->index(row, 0), QVariant::fromValue<qlonglong>(data),
                           Qt::UserRole);
}

qintptr CListCtrlEx::GetItemData(int row) const { return model_->ItemData(row); }

int CListCtrlEx::FindItemByData(qintptr data) const { return model_->FindItemData(data); }

// Maps an element name to its transfer message, ignoring case; an unknown name gives 0.
unsigned CListCtrlEx::MessageOfElement(const QString& name) {
    static const struct {
        const char* name;
        unsigned message;
    } kMap[] = {
        {"openfile", WM_OPEN_DONE_FILE},  {"openfolder", WM_OPEN_DONE_FOLDER},
        {"retry", WM_RETRY_TRANSFER},     {"btn_start", WM_START_TRANSFER},
        {"btn_pause", WM_PAUSE_TRANSFER}, {"btn_remove", WM_REMOVE_TRANSFER},
    };
    for (const auto& entry : kMap) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) return entry.message;
    }
    return 0;
}

// Only kind 1 with an element name is acted on. The message is posted, not sent, so the parent
// handles it later from the event loop with the row in wParam. handled is set whenever there is a
// parent, even for an unknown element. The message posted is returned, or 0.
unsigned CListCtrlEx::OnSkinRowItem(SkinRowClick& click) {
    QWidget* parent = parentWidget();
    unsigned posted = 0;
    if (click.kind == 1 && click.item) {
        const unsigned message = MessageOfElement(QString::fromWCharArray(click.item));
        if (message != 0 && parent) {
            QCoreApplication::postEvent(
                parent, new CMessageEvent(message, static_cast<uintptr_t>(click.row), 0));
            posted = message;
        }
    }
    if (parent) click.handled = 1;
    return posted;
}

bool CListCtrlEx::event(QEvent* event) {
    if (event->type() == CMessageEvent::EventType()) {
        auto* message = static_cast<CMessageEvent*>(event);
        // lParam carries a pointer to the SkinRowClick; a zero lParam falls through to QTreeView.
        if (message->Message() == kSkinRowClickMessage && message->LParam() != 0) {
            OnSkinRowItem(*reinterpret_cast<SkinRowClick*>(message->LParam()));
            return true;
        }
    }
    return QTreeView::event(event);
}

void CListCtrlEx::SetEmptyText(const QString& text) {
    emptyText_ = text;
    viewport()->update();
}

// Outside any row the result is empty and *row is -1; over a row *row is set even when no element
// is there.
QString CListCtrlEx::ElementAt(const QPoint& pos, int* row) const {
    const QModelIndex index = indexAt(pos);
    if (row) *row = index.isValid() ? index.row() : -1;
    if (!index.isValid()) return {};
    return delegate_->ElementAt(visualRect(index), index, pos);
}

void CListCtrlEx::UpdateRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const QRect first = visualRect(model_->index(row, 0));
    // The whole width of the row is repainted, taking its top and height from column 0.
    viewport()->update(QRect(0, first.top(), viewport()->width(), first.height()));
}

void CListCtrlEx::SetHover(int row, const QString& element) {
    // Nothing changed, so nothing is repainted.
    if (row == hoveredRow_ && element == hoveredElement_) return;
    const int previous = hoveredRow_;
    hoveredRow_ = row;
    hoveredElement_ = element;
    if (element.isEmpty()) {
        viewport()->unsetCursor();
    } else {
        viewport()->setCursor(Qt::PointingHandCursor);
    }
    // UpdateRow ignores -1, and when only the element changed within one row that row is repainted
    // once.
    UpdateRow(previous);
    if (row != previous) UpdateRow(row);
}

void CListCtrlEx::mouseMoveEvent(QMouseEvent* event) {
    int row = -1;
    const QString element = ElementAt(event->position().toPoint(), &row);
    SetHover(row, element);
    event->accept();
}

void CListCtrlEx::leaveEvent(QEvent* event) {
    SetHover(-1, {});
    QTreeView::leaveEvent(event);
}

void CListCtrlEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The press remembers element and row, and the row is redrawn in its pressed look.
        pressedElement_ = ElementAt(event->position().toPoint(), &pressedRow_);
        UpdateRow(pressedRow_);
    }
    // The base class is not called, so a press neither selects nor edits; it only takes focus.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void CListCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressedElement_.isEmpty()) {
        event->accept();
        return;
    }
    int row = -1;
    const QString element = ElementAt(event->position().toPoint(), &row);
    const QString pressed = pressedElement_;
    const int pressedRow = pressedRow_;
    // The press state is cleared before any check, so every return path leaves it reset.
    pressedElement_.clear();
    pressedRow_ = -1;
    UpdateRow(pressedRow);
    // A click is a press and a release on the same element.
    if (element.isEmpty() || element != pressed || row != pressedRow) {
        event->accept();
        return;
    }
    const std::wstring name = element.toStdWString();
    SkinRowClick click;
    click.kind = 1;
    // click.item points into `name`, which lives until this method returns; OnSkinRowItem reads it
    // before then, and the posted event carries only the message and row.
    click.item = name.c_str();
    click.row = row;
    OnSkinRowItem(click);
    event->accept();
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of a double click has already acted; the second press starts nothing,
    // so a file is not opened twice.
    event->accept();
}

void CListCtrlEx::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    // The placeholder is drawn only with no rows and a non-empty text, on top of the base
    // painting.
    if (model_->rowCount() > 0 || emptyText_.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(QColor(QStringLiteral("#8f959e")));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, emptyText_);
}

}  // namespace kivo::ui
