#pragma once
// The file commands of the main window: open a file, download, download to, upload files,
// upload a folder, dropped files, create folder, rename and delete. Each reads what it needs
// from the model under the model lock, asks the user through the window's seams with no lock
// held, and hands the work to the request layer or the transfer engine.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "main_window_seams.h"

class CZULCaller;
class QWidget;

namespace kivo::ui {

class CInputDirNameDlg;
class CKivoListView;

// A node of the model as the commands need it, copied under the model lock.
struct NodeSnapshot {
    std::string workspaceId;
    std::string fileId;
    std::wstring name;
    std::wstring localPath;  // where its finished download lies; empty when not downloaded
    long long size = 0;
    int version = 0;
    bool isFolder = false;
    std::string digest;  // SHA-256 of the content as the service gave it; may be empty
};

// Copies the node out of the model; nothing when the model has no such node.
std::optional<NodeSnapshot> ReadNode(const std::string& workspaceId, const std::string& fileId);

class CMainFileCommands {
public:
    struct Context {
        QWidget* window = nullptr;
        CKivoListView* list = nullptr;
        CZULCaller* caller = nullptr;
        CInputDirNameDlg* nameDialog = nullptr;
        const MainWindowSeams* seams = nullptr;
        std::function<std::string()> workspaceId;      // of the selected tree item
        std::function<std::string()> currentFolderId;  // the folder on show
    };

    explicit CMainFileCommands(Context context);

    // The node of the selected list item; nothing (and "文件节点数据为空！！！！" in the log for
    // an item without node data) when there is none.
    std::optional<NodeSnapshot> SelectedNode() const;

    // Opening a file that is not a folder: a preview for previewable types, else the offer
    // to download it when it is not on disk.
    void OpenFile(const NodeSnapshot& node);

    void Download();
    void DownloadTo();
    void UploadFiles();
    void UploadFolder();
    void UploadPaths(const QStringList& paths);
    void CreateFolder();
    void Rename();
    void Delete();

    // Downloads `node` to `target`; a folder is also listed so that its content follows.
    void StartDownload(const NodeSnapshot& node, const std::wstring& target);

    // The download target of "download": the node's earlier download, else a name of its own
    // in the download root (name(1).ext, name(2).ext, ... when the name is taken).
    static std::wstring DefaultTarget(const NodeSnapshot& node);

    // The workspace and cloud folder that uploads go to; the folder is empty when no
    // workspace or folder is on show.
    void UploadTarget(std::string& workspaceId, std::wstring& cloudFolder) const;

private:
    bool AskYesNo(const QString& text) const;
    std::optional<QString> AskName(const QString& initial) const;

    Context context_;
};

}  // namespace kivo::ui
