// The main file list: item operations, bulk rebuilds as one model reset, right clicks and
// dropped files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "test_environment.h"
#include "ui/file_icon_strip.h"
#include "ui/kivo_list_delegate.h"
#include "ui/kivo_list_view.h"

namespace {

using kivo::ui::CKivoListItem;
using kivo::ui::CKivoListView;

// Every item sits in workspace "ws1", so rows differ by text, image index and file id. The
// (workspace, file id) pair is what FindItemByIds and GetItemIds read back.
CKivoListItem Item(const QString& text, int image, const std::string& fileId) {
    return CKivoListItem{text, image, "ws1", fileId};
}

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_.resize(600, 400);
        // Four rows chosen for matching rules: rows 1 and 3 share the text "a.txt" with different
        // images and ids, and row 2 "A.txt" differs from them only by case.
        list_.SetItems({Item("设计", 31, "f1"), Item("a.txt", 2, "f2"), Item("A.txt", 2, "f3"),
                        Item("a.txt", 34, "f4")});
        list_.show();
    }
    CKivoListView list_;
};

// The start row is excluded from the search. -1 searches from row 0; start 1 skips row 1 and finds
// row 3; start 3 has nothing after it and gives -1. "A.txt" finds row 2, not 1, so matching is
// case-sensitive. The prefix "a.tx" and the empty text find nothing.
TEST_F(ListViewTest, FindsTheFirstItemWithExactlyThatText) {
    const struct {
        const char* text;
        int start;
        int found;
    } cases[] = {
        {"a.txt", -1, 1}, {"a.txt", 1, 3},  {"a.txt", 3, -1}, {"A.txt", -1, 2},
        {"设计", -1, 0},  {"a.tx", -1, -1}, {"", -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list_.FindItem(QString::fromUtf8(c.text), c.start), c.found) << c.text;
    // Both ids must match: the same file id under "ws2" finds no row.
    EXPECT_EQ(list_.FindItemByIds("ws1", "f4"), 3);
    EXPECT_EQ(list_.FindItemByIds("ws2", "f4"), -1);
}

TEST_F(ListViewTest, DeletingAndChangingIconsKeepTheOtherRowsAndTheirIds) {
    // Removes row 1, the first "a.txt". Later rows shift up one: "A.txt" moves from 2 to 1, and id
    // f4 moves from 3 to 2.
    ASSERT_TRUE(list_.DeleteItem(list_.FindItem("a.txt")));
    EXPECT_EQ(list_.GetItemCount(), 3);
    EXPECT_EQ(list_.GetItemText(1), "A.txt");
    EXPECT_EQ(list_.GetItemIds(2)->fileId, "f4");
    // With three rows left, 3 is one past the end and -1 is below the start, so both deletes fail.
    EXPECT_FALSE(list_.DeleteItem(3));
    EXPECT_FALSE(list_.DeleteItem(-1));

    ASSERT_TRUE(list_.SetItemImage(1, 34));
    EXPECT_EQ(list_.GetItemImage(1), 34);
    // The model exposes the image index under Qt::UserRole + 1, so a changed image must show there
    // as well as through GetItemImage.
    EXPECT_EQ(list_.ListModel()->data(list_.ListModel()->index(1), Qt::UserRole + 1).toInt(), 34);
    EXPECT_FALSE(list_.SetItemImage(7, 1));
    // An out-of-range row gives an empty optional, not a default id pair.
    EXPECT_FALSE(list_.GetItemIds(7).has_value());
}

TEST_F(ListViewTest, SelectionFollowsSelectItemAndAnAppendedItem) {
    // A freshly filled list has no selection.
    EXPECT_EQ(list_.GetSelectedIndex(), -1);
    list_.SelectItem(2);
    EXPECT_EQ(list_.GetSelectedIndex(), 2);
    list_.SelectItem(9);  // out of range: nothing changes
    EXPECT_EQ(list_.GetSelectedIndex(), 2);

    // InsertItem appends. With rows 0 to 3 present, the new row is 4, and the returned index is
    // used to select it.
    const int added = list_.InsertItem(Item("新建文件夹", 31, "f5"));
    EXPECT_EQ(added, 4);
    list_.SelectItem(added);
    list_.ScrollToBottom();
    EXPECT_EQ(list_.GetSelectedIndex(), 4);
    EXPECT_EQ(list_.GetItemIds(4)->fileId, "f5");

    // Clearing the rows also clears the selection back to -1.
    list_.DeleteAllItems();
    EXPECT_EQ(list_.GetItemCount(), 0);
    EXPECT_EQ(list_.GetSelectedIndex(), -1);
}

// Spies on the three model signals show how a bulk change reaches attached views.
TEST_F(ListViewTest, ARebuildOfTenThousandItemsIsOneResetWithoutRowSignals) {
    auto* model = list_.ListModel();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    std::vector<CKivoListItem> items;
    for (int i = 0; i < 10000; ++i)
        items.push_back(Item(QStringLiteral("file %1.txt").arg(i), 2, std::to_string(i)));
    // Replacing all rows emits exactly one modelReset. Items is left usable afterwards and is
    // moved only on the next call.
    list_.SetItems(items);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(list_.GetItemCount(), 10000);

    // Appending in bulk is also a single reset, not rowsInserted or dataChanged per row. The count
    // doubles from 10000 to 20000.
    list_.AppendItems(std::move(items));
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(list_.GetItemCount(), 20000);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(changed.size(), 0);
    // "file 9999.txt" is now at rows 9999 and 19999. Starting after row 10000 skips the first copy
    // and finds the appended one at 10000 + 9999.
    EXPECT_EQ(list_.FindItem("file 9999.txt", 10000), 19999);
}

TEST_F(ListViewTest, RightClickSelectsTheItemUnderTheCursor) {
    QSignalSpy right(&list_, &CKivoListView::ItemRightClicked);
    // The second row's rectangle on screen; the event is sent to the viewport, where the list
    // handles mouse input.
    const QRect second = list_.visualRect(list_.ListModel()->index(1));
    ASSERT_TRUE(second.isValid());
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, second.center(),
                             list_.viewport()->mapToGlobal(second.center()));
    QCoreApplication::sendEvent(list_.viewport(), &onItem);
    ASSERT_EQ(right.size(), 1);
    EXPECT_EQ(right[0][0].toInt(), 1);
    // The right click moves the selection to the row under the cursor before the signal's receiver
    // acts.
    EXPECT_EQ(list_.GetSelectedIndex(), 1);

    // Two pixels inside the viewport's bottom-right corner, well below the four rows in a 600 x
    // 400 view.
    const QPoint empty(list_.viewport()->width() - 2, list_.viewport()->height() - 2);
    QContextMenuEvent offItems(QContextMenuEvent::Mouse, empty,
                               list_.viewport()->mapToGlobal(empty));
    QCoreApplication::sendEvent(list_.viewport(), &offItems);
    ASSERT_EQ(right.size(), 2);
    // A right click on empty space still signals, with row -1.
    EXPECT_EQ(right[1][0].toInt(), -1);
}

TEST_F(ListViewTest, DoubleClickNamesTheRow) {
    QSignalSpy opened(&list_, &CKivoListView::ItemDoubleClicked);
    const QRect third = list_.visualRect(list_.ListModel()->index(2));
    // A double click is a press and release, then the double-click press.
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, third.center());
    // The first click plus the double-click press together make one double click, reported once
    // with row 2.
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toInt(), 2);
}

// Drops carry local files and folders to the main window; other URLs are left out, and a
// drop with none of them is refused.
TEST_F(ListViewTest, DropsPassOnOnlyLocalFilesAndFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file and a folder are made on disk, because only existing local paths pass the filter.
    const QString file = dir.filePath("报告 1.docx");
    const QString folder = dir.filePath("图纸");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkdir(folder));

    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(file), QUrl("https://example.invalid/x.txt"),
                   QUrl::fromLocalFile(folder), QUrl::fromLocalFile(dir.filePath("gone.txt"))});
    // Of four URLs, only the existing file and folder stay, in their original order. The https URL
    // is not local, and gone.txt was never created. A null mime pointer gives an empty list.
    EXPECT_EQ(CKivoListView::LocalPathsOf(&mixed), (QStringList{file, folder}));
    EXPECT_TRUE(CKivoListView::LocalPathsOf(nullptr).isEmpty());

    QSignalSpy dropped(&list_, &CKivoListView::FilesDropped);
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &enter);
    // The drag is accepted on entry because at least one local path is present.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &drop);
    ASSERT_EQ(dropped.size(), 1);
    // The drop emits FilesDropped once, carrying the same filtered list.
    EXPECT_EQ(dropped[0][0].toStringList(), (QStringList{file, folder}));
    EXPECT_TRUE(drop.isAccepted());

    QMimeData remoteOnly;
    remoteOnly.setUrls({QUrl("https://example.invalid/x.txt")});
    QDragEnterEvent refusedEnter(at, Qt::CopyAction, &remoteOnly, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &refusedEnter);
    // With no local path the drag is refused at entry, and a drop sent anyway is refused too, with
    // no new signal.
    EXPECT_FALSE(refusedEnter.isAccepted());
    QDropEvent refused(at, Qt::CopyAction, &remoteOnly, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &refused);
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(list_.GetItemCount(), 4);  // the model takes no drops itself
}

TEST(ListView, HasTheAccessibleNameOfTheFileList) {
    CKivoListView list;
    EXPECT_EQ(list.accessibleName(), "文件列表");
}

}  // namespace

namespace {

// A long name shows on two lines, the second cut with an ellipsis, never on a third line
// that the cell would clip.
TEST(ListView, NamesTakeAtMostTwoLinesAndTheSecondIsElided) {
    QFont font;
    font.setPixelSize(13);
    const int width = 92;
    const QFontMetrics metrics(font);
    const QString shortName = "a.txt";
    EXPECT_EQ(kivo::ui::CKivoListDelegate::TwoLines(shortName, font, width), shortName);

    // A name far wider than 92 pixels at 13 pixels, so it cannot fit on two full lines.
    const QString longName = "一个名字非常非常长的文件用来看看省略号会不会出现在第二行的末尾.txt";
    const QString shown = kivo::ui::CKivoListDelegate::TwoLines(longName, font, width);
    // The returned text marks its line break with QChar::LineSeparator; a short name comes back
    // unchanged with none.
    const QStringList lines = shown.split(QChar::LineSeparator);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(longName.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
}

}  // namespace
