#include "VQKernel/apppath.h"

#include "VQKernel/ivqkernel.h"
#include "VQKernel/zulworkspace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of Kivo's own made by an older version with the default mode is narrowed to the
// owner. Only folders that belong to the user and hold nothing but Kivo's files.
void TightenToOwner(const std::wstring& folder) {
    std::string path = kivo::platform::WideToUtf8(folder);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), st.st_mode & 0700);
    }
}

}  // namespace

void CAppPath::Init() {
    std::wstring exe = kivo::platform::ExecutablePath();
    std::wstring file = kivo::platform::FileNamePart(exe);
    size_t dot = file.rfind(L'.');
    m_appName = (dot == std::wstring::npos || dot == 0) ? file : file.substr(0, dot);
    size_t slash = exe.rfind(L'/');
    m_appDir = slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);
    m_appDirFixed = m_appDir;

    // Kivo's own folders are private to the user (0700 when they are made).
    std::wstring roaming = kivo::platform::UserDataDir() + L"/corvane/ZUL/";
    kivo::platform::MakeSurePrivateDirectoryPathExists(roaming);

    // The log and the crash report live in the user's state folder: an installed program
    // cannot write beside itself, and a log must not follow the working folder.
    std::wstring stateDir = kivo::platform::UserStateDir() + L"/Kivo";
    kivo::platform::MakeSurePrivateDirectoryPathExists(stateDir + L"/");
    TightenToOwner(stateDir);
    m_logPath = stateDir + L"/" + m_appName + L".log";
    m_debugPath = stateDir + L"/" + m_appName + L"dump.log";

    if (IsVistaOrLater()) {
        m_dataDir = kivo::platform::UserDataDir() + L"/corvane/ZUL/DATA";
    } else {
        m_dataDir = m_appDirFixed + L"/DATA";
    }
    kivo::platform::MakeSurePrivateDirectoryPathExists(m_dataDir + L"/");
    TightenToOwner(m_dataDir);

    m_downloadPath = m_dataDir + L"/Kivo云/";
    kivo::platform::MakeSurePrivateDirectoryPathExists(m_downloadPath);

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
