// Uses only <ZUL.UploadDownload/ZUL.UploadDownload.h> and the library: starts the engine
// in a data folder, reads the history, looks up a message, stops.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>

#include <sys/stat.h>

#include <cstdio>
#include <cwchar>
#include <list>
#include <string>

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "./consumer-data";
    ::mkdir(dir.c_str(), 0777);
    std::wstring wdir(dir.begin(), dir.end());
    if (CLOUD_DOC_UD::Initialize(wdir.c_str(), L"127.0.0.1:9") != 1) {
        std::fprintf(stderr, "Initialize failed\n");
        return 1;
    }
    CLOUD_DOC_UD::SetAccessToken(L"token");
    CLOUD_DOC_UD::SetCloudDocTaskCallBack(nullptr);
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> history;
    if (CLOUD_DOC_UD::LoadHistoryDoneTasks(history) != 1) return 2;
    wchar_t text[256];
    if (CLOUD_DOC_UD::GetErrorMsg(18001, text, 256) != 1) return 3;
    if (CLOUD_DOC_UD::DownloadFolderById(L"a", L"b", L"c") != -1) return 4;
    if (CLOUD_DOC_UD::StopTask(-1) != 1) return 5;
    std::printf("consumer ok, %zu history rows\n", history.size());
    return 0;
}
