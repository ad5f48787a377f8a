#pragma once
// The temporary file a download writes to: ".<name>.kivo-part-XXXXXX" in the target's folder.
// It is created new (never an existing name), locked while a download writes it, and renamed
// over the target only when every byte is on disk. Part files whose lock nobody holds were
// left by a download that never ended (a crash): they are removed.

#include <string>

namespace zul_ud {

// Creates the part file for `targetPath` (UTF-8) and locks it; `partPath` receives its name.
// Stale part files of the folder are removed first (once per folder and run). Returns the
// descriptor, or -1 with errno set.
int CreatePartFile(const std::string& targetPath, std::string& partPath);

// Makes the finished download durable under the target's name: the file's data reaches the
// disk (fsync), the descriptor is closed, the part file is renamed over the target, and the
// folder's entry reaches the disk too. Returns 0 or the errno of the step that failed (the
// descriptor is closed in every case).
int CommitPartFile(int fd, const std::string& partPath, const std::string& targetPath);

// Removes the part files in `folder` (UTF-8) that no running download holds. Returns how many
// were removed.
int RemoveStalePartFiles(const std::string& folder);

}  // namespace zul_ud
