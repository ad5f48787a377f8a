// Workspace list and quota answers.

#include "guarded.h"
#include "json_document.h"

using namespace kivo::parse;

// A non-zero status is returned unread and writes no log line.
unsigned long ParseWorkSpaceList(unsigned long status, WorkSpaceMap& workspaces,
                                 std::wstring text) {
    if (status != 0) return status;
    return Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        // Walks the top-level children in order; for an array their keys are empty and unused. An
        // empty array reads as an empty tree and gives 0 with nothing added.
        for (const auto& [unusedKey, item] : tree) {
            // The element enters the map only after all nine keys are read. A failing element
            // leaves the ones before it in the map and returns 3.
            auto element = std::make_shared<WorkSpaceElement>();
            element->id = Text(item, "id");
            element->name = Wide(item, "name");
            element->type = Integer(item, "type");
            element->description = Text(item, "description");
            element->logoUrl = Text(item, "logoUrl");
            element->status = Integer(item, "status");
            element->memberCount = Integer(item, "memberCount");
            element->creator = Text(item, "creator");
            element->createTime = Integer(item, "createTime");
            workspaces.emplace(element->id, element);  // the first of equal ids stays
        }
        return 0;
    });
}

unsigned long ParseQuota(unsigned long status, const std::shared_ptr<stQuota>& quota,
                         std::wstring text) {
    // A non-zero status is returned unread; the record is left alone.
    if (status != 0) return status;
    return Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        if (!quota) throw boost::property_tree::ptree_error("no record to fill");
        // Counts are stored as they are read, so a failure on a later key leaves the earlier ones
        // changed.
        quota->storageQuota = Integer(tree, "storageQuota");
        quota->storageUsed = Integer(tree, "storageUsed");
        quota->memberQuota = Integer(tree, "memberQuota");
        quota->currentMembers = Integer(tree, "currentMembers");
        return 0;
    });
}
