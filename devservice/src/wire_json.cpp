/*
 * Turns store records into the JSON objects the service answers with, filling fields the records
 * do not supply with fixed values such as isFavorite false and empty URLs. Json is an ordered
 * type, so members keep the order in which they are set, and UploadAnswer relies on that order to
 * print them one per line.
 */
#include "wire_json.h"

#include "workspace_store.h"

namespace kivo::devservice {

namespace {
Json PersonJson(const Person& p) {
    return Json{{"id", p.id}, {"accountName", p.account_name}, {"displayName", p.display_name}};
}
}  // namespace

Json FileJson(const FileRecord& f) {
    Json j;
    j["id"] = f.id;
    j["count"] = f.count;
    j["createTime"] = f.create_time;
    j["digest"] = f.digest;
    j["fileName"] = f.name;
    j["isDeleted"] = f.is_deleted;
    j["isFolder"] = f.is_folder;
    j["isFavorite"] = false;
    j["modelId"] = "";
    j["parentId"] = f.parent_id;
    j["publicURL"] = "";
    j["revisionNumber"] = f.revision;
    j["size"] = f.size;
    j["updateTime"] = f.update_time;
    j["workspaceId"] = f.workspace_id;
    j["creator"] = PersonJson(f.creator);
    j["updator"] = PersonJson(f.updator);
    return j;
}

Json WorkspaceJson(const Workspace& w) {
    Json j;
    j["id"] = w.id;
    j["name"] = w.name;
    j["type"] = w.type;
    j["description"] = w.description;
    j["logoUrl"] = "";
    j["status"] = w.status;
    j["memberCount"] = w.member_count;
    j["creator"] = w.creator;
    j["createTime"] = w.create_time;
    return j;
}

Json UserInfoJson(const User& u) {
    Json j;
    j["id"] = u.id;
    j["fullname"] = u.fullname;
    j["username"] = u.username;
    j["email"] = u.email;
    j["mobile"] = u.mobile;
    j["gender"] = "";
    j["birthday"] = "";
    j["verified"] = true;
    j["globalId"] = u.global_id;
    j["enterpriseUser"] = false;
    j["avatarPath"] = Json::array();
    return j;
}

Json QuotaJson(const Quota& q) {
    Json j;
    j["storageQuota"] = q.storage_quota;
    j["storageUsed"] = q.storage_used;
    j["memberQuota"] = q.member_quota;
    j["currentMembers"] = q.current_members;
    return j;
}

// Example: ("invalid_token", "expired") sets error and result to "invalid_token", and
// error_description and message to "expired".
Json ErrorJson(const std::string& code, const std::string& description) {
    Json j;
    j["error"] = code;
    j["error_description"] = description;
    j["result"] = code;
    j["message"] = description;
    return j;
}

std::string UploadAnswer(const FileRecord& file) {
    Json meta = FileJson(file);
    std::string out = "{\n\"meta\" :\n{\n";
    size_t i = 0;
    for (const auto& [key, value] : meta.items()) {
        // Json(key).dump() quotes and escapes the key; values are dumped compact, so creator and
        // updator each stay on one line.
        out += Json(key).dump() + " : " + value.dump();
        // i is incremented before the test, so of FileJson's 17 members only the 17th ends without
        // a comma.
        out += ++i < meta.size() ? ",\n" : "\n";
    }
    out += "}\n}\n";
    return out;
}

}  // namespace kivo::devservice
