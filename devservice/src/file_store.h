#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records.h"

namespace kivo::devservice {

class SqliteDb;

struct BlobRef {
    std::filesystem::path path;
    int64_t size = 0;
};

struct UploadCommit {
    std::string folder_path;    // decoded, "/"-separated, may be empty (the root)
    std::string relative_name;  // decoded; may hold folders ("a/b.txt")
    std::filesystem::path temp_file;
    int64_t size = 0;
    std::string digest;
};

// The file tree of every workspace, its revisions and the content files on disk. Content
// lives in DATA/blobs under names the service makes up, never under client-given names.
class FileStore {
public:
    FileStore(SqliteDb& db, std::filesystem::path data_dir);

    std::optional<FileRecord> ById(const Workspace& ws, const std::string& id);
    // Resolves through folders that are not deleted; an empty path is the root.
    std::optional<FileRecord> ByPath(const Workspace& ws, const std::string& path);
    std::vector<FileRecord> Children(const Workspace& ws, const std::string& folder_id);

    FileRecord CreateFolder(const Workspace& ws, const std::string& parent_id,
                            const std::string& name, const User& user);
    FileRecord Rename(const Workspace& ws, const std::string& id, const std::string& name,
                      const User& user);
    // Sets a name without the checks of Rename (admin route): lets tests hand a client names
    // that no ordinary call would store, such as "..", "a/b" or "".
    FileRecord ForceName(const Workspace& ws, const std::string& id, const std::string& name);
    // Moves a file or folder to the trash: it keeps its id and shows isDeleted.
    FileRecord Trash(const Workspace& ws, const std::string& id, const User& user);

    std::filesystem::path NewTempFile();
    // Stores an uploaded file (a new file or a new revision) and takes over temp_file.
    FileRecord CommitUpload(const Workspace& ws, const UploadCommit& upload, const User& user);
    std::optional<BlobRef> Blob(const std::string& file_id, int64_t revision);
    // Creates a file from bytes in memory (used by the demo seed).
    FileRecord PutSmallFile(const Workspace& ws, const std::string& folder_path,
                            const std::string& name, const std::string& bytes, const User& user);

private:
    std::optional<FileRecord> ChildByName(const Workspace& ws, const std::string& parent_id,
                                          const std::string& name);
    std::string EnsureFolders(const Workspace& ws, const std::vector<std::string>& segments,
                              const User& user);
    std::string InsertFolder(const Workspace& ws, const std::string& parent_id,
                             const std::string& name, const User& user);
    FileRecord Require(const Workspace& ws, const std::string& id);

    SqliteDb& db_;
    std::filesystem::path blobs_;
    std::filesystem::path temp_;
};

}  // namespace kivo::devservice
