#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VQKernel/zulfileinfo.h"

// A node of a workspace's folder tree. The registry owns nodes; tree links are weak.
class CZULFileNode {
public:
    CZULFileNode();
    explicit CZULFileNode(std::shared_ptr<ZULFileInfo> info);

    void Set(std::shared_ptr<ZULFileInfo> info);
    std::shared_ptr<ZULFileInfo> GetInfo() const { return m_spInfo; }

    std::string GetID() const;
    std::string GetModelID() const;
    std::string GetWorkSpaceID() const;
    const wchar_t* GetFileName() const;
    std::string GetParentID() const;  // id of the live parent node; empty for none
    long long GetFileSize() const;
    long long GetFileVer() const;
    bool IsFolder() const;
    bool IsDeleted() const;

    unsigned long GetLastUpdateTime() const;
    void SetParentUpdateTime(unsigned long t);

    void SetFinished(std::wstring path);
    bool IsDownFinished() const;
    std::wstring GetLocalPathName() const;

    std::vector<std::weak_ptr<CZULFileNode>> GetChild() const;
    void ClearChild();

    // Tree links, kept by the registry.
    void SetParent(const std::shared_ptr<CZULFileNode>& parent);
    std::shared_ptr<CZULFileNode> GetParent() const { return m_wpParent.lock(); }
    void AddChild(const std::shared_ptr<CZULFileNode>& child);

private:
    std::shared_ptr<ZULFileInfo> m_spInfo;
    std::vector<std::weak_ptr<CZULFileNode>> m_vecChildren;
    std::weak_ptr<CZULFileNode> m_wpParent;
};
