/*
 * A file-tree node wraps shared ZULFileInfo and links to its parent and children through weak
 * pointers only, so whatever stores the shared node pointers keeps nodes alive. Getters read the
 * info directly; parent-based calls return an empty id or do nothing once the parent node has been
 * freed.
 */
#include "VQKernel/zulfilenode.h"

CZULFileNode::CZULFileNode() : m_spInfo(std::make_shared<ZULFileInfo>()) {}

// A null info is replaced by a fresh default one, so m_spInfo is never null and the getters can
// dereference it without checks.
CZULFileNode::CZULFileNode(std::shared_ptr<ZULFileInfo> info)
    : m_spInfo(info ? std::move(info) : std::make_shared<ZULFileInfo>()) {}

void CZULFileNode::Set(std::shared_ptr<ZULFileInfo> info) {
    // A null argument keeps the current info, preserving that rule.
    if (info) m_spInfo = std::move(info);
}

std::string CZULFileNode::GetID() const { return m_spInfo->id; }
std::string CZULFileNode::GetModelID() const { return m_spInfo->modelId; }
std::string CZULFileNode::GetWorkSpaceID() const { return m_spInfo->workspaceId; }
const wchar_t* CZULFileNode::GetFileName() const { return m_spInfo->fileName.c_str(); }

std::string CZULFileNode::GetParentID() const {
    std::shared_ptr<CZULFileNode> parent = m_wpParent.lock();
    return parent ? parent->GetID() : std::string();
}

long long CZULFileNode::GetFileSize() const { return m_spInfo->size; }
long long CZULFileNode::GetFileVer() const { return m_spInfo->revisionNumber; }
bool CZULFileNode::IsFolder() const { return m_spInfo->isFolder; }
bool CZULFileNode::IsDeleted() const { return m_spInfo->isDeleted; }
unsigned long CZULFileNode::GetLastUpdateTime() const { return m_spInfo->lastUpdateTime; }

void CZULFileNode::SetParentUpdateTime(unsigned long t) {
    if (std::shared_ptr<CZULFileNode> parent = m_wpParent.lock()) {
        parent->m_spInfo->lastUpdateTime = t;
    }
}

void CZULFileNode::SetFinished(std::wstring path) {
    // An empty path marks the download unfinished; any other path marks it finished, so L"/x"
    // gives true.
    m_spInfo->downFinished = !path.empty();
    m_spInfo->localPathName = std::move(path);
}

bool CZULFileNode::IsDownFinished() const { return m_spInfo->downFinished; }
std::wstring CZULFileNode::GetLocalPathName() const { return m_spInfo->localPathName; }

// The caller gets a copy of weak pointers and must lock each one; a child whose node has been
// freed locks to null.
std::vector<std::weak_ptr<CZULFileNode>> CZULFileNode::GetChild() const { return m_vecChildren; }
void CZULFileNode::ClearChild() { m_vecChildren.clear(); }

void CZULFileNode::SetParent(const std::shared_ptr<CZULFileNode>& parent) { m_wpParent = parent; }
void CZULFileNode::AddChild(const std::shared_ptr<CZULFileNode>& child) {
    m_vecChildren.push_back(child);
}
