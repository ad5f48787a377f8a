#pragma once
// The temporary file a download writes to, in the target's folder:
//   ".<name>.kivo-part-<key>"   key: 16 hex digits naming the content (file id, revision, size)
//   ".<name>.kivo-part-XXXXXX"  a unique name, when the keyed one is busy or cannot be used
// It is locked while a download writes it and renamed over the target only when every byte is
// on disk. A keyed part file that a stopped or interrupted download left is continued by the
// next download of the same content into the same target (it grows only by appending, so its
// length is the number of bytes received). Part files whose lock nobody holds are stale when
// they have a unique name, when their key names other content of the same target, or when
// they have not been written for a week: they are removed.

#include <cstdint>
#include <string>

namespace zul_ud {

// The key of a download's content.
std::string PartFileKey(const std::wstring& fileId, int32_t revision, int64_t size);

// Opens the part file of `targetPath` (UTF-8) for the content `key` and locks it; `partPath`
// receives its name and `*existing` the bytes already in it (0 for a new file; a file longer
// than `fileSize` starts over). Stale part files of the folder are removed first (once per
// folder and run), and those of the same target with another key every time. A keyed file that
// is not a plain file of ours with one link is never opened. Returns the descriptor, or -1 with
// errno set.
int OpenPartFile(const std::string& targetPath, const std::string& key, int64_t fileSize,
                 std::string& partPath, int64_t* existing);

// Makes the finished download durable under the target's name: the file's data reaches the
// disk (fsync), the descriptor is closed, the part file is renamed over the target, and the
// folder's entry reaches the disk too. Returns 0 or the errno of the step that failed (the
// descriptor is closed in every case).
int CommitPartFile(int fd, const std::string& partPath, const std::string& targetPath);

// Removes the keyed part file of `targetPath` for `key` unless a running download holds it.
// True when one was removed.
bool RemovePartFileOf(const std::string& targetPath, const std::string& key);

// Removes the stale part files in `folder` (UTF-8): unique names and keyed ones not written for
// a week, that no running download holds. Returns how many were removed.
int RemoveStalePartFiles(const std::string& folder);

}  // namespace zul_ud
