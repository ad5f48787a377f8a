#include "VQKernel/apppath.h"

#include "VQKernel/ivqkernel.h"
#include "VQKernel/zulworkspace.h"
#include "platform/files.h"
#include "platform/paths.h"

void CAppPath::Init() {
    std::wstring exe = kivo::platform::ExecutablePath();
    std::wstring file = kivo::platform::FileNamePart(exe);
    size_t dot = file.rfind(L'.');
    m_appName = (dot == std::wstring::npos || dot == 0) ? file : file.substr(0, dot);
    size_t slash = exe.rfind(L'/');
    m_appDir = slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);
    m_appDirFixed = m_appDir;

    std::wstring roaming = kivo::platform::UserDataDir() + L"/corvane/ZUL/";
    kivo::platform::MakeSureDirectoryPathExists(roaming);

    m_logPath = m_appDir + L"/" + m_appName + L".log";
    m_debugPath = m_appDir + L"/" + m_appName + L"dump.log";

    if (IsVistaOrLater()) {
        m_dataDir = kivo::platform::UserDataDir() + L"/corvane/ZUL/DATA";
    } else {
        m_dataDir = m_appDirFixed + L"/DATA";
    }
    kivo::platform::MakeSureDirectoryPathExists(m_dataDir + L"/");

    m_downloadPath = m_dataDir + L"/Kivo云/";
    kivo::platform::MakeSureDirectoryPathExists(m_downloadPath);

    m_cfgDbPath = m_dataDir + L"/Kivocfg.dat";
    m_skinDir = kivo::platform::ResourceDir(m_appDirFixed, L"KivoSkin");
}

void CAppPath::SetRootPath(std::wstring path) { m_downloadPath = std::move(path); }

const wchar_t* CAppPath::GetWorkSpacePath(std::string workspaceId) {
    thread_local std::wstring result;
    const wchar_t* name = IVQKernel::GetInstance()->GetWorkSpacePtr()->GetName(workspaceId);
    result = m_downloadPath + L"/" + SafePathComponent(name ? name : L"") + L"/";
    return result.c_str();
}

int CAppPath::IsVistaOrLater() {
    static const int answer = kivo::platform::IsVistaOrLater();
    return answer;
}

std::wstring SafePathComponent(const std::wstring& name) {
    if (name == L"." || name == L"..") return std::wstring(name.size(), L'_');
    std::wstring safe = name;
    for (wchar_t& c : safe) {
        if (c == L'/' || c < 0x20 || c == 0x7F) c = L'_';
    }
    return safe;
}
