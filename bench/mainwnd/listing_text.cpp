/*
 * Builds a folder listing as one JSON string. The meta object comes from FileJson(-1, "") and is
 * followed by a children array of FileJson(i, kListingFolderId) objects joined by commas.
 */
#include "listing_text.h"

namespace kivo::bench {
namespace {

// One child (or, with i = -1 and no parent, the folder's own meta).
std::string FileJson(int i, const std::string& parent) {
    // The index is offset by 1000000, so i = -1 gives f999999a9c3e1b7d5f24680, which equals
    // kListingFolderId, and i = 3 gives f1000003a9c3e1b7d5f24680.
    const std::string id = "f" + std::to_string(1000000 + i) + "a9c3e1b7d5f24680";
    // Size is 1024 * (i + 1), so child 9 has 10240 and the meta has 0. revisionNumber is 1 + i %
    // 7, which runs from 1 to 7 for children.
    return "{\"id\":\"" + id +
           "\",\"count\":0,\"createTime\":1700000000000,"
           "\"digest\":\"9e107d9d372bb6826bd81d3542a419d6\",\"fileName\":\"项目文档 " +
           std::to_string(i) +
           ".docx\",\"isDeleted\":false,\"isFolder\":" + (i % 10 == 0 ? "true" : "false") +
           ",\"isFavorite\":false,\"modelId\":\"\",\"parentId\":\"" + parent +
           "\",\"publicURL\":\"\",\"revisionNumber\":" + std::to_string(1 + i % 7) +
           ",\"size\":" + std::to_string(1024L * (i + 1)) +
           ",\"updateTime\":1700000000999,"
           "\"workspaceId\":\"" +
           kListingWorkspaceId +
           "\","
           "\"creator\":{\"id\":\"1\",\"accountName\":\"demo\",\"displayName\":\"演示用户\"},"
           "\"updator\":{\"id\":\"1\",\"accountName\":\"demo\",\"displayName\":\"演示用户\"}}";
}

}  // namespace

std::string MakeListing(int children) {
    std::string out = "{\"meta\":" + FileJson(-1, "") + ",\"children\":[";
    for (int i = 0; i < children; ++i) {
        // Puts a comma before every element but the first, so there is no trailing comma, and
        // children = 0 leaves "[]".
        if (i) out += ",";
        out += FileJson(i, kListingFolderId);
    }
    return out + "]}";
}

}  // namespace kivo::bench
