#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VQKernel/zulfilenode.h"

// A file registry: file id -> node. Parents must be added before their children.
class CZULFiles {
public:
    void AddFileNode(std::shared_ptr<ZULFileInfo> info);
    void AddFileNode(std::vector<std::shared_ptr<ZULFileInfo>> infos);
    CZULFileNode* GetFileNode(std::string id);
    std::shared_ptr<CZULFileNode> GetFileNodePtr(const std::string& id) const;
    void DelFileNode(std::string id);
    size_t GetCount() const { return m_mapNodes.size(); }

private:
    std::map<std::string, std::shared_ptr<CZULFileNode>> m_mapNodes;
};
