/*
 * Draws a path bar: an up button followed by one clickable item per folder, laid out left to right
 * at widths each item sets for itself. AddItem appends a folder and StepUp drops the last one.
 * Clicking an item removes every item after it and emits FolderClicked for the clicked folder. The
 * up button posts WM_FOLDER_UP to the main window's handle once one is set. The bar accepts
 * Escape, Return, Enter and Space itself, so these keys never act on its children or reach its
 * parent.
 */
#include "pathbar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <algorithm>

#include "messages.h"
#include "path_item.h"
#include "skin/skin.h"

namespace kivo::ui {
namespace {

constexpr int kLeftMargin = 10;
constexpr int kUpButtonWidth = 60;
constexpr int kUpButtonHeight = 24;
constexpr int kGapAfterUp = 12;
constexpr int kGapBetweenItems = 4;

// ShortcutOverride is included so that these keys are delivered as key presses here instead of
// firing a shortcut.
bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Space;
}

}  // namespace

CPathbar::CPathbar(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("路径"));
    up_ = new QPushButton(QStringLiteral("向上"), this);
    up_->setObjectName(QStringLiteral("1004"));
    up_->setAccessibleName(QStringLiteral("向上"));
    // With no focus, the up button responds only to the mouse.
    up_->setFocusPolicy(Qt::NoFocus);
    up_->installEventFilter(this);
    connect(up_, &QPushButton::clicked, this, [this] {
        // A zero handle means no main window has been set, so nothing is posted.
        if (mainWindow_) CMessageRouter::PostMessage(mainWindow_, WM_FOLDER_UP, 0, 0);
    });
    resize(600, 33);
}

void CPathbar::InitDialog() {
    // Runs once, on the first show; later shows only reach the guard.
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinDialog, L"pathbar", 0);
    dsSkinWindow(up_, kSkinButton, L"uptobtn", 0);
    Layout();
}

void CPathbar::showEvent(QShowEvent* event) {
    InitDialog();
    QWidget::showEvent(event);
}

void CPathbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CPathbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A plain QWidget subclass paints no style-sheet background by itself, so the primitive is
    // drawn here.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CPathbar::keyPressEvent(QKeyEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CPathbar::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        // The accepted ShortcutOverride is let through so that a KeyPress follows. The KeyPress
        // itself is consumed, so the button or item never sees it.
        return event->type() == QEvent::KeyPress;
    }
    return QWidget::eventFilter(watched, event);
}

CPathItem* CPathbar::GetItem(int index) const {
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

void CPathbar::AddItem(const std::string& workspaceId, const std::string& folderId) {
    // A folder already anywhere in the bar is not added again, even if it is not the last item.
    const bool present = std::any_of(items_.begin(), items_.end(), [&](const auto& item) {
        return item->WorkspaceId() == workspaceId && item->FolderId() == folderId;
    });
    if (present) return;
    auto* item = new CPathItem(this);
    item->SetIds(workspaceId, folderId);
    item->SetLast(1);
    dsSkinWindow(item, kSkinStatic, L"pathitemstatic", 0);
    item->Refresh();
    item->installEventFilter(this);
    connect(item, &CPathItem::Clicked, this, &CPathbar::OnItemClicked);
    if (!items_.empty()) {
        // The old last item is refreshed so it gains the " >" suffix and the wider width that goes
        // with it.
        items_.back()->SetLast(0);
        items_.back()->Refresh();
    }
    items_.push_back(item);
    item->show();
    Layout();
}

void CPathbar::StepUp() {
    // The first item always stays; with fewer than two items nothing changes.
    if (items_.size() < 2) return;
    items_.back()->hide();
    // Items are hidden at once and deleted later, because they may still be on the call stack.
    items_.back()->deleteLater();
    items_.pop_back();
    MarkLast();
}

void CPathbar::Clear() {
    for (auto& item : items_) {
        item->hide();
        item->deleteLater();
    }
    items_.clear();
    Layout();
}

void CPathbar::OnItemClicked(CPathItem* clicked) {
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const CPathItem* item) { return item == clicked; });
    // A click from an item that was already removed but not yet deleted is ignored.
    if (found == items_.end()) return;
    const std::string workspaceId = clicked->WorkspaceId();
    const std::string folderId = clicked->FolderId();
    for (auto it = found + 1; it != items_.end(); ++it) {
        (*it)->hide();
        (*it)->deleteLater();
    }
    // For example, with A > B > C, clicking B removes C, makes B the last item and emits B's ids.
    items_.erase(found + 1, items_.end());
    MarkLast();
    // The signal is emitted only after the bar has been trimmed, so receivers see the final path.
    emit FolderClicked(workspaceId, folderId);
}

void CPathbar::MarkLast() {
    if (!items_.empty()) {
        items_.back()->SetLast(1);
        items_.back()->Refresh();
    }
    Layout();
}

void CPathbar::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    // The button is centred vertically. At the bar's height of 33 it is 24 high, with (33 - 24) /
    // 2 = 4 pixels above it.
    const int buttonHeight = std::min(kUpButtonHeight, area.height());
    up_->setGeometry(area.left() + kLeftMargin, area.top() + (area.height() - buttonHeight) / 2,
                     kUpButtonWidth, buttonHeight);
    // Adding 1 moves past QRect::right(), which is inclusive. From a left edge of 0, the button
    // spans 10 to 69, so the first item starts at 70 + 12 = 82.
    int x = up_->geometry().right() + 1 + kGapAfterUp;
    for (const auto& item : items_) {
        // Each item keeps the width its Refresh computed and takes the bar's full height.
        item->setGeometry(x, area.top(), item->width(), area.height());
        x += item->width() + kGapBetweenItems;
    }
}

}  // namespace kivo::ui
