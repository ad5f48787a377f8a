// The transfer list's list control: rows and item data, the row-item notification mapped to
// the window's messages, and clicks on the painted elements.

#include <gtest/gtest.h>

#include <map>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include "recording_dialog.h"
#include "skin/skin.h"
#include "skin/skin_row_roles.h"
#include "test_environment.h"
#include "ui/list_ctrl_ex.h"
#include "ui/message_event.h"
#include "ui/trans_row_delegate.h"
#include "ui/trans_row_model.h"

namespace {

using CRecordingWindow = kivo::test::CRecordingDialog;
using kivo::ui::CListCtrlEx;

// A window holding a three-column list of `rows` rows, item data 100 + row.
struct ListInWindow {
    // Each row is inserted at position 0, starting from the highest data value. With 3 rows the
    // inserts place 102, then 101 above it, then 100 on top, so row i ends up with data 100 + i.
    // Every row's column 1 is given a "filename" value.
    explicit ListInWindow(int rows) {
        window.resize(620, 400);
        // The list is a child of the recording window. That parenting is what makes the list's
        // posted messages appear in window.received; the parentless list at the end of the second
        // test posts nothing.
        list = new CListCtrlEx(&window);
        list->setGeometry(0, 0, 600, 400);
        list->InsertColumn(0, QString(), 58);
        list->InsertColumn(1, QString(), 392);
        list->InsertColumn(2, QString(), 150);
        for (int i = rows - 1; i >= 0; --i) {
            const int row = list->InsertItem(0, QString());
            list->SetItemData(row, 100 + i);
            dsSetDrawItemValueEx(list, row, 1, L"filename", L"a.txt", 1);
        }
        window.show();
    }
    // The centre of element `name` in row `row` (scrolled into view first).
    QPoint ElementCentre(int row, const QString& name) {
        // Elements are laid out in column 2. The row is scrolled into view and events are
        // processed first, so that visualRect gives the on-screen rectangle, which matters for
        // rows far down such as the 70000th.
        const QModelIndex cell = list->model()->index(row, 2);
        list->scrollTo(cell);
        QCoreApplication::processEvents();
        // The row's style decides which elements the delegate lays out, so the element rectangles
        // are computed for the same style the painter uses.
        const QString style = cell.data(kivo::skin::kRowStyleRole).toString();
        for (const auto& e : list->RowDelegate()->Elements(list->visualRect(cell), style)) {
            if (e.name == name) return e.rect.center();
        }
        // A missing element records a failure but still returns a default point, so the test runs
        // on and its message expectations fail as well.
        ADD_FAILURE() << "no element " << name.toStdString() << " in row " << row;
        return {};
    }
    // The list posts its messages rather than sending them, so they reach window.received only
    // once the window's posted events are delivered here.
    void Deliver() { QCoreApplication::sendPostedEvents(&window, 0); }

    // The window owns the list through Qt parenting, so the list is never deleted on its own.
    CRecordingWindow window;
    CListCtrlEx* list;
};

TEST(ListCtrlEx, RowsKeepTheirItemDataWhereverTheyMove) {
    ListInWindow w(3);  // data 100, 101, 102
    EXPECT_EQ(w.list->GetItemCount(), 3);
    EXPECT_EQ(w.list->FindItemByData(101), 1);
    // Rows start with data 100, 101, 102. Inserting at row 0 moves 101 to row 2. Deleting row 1
    // removes 100 and leaves 7, 101, 102. A delete at row 5 fails, an insert at 99 returns the new
    // last index 3, and reading row -1 gives data 0.
    EXPECT_EQ(w.list->InsertItem(0, QStringLiteral("top")), 0);
    w.list->SetItemData(0, 7);
    EXPECT_EQ(w.list->FindItemByData(101), 2);
    EXPECT_TRUE(w.list->DeleteItem(1));  // 100
    EXPECT_EQ(w.list->FindItemByData(100), -1);
    EXPECT_EQ(w.list->GetItemData(0), 7);
    EXPECT_EQ(w.list->GetItemData(1), 101);
    EXPECT_FALSE(w.list->DeleteItem(5));
    EXPECT_EQ(w.list->InsertItem(99, QString()), 3);  // past the end: appended
    EXPECT_EQ(w.list->GetItemData(-1), 0);
    w.list->DeleteAllItems();
    EXPECT_EQ(w.list->GetItemCount(), 0);
}

TEST(ListCtrlEx, RowItemNamesMapToMessagesIgnoringCase) {
    const struct {
        const wchar_t* name;
        unsigned message;
    } cases[] = {
        {L"openfile", 0x806A},   {L"OpenFile", 0x806A},
        {L"OPENFOLDER", 0x806B}, {L"retry", 0x8075},
        {L"Retry", 0x8075},      {L"btn_start", 0x8078},
        {L"BTN_Start", 0x8078},  {L"btn_pause", 0x8079},
        {L"btn_remove", 0x807A}, {L"Btn_Remove", 0x807A},
        {L"btn_stop", 0},        {L"btn_", 0},
        {L"openfile2", 0},       {L"", 0},
    };
    ListInWindow w(1);
    // Each case uses a new row number from 3 upward, so a message carrying a stale row would not
    // match.
    int row = 3;
    for (const auto& c : cases) {
        SkinRowClick click;
        click.kind = 1;
        click.item = c.name;
        click.row = row;
        EXPECT_EQ(w.list->OnSkinRowItem(click), c.message);
        // The record is marked handled whether or not its name maps to a message; names outside
        // the table map to 0 and post nothing.
        EXPECT_EQ(click.handled, 1);
        w.Deliver();
        if (c.message != 0) {
            ASSERT_EQ(w.window.received.size(), 1u);
            EXPECT_EQ(w.window.received[0],
                      (CRecordingWindow::Message{c.message, static_cast<uintptr_t>(row), 0}));
        } else {
            EXPECT_TRUE(w.window.received.empty());
        }
        w.window.received.clear();
        ++row;
    }
    // Not a click: nothing posted, still handled.
    SkinRowClick other;
    other.kind = 2;
    other.item = L"retry";
    // A kind other than 1 is not treated as a click, yet it is still marked handled.
    EXPECT_EQ(w.list->OnSkinRowItem(other), 0u);
    EXPECT_EQ(other.handled, 1);
    // The notification can also arrive as message 3010 sent to the list.
    SkinRowClick sent;
    sent.item = L"OpenFolder";
    sent.row = 9;
    // The record travels by address in the event's last argument. sendEvent delivers
    // synchronously, so the local record is still alive while the list reads it.
    kivo::ui::CMessageEvent event(kSkinRowClickMessage, 0, reinterpret_cast<intptr_t>(&sent));
    QCoreApplication::sendEvent(w.list, &event);
    w.Deliver();
    ASSERT_EQ(w.window.received.size(), 1u);
    EXPECT_EQ(w.window.received[0], (CRecordingWindow::Message{0x806B, 9, 0}));

    // Without a parent there is nobody to tell and the record stays unhandled.
    CListCtrlEx orphan;
    SkinRowClick lost;
    lost.item = L"retry";
    // With no parent, the list returns 0 and leaves handled at 0.
    EXPECT_EQ(orphan.OnSkinRowItem(lost), 0u);
    EXPECT_EQ(lost.handled, 0);
}

TEST(ListCtrlEx, AClickOnAPaintedElementPostsItsMessageWithTheRow) {
    ListInWindow w(4);
    // Rows 2 and 3 are given styles that carry elements, while row 1 keeps none, so the click on
    // row 1 below hits no element.
    dsSetItemStyle(w.list, 2, 2, L"column2_retry", 1);
    dsSetItemStyle(w.list, 3, 2, L"column2_openlnk", 1);
    QWidget* viewport = w.list->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, w.ElementCentre(2, QStringLiteral("retry")));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, w.ElementCentre(3, QStringLiteral("openfile")));
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      w.ElementCentre(3, QStringLiteral("openfolder")));
    // A press on an element released elsewhere is no click; a row without elements has none.
    QTest::mousePress(viewport, Qt::LeftButton, {}, w.ElementCentre(2, QStringLiteral("retry")));
    // The release lands at (5, 5), away from the retry element, so this press adds no message.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
    const QRect plain = w.list->visualRect(w.list->model()->index(1, 2));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, plain.center());
    // A double click (press, release, double-click press, release) acts once: the file is
    // not opened twice.
    const QPoint open = w.ElementCentre(3, QStringLiteral("openfile"));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, open);
    // The double-click press and its release are sent by hand, so the viewport sees exactly press,
    // release, double-click press, release.
    QMouseEvent second(QEvent::MouseButtonDblClick, open, viewport->mapToGlobal(open),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &second);
    QMouseEvent release(QEvent::MouseButtonRelease, open, viewport->mapToGlobal(open),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
    w.Deliver();
    // Messages arrive in this order: retry on row 2, openfile and openfolder on row 3, and then
    // one openfile on row 3 for the whole double click.
    const std::vector<CRecordingWindow::Message> expected = {
        {0x8075, 2, 0}, {0x806A, 3, 0}, {0x806B, 3, 0}, {0x806A, 3, 0}};
    EXPECT_EQ(w.window.received, expected);
}

TEST(ListCtrlEx, IconButtonsOfTheRunningRowsPostTheirMessagesAndTellTheirNames) {
    ListInWindow w(3);
    // Each row's style, the elements it offers in order, and what a screen reader hears.
    const struct Case {
        const wchar_t* style;
        std::vector<QString> elements;
        QString spoken;
    } cases[] = {
        {L"column2_doing", {"btn_pause", "btn_remove"}, "暂停 删除"},
        {L"column2_paused", {"btn_start", "btn_remove"}, "开始 删除"},
        {L"column2_retry", {"retry", "btn_start", "btn_remove"}, "重试 开始 删除"},
    };
    const std::map<QString, std::pair<unsigned, QString>> expected = {
        {"btn_pause", {0x8079, "暂停"}},
        {"btn_start", {0x8078, "开始"}},
        {"btn_remove", {0x807A, "删除"}},
        {"retry", {0x8075, "重试"}},
    };
    QWidget* viewport = w.list->viewport();
    for (int row = 0; row < 3; ++row) {
        const Case& c = cases[row];
        // Case i goes with row i. The style is set on the row and the elements are computed from
        // that same style, so names, rectangles and spoken text all describe one layout.
        dsSetItemStyle(w.list, row, 2, c.style, 1);
        const QModelIndex cell = w.list->model()->index(row, 2);
        const auto elements = w.list->RowDelegate()->Elements(w.list->visualRect(cell),
                                                              QString::fromWCharArray(c.style));
        std::vector<QString> names;
        for (const auto& e : elements) names.push_back(e.name);
        EXPECT_EQ(names, c.elements) << row;
        // The spoken text is the element labels joined by single spaces, in the same order as the
        // elements.
        EXPECT_EQ(cell.data(Qt::AccessibleTextRole).toString(), c.spoken);
        for (const auto& e : elements) {
            // Inside the cell, apart from each other, and each a click with its own message.
            EXPECT_TRUE(w.list->visualRect(cell).contains(e.rect)) << e.name.toStdString();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, e.rect.center());
            w.Deliver();
            ASSERT_EQ(w.window.received.size(), 1u) << e.name.toStdString();
            EXPECT_EQ(w.window.received[0],
                      (CRecordingWindow::Message{expected.at(e.name).first,
                                                 static_cast<uintptr_t>(row), 0}));
            w.window.received.clear();
            // Its tooltip is its label.
            QHelpEvent tip(QEvent::ToolTip, e.rect.center(),
                           viewport->mapToGlobal(e.rect.center()));
            QCoreApplication::sendEvent(viewport, &tip);
            // The tooltip is read while it is shown and then hidden, so the next element's check
            // cannot see a leftover text.
            EXPECT_EQ(QToolTip::text(), expected.at(e.name).second) << e.name.toStdString();
            QToolTip::hideText();
        }
        // Only neighbouring elements are compared, which works because the elements come back in
        // layout order.
        for (size_t i = 1; i < elements.size(); ++i)
            EXPECT_FALSE(elements[i - 1].rect.intersects(elements[i].rect));
    }
}

TEST(ListCtrlEx, TensOfThousandsOfRowsAndTheirWholeIndex) {
    // Rows are model entries painted on demand, so a list this long stays cheap; and a row
    // beyond 65535 is posted with its whole index.
    constexpr int kRows = 70000;
    ListInWindow w(0);
    auto* model = w.list->RowModel();
    // Rows are added in one insertRows call on the model instead of 70000 InsertItem calls.
    ASSERT_TRUE(model->insertRows(0, kRows));
    // Item data equals the row, so FindItemByData(kRows - 1) must return the last row.
    for (int row = 0; row < kRows; ++row) w.list->SetItemData(row, row);
    dsSetItemStyle(w.list, kRows - 1, 2, L"column2_retry", 1);
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {},
                      w.ElementCentre(kRows - 1, QStringLiteral("retry")));
    w.Deliver();
    ASSERT_EQ(w.window.received.size(), 1u);
    EXPECT_EQ(w.window.received[0].wParam, static_cast<uintptr_t>(kRows - 1));
    EXPECT_EQ(w.list->FindItemByData(kRows - 1), kRows - 1);
    // Every row reports the delegate's fixed height, which is what lets a long list stay cheap to
    // lay out.
    EXPECT_EQ(w.list->sizeHintForRow(0), kivo::ui::CTransRowDelegate::kRowHeight);
}

}  // namespace
