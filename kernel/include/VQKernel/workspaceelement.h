#pragma once

#include <memory>
#include <string>

#include "VQKernel/records.h"
#include "VQKernel/zulfiles.h"

// One workspace. A copy carries every field except the file registry, which starts empty.
class WorkSpaceElement {
public:
    WorkSpaceElement();
    WorkSpaceElement(const WorkSpaceElement& other);
    WorkSpaceElement& operator=(const WorkSpaceElement& other);
    ~WorkSpaceElement();

    std::string id;
    std::wstring name;
    long long type = 0;
    std::string description;
    std::string logoUrl;
    long long status = 0;
    long long memberCount = 0;
    std::string creator;
    long long createTime = 0;
    stQuota quota;
    CZULFiles files;
    std::string rootPathId;
};
