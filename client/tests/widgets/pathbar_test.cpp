// The path bar: items named from the model, duplicates ignored, stepping up, clicks that cut
// the path, and the Up button's message.

#include <VQKernel/VQKernel.h>
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <mutex>

#include "recording_window.h"
#include "test_environment.h"
#include "ui/messages.h"
#include "ui/path_item.h"
#include "ui/pathbar.h"

namespace {

using kivo::test::CRecordingWindow;
using kivo::ui::CPathbar;
using kivo::ui::CPathItem;

// Builds a folder node in workspace "pb-ws" with the given id, parent id and name.
std::shared_ptr<ZULFileInfo> Folder(const std::string& id, const std::string& parent,
                                    const std::wstring& name) {
    auto info = std::make_shared<ZULFileInfo>();
    info->id = id;
    info->parentId = parent;
    info->fileName = name;
    info->isFolder = true;
    info->workspaceId = "pb-ws";
    return info;
}

// A workspace "团队空间" with the folder chain root > 设计 > 图纸 > 2024 in the kernel's model.
class PathbarTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test sees the same workspace and folder chain in the
    // kernel's model.
    static void SetUpTestSuite() {
        auto kernel = IVQKernel::GetInstance();
        // The kernel's model lock is held for the whole insertion.
        std::lock_guard guard(kernel->GetModelLock());
        auto workspaces = kernel->GetWorkSpacePtr();
        WorkSpaceElement ws;
        ws.id = "pb-ws";
        ws.name = L"团队空间";
        // Root is the workspace's root folder id. In the bar that folder shows the workspace name
        // 团队空间, not its own name "root".
        ws.rootPathId = "pb-root";
        workspaces->insertNode(ws);
        workspaces->AddFileNode("pb-ws",
                                {Folder("pb-root", "", L"root"), Folder("pb-a", "pb-root", L"设计"),
                                 Folder("pb-b", "pb-a", L"图纸"), Folder("pb-c", "pb-b", L"2024")});
    }

    void SetUp() override {
        // Gives the bar the recording window's handle, so posted messages end up in
        // window_.received.
        bar_.SetMainWindow(window_.GetSafeHwnd());
        bar_.resize(700, 33);
        bar_.show();
    }

    void AddChain() {
        // Adds the chain from the root down to the deepest folder.
        for (const char* id : {"pb-root", "pb-a", "pb-b", "pb-c"}) bar_.AddItem("pb-ws", id);
    }

    QStringList Texts() const {
        QStringList texts;
        for (int i = 0; i < bar_.GetItemCount(); ++i) texts << bar_.GetItem(i)->text();
        return texts;
    }

    CRecordingWindow window_;
    CPathbar bar_;
};

TEST_F(PathbarTest, ItemsShowTheirNamesWithASeparatorExceptTheLast) {
    AddChain();
    // Every item but the last carries " >" after its name. Only item 3 reports IsLast as 1.
    EXPECT_EQ(Texts(), (QStringList{"团队空间 >", "设计 >", "图纸 >", "2024"}));
    for (int i = 0; i < bar_.GetItemCount(); ++i)
        EXPECT_EQ(bar_.GetItem(i)->IsLast(), i == 3 ? 1 : 0) << i;

    // Each item is as wide as its text (not clipped), and they follow the Up button in order.
    int left = bar_.UpButton()->geometry().right();
    for (int i = 0; i < bar_.GetItemCount(); ++i) {
        CPathItem* item = bar_.GetItem(i);
        // Each item is at least as wide as its text measures, so no name is clipped.
        EXPECT_GE(item->contentsRect().width(),
                  QFontMetrics(item->font()).horizontalAdvance(item->text()))
            << i;
        // Each item starts to the right of the previous one, the first after the Up button.
        EXPECT_GT(item->x(), left) << i;
        left = item->geometry().right();
    }
}

TEST_F(PathbarTest, AddingAPairAlreadyInTheBarChangesNothing) {
    AddChain();
    // Pairs already present leave the four items as they are.
    bar_.AddItem("pb-ws", "pb-a");
    bar_.AddItem("pb-ws", "pb-c");
    EXPECT_EQ(Texts(), (QStringList{"团队空间 >", "设计 >", "图纸 >", "2024"}));
    // The same folder id in another workspace is another item.
    bar_.AddItem("other-ws", "pb-a");
    // 4 + 1 = 5 items.
    EXPECT_EQ(bar_.GetItemCount(), 5);
}

TEST_F(PathbarTest, SteppingUpDropsTheLastItemButNeverTheRoot) {
    AddChain();
    // Dropping "2024" turns 图纸 into the last item, without its separator.
    bar_.StepUp();
    EXPECT_EQ(Texts(), (QStringList{"团队空间 >", "设计 >", "图纸"}));
    bar_.StepUp();
    bar_.StepUp();
    EXPECT_EQ(Texts(), (QStringList{"团队空间"}));
    bar_.StepUp();  // only the root is left: nothing happens
    EXPECT_EQ(Texts(), (QStringList{"团队空间"}));
    // The remaining root is marked last.
    EXPECT_EQ(bar_.GetItem(0)->IsLast(), 1);
}

TEST_F(PathbarTest, ClickingAnItemCutsThePathAfterItAndNamesItsFolder) {
    AddChain();
    QSignalSpy clicked(&bar_, &CPathbar::FolderClicked);
    // A left click on item 1 removes items 2 and 3.
    QTest::mouseClick(bar_.GetItem(1), Qt::LeftButton);
    EXPECT_EQ(Texts(), (QStringList{"团队空间 >", "设计"}));
    EXPECT_EQ(bar_.GetItem(1)->IsLast(), 1);
    ASSERT_EQ(clicked.size(), 1);
    // FolderClicked carries the workspace id and folder id as std::string values.
    EXPECT_EQ(clicked[0][0].value<std::string>(), "pb-ws");
    EXPECT_EQ(clicked[0][1].value<std::string>(), "pb-a");

    // Opening the next folder again extends the cut path.
    bar_.AddItem("pb-ws", "pb-b");
    EXPECT_EQ(Texts(), (QStringList{"团队空间 >", "设计 >", "图纸"}));

    // A right click is no click on the folder.
    QTest::mouseClick(bar_.GetItem(0), Qt::RightButton);
    EXPECT_EQ(bar_.GetItemCount(), 3);
    // The right click changed neither the items nor the signal count.
    EXPECT_EQ(clicked.size(), 1);
}

TEST_F(PathbarTest, UpButtonPostsFolderUpToTheMainWindow) {
    AddChain();
    QTest::mouseClick(bar_.UpButton(), Qt::LeftButton);
    // The message is posted, so the test waits while events run until it arrives.
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !window_.received.empty(); }));
    // WM_FOLDER_UP with wParam and lParam both 0.
    EXPECT_EQ(window_.received.front(), (CRecordingWindow::Message{kivo::ui::WM_FOLDER_UP, 0, 0}));
    // The bar itself does not step up: the main window decides.
    EXPECT_EQ(bar_.GetItemCount(), 4);
}

TEST_F(PathbarTest, EscapeEnterAndSpaceDoNothing) {
    AddChain();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // Each key goes both to the bar and to its Up button.
        QTest::keyClick(&bar_, key);
        QTest::keyClick(bar_.UpButton(), key);
    }
    // Any posted message is delivered before the window's list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_.received.empty());
    EXPECT_EQ(bar_.GetItemCount(), 4);
    EXPECT_TRUE(bar_.isVisible());
}

TEST_F(PathbarTest, ClearEmptiesTheBarForTheNextWorkspace) {
    AddChain();
    bar_.Clear();
    EXPECT_EQ(bar_.GetItemCount(), 0);
    // Stepping up on an empty bar does nothing.
    bar_.StepUp();
    bar_.AddItem("pb-ws", "pb-a");
    // After Clear the added folder stands alone, as the last item with no separator. Its root is
    // not put back.
    EXPECT_EQ(Texts(), (QStringList{"设计"}));
}

TEST(PathItem, ATrailingBlankIsMeasuredAsWideAsALetter) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // A trailing blank is measured as if it were "a", so "a b " measures like "a b a". Text
    // without one measures as is, and the empty text measures 0.
    EXPECT_EQ(CPathItem::MeasureText(font, "a b "), metrics.horizontalAdvance("a b a"));
    EXPECT_EQ(CPathItem::MeasureText(font, "文档 >"), metrics.horizontalAdvance("文档 >"));
    EXPECT_EQ(CPathItem::MeasureText(font, ""), 0);
}

}  // namespace
