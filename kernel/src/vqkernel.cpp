/*
 * Builds the kernel as a single instance: GetInstance creates the public IVQKernel and its
 * CVQKernelImp together, and each getter hands out one of the implementation's shared services.
 * OnLogin initializes the workspace store under the same recursive model lock that callers take
 * for model work.
 */
#include "VQKernel/ivqkernel.h"

#include "vqkernelimp.h"

std::shared_ptr<IVQKernel> IVQKernel::m_spKernelPtr;
std::shared_ptr<CVQKernelImp> IVQKernel::m_spKernelImp;

CVQKernelImp::CVQKernelImp()
    : m_spLog(std::make_shared<CLog>()),
      m_spUsr(std::make_shared<CZULUsr>()),
      m_spWorkSpace(std::make_shared<CZULWorkSpace>()),
      m_spAppPath(std::make_shared<CAppPath>()),
      m_spFiles(std::make_shared<CZULFiles>()) {
    // The application paths are ready before GetInstance returns, since the implementation is
    // built inside the call_once.
    m_spAppPath->Init();
}

std::shared_ptr<IVQKernel> IVQKernel::GetInstance() {
    // Created once; later calls only read the two pointers.
    static std::once_flag created;
    std::call_once(created, [] {
        m_spKernelPtr = std::shared_ptr<IVQKernel>(new IVQKernel());
        m_spKernelImp = std::make_shared<CVQKernelImp>();
    });
    return m_spKernelPtr;
}

void IVQKernel::OnLogin() {
    std::lock_guard<std::recursive_mutex> lock(GetModelLock());
    m_spKernelImp->m_spWorkSpace->Init();
}

// Each getter dereferences m_spKernelImp, so GetInstance must have run first.
std::shared_ptr<CLog> IVQKernel::GetLogPtr() { return m_spKernelImp->m_spLog; }
std::shared_ptr<CZULUsr> IVQKernel::GetUsrPtr() { return m_spKernelImp->m_spUsr; }
std::shared_ptr<CZULWorkSpace> IVQKernel::GetWorkSpacePtr() { return m_spKernelImp->m_spWorkSpace; }
std::shared_ptr<CAppPath> IVQKernel::GetAppPathPtr() { return m_spKernelImp->m_spAppPath; }
std::shared_ptr<CZULFiles> IVQKernel::GetFilesPtr() { return m_spKernelImp->m_spFiles; }
std::recursive_mutex& IVQKernel::GetModelLock() { return m_spKernelImp->m_modelLock; }
