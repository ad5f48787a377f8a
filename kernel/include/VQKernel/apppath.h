#pragma once

#include <string>

// Where the program lives and where its data, logs, skin and downloads go.
class CAppPath {
public:
    void Init();

    const wchar_t* GetAppName() const { return m_appName.c_str(); }
    const wchar_t* GetAppDir() const { return m_appDir.c_str(); }
    const wchar_t* GetLogPath() const { return m_logPath.c_str(); }
    const wchar_t* GetDebugPath() const { return m_debugPath.c_str(); }
    const wchar_t* GetDataDir() const { return m_dataDir.c_str(); }
    const wchar_t* GetAppCfgDbPath() const { return m_cfgDbPath.c_str(); }
    const wchar_t* GetSkinDir() const { return m_skinDir.c_str(); }
    const wchar_t* GetDownloadPath() const { return m_downloadPath.c_str(); }

    void SetRootPath(std::wstring path);

    // Download root + "/" + the workspace's name + "/". The name is made safe to use as one
    // path component, so the result never leaves the download root. The text stays valid
    // until the calling thread's next call.
    const wchar_t* GetWorkSpacePath(std::string workspaceId);

    static int IsVistaOrLater();

private:
    std::wstring m_appName;
    std::wstring m_appDir;
    std::wstring m_appDirFixed;
    std::wstring m_logPath;
    std::wstring m_debugPath;
    std::wstring m_dataDir;
    std::wstring m_cfgDbPath;
    std::wstring m_skinDir;
    std::wstring m_downloadPath;
};

// Turns a name from the service into one safe path component: "/", control characters and
// DEL become "_", and "." or ".." become underscores.
std::wstring SafePathComponent(const std::wstring& name);
