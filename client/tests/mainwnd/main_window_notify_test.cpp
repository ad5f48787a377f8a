// Transfers that finish while the main window is hidden: one notification sums the batch up,
// and a click on it, or on the tray's message, opens the transfer list.

#include <stdlib.h>

#include <QObject>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "../test_environment.h"
#include "main_window_fixture.h"
#include "ui/gtray.h"
#include "ui/notification_sender.h"
#include "ui/trans_list_dlg.h"
#include "ui/transfer_notifier.h"

namespace kivo::test {
namespace {

namespace fs = std::filesystem;
using kivo::ui::CKivoDlg;
using Shown = std::pair<QString, QString>;

TEST_F(MainWindowTest, UploadsThatFinishWhileHiddenAreSummedUpAndAClickOpensTheList) {
    // No bus at that address: the notification service cannot answer, so what the window
    // would show comes back from its sender as unavailable (and goes to the tray).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + TestHome() + "/no-bus").c_str(), 1);
    StartWindow();
    kivo::ui::CTransferNotifier* notifier = window_->TransferNotifier();
    ASSERT_NE(notifier, nullptr);
    std::vector<Shown> shown;
    QObject::connect(
        notifier->Sender(), &kivo::ui::CNotificationSender::Unavailable,
        [&](const QString& title, const QString& body) { shown.emplace_back(title, body); });
    SelectWorkspace("Engineering");
    OpenFolderRow("logs", "build.log");
    const fs::path local = fs::path(TestHome()) / "notify";
    fs::create_directories(local);
    std::ofstream(local / "one.txt") << "1";
    std::ofstream(local / "two.txt") << "22";
    nextFiles_ = {QString::fromStdString((local / "one.txt").string()),
                  QString::fromStdString((local / "two.txt").string())};

    window_->close();  // with a tray: hidden
    ASSERT_FALSE(window_->isVisible());
    window_->OnCommand(CKivoDlg::kIdUpload);
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
    EXPECT_EQ(
        shown,
        (std::vector<Shown>{{QStringLiteral("传输完成"), QStringLiteral("2 个文件上传完成")}}));
    EXPECT_TRUE(window_->TransList()->AreAllTransfersDone());

    // The notification's click opens the transfer list; the main window stays hidden.
    kivo::ui::CTransListDlg* list = window_->TransList();
    ASSERT_FALSE(list->isVisible());
    emit notifier->Sender()->Clicked();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(window_->isVisible());
    // So does a click on the tray's message.
    list->close();
    ASSERT_FALSE(list->isVisible());
    ASSERT_NE(window_->Tray(), nullptr);
    emit window_->Tray()->MessageClicked();
    EXPECT_TRUE(list->isVisible());
}

}  // namespace
}  // namespace kivo::test
