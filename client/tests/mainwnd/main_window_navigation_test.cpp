// The main window's loading chain, workspace selection, navigation, refresh and quota line,
// against the local service.

#include <VQKernel/VQKernel.h>
#include <caller/window_messages.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "../test_environment.h"
#include "main_window_fixture.h"
#include "ui/gtip_wnd.h"
#include "ui/kivo_list_model.h"
#include "ui/kivo_list_view.h"
#include "ui/message_router.h"
#include "ui/network_watch.h"
#include "ui/path_item.h"
#include "ui/pathbar.h"

namespace kivo::test {
namespace {

using kivo::ui::CMessageRouter;

TEST_F(MainWindowTest, LoadingChainFillsTreeListGreetingAndQuota) {
    StartWindow();
    QTreeWidget* tree = window_->Tree();
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
    names.sort();
    EXPECT_EQ(names, (QStringList{"Engineering", "产品设计部", "共享空间 Shared"}));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_FALSE(window_->CurrentFolderId().empty());
    EXPECT_TRUE(window_->Greeting()->text().startsWith(QStringLiteral("您好！ ")));
    ASSERT_TRUE(WaitFor([&] { return window_->TipWnd()->isVisible(); }));
    EXPECT_TRUE(window_->TipWnd()->Text().startsWith(QStringLiteral("空间容量： ")));
    // The list shrinks by the strip's 42 pixels while the strip is shown.
    EXPECT_EQ(window_->TipWnd()->geometry().top(), window_->List()->geometry().bottom() + 1);
    EXPECT_EQ(window_->Pathbar()->GetItemCount(), 1);
}

TEST_F(MainWindowTest, FreshWorkspaceIsShownFromTheModelWithoutARequest) {
    StartWindow();
    // Every root is listed once during loading; wait until Engineering's arrived.
    auto kernel = IVQKernel::GetInstance();
    ASSERT_TRUE(WaitFor([&] { return ListingRequests() >= 3; }));
    QTest::qWait(0);
    service_->ClearRequests();
    SelectWorkspace("Engineering");
    EXPECT_GE(WaitForRow("README.md"), 0);
    EXPECT_GE(WaitForRow("src"), 0);
    EXPECT_EQ(ListingRequests(), 0);
}

TEST_F(MainWindowTest, OpenFolderUpAndPathBarClick) {
    StartWindow();
    SelectWorkspace("Engineering");
    OpenFolderRow("src", "core");
    EXPECT_EQ(window_->Pathbar()->GetItemCount(), 2);
    OpenFolderRow("core", "main.cpp");
    EXPECT_EQ(window_->Pathbar()->GetItemCount(), 3);

    // Up, as the path bar's button posts it.
    QTest::mouseClick(window_->Pathbar()->UpButton(), Qt::LeftButton);
    ASSERT_GE(WaitForRow("core"), 0);
    EXPECT_LT(window_->List()->FindItem("main.cpp"), 0);
    EXPECT_EQ(window_->Pathbar()->GetItemCount(), 2);

    // A click on the first path item shows the workspace root and drops the items after it.
    OpenFolderRow("core", "main.cpp");
    QTest::mouseClick(window_->Pathbar()->GetItem(0), Qt::LeftButton);
    ASSERT_GE(WaitForRow("README.md"), 0);
    EXPECT_EQ(window_->Pathbar()->GetItemCount(), 1);

    // Up at the root does nothing.
    const std::string root = window_->CurrentFolderId();
    CMessageRouter::PostMessage(window_->GetSafeHwnd(), kivo::messages::WM_FOLDER_UP, 0, 0);
    QTest::qWait(50);
    EXPECT_EQ(window_->CurrentFolderId(), root);
}

TEST_F(MainWindowTest, RefreshForcesAListingAndListsFoldersBeforeFilesByName) {
    StartWindow();
    SelectWorkspace("Engineering");
    ASSERT_GE(WaitForRow("README.md"), 0);
    ASSERT_TRUE(WaitFor([&] { return ListingRequests() >= 3; }));
    service_->ClearRequests();
    window_->OnCommand(kivo::ui::CKivoDlg::kIdRefresh);
    ASSERT_TRUE(WaitFor([&] { return ListingRequests() == 1; }));
    ASSERT_GE(WaitForRow("README.md"), 0);
    EXPECT_EQ(RowTexts(), (QStringList{"builds", "docs", "logs", "src", "README.md"}));
}

TEST_F(MainWindowTest, TheNetworksReturnListsTheFolderOnShowAgain) {
    StartWindow();
    SelectWorkspace("Engineering");
    OpenFolderRow("docs", "api");
    const std::string docs = window_->CurrentFolderId();
    service_->ClearRequests();
    // Going down says nothing; coming back lists the folder on show once more.
    window_->NetworkWatch()->OnReachabilityChanged(QNetworkInformation::Reachability::Online);
    window_->NetworkWatch()->OnReachabilityChanged(QNetworkInformation::Reachability::Disconnected);
    QTest::qWait(50);
    EXPECT_EQ(ListingRequests(), 0);
    window_->NetworkWatch()->OnReachabilityChanged(QNetworkInformation::Reachability::Online);
    ASSERT_TRUE(WaitFor([&] { return ListingRequests() == 1; }));
    EXPECT_EQ(window_->CurrentFolderId(), docs);
    ASSERT_GE(WaitForRow("api"), 0);
}

TEST_F(MainWindowTest, QuotaLineShowsMembersPlusOneAndTheStripComesBackAfterClosing) {
    StartWindow();
    SelectWorkspace("Engineering");  // asks for its quota
    stQuota quota;
    ASSERT_TRUE(WaitFor([&] {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        quota = kernel->GetWorkSpacePtr()->GetQuota(window_->SelectedWorkspaceId());
        return quota.memberQuota == 50 && window_->TipWnd()->Text().endsWith(QStringLiteral("/51"));
    }));
    EXPECT_TRUE(window_->TipWnd()->Text().endsWith(
        QStringLiteral("成员: %1/51").arg(quota.currentMembers + 1)));

    // Quota answers still on their way (the loading chain's, the selection's) would show the
    // strip again: every one asked for is answered before the strip is closed.
    ASSERT_TRUE(WaitFor([&] {
        int asked = 0;
        for (const auto& request : service_->Requests())
            if (request.path.find("quota") != std::string::npos) ++asked;
        return asked >= 1;
    }));
    QTest::qWait(500);
    QTest::mouseClick(window_->TipWnd()->CloseButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window_->TipWnd()->isVisible(); }));
    EXPECT_EQ(window_->List()->geometry().bottom() + 1 + 30, window_->height());
    window_->OnCommand(kivo::ui::CKivoDlg::kIdRefresh);
    EXPECT_TRUE(WaitFor([&] { return window_->TipWnd()->isVisible(); }));
}

}  // namespace
}  // namespace kivo::test
