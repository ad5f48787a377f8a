/*
 * Carries out the main window's file commands on the list's selected node: download, open, upload,
 * create folder, rename and delete. ReadNode copies a workspace node into a NodeSnapshot while
 * holding the kernel's model lock, so the rest of the work runs on the copy without the lock.
 * Questions and pickers use the Context seams when they are set and real Qt dialogs otherwise.
 * Transfers go straight to the CLOUD_DOC_UD engine, and changes on the service are requested
 * through context_.caller.
 */
#include "main_file_commands.h"

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <caller/local_name.h>
#include <caller/zul_caller.h>
#include <present/file_types.h>
#include <present/main_texts.h>

#include <QFileDialog>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "input_dir_name_dlg.h"
#include "kivo_list_view.h"
#include "message_box.h"
#include "platform/text.h"
#include "strings/string_table.h"

namespace kivo::ui {
namespace {

using kivo::platform::AnsiToWide;
using kivo::platform::WideToUtf8;

CLog& Log() { return *IVQKernel::GetInstance()->GetLogPtr(); }

// symlink_status makes a dangling link count as existing. With the error_code overload, an error
// gives false instead of throwing.
bool PathExists(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(WideToUtf8(path), ec));
}

QString Text(int id) { return QString::fromStdWString(LoadString(id)); }

// Longest dropped path taken, in characters.
constexpr int kMaxDroppedPath = 520;

}  // namespace

// Returns nothing when the workspace has no such node; a null file name becomes an empty name.
std::optional<NodeSnapshot> ReadNode(const std::string& workspaceId, const std::string& fileId) {
    auto kernel = IVQKernel::GetInstance();
    // Held until return, so every field comes from one consistent state of the model.
    std::lock_guard lock(kernel->GetModelLock());
    auto workspaces = kernel->GetWorkSpacePtr();
    CZULFileNode* node = workspaces->GetFileNode(workspaceId, fileId);
    if (!node) return std::nullopt;
    NodeSnapshot snapshot;
    snapshot.workspaceId = workspaceId;
    snapshot.fileId = fileId;
    snapshot.name = node->GetFileName() ? node->GetFileName() : L"";
    snapshot.localPath = node->GetLocalPathName();
    snapshot.size = workspaces->GetFileSize(workspaceId, fileId);
    snapshot.version = workspaces->GetFileVer(workspaceId, fileId);
    snapshot.isFolder = node->IsFolder();
    if (auto info = node->GetInfo()) snapshot.digest = info->digest;
    return snapshot;
}

CMainFileCommands::CMainFileCommands(Context context) : context_(std::move(context)) {}

std::optional<NodeSnapshot> CMainFileCommands::SelectedNode() const {
    const int index = context_.list->GetSelectedIndex();
    if (index < 0) return std::nullopt;
    const auto ids = context_.list->GetItemIds(index);
    std::optional<NodeSnapshot> node;
    if (ids) node = ReadNode(ids->workspaceId, ids->fileId);
    // Logged both when the row has no ids and when the node is gone.
    if (!node) Log().Err() << L"文件节点数据为空！！！！" << std::endl;
    return node;
}

bool CMainFileCommands::AskYesNo(const QString& text) const {
    // A seam takes priority over the real message box.
    if (context_.seams && context_.seams->askYesNo)
        return context_.seams->askYesNo(context_.window, text);
    return KivoMessageBox(context_.window, text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::Question) == QMessageBox::Yes;
}

std::optional<QString> CMainFileCommands::AskName(const QString& initial) const {
    // One shared dialog, passed even to the seam; a cancel gives nothing.
    CInputDirNameDlg& dialog = *context_.nameDialog;
    if (context_.seams && context_.seams->askName) return context_.seams->askName(dialog, initial);
    dialog.SetName(initial.toStdWString());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return QString::fromStdWString(dialog.GetName());
}

// The node's own local path wins. Otherwise a name is built in the download root, and PathExists
// lets MakeUniqueTargetPath avoid names already taken.
std::wstring CMainFileCommands::DefaultTarget(const NodeSnapshot& node) {
    if (!node.localPath.empty()) return node.localPath;
    const std::wstring root = IVQKernel::GetInstance()->GetAppPathPtr()->GetDownloadPath();
    return kivo::present::MakeUniqueTargetPath(root, caller::MakeLocalNameComponent(node.name),
                                               PathExists);
}

void CMainFileCommands::StartDownload(const NodeSnapshot& node, const std::wstring& target) {
    Log().Info() << L"下载：" << target << std::endl;
    const int64_t size = node.size;
    // A folder is both queued with the engine and requested from the caller for its contents.
    if (node.isFolder) {
        CLOUD_DOC_UD::DownloadFileById(target.c_str(), AnsiToWide(node.workspaceId).c_str(),
                                       AnsiToWide(node.fileId).c_str(), size, node.version, 1);
        context_.caller->RequestFolderDownload(node.workspaceId, node.fileId, target);
    } else {
        // The engine checks the finished file against the service's digest.
        CLOUD_DOC_UD::DownloadFileByIdWithDigest(
            target.c_str(), AnsiToWide(node.workspaceId).c_str(), AnsiToWide(node.fileId).c_str(),
            size, node.version, AnsiToWide(node.digest).c_str());
    }
}

void CMainFileCommands::OpenFile(const NodeSnapshot& node) {
    const std::wstring extension = kivo::present::GetFileExtension(node.name);
    // Previewable types are only asked for a view code, with no download.
    if (kivo::present::IsPreviewableExtension(extension)) {
        context_.caller->RequestViewCode(node.workspaceId, node.fileId);
        return;
    }
    // A local copy that exists ends the command here. Otherwise the user is asked with string 103
    // before downloading.
    if (!node.localPath.empty() && PathExists(node.localPath)) return;
    if (!AskYesNo(Text(103))) return;
    // A name of its own in the download root, as "download" picks it: a file of the same
    // name already there is never overwritten without being asked.
    NodeSnapshot fresh = node;
    fresh.localPath.clear();
    StartDownload(fresh, DefaultTarget(fresh));
}

void CMainFileCommands::Download() {
    const auto node = SelectedNode();
    if (!node) return;
    StartDownload(*node, DefaultTarget(*node));
}

void CMainFileCommands::DownloadTo() {
    const auto node = SelectedNode();
    if (!node) return;
    const QString folder =
        context_.seams && context_.seams->pickFolder
            ? context_.seams->pickFolder(context_.window)
            : QFileDialog::getExistingDirectory(context_.window, QStringLiteral("请选择目录"));
    // A cancelled picker returns an empty string, and nothing is downloaded.
    if (folder.isEmpty()) return;
    const std::wstring target = kivo::present::JoinTargetPath(
        folder.toStdWString(), caller::MakeLocalNameComponent(node->name));
    // An existing target is overwritten only after a yes to string 108, formatted with the node's
    // name.
    if (PathExists(target) && !AskYesNo(QString::fromStdWString(FormatString(108, node->name))))
        return;
    StartDownload(*node, target);
}

// On an early return workspaceId keeps what the context gave, and cloudFolder stays empty because
// it is cleared first.
void CMainFileCommands::UploadTarget(std::string& workspaceId, std::wstring& cloudFolder) const {
    workspaceId = context_.workspaceId();
    const std::string folderId = context_.currentFolderId();
    cloudFolder.clear();
    if (workspaceId.empty() || folderId.empty()) {
        Log().Info() << L"未设置当前活动空间或获得目录" << std::endl;
        return;
    }
    std::wstring relative;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        relative = kernel->GetWorkSpacePtr()->GetRelativePath(workspaceId, folderId);
    }
    int position = -1;
    // position is only logged.
    cloudFolder = kivo::present::CloudFolderFromRelativePath(relative, &position);
    Log().Info() << L"DropFiles: " << position << std::endl;
}

void CMainFileCommands::UploadFiles() {
    std::string workspaceId;
    std::wstring cloudFolder;
    UploadTarget(workspaceId, cloudFolder);
    const QStringList files =
        context_.seams && context_.seams->pickFiles
            ? context_.seams->pickFiles(context_.window)
            : QFileDialog::getOpenFileNames(context_.window, QStringLiteral("上传文件"));
    const std::wstring workspace = AnsiToWide(workspaceId);
    // One upload per chosen file; an empty selection starts none.
    for (const QString& file : files) {
        CLOUD_DOC_UD::UploadFileByFolderPath(file.toStdWString().c_str(), workspace.c_str(),
                                             cloudFolder.c_str());
    }
}

void CMainFileCommands::UploadFolder() {
    const QString folder =
        context_.seams && context_.seams->pickFolder
            ? context_.seams->pickFolder(context_.window)
            : QFileDialog::getExistingDirectory(context_.window, QStringLiteral("上传文件夹"));
    if (folder.isEmpty()) return;
    std::string workspaceId;
    std::wstring cloudFolder;
    UploadTarget(workspaceId, cloudFolder);
    Log().Info() << L"上传：" << folder.toStdWString() << L" to:" << cloudFolder << std::endl;
    CLOUD_DOC_UD::UploadFileByFolderPath(folder.toStdWString().c_str(),
                                         AnsiToWide(workspaceId).c_str(), cloudFolder.c_str());
}

void CMainFileCommands::UploadPaths(const QStringList& paths) {
    std::string workspaceId;
    std::wstring cloudFolder;
    UploadTarget(workspaceId, cloudFolder);
    const std::wstring workspace = AnsiToWide(workspaceId);
    for (const QString& path : paths) {
        // Skips empty paths and paths longer than 520 UTF-16 code units.
        if (path.isEmpty() || path.size() > kMaxDroppedPath) continue;
        CLOUD_DOC_UD::UploadFileByFolderPath(path.toStdWString().c_str(), workspace.c_str(),
                                             cloudFolder.c_str());
    }
}

void CMainFileCommands::CreateFolder() {
    const std::string workspaceId = context_.workspaceId();
    const std::string parentId = context_.currentFolderId();
    // Without a workspace or current folder, no dialog is shown.
    if (workspaceId.empty() || parentId.empty()) return;
    const auto name = AskName(Text(112));
    if (!name) return;
    context_.caller->RequestCreateFolder(workspaceId, parentId, name->toStdWString());
}

void CMainFileCommands::Rename() {
    CInputDirNameDlg& dialog = *context_.nameDialog;
    // The name dialog is shared with CreateFolder; if it is already showing, it is brought forward
    // instead of being opened a second time.
    if (dialog.isVisible()) {
        dialog.raise();
        dialog.activateWindow();
        return;
    }
    const auto node = SelectedNode();
    if (!node) return;
    const auto name = AskName(QString::fromStdWString(node->name));
    if (!name) return;
    context_.caller->RequestRename(node->workspaceId, node->fileId, name->toStdWString());
}

void CMainFileCommands::Delete() {
    const auto node = SelectedNode();
    if (!node) return;
    // Deletion is requested only after a yes to string 102.
    if (!AskYesNo(Text(102))) return;
    context_.caller->RequestDelete(node->workspaceId, node->fileId);
}

}  // namespace kivo::ui
