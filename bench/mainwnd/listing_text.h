#pragma once
// The answer of a folder listing as the service sends it: the folder's meta and its children,
// built the same way as for bench_parse_listing, so that the two benchmarks read the same bytes.

#include <string>

namespace kivo::bench {

// The workspace and the folder the listing belongs to (the folder is the meta's id).
inline constexpr const char* kListingWorkspaceId = "ws0123456789abcdef";
inline constexpr const char* kListingFolderId = "f999999a9c3e1b7d5f24680";

// A listing of `children` children of kListingFolderId: every tenth a folder, the others
// ".docx" files with Chinese names.
std::string MakeListing(int children);

}  // namespace kivo::bench
