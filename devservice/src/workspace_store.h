/*
 * Declares the workspace store, which runs its queries on a shared SqliteDb, and the Quota figures
 * it reports.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"

namespace kivo::devservice {

class SqliteDb;

struct Quota {
    // Every field stays 0 when GetQuota finds no workspace.
    int64_t storage_quota = 0;
    int64_t storage_used = 0;
    int64_t member_quota = 0;
    int64_t current_members = 0;
};

// Workspaces, their members and their storage quota. Each workspace owns a root folder.
class WorkspaceStore {
public:
    // 10 << 30 bytes is 10 GiB, or 10,737,418,240 bytes.
    static constexpr int64_t kDefaultStorageQuota = 10LL << 30;
    static constexpr int64_t kDefaultMemberQuota = 50;

    explicit WorkspaceStore(SqliteDb& db) : db_(db) {}

    Workspace Create(const User& owner, const std::string& name, int64_t storage_quota,
                     int64_t member_quota, const std::string& description = "");
    void AddMember(const std::string& workspace_id, int64_t user_id);
    std::optional<Workspace> Get(const std::string& workspace_id);
    std::vector<Workspace> ListForUser(int64_t user_id);
    bool IsMember(const std::string& workspace_id, int64_t user_id);
    Quota GetQuota(const std::string& workspace_id);

private:
    // Held by reference, so the database must outlive the store.
    SqliteDb& db_;
};

}  // namespace kivo::devservice
