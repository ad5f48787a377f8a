#pragma once
// What a completion leaves for the main window about one node of the model.

#include <string>

struct NodeRecord {
    std::string workspaceId;
    std::string fileId;
    std::string parentId;
    int root = 0;  // 1 only for a workspace's root folder
};
