/*
 * Declares the account's workspace registry: workspaces keyed by id in an ordered map, each
 * holding its own file registry, with lookups and file operations that name a workspace id and
 * then a file id. An initialised flag is kept apart from the map, and GetIdByName's answer lives
 * in a member rather than in the caller's storage.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VQKernel/workspaceelement.h"

// The workspaces of the account, each with its folder tree.
class CZULWorkSpace {
public:
    bool Init();
    bool IsInit() const { return m_bInit; }
    // The element is taken by value, and a WorkSpaceElement copy starts with an empty file
    // registry, so files held by the caller's element are not carried over.
    void insertNode(WorkSpaceElement element);
    // Forgets every workspace and its folder tree (another account signed in).
    void Clear();
    std::vector<std::shared_ptr<WorkSpaceElement>> GetAllWorkSpace();
    std::shared_ptr<WorkSpaceElement> GetWorkSpace(std::string id);
    unsigned GetCount();
    const wchar_t* GetName(std::string id);
    const wchar_t* GetIdByName(const wchar_t* name);

    void SetRootPathId(std::string wsId, std::string rootId);
    std::string GetRootPathID(std::string wsId);
    stQuota GetQuota(std::string wsId);
    void SetQuota(std::string wsId, stQuota quota);

    void AddFileNode(std::string wsId, std::shared_ptr<ZULFileInfo> info);
    void AddFileNode(std::string wsId, std::vector<std::shared_ptr<ZULFileInfo>> infos);
    void DelFileNode(std::string wsId, std::string fileId);
    CZULFileNode* GetFileNode(std::string wsId, std::string fileId);
    std::vector<std::weak_ptr<CZULFileNode>> GetChildFiles(std::string wsId, std::string parentId);
    std::wstring GetFileName(std::string wsId, std::string fileId);
    long long GetFileSize(std::string wsId, std::string fileId);
    int GetFileVer(std::string wsId, std::string fileId);
    std::wstring GetRelativePath(std::string wsId, std::string fileId);

private:
    std::shared_ptr<CZULFileNode> FindNode(const std::string& wsId, const std::string& fileId);

    std::map<std::string, std::shared_ptr<WorkSpaceElement>> m_mapWorkSpaces;
    bool m_bInit = false;
    std::wstring m_strFoundId;  // keeps the text GetIdByName returns
};
