#pragma once

#include <string>

#include "VQKernel/records.h"

// One file or folder as the service describes it, plus what the client knows locally.
class ZULFileInfo {
public:
    long long count = 0;
    long long createTime = 0;
    Filetor creator;
    std::string digest;
    std::wstring fileName;
    std::string id;
    bool isDeleted = false;
    bool isFolder = false;
    bool isFavorite = false;
    std::string modelId;
    std::string parentId;
    std::string publicURL;
    long long revisionNumber = 0;
    long long size = 0;
    long long updateTime = 0;
    Filetor updator;
    std::string workspaceId;

    // Local marks.
    unsigned long lastUpdateTime = 0;  // when the client last listed this folder (tick)
    bool downFinished = false;
    std::wstring localPathName;
};
