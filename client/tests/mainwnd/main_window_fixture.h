#pragma once
// The real main window with the real request layer and transfer engine against a local
// service seeded with the demo account. The window's questions, pickers, name dialog and
// browser are answered by the fixture; each test runs in a process of its own.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devservice/testing/devservice_process.h"
#include "ui/kivo_dlg.h"

namespace kivo::test {

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Builds and starts the window; waits until the tree holds the account's workspaces (the
    // demo account has three) and the first workspace's root is listed.
    void StartWindow(bool trayAvailable = true, int workspaces = 3);

    // Selects the workspace named `name` and waits until its root is on show.
    void SelectWorkspace(const QString& name);
    // The row of `name` in the list, waiting up to the deadline for it to appear; -1 if not.
    int WaitForRow(const QString& name, int ms = 20000);
    bool WaitForNoRow(const QString& name, int ms = 20000);
    // Selects the row of `name` (which must be on show).
    void SelectRow(const QString& name);
    // Opens the folder `name` of the list and waits until `expectChild` shows.
    void OpenFolderRow(const QString& name, const QString& expectChild);
    QStringList RowTexts() const;

    std::wstring DownloadRoot() const;
    static std::string ReadFile(const std::filesystem::path& path);
    bool WaitForFile(const std::filesystem::path& path, size_t size, int ms = 30000);
    // The service's listing requests ("children") since the last ClearRequests().
    int ListingRequests() const;

    static kivo::testing::DevServiceProcess* service_;
    std::unique_ptr<kivo::ui::CKivoDlg> window_;
    std::string token_;

    // Answers of the window's seams, and what it asked.
    std::deque<bool> yesNoAnswers_;  // empty: yes
    std::vector<QString> questions_;
    std::optional<QString> nextFolder_;
    QStringList nextFiles_;
    std::optional<QString> nextName_;
    std::vector<QString> nameDialogTexts_;
    std::vector<QUrl> openedUrls_;
    std::vector<std::wstring> transferTokens_;  // handed to the transfer engine, in order
};

}  // namespace kivo::test
