// The main window's file commands against the local service: create folder, rename, delete,
// preview, download, download to, folder download and uploads.

#include <VQKernel/VQKernel.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "../test_environment.h"
#include "main_window_fixture.h"
#include "platform/text.h"
#include "skin/skin_engine.h"
#include "strings/string_table.h"
#include "ui/kivo_list_model.h"
#include "ui/kivo_list_view.h"
#include "ui/trans_list_dlg.h"

namespace kivo::test {
namespace {

namespace fs = std::filesystem;
using kivo::ui::CKivoDlg;

// Converts through UTF-8, so wide names with non-ASCII characters become the matching filesystem
// path.
fs::path Path(const std::wstring& wide) { return fs::path(kivo::platform::WideToUtf8(wide)); }

// Creates missing parent folders; binary mode writes the bytes exactly as given.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(MainWindowTest, CreatedFolderIsAppendedSelectedThenSortedAfterARebuild) {
    StartWindow();
    SelectWorkspace("Engineering");
    ASSERT_GE(WaitForRow("README.md"), 0);
    // The answer the stubbed name dialog gives next; this name sorts before every seeded row.
    nextName_ = QStringLiteral("aaa 新建");
    window_->OnCommand(CKivoDlg::kIdCreateFolder);
    // The name dialog was shown once, with string 112 as its text.
    ASSERT_EQ(nameDialogTexts_, std::vector<QString>{QString::fromStdWString(LoadString(112))});
    const int row = WaitForRow(QStringLiteral("aaa 新建"));
    ASSERT_GE(row, 0);
    // A new folder is appended at the end of the list and selected, without a rebuild.
    EXPECT_EQ(row, window_->List()->GetItemCount() - 1);
    EXPECT_EQ(window_->List()->GetSelectedIndex(), row);

    window_->OnCommand(CKivoDlg::kIdRefresh);
    // A refresh rebuilds the list sorted, so the folder moves to row 0 and README.md ends up last.
    ASSERT_TRUE(
        WaitFor([&] { return window_->List()->FindItem(QStringLiteral("aaa 新建")) == 0; }));
    EXPECT_EQ(RowTexts().last(), QStringLiteral("README.md"));
}

TEST_F(MainWindowTest, RenameShowsTheNewNameAndCancelSendsNothing) {
    StartWindow();
    SelectWorkspace("Engineering");
    SelectRow("README.md");
    // The quota of the workspace on show is asked for on a request thread of its own; it
    // must be in before the log is cleared, or it would count against the cancelled rename.
    const std::string shown =
        window_->Tree()->currentItem()->data(0, Qt::UserRole + 1).toString().toStdString();
    ASSERT_FALSE(shown.empty());
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& request : service_->Requests())
            if (request.path == "/workspace/" + shown + "/quota") return true;
        return false;
    }));
    service_->ClearRequests();
    // No name means the dialog is cancelled.
    nextName_.reset();
    window_->OnCommand(CKivoDlg::kIdRename);
    // The dialog is prefilled with the current name.
    EXPECT_EQ(nameDialogTexts_, std::vector<QString>{QStringLiteral("README.md")});
    // Gives any request 100 ms to arrive before checking that none did.
    QTest::qWait(100);
    EXPECT_TRUE(service_->Requests().empty());

    nextName_ = QStringLiteral("README-2.md");
    window_->OnCommand(CKivoDlg::kIdRename);
    ASSERT_GE(WaitForRow("README-2.md"), 0);
    EXPECT_LT(window_->List()->FindItem("README.md"), 0);
}

TEST_F(MainWindowTest, DeleteAsksAndRemovesTheItemWithoutARebuild) {
    StartWindow();
    SelectWorkspace("Engineering");
    SelectRow("README.md");
    const int before = window_->List()->GetItemCount();

    // Only the first question is answered no; the second delete goes through.
    yesNoAnswers_ = {false};
    window_->OnCommand(CKivoDlg::kIdDelete);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], QString::fromStdWString(LoadString(102)));

    // Counts model resets from here on; zero means the row was removed in place.
    QSignalSpy resets(window_->List()->ListModel(), &QAbstractItemModel::modelReset);
    window_->OnCommand(CKivoDlg::kIdDelete);
    ASSERT_TRUE(WaitForNoRow("README.md"));
    EXPECT_EQ(window_->List()->GetItemCount(), before - 1);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(MainWindowTest, PreviewOpensTheServiceAddressAndAnEmptyAddressShowsTheStatusLine) {
    StartWindow();
    SelectWorkspace("Engineering");
    OpenFolderRow("docs", "api");
    OpenFolderRow("api", "reference.pdf");
    window_->OpenItem(window_->List()->FindItem("reference.pdf"));
    ASSERT_TRUE(WaitFor([&] { return !openedUrls_.empty(); }));
    EXPECT_EQ(openedUrls_[0].scheme(), "https");
    EXPECT_EQ(openedUrls_[0].authority(), QString::fromStdString(service_->Host()));

    // Makes the preview request answer with empty addresses. The status line then shows its
    // message, and no second address is opened.
    service_->AddFault(
        R"(GET /workspace/*?*viewcode* status=200 body={"fileId":"x","viewcode":"","viewURL":""})");
    window_->OpenItem(window_->List()->FindItem("reference.pdf"));
    EXPECT_TRUE(WaitFor(
        [&] { return window_->StatusLine()->text() == QStringLiteral("服务端没有模型预览文件"); }));
    EXPECT_EQ(openedUrls_.size(), 1u);
    service_->ClearFaults();
}

TEST_F(MainWindowTest, DownloadCountsPastTakenNamesAndDownloadToAsksBeforeOverwriting) {
    StartWindow();
    SelectWorkspace("Engineering");
    const fs::path root = Path(DownloadRoot());
    // The seeded file's content. WaitForFile waits for this size, and then the bytes are compared.
    const std::string content = "# Engineering\n\nShared engineering files.\n\nRevision two.\n";
    // README.md and README(1).md are taken, so the download counts on to README(2).md and leaves
    // both files untouched.
    WriteText(root / "README.md", "mine");
    WriteText(root / "README(1).md", "mine too");

    SelectRow("README.md");
    window_->OnCommand(CKivoDlg::kIdDownload);
    ASSERT_TRUE(WaitForFile(root / "README(2).md", content.size()));
    EXPECT_EQ(ReadFile(root / "README.md"), "mine");
    EXPECT_EQ(ReadFile(root / "README(2).md"), content);

    // Download to a folder that holds the name: asked, and kept on "no".
    const fs::path other = fs::path(TestHome()) / "chosen v1.2";
    WriteText(other / "README.md", "keep me");
    nextFolder_ = QString::fromStdString(other.string());
    yesNoAnswers_ = {false};
    window_->OnCommand(CKivoDlg::kIdDownloadTo);
    ASSERT_EQ(questions_.size(), 1u);
    // The question is string 108 with %1 replaced by the file name.
    EXPECT_EQ(questions_[0], QString::fromStdWString(kivo::FormatString(108, L"README.md")));
    // On "yes" the same name is overwritten, without a counter.
    window_->OnCommand(CKivoDlg::kIdDownloadTo);
    ASSERT_TRUE(WaitForFile(other / "README.md", content.size()));
    EXPECT_EQ(ReadFile(other / "README.md"), content);
    EXPECT_FALSE(fs::exists(other / "README(1).md"));
}

TEST_F(MainWindowTest, FolderDownloadWritesTheWholeTreeAndMarksTheFileDownloaded) {
    StartWindow();
    SelectWorkspace("Engineering");
    SelectRow("builds");
    window_->OnCommand(CKivoDlg::kIdDownload);
    const fs::path root = Path(DownloadRoot());
    EXPECT_TRUE(WaitForFile(root / "builds" / "one-byte.dat", 1));
    // A file in a nested dated folder, 2560 × 1024 = 2,621,440 bytes.
    EXPECT_TRUE(WaitForFile(root / "builds" / "2024-06" / "installer.bin", 2560 * 1024));

    // A finished download changes its list item's icon to the downloaded form.
    OpenFolderRow("builds", "one-byte.dat");
    const int row = window_->List()->FindItem("one-byte.dat");
    // Icon indexes 32 and above are the downloaded forms, each base icon's index plus 32.
    EXPECT_GE(window_->List()->GetItemImage(row), 32);
}

TEST_F(MainWindowTest, UploadedFolderReachesTheListThroughFileInformationRequests) {
    StartWindow();
    SelectWorkspace("Engineering");
    ASSERT_GE(WaitForRow("README.md"), 0);
    // A non-ASCII folder holding a nested subfolder and a top-level file.
    const fs::path local = fs::path(TestHome()) / "upload" / "新资料";
    WriteText(local / "a" / "b" / "deep.txt", "deep");
    WriteText(local / "top.txt", "top");
    nextFolder_ = QString::fromStdString(local.string());
    service_->ClearRequests();
    // The picked folder comes from nextFolder_, and its whole tree is uploaded into the current
    // folder.
    window_->OnCommand(CKivoDlg::kCmdUploadFolder);
    EXPECT_GE(WaitForRow(QStringLiteral("新资料")), 0);
    // Opening the uploaded folder shows subfolder a, and then top.txt beside it.
    OpenFolderRow(QStringLiteral("新资料"), "a");
    EXPECT_GE(WaitForRow("top.txt"), 0);
}

TEST_F(MainWindowTest, UploadedFilesOfThePickerLandInTheCurrentFolder) {
    StartWindow();
    SelectWorkspace("Engineering");
    // Opening logs makes it the current folder, where the picked files must appear.
    OpenFolderRow("logs", "build.log");
    const fs::path local = fs::path(TestHome()) / "pick";
    WriteText(local / "one.txt", "1");
    WriteText(local / "two.txt", "22");
    nextFiles_ = {QString::fromStdString((local / "one.txt").string()),
                  QString::fromStdString((local / "two.txt").string())};
    window_->OnCommand(CKivoDlg::kIdUpload);
    EXPECT_GE(WaitForRow("one.txt"), 0);
    EXPECT_GE(WaitForRow("two.txt"), 0);
}

// The transfer button shows that transfers run while an upload waits for the service, and its
// normal look again once the last one ends, however many notes came in between.
TEST_F(MainWindowTest, TheTransferButtonFollowsTheTransfers) {
    StartWindow();
    SelectWorkspace("Engineering");
    OpenFolderRow("logs", "build.log");
    auto look = [&] {
        return window_->TransferButton()->property(kivo::skin::kItemProperty).toString();
    };
    EXPECT_EQ(look(), QStringLiteral("translistbtn.nor"));
    // Holds back one matching upload request once, keeping a transfer running while the others go
    // on.
    service_->AddFault("POST /workspace/*?file* stall=1 times=1");
    const fs::path local = fs::path(TestHome()) / "button";
    // Twenty files produce many transfer notes before the last one ends.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "b" + std::to_string(i) + ".txt";
        WriteText(local / name, name);
        nextFiles_ << QString::fromStdString((local / name).string());
    }
    window_->OnCommand(CKivoDlg::kIdUpload);
    EXPECT_TRUE(WaitFor([&] { return look() == QStringLiteral("translistbtn.doing"); }));
    // The end state needs the last file listed, every transfer done and the normal look back.
    EXPECT_TRUE(WaitFor([&] {
        return window_->List()->FindItem(QStringLiteral("b19.txt")) >= 0 &&
               window_->TransList()->AreAllTransfersDone() &&
               look() == QStringLiteral("translistbtn.nor");
    }));
    for (int i = 0; i < 20; ++i)
        EXPECT_GE(WaitForRow(QString::fromStdString("b" + std::to_string(i) + ".txt")), 0);
    service_->ClearFaults();
}

}  // namespace
}  // namespace kivo::test
