// "openfolder" on a real session bus: the file manager is asked to show the file, and when
// none is there the folder is opened instead. Runs under with_private_session_bus.sh.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrl>
#include <cstdlib>

#include "stand_in_file_manager.h"
#include "test_environment.h"
#include "ui/list_ctrl_ex.h"
#include "ui/trans_list_dlg.h"

namespace {

using kivo::ui::CTransListDlg;

TEST(TransListPrivateSessionBus, OpenFolderAsksTheFileManagerToShowTheFile) {
    if (!std::getenv("KIVO_PRIVATE_SESSION_BUS"))
        GTEST_SKIP() << "needs a private session bus (with_private_session_bus.sh)";
    CTransListDlg dlg(nullptr, kivo::ui::TransferEngineCalls{});
    std::vector<QUrl> opened;
    dlg.SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    dlg.InitDialog();
    stTransItemData item;
    item.taskId = 1;
    item.taskType = 1;
    item.state = 2;
    item.localFolder = L"/tmp/下载 目录/";
    item.localFileName = L"设计 图.dwg";
    dlg.ApplyTaskNotify(item);
    QCoreApplication::sendPostedEvents(&dlg, 0);
    ASSERT_EQ(dlg.FinishedList()->GetItemCount(), 1);

    // Nobody owns the file manager's name yet: the folder is opened.
    dlg.OpenDoneFolder(0);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/tmp/下载 目录")));

    kivo::test::CStandInFileManager fileManager;
    ASSERT_TRUE(fileManager.Register());
    dlg.OpenDoneFolder(0);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !fileManager.shown.empty(); }));
    const QString uri = QUrl::fromLocalFile(QStringLiteral("/tmp/下载 目录/设计 图.dwg"))
                            .toString(QUrl::FullyEncoded);
    EXPECT_EQ(fileManager.shown[0], QStringList{uri});
    EXPECT_EQ(fileManager.startupIds[0], QString());
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
