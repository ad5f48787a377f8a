/*
 * Keeps workspaces in memory by id, each owning its own CZULFiles tree, and passes every insert on
 * to CKivoDb; lookup by name goes through the database rather than the map. Init creates the
 * database table. Most per-workspace calls look the element up first and do nothing, or return an
 * empty value, when the id is unknown.
 */
#include "VQKernel/zulworkspace.h"

#include "kivodb.h"

bool CZULWorkSpace::Init() {
    CKivoDb::GetInstance()->CreateTable();
    m_bInit = true;
    return true;
}

void CZULWorkSpace::Clear() { m_mapWorkSpaces.clear(); }

void CZULWorkSpace::insertNode(WorkSpaceElement element) {
    // Only the first insert of an id fills the map; later inserts keep the existing memory
    // element, yet every call still reaches WriteWorkSpace.
    if (m_mapWorkSpaces.find(element.id) == m_mapWorkSpaces.end()) {
        m_mapWorkSpaces[element.id] = std::make_shared<WorkSpaceElement>(element);
    }
    CKivoDb::GetInstance()->WriteWorkSpace(element);
}

std::vector<std::shared_ptr<WorkSpaceElement>> CZULWorkSpace::GetAllWorkSpace() {
    std::vector<std::shared_ptr<WorkSpaceElement>> all;
    all.reserve(m_mapWorkSpaces.size());
    for (const auto& entry : m_mapWorkSpaces) all.push_back(entry.second);
    return all;
}

std::shared_ptr<WorkSpaceElement> CZULWorkSpace::GetWorkSpace(std::string id) {
    auto it = m_mapWorkSpaces.find(id);
    return it == m_mapWorkSpaces.end() ? nullptr : it->second;
}

unsigned CZULWorkSpace::GetCount() { return static_cast<unsigned>(m_mapWorkSpaces.size()); }

const wchar_t* CZULWorkSpace::GetName(std::string id) {
    auto ws = GetWorkSpace(id);
    return ws ? ws->name.c_str() : nullptr;
}

const wchar_t* CZULWorkSpace::GetIdByName(const wchar_t* name) {
    // The returned pointer points into m_strFoundId, so it stays valid only until the next
    // GetIdByName call on this object.
    if (!name || !CKivoDb::GetInstance()->FindIdByName(name, m_strFoundId)) return nullptr;
    return m_strFoundId.c_str();
}

void CZULWorkSpace::SetRootPathId(std::string wsId, std::string rootId) {
    if (auto ws = GetWorkSpace(wsId)) ws->rootPathId = std::move(rootId);
}

std::string CZULWorkSpace::GetRootPathID(std::string wsId) {
    auto ws = GetWorkSpace(wsId);
    return ws ? ws->rootPathId : std::string();
}

stQuota CZULWorkSpace::GetQuota(std::string wsId) {
    auto ws = GetWorkSpace(wsId);
    return ws ? ws->quota : stQuota();
}

void CZULWorkSpace::SetQuota(std::string wsId, stQuota quota) {
    if (auto ws = GetWorkSpace(wsId)) ws->quota = quota;
}

void CZULWorkSpace::AddFileNode(std::string wsId, std::shared_ptr<ZULFileInfo> info) {
    if (auto ws = GetWorkSpace(wsId)) ws->files.AddFileNode(std::move(info));
}

void CZULWorkSpace::AddFileNode(std::string wsId, std::vector<std::shared_ptr<ZULFileInfo>> infos) {
    if (auto ws = GetWorkSpace(wsId)) ws->files.AddFileNode(std::move(infos));
}

void CZULWorkSpace::DelFileNode(std::string wsId, std::string fileId) {
    if (wsId.empty() || fileId.empty()) return;
    if (auto ws = GetWorkSpace(wsId)) ws->files.DelFileNode(fileId);
}

std::shared_ptr<CZULFileNode> CZULWorkSpace::FindNode(const std::string& wsId,
                                                      const std::string& fileId) {
    auto ws = GetWorkSpace(wsId);
    if (!ws) return nullptr;
    // An empty file id selects the workspace's root node through rootPathId.
    return ws->files.GetFileNodePtr(fileId.empty() ? ws->rootPathId : fileId);
}

CZULFileNode* CZULWorkSpace::GetFileNode(std::string wsId, std::string fileId) {
    return FindNode(wsId, fileId).get();
}

std::vector<std::weak_ptr<CZULFileNode>> CZULWorkSpace::GetChildFiles(std::string wsId,
                                                                      std::string parentId) {
    auto node = FindNode(wsId, parentId);
    return node ? node->GetChild() : std::vector<std::weak_ptr<CZULFileNode>>();
}

std::wstring CZULWorkSpace::GetFileName(std::string wsId, std::string fileId) {
    auto node = FindNode(wsId, fileId);
    // A node with a parent reports its own name; a root node, or an id with no node, reports the
    // workspace name instead.
    if (node && node->GetParent()) return node->GetFileName();
    if (const wchar_t* name = GetName(wsId)) return name;  // the root shows the workspace
    return node ? node->GetFileName() : std::wstring();
}

long long CZULWorkSpace::GetFileSize(std::string wsId, std::string fileId) {
    auto node = FindNode(wsId, fileId);
    return node ? node->GetFileSize() : 0;
}

int CZULWorkSpace::GetFileVer(std::string wsId, std::string fileId) {
    auto node = FindNode(wsId, fileId);
    // Revision numbers are narrowed to int here.
    return node ? static_cast<int>(node->GetFileVer()) : 0;
}

// Walks parent links upward, putting each ancestor's name and a slash in front; the topmost
// ancestor contributes the workspace name instead of its own. For a.txt under root r in workspace
// Space, the path goes from "a.txt" to "/a.txt" and then to "Space/a.txt". A root node returns
// just its own file name.
std::wstring CZULWorkSpace::GetRelativePath(std::string wsId, std::string fileId) {
    auto node = FindNode(wsId, fileId);
    if (!node) return {};
    std::wstring path = node->GetFileName();
    const wchar_t* wsName = GetName(wsId);
    for (auto parent = node->GetParent(); parent; parent = parent->GetParent()) {
        path = L"/" + path;
        path = (parent->GetParent() ? std::wstring(parent->GetFileName())
                                    : std::wstring(wsName ? wsName : L"")) +
               path;
    }
    return path;
}
