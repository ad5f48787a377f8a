/*
 * Keeps the file and folder tree in the SQLite tables files and revisions, and the bytes of each
 * revision in a file named "<id>.<revision>" under data_dir/blobs. Lookups share kSelect and Read,
 * and public methods take the database lock. InsertFolder and EnsureFolders take none and rely on
 * the caller holding it. An upload is written to a temporary file under data_dir/tmp; CommitUpload
 * then creates missing folders, checks the quota, writes the rows and moves the file into blobs
 * within one transaction. Trash only sets is_deleted, so rows and blobs stay.
 */
#include "file_store.h"

#include <fstream>

#include "crypto_util.h"
#include "names.h"
#include "service_error.h"
#include "sqlite_db.h"

namespace kivo::devservice {

namespace fs = std::filesystem;

namespace {
// Read depends on this column order. The twelfth column counts live direct children, which is 0
// for files.
constexpr char kSelect[] =
    "SELECT f.id, f.workspace_id, f.parent_id, f.name, f.is_folder, f.is_deleted, f.size, "
    "f.revision, f.digest, f.create_time, f.update_time, "
    "(SELECT COUNT(*) FROM files k WHERE k.workspace_id = f.workspace_id "
    " AND k.parent_id = f.id AND k.is_deleted = 0), "
    "c.id, c.username, c.fullname, u.id, u.username, u.fullname "
    "FROM files f JOIN users c ON c.id = f.creator JOIN users u ON u.id = f.updator ";

FileRecord Read(const Statement& st) {
    FileRecord r;
    r.id = st.Text(0);
    r.workspace_id = st.Text(1);
    r.parent_id = st.Text(2);
    r.name = st.Text(3);
    r.is_folder = st.Int(4) != 0;
    r.is_deleted = st.Int(5) != 0;
    r.size = st.Int(6);
    r.revision = st.Int(7);
    r.digest = st.Text(8);
    r.create_time = st.Int(9);
    r.update_time = st.Int(10);
    r.count = st.Int(11);
    // User ids come back as integers and are turned into text for Person.
    r.creator = Person{std::to_string(st.Int(12)), st.Text(13), st.Text(14)};
    r.updator = Person{std::to_string(st.Int(15)), st.Text(16), st.Text(17)};
    return r;
}

[[noreturn]] void NotFound() { throw ServiceError(404, "not_found", "no such file or folder"); }
}  // namespace

FileStore::FileStore(SqliteDb& db, fs::path data_dir)
    : db_(db), blobs_(data_dir / "blobs"), temp_(data_dir / "tmp") {
    fs::create_directories(blobs_);
    // The temporary directory is emptied on every start, so no partial upload survives a restart.
    fs::remove_all(temp_);  // leftovers of uploads cut short by a previous stop
    fs::create_directories(temp_);
}

std::optional<FileRecord> FileStore::ById(const Workspace& ws, const std::string& id) {
    auto lock = db_.Lock();
    // ById does not filter is_deleted; callers that must reject trashed items check the flag
    // themselves.
    Statement st(db_.Handle(), std::string(kSelect) + "WHERE f.workspace_id = ? AND f.id = ?");
    st.Bind(1, ws.id).Bind(2, id);
    if (!st.Step()) return std::nullopt;
    return Read(st);
}

FileRecord FileStore::Require(const Workspace& ws, const std::string& id) {
    auto r = ById(ws, id);
    if (!r) NotFound();
    return *r;
}

std::optional<FileRecord> FileStore::ChildByName(const Workspace& ws, const std::string& parent_id,
                                                 const std::string& name) {
    auto lock = db_.Lock();
    // Only live items match, so the name of a trashed item can be used again.
    Statement st(db_.Handle(), std::string(kSelect) +
                                   "WHERE f.workspace_id = ? AND f.parent_id = ? AND f.name = ? "
                                   "AND f.is_deleted = 0");
    st.Bind(1, ws.id).Bind(2, parent_id).Bind(3, name);
    if (!st.Step()) return std::nullopt;
    return Read(st);
}

std::optional<FileRecord> FileStore::ByPath(const Workspace& ws, const std::string& path) {
    auto lock = db_.Lock();
    // An empty path returns the root. "docs/a.txt" walks root, then docs, then a.txt, and a file
    // or missing item met before the last segment gives nullopt.
    auto current = ById(ws, ws.root_id);
    for (const auto& segment : SplitPath(path)) {
        if (!current || !current->is_folder) return std::nullopt;
        current = ChildByName(ws, current->id, segment);
    }
    return current;
}

std::vector<FileRecord> FileStore::Children(const Workspace& ws, const std::string& folder_id) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(), std::string(kSelect) +
                                   "WHERE f.workspace_id = ? AND f.parent_id = ? "
                                   "AND f.is_deleted = 0 ORDER BY f.is_folder DESC, f.name");
    st.Bind(1, ws.id).Bind(2, folder_id);
    std::vector<FileRecord> out;
    while (st.Step()) out.push_back(Read(st));
    return out;
}

std::string FileStore::InsertFolder(const Workspace& ws, const std::string& parent_id,
                                    const std::string& name, const User& user) {
    // No lock is taken here; CreateFolder and CommitUpload (through EnsureFolders) call this while
    // holding it. The id is 16 random bytes as 32 hex characters.
    std::string id = RandomHex(16);
    int64_t now = NowMillis();
    Statement st(db_.Handle(),
                 "INSERT INTO files (id, workspace_id, parent_id, name, is_folder, size, revision, "
                 "digest, create_time, update_time, creator, updator) "
                 "VALUES (?, ?, ?, ?, 1, 0, 1, '', ?, ?, ?, ?)");
    st.Bind(1, id).Bind(2, ws.id).Bind(3, parent_id).Bind(4, name).Bind(5, now).Bind(6, now);
    st.Bind(7, user.id).Bind(8, user.id).Run();
    return id;
}

FileRecord FileStore::CreateFolder(const Workspace& ws, const std::string& parent_id,
                                   const std::string& name, const User& user) {
    // The name is validated before the lock is taken, so an invalid name fails without touching
    // the database.
    CheckName(name);
    auto lock = db_.Lock();
    FileRecord parent = Require(ws, parent_id);
    if (!parent.is_folder || parent.is_deleted) NotFound();
    // A live file of that name conflicts as well as a folder.
    if (ChildByName(ws, parent_id, name)) {
        throw ServiceError(409, "name_conflict", "an item of that name exists already");
    }
    return Require(ws, InsertFolder(ws, parent_id, name, user));
}

std::string FileStore::EnsureFolders(const Workspace& ws, const std::vector<std::string>& segments,
                                     const User& user) {
    // Each segment is validated; existing folders are reused and missing ones inserted, so [docs,
    // 2024] on an empty workspace inserts two folders.
    std::string current = ws.root_id;
    for (const auto& segment : segments) {
        CheckName(segment);
        auto child = ChildByName(ws, current, segment);
        if (child && !child->is_folder) {
            throw ServiceError(409, "name_conflict", "a file stands where a folder is needed");
        }
        current = child ? child->id : InsertFolder(ws, current, segment, user);
    }
    return current;
}

FileRecord FileStore::Rename(const Workspace& ws, const std::string& id, const std::string& name,
                             const User& user) {
    CheckName(name);
    auto lock = db_.Lock();
    FileRecord r = Require(ws, id);
    if (r.is_deleted) NotFound();
    // The root is checked after the lookup, so a wrong id still answers 404 rather than 400.
    if (r.id == ws.root_id) throw ServiceError(400, "bad_request", "the root has no name");
    auto other = ChildByName(ws, r.parent_id, name);
    // Renaming an item to its own current name succeeds, because the lookup finds the item itself.
    if (other && other->id != id) {
        throw ServiceError(409, "name_conflict", "an item of that name exists already");
    }
    Statement st(db_.Handle(),
                 "UPDATE files SET name = ?, update_time = ?, updator = ? WHERE id = ?");
    st.Bind(1, name).Bind(2, NowMillis()).Bind(3, user.id).Bind(4, id).Run();
    return Require(ws, id);
}

// Unlike Rename, this skips CheckName, the conflict check and the update_time and updator columns.
FileRecord FileStore::ForceName(const Workspace& ws, const std::string& id,
                                const std::string& name) {
    auto lock = db_.Lock();
    Require(ws, id);
    Statement st(db_.Handle(), "UPDATE files SET name = ? WHERE id = ?");
    st.Bind(1, name).Bind(2, id).Run();
    return Require(ws, id);
}

FileRecord FileStore::Trash(const Workspace& ws, const std::string& id, const User& user) {
    auto lock = db_.Lock();
    FileRecord r = Require(ws, id);
    // Descendants keep is_deleted = 0, and an item already trashed can be trashed again, which
    // refreshes update_time.
    if (r.id == ws.root_id) throw ServiceError(400, "bad_request", "the root cannot be deleted");
    Statement st(db_.Handle(),
                 "UPDATE files SET is_deleted = 1, update_time = ?, updator = ? WHERE id = ?");
    st.Bind(1, NowMillis()).Bind(2, user.id).Bind(3, id).Run();
    return Require(ws, id);
}

// Only a path is chosen here; the file is created by whoever writes to it.
fs::path FileStore::NewTempFile() { return temp_ / RandomHex(16); }

FileRecord FileStore::CommitUpload(const Workspace& ws, const UploadCommit& up, const User& user) {
    // Folder "docs" and name "2024/a.txt" give segments [docs, 2024] and leaf "a.txt".
    auto rel = SplitPath(up.relative_name);
    if (rel.empty()) throw ServiceError(400, "bad_name", "the name is empty");
    std::string leaf = rel.back();
    CheckName(leaf);
    auto segments = SplitPath(up.folder_path);
    segments.insert(segments.end(), rel.begin(), rel.end() - 1);

    auto lock = db_.Lock();
    // From here until Commit, folder creation, the quota check and the row writes all run under
    // the lock and inside one transaction.
    Transaction tx(db_);
    std::string parent = EnsureFolders(ws, segments, user);
    auto existing = ChildByName(ws, parent, leaf);
    if (existing && existing->is_folder) {
        throw ServiceError(409, "name_conflict", "a folder of that name exists already");
    }
    Statement used(db_.Handle(),
                   "SELECT COALESCE(SUM(size), 0) FROM files WHERE workspace_id = ? "
                   "AND is_folder = 0 AND is_deleted = 0");
    used.Bind(1, ws.id).Step();
    // Compared without overflow: used stays within the quota, the size may be anything.
    int64_t used_by_others = used.Int(0) - (existing ? existing->size : 0);
    if (up.size > ws.storage_quota - used_by_others) {
        throw ServiceError(507, "quota_exceeded", "the workspace's storage quota is used up");
    }
    int64_t now = NowMillis();
    // An existing file keeps its id and gets the next revision; a new file starts at revision 1.
    std::string id = existing ? existing->id : RandomHex(16);
    int64_t revision = existing ? existing->revision + 1 : 1;
    if (existing) {
        Statement st(db_.Handle(),
                     "UPDATE files SET size = ?, revision = ?, digest = ?, update_time = ?, "
                     "updator = ? WHERE id = ?");
        st.Bind(1, up.size).Bind(2, revision).Bind(3, up.digest).Bind(4, now).Bind(5, user.id);
        st.Bind(6, id).Run();
    } else {
        Statement st(db_.Handle(),
                     "INSERT INTO files (id, workspace_id, parent_id, name, is_folder, size, "
                     "revision, digest, create_time, update_time, creator, updator) "
                     "VALUES (?, ?, ?, ?, 0, ?, 1, ?, ?, ?, ?, ?)");
        st.Bind(1, id).Bind(2, ws.id).Bind(3, parent).Bind(4, leaf).Bind(5, up.size);
        st.Bind(6, up.digest).Bind(7, now).Bind(8, now).Bind(9, user.id).Bind(10, user.id).Run();
    }
    // The blob name is the id plus ".2" for a second revision; earlier revisions keep their own
    // blobs and rows.
    std::string blob = id + "." + std::to_string(revision);
    Statement rv(db_.Handle(),
                 "INSERT INTO revisions (file_id, revision, size, digest, blob, time) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
    rv.Bind(1, id).Bind(2, revision).Bind(3, up.size).Bind(4, up.digest).Bind(5, blob);
    rv.Bind(6, now).Run();
    // The move happens before Commit, so a failed rename throws before the transaction is
    // committed. fs::rename needs the temporary and blob directories to be on the same filesystem.
    fs::rename(up.temp_file, blobs_ / blob);
    tx.Commit();
    return Require(ws, id);
}

std::optional<BlobRef> FileStore::Blob(const std::string& file_id, int64_t revision) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(),
                 "SELECT size, blob FROM revisions WHERE file_id = ? AND revision = ?");
    st.Bind(1, file_id).Bind(2, revision);
    if (!st.Step()) return std::nullopt;
    // The size comes from the revision row, so an older revision reports its own size and not the
    // file's current one.
    return BlobRef{blobs_ / st.Text(1), st.Int(0)};
}

FileRecord FileStore::PutSmallFile(const Workspace& ws, const std::string& folder_path,
                                   const std::string& name, const std::string& bytes,
                                   const User& user) {
    // The digest is taken from the bytes in memory, before they are written.
    UploadCommit up{folder_path, name, NewTempFile(), static_cast<int64_t>(bytes.size()),
                    Sha256Hex(bytes)};
    {
        // The inner scope closes the stream before CommitUpload moves the file.
        std::ofstream out(up.temp_file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + up.temp_file.string());
    }
    return CommitUpload(ws, up, user);
}

}  // namespace kivo::devservice
