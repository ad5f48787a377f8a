// Uses the kernel through its installed umbrella header only.
#include <VQKernel/VQKernel.h>

#include <cstdio>
#include <cstdlib>

int main() {
    std::string home = std::string(std::getenv("PWD") ? std::getenv("PWD") : ".") + "/home";
    // Set before GetInstance, so the environment is in place when CAppPath::Init runs inside the
    // kernel's construction.
    setenv("XDG_DATA_HOME", home.c_str(), 1);

    std::shared_ptr<IVQKernel> kernel = IVQKernel::GetInstance();
    std::shared_ptr<CAppPath> paths = kernel->GetAppPathPtr();
    std::shared_ptr<CLog> log = kernel->GetLogPtr();
    log->Open(paths->GetLogPath());
    log->Info() << L"consumer " << paths->GetAppName() << std::endl;
    CLog::DelExpiredLogFiles();

    auto token = std::make_shared<TokenInfo>();
    token->access_token = "t";
    auto profile = std::make_shared<BaseInfo>();
    profile->id = 5;
    profile->fullname = L"User";
    kernel->GetUsrPtr()->SetTokenInfo(token);
    kernel->GetUsrPtr()->SetBaseInfo(profile);
    kernel->OnLogin();

    // The model lock stays held for all the workspace work that follows, up to the end of main.
    std::lock_guard<std::recursive_mutex> lock(kernel->GetModelLock());
    std::shared_ptr<CZULWorkSpace> workspaces = kernel->GetWorkSpacePtr();
    WorkSpaceElement ws;
    ws.id = "w";
    ws.name = L"Space";
    ws.rootPathId = "r";
    workspaces->insertNode(ws);
    workspaces->SetQuota("w", stQuota{10, 1, 3, 1});
    auto root = std::make_shared<ZULFileInfo>();
    root->id = "r";
    root->isFolder = true;
    auto file = std::make_shared<ZULFileInfo>();
    file->id = "f";
    file->parentId = "r";
    file->fileName = L"a.txt";
    // The root is added before the file, so the file finds parent "r" and becomes its child;
    // GetRelativePath below depends on that link.
    workspaces->AddFileNode("w", root);
    workspaces->AddFileNode("w", std::vector<std::shared_ptr<ZULFileInfo>>{file});
    CZULFileNode* node = workspaces->GetFileNode("w", "f");
    node->SetFinished(L"/x");
    // Filetor and ZULFileViewCode are constructed only to show that the umbrella header declares
    // them.
    Filetor person;
    ZULFileViewCode code;
    (void)person;
    (void)code;

    // "Space/a.txt" comes from the workspace name standing in for root "r", which has no file name
    // of its own.
    bool ok = node->IsDownFinished() && workspaces->GetRelativePath("w", "f") == L"Space/a.txt" &&
              workspaces->GetIdByName(L"Space") != nullptr &&
              workspaces->GetQuota("w").memberQuota == 3 && kernel->GetUsrPtr()->GetUsrId() == 5 &&
              std::wstring(paths->GetWorkSpacePath("w")).find(L"/Space/") != std::wstring::npos &&
              kernel->GetFilesPtr() != nullptr;
    std::puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
