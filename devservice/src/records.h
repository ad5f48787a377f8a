/*
 * Plain value records shared by the stores and the handlers: a user account, a person as shown on
 * files, a workspace, and one file or folder entry with its revision, digest, times and creator
 * and updator. They carry no behaviour; NowMillis supplies the millisecond clock used for
 * timestamps such as the view-code times.
 */
#pragma once

#include <cstdint>
#include <string>

namespace kivo::devservice {

struct User {
    int64_t id = 0;
    std::string username;
    std::string fullname;
    std::string email;
    std::string mobile;
    std::string global_id;
};

struct Person {
    std::string id;
    std::string account_name;
    std::string display_name;
};

struct Workspace {
    std::string id;
    std::string name;
    int64_t type = 1;
    std::string description;
    int64_t status = 0;
    std::string creator;
    int64_t create_time = 0;
    int64_t storage_quota = 0;
    int64_t member_quota = 0;
    int64_t member_count = 0;
    std::string root_id;
};

struct FileRecord {
    std::string id;
    std::string workspace_id;
    std::string parent_id;
    std::string name;
    // Either flag makes ViewCodeJson return empty view values.
    bool is_folder = false;
    bool is_deleted = false;
    int64_t size = 0;
    // Together with the id, the revision selects the content version that Blob and view codes
    // refer to.
    int64_t revision = 0;
    std::string digest;
    int64_t create_time = 0;
    int64_t update_time = 0;
    int64_t count = 0;
    Person creator;
    Person updator;
};

// Milliseconds since the epoch.
int64_t NowMillis();

}  // namespace kivo::devservice
