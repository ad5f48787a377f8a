#pragma once

#include <memory>
#include <mutex>

#include "VQKernel/apppath.h"
#include "VQKernel/log.h"
#include "VQKernel/zulfiles.h"
#include "VQKernel/zulusr.h"
#include "VQKernel/zulworkspace.h"

// Holds the kernel's services. Members are released in reverse order, so the log goes last.
class CVQKernelImp {
public:
    CVQKernelImp();

    std::shared_ptr<CLog> m_spLog;
    std::shared_ptr<CZULUsr> m_spUsr;
    std::shared_ptr<CZULWorkSpace> m_spWorkSpace;
    std::shared_ptr<CAppPath> m_spAppPath;
    std::shared_ptr<CZULFiles> m_spFiles;
    std::recursive_mutex m_modelLock;
};
