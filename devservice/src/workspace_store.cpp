/*
 * Reads and writes workspaces, their membership and their quota usage in SQLite, holding the
 * database lock during each call. Create inserts the workspace, its root folder row and the
 * owner's membership in one transaction, then reads the result back through Get. Get and
 * ListForUser share kSelect's column list with Read.
 */
#include "workspace_store.h"

#include "crypto_util.h"
#include "sqlite_db.h"

namespace kivo::devservice {

namespace {
// Column order must match the indexes in Read. The trailing space lets callers append a WHERE
// clause, and creator comes back as the user's username, not the id.
constexpr char kSelect[] =
    "SELECT w.id, w.name, w.type, w.description, w.status, u.username, w.create_time, "
    "w.storage_quota, w.member_quota, w.root_id, "
    "(SELECT COUNT(*) FROM members m WHERE m.workspace_id = w.id) "
    "FROM workspaces w JOIN users u ON u.id = w.creator ";

Workspace Read(const Statement& st) {
    Workspace w;
    w.id = st.Text(0);
    w.name = st.Text(1);
    w.type = st.Int(2);
    w.description = st.Text(3);
    w.status = st.Int(4);
    w.creator = st.Text(5);
    w.create_time = st.Int(6);
    w.storage_quota = st.Int(7);
    w.member_quota = st.Int(8);
    w.root_id = st.Text(9);
    w.member_count = st.Int(10);
    return w;
}
}  // namespace

Workspace WorkspaceStore::Create(const User& owner, const std::string& name, int64_t storage_quota,
                                 int64_t member_quota, const std::string& description) {
    // AddMember and Get call db_.Lock() again while this lock is held, so this path needs that
    // lock to admit the same thread twice.
    auto lock = db_.Lock();
    Transaction tx(db_);
    // Both ids are random hex; the root folder's id is stored in the workspace as root_id.
    std::string id = RandomHex(16);
    std::string root = RandomHex(16);
    int64_t now = NowMillis();
    Statement st(db_.Handle(),
                 "INSERT INTO workspaces (id, name, type, description, status, creator, "
                 "create_time, storage_quota, member_quota, root_id) "
                 "VALUES (?, ?, 1, ?, 0, ?, ?, ?, ?, ?)");
    st.Bind(1, id).Bind(2, name).Bind(3, description).Bind(4, owner.id).Bind(5, now);
    st.Bind(6, storage_quota).Bind(7, member_quota).Bind(8, root).Run();
    // The root folder has an empty parent and name, starts at revision 1 and has the owner as both
    // creator and updator.
    Statement f(db_.Handle(),
                "INSERT INTO files (id, workspace_id, parent_id, name, is_folder, size, revision, "
                "digest, create_time, update_time, creator, updator) "
                "VALUES (?, ?, '', '', 1, 0, 1, '', ?, ?, ?, ?)");
    f.Bind(1, root).Bind(2, id).Bind(3, now).Bind(4, now).Bind(5, owner.id).Bind(6, owner.id);
    f.Run();
    AddMember(id, owner.id);
    tx.Commit();
    // The row is read back after Commit so that member_count and the creator username come from
    // stored rows; it is dereferenced directly because it was just inserted.
    return *Get(id);
}

void WorkspaceStore::AddMember(const std::string& workspace_id, int64_t user_id) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(),
                 "INSERT OR IGNORE INTO members (workspace_id, user_id) VALUES (?, ?)");
    st.Bind(1, workspace_id).Bind(2, user_id).Run();
}

std::optional<Workspace> WorkspaceStore::Get(const std::string& workspace_id) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(), std::string(kSelect) + "WHERE w.id = ?");
    st.Bind(1, workspace_id);
    if (!st.Step()) return std::nullopt;
    return Read(st);
}

std::vector<Workspace> WorkspaceStore::ListForUser(int64_t user_id) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(),
                 std::string(kSelect) +
                     "WHERE w.id IN (SELECT workspace_id FROM members WHERE user_id = ?) "
                     "ORDER BY w.create_time, w.id");
    st.Bind(1, user_id);
    std::vector<Workspace> out;
    while (st.Step()) out.push_back(Read(st));
    return out;
}

bool WorkspaceStore::IsMember(const std::string& workspace_id, int64_t user_id) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(), "SELECT 1 FROM members WHERE workspace_id = ? AND user_id = ?");
    st.Bind(1, workspace_id).Bind(2, user_id);
    return st.Step();
}

Quota WorkspaceStore::GetQuota(const std::string& workspace_id) {
    auto lock = db_.Lock();
    Quota q;
    Statement st(db_.Handle(),
                 "SELECT w.storage_quota, w.member_quota, "
                 "(SELECT COALESCE(SUM(size), 0) FROM files f WHERE f.workspace_id = w.id "
                 " AND f.is_folder = 0 AND f.is_deleted = 0), "
                 "(SELECT COUNT(*) FROM members m WHERE m.workspace_id = w.id) "
                 "FROM workspaces w WHERE w.id = ?");
    st.Bind(1, workspace_id);
    // An unknown workspace leaves every field at 0. storage_used sums the sizes of non-deleted,
    // non-folder files, and COALESCE makes it 0 when there are none.
    if (st.Step()) {
        q.storage_quota = st.Int(0);
        q.member_quota = st.Int(1);
        q.storage_used = st.Int(2);
        q.current_members = st.Int(3);
    }
    return q;
}

}  // namespace kivo::devservice
