/*
 * Starts one local service per suite, seeded with the demo account, and points the client's
 * deployment settings at it through environment variables. Each test then gets a fresh demo token
 * in the kernel model. StartWindow builds the real main window with seams that answer from the
 * fixture's queues and record what the window asked, then waits until the workspaces and the root
 * listings have landed. The other helpers poll the list, the file system and the service's
 * recorded requests. TearDown drops the window and, on failure, prints the tail of the program's
 * log.
 */
#include "main_window_fixture.h"

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>

#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../test_environment.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "ui/kivo_list_view.h"

// The REST client keeps its own copy of the deployment settings.
extern "C" void ZULCoreReloadDeploymentForTesting();

namespace kivo::test {

using kivo::testing::DevServiceOptions;
using kivo::testing::DevServiceProcess;
using kivo::ui::CKivoDlg;

DevServiceProcess* MainWindowTest::service_ = nullptr;

void MainWindowTest::SetUpTestSuite() {
    DevServiceOptions options;
    options.seed_demo = true;
    // service_ is static: one process serves every test of the suite until TearDownTestSuite
    // deletes it.
    service_ = new DevServiceProcess(options);
    ::setenv("KIVO_ACCOUNT_HOST", service_->Host().c_str(), 1);
    ::setenv("KIVO_API_HOST", service_->Host().c_str(), 1);
    ::setenv("KIVO_CA_BUNDLE", service_->CaPath().c_str(), 1);
    ::setenv("KIVO_CONNECT_TIMEOUT", "5", 1);
    // Both reloads must come after the setenv calls, since each reads the variables into its own
    // copy.
    kivo::platform::ReloadDeploymentForTesting();
    ZULCoreReloadDeploymentForTesting();
    OpenPrivateLog();
}

void MainWindowTest::TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
}

void MainWindowTest::SetUp() {
    token_ = service_->IssueToken(DevServiceProcess::kDemoUser);
    auto token = std::make_shared<TokenInfo>();
    token->access_token = token_;
    auto kernel = IVQKernel::GetInstance();
    // The user model is written under the kernel's model lock, the same lock the tests take to
    // read it.
    std::lock_guard lock(kernel->GetModelLock());
    kernel->GetUsrPtr()->SetTokenInfo(token);
}

void MainWindowTest::TearDown() {
    // Reset here, while the members its seams reach through the captured this still live;
    // otherwise window_ would only go in the destructor, after those later-declared members.
    window_.reset();
    if (HasFailure()) {
        // What the program logged, to see why.
        std::ifstream log(TestHome() + "/kivo-test.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        // Keeps only the last 80 lines: with 200 lines, printing starts at index 120; with 50, at
        // 0.
        const size_t first = lines.size() > 80 ? lines.size() - 80 : 0;
        std::cerr << "---- the program's log, last lines ----\n";
        for (size_t i = first; i < lines.size(); ++i) std::cerr << lines[i] << "\n";
    }
}

void MainWindowTest::StartWindow(bool trayAvailable, int workspaces) {
    kivo::ui::MainWindowSeams seams;
    seams.askYesNo = [this](QWidget*, const QString& text) {
        questions_.push_back(text);
        // Each question is recorded, and each call consumes one queued answer in order.
        if (yesNoAnswers_.empty()) return true;
        const bool answer = yesNoAnswers_.front();
        yesNoAnswers_.pop_front();
        return answer;
    };
    // An unset nextFolder_ yields an empty QString.
    seams.pickFolder = [this](QWidget*) { return nextFolder_.value_or(QString()); };
    seams.pickFiles = [this](QWidget*) { return nextFiles_; };
    seams.askName = [this](kivo::ui::CInputDirNameDlg&, const QString& initial) {
        nameDialogTexts_.push_back(initial);
        return nextName_;
    };
    seams.openUrl = [this](const QUrl& url) {
        openedUrls_.push_back(url);
        return true;
    };
    seams.trayAvailable = [trayAvailable] { return trayAvailable; };
    seams.setTransferToken = [this](const std::wstring& token) {
        transferTokens_.push_back(token);
        // Recorded before being handed to the transfer engine, so tests can compare the last token
        // with the kernel's.
        CLOUD_DOC_UD::SetAccessToken(token.c_str());
    };
    window_ = std::make_unique<CKivoDlg>(std::move(seams));
    window_->InitDialog();
    window_->show();
    ASSERT_TRUE(WaitFor([&] { return window_->Tree()->topLevelItemCount() == workspaces; }))
        << "the workspaces never arrived";
    ASSERT_TRUE(WaitFor([&] { return window_->List()->GetItemCount() > 0; }))
        << "the first workspace's root was never listed";
    // Loading ends with one listing of each root; let their rebuilds land.
    ASSERT_TRUE(WaitFor([&] { return ListingRequests() >= workspaces; }));
    // A fixed pause lets the list rebuilds triggered by those answers finish.
    QTest::qWait(200);
}

void MainWindowTest::SelectWorkspace(const QString& name) {
    QTreeWidget* tree = window_->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name) {
            tree->setCurrentItem(tree->topLevelItem(i));
            break;
        }
    }
    // If no top-level item has that name, the current item is unchanged and this assertion fails.
    ASSERT_EQ(tree->currentItem()->text(0), name);
}

int MainWindowTest::WaitForRow(const QString& name, int ms) {
    int row = -1;
    // row is assigned inside the predicate, so the last probe's result is returned, or -1 on
    // timeout.
    WaitFor([&] { return (row = window_->List()->FindItem(name)) >= 0; }, ms);
    return row;
}

bool MainWindowTest::WaitForNoRow(const QString& name, int ms) {
    return WaitFor([&] { return window_->List()->FindItem(name) < 0; }, ms);
}

void MainWindowTest::SelectRow(const QString& name) {
    const int row = WaitForRow(name);
    ASSERT_GE(row, 0) << name.toStdString();
    window_->List()->SelectItem(row);
}

void MainWindowTest::OpenFolderRow(const QString& name, const QString& expectChild) {
    const int row = WaitForRow(name);
    ASSERT_GE(row, 0) << name.toStdString();
    window_->OpenItem(row);
    ASSERT_GE(WaitForRow(expectChild), 0) << expectChild.toStdString();
}

QStringList MainWindowTest::RowTexts() const {
    QStringList texts;
    for (int i = 0; i < window_->List()->GetItemCount(); ++i)
        texts << window_->List()->GetItemText(i);
    return texts;
}

std::wstring MainWindowTest::DownloadRoot() const {
    return IVQKernel::GetInstance()->GetAppPathPtr()->GetDownloadPath();
}

std::string MainWindowTest::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool MainWindowTest::WaitForFile(const std::filesystem::path& path, size_t size, int ms) {
    return WaitFor(
        [&] {
            std::error_code ec;
            // The error_code overloads keep a missing file from throwing; polling goes on until
            // the size matches exactly.
            return std::filesystem::is_regular_file(path, ec) &&
                   std::filesystem::file_size(path, ec) == size;
        },
        ms);
}

int MainWindowTest::ListingRequests() const {
    int count = 0;
    for (const auto& request : service_->Requests())
        if (request.query.find("children") != std::string::npos) ++count;
    return count;
}

}  // namespace kivo::test
