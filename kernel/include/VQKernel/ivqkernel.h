#pragma once

#include <memory>
#include <mutex>

class CLog;
class CZULUsr;
class CZULWorkSpace;
class CAppPath;
class CZULFiles;
class CVQKernelImp;

// The process-wide kernel: log, signed-in user, workspaces, paths and a file registry.
class IVQKernel {
public:
    static std::shared_ptr<IVQKernel> GetInstance();

    void OnLogin();

    std::shared_ptr<CLog> GetLogPtr();
    std::shared_ptr<CZULUsr> GetUsrPtr();
    std::shared_ptr<CZULWorkSpace> GetWorkSpacePtr();
    std::shared_ptr<CAppPath> GetAppPathPtr();
    std::shared_ptr<CZULFiles> GetFilesPtr();

    // The one lock over the model (user, workspaces, file trees). Every thread that reads or
    // changes the model holds it; it may be taken again by the thread that holds it.
    std::recursive_mutex& GetModelLock();

    IVQKernel& operator=(const IVQKernel&) { return *this; }

    static std::shared_ptr<IVQKernel> m_spKernelPtr;
    static std::shared_ptr<CVQKernelImp> m_spKernelImp;

protected:
    IVQKernel() = default;
};
