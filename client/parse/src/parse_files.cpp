// Folder listing, file information, preview code and delete result.

#include "guarded.h"
#include "json_document.h"

using namespace kivo::parse;

namespace {

// All three keys are required, so a creator or updator without a name fails its whole file.
void ReadPerson(const Tree& node, Filetor& person) {
    person.id = Text(node, "id");
    person.accountName = Text(node, "accountName");
    person.displayName = Text(node, "displayName");
}

// One file object, each value stored as soon as it is read.
void ReadFile(const Tree& node, ZULFileInfo& file) {
    file.id = Text(node, "id");
    file.count = Integer(node, "count");
    file.createTime = Integer(node, "createTime");
    file.digest = Text(node, "digest");
    file.fileName = Wide(node, "fileName");
    file.isDeleted = Boolean(node, "isDeleted");
    file.isFolder = Boolean(node, "isFolder");
    file.isFavorite = Boolean(node, "isFavorite");
    file.modelId = Text(node, "modelId");
    file.parentId = Text(node, "parentId");
    file.publicURL = Text(node, "publicURL");
    file.revisionNumber = Integer(node, "revisionNumber");
    file.size = Integer(node, "size");
    file.updateTime = Integer(node, "updateTime");
    file.workspaceId = Text(node, "workspaceId");
    // The nested persons are read last, after every scalar field has been stored.
    ReadPerson(Child(node, "creator"), file.creator);
    ReadPerson(Child(node, "updator"), file.updator);
}

}  // namespace

unsigned long ParseFileList(unsigned long status, std::vector<std::shared_ptr<ZULFileInfo>>& files,
                            std::wstring text) {
    // A non-zero status is returned unread and logs nothing.
    if (status != 0) return status;
    return Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        // Each file is appended only after ReadFile has finished it. A failing child is dropped,
        // while the children before it and any entries already in the vector stay.
        for (const auto& [unusedKey, item] : Child(tree, "children")) {
            auto file = std::make_shared<ZULFileInfo>();
            ReadFile(item, *file);
            files.push_back(std::move(file));
        }
        return 0;
    });
}

unsigned long ParseFileMeta(unsigned long status, const std::shared_ptr<ZULFileInfo>& file,
                            std::wstring text) {
    if (status != 0) return status;
    return Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        // meta is looked up before the record is checked for null, so an answer without meta gives
        // 3 in either case.
        const Tree& meta = Child(tree, "meta");
        if (!file) throw boost::property_tree::ptree_error("no record to fill");
        // Fields are stored one at a time, so after a failure the caller's record is partly
        // overwritten.
        ReadFile(meta, *file);
        return 0;
    });
}

unsigned long ParseViewCode(unsigned long status, const std::shared_ptr<ZULFileViewCode>& code,
                            std::wstring text) {
    if (status != 0) return status;
    return Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        if (!code) throw boost::property_tree::ptree_error("no record to fill");
        code->fileId = Text(tree, "fileId");
        code->viewcode = Text(tree, "viewcode");
        code->viewURL = Text(tree, "viewURL");
        return 0;
    });
}

unsigned long ParseDeleteResult(unsigned long status, const std::shared_ptr<IDpair>& ids,
                                std::wstring tag) {
    if (status != 0) return status;
    return Guarded(status, [&]() -> unsigned long {
        // The tag must be JSON like an answer body; escaped quotes and braces inside its strings
        // are read normally.
        Tree tree = ReadJson(tag);
        if (!ids) throw boost::property_tree::ptree_error("no record to fill");
        ids->workspaceId = Text(tree, "workspaceId");
        ids->fileId = Text(tree, "fileId");
        return 0;
    });
}
