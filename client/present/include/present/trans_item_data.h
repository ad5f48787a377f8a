#pragma once
// The desktop program's copy of one transfer notification: what the transfer list shows
// for a task. Filled by the transfer callback on the engine's notifier thread and handed
// over by value, so the engine's record is never kept beyond its callback.

#include <cstdint>
#include <string>

struct stTransItemData {
    int32_t taskId = 0;
    std::wstring workspaceId;
    std::wstring cloudFileId;
    std::wstring localFileName;
    std::wstring localFolder;
    std::wstring cloudFolderPath;
    int64_t fileSize = 0;
    int64_t doneSize = 0;
    int32_t taskType = 0;   // 0 upload, 1 download
    int32_t state = 0;      // 0 waiting, 1 transferring, 2 done, 3 stopped, 4 failed
    int32_t errorCode = 0;
    uint32_t lastTick = 0;  // tick of the last progress update, 0 until the first one
    std::wstring speedText = L"0B";
    std::wstring responseText;
};
