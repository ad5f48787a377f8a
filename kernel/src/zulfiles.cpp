/*
 * Keeps one workspace's file nodes by id and links each new node to its parent, but only when the
 * parent was added first; a child added before its parent stays unlinked.
 */
#include "VQKernel/zulfiles.h"

void CZULFiles::AddFileNode(std::shared_ptr<ZULFileInfo> info) {
    if (!info) return;
    auto node = std::make_shared<CZULFileNode>(info);

    auto parent = m_mapNodes.find(info->parentId);
    if (parent != m_mapNodes.end()) {
        node->SetParent(parent->second);
        parent->second->AddChild(node);
    }

    auto earlier = m_mapNodes.find(info->id);
    // When a node with the same id and file name existed, its download-finished flag carries over
    // to the new info before the new node replaces it in the map.
    if (earlier != m_mapNodes.end() && earlier->second->GetInfo()->fileName == info->fileName) {
        info->downFinished = earlier->second->IsDownFinished();
    }
    m_mapNodes[info->id] = node;
}

void CZULFiles::AddFileNode(std::vector<std::shared_ptr<ZULFileInfo>> infos) {
    for (auto& info : infos) AddFileNode(info);
}

CZULFileNode* CZULFiles::GetFileNode(std::string id) { return GetFileNodePtr(id).get(); }

std::shared_ptr<CZULFileNode> CZULFiles::GetFileNodePtr(const std::string& id) const {
    auto it = m_mapNodes.find(id);
    return it == m_mapNodes.end() ? nullptr : it->second;
}

void CZULFiles::DelFileNode(std::string id) { m_mapNodes.erase(id); }
