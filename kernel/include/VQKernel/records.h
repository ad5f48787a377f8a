#pragma once
// Plain records of the signed-in user and of the service's answers.

#include <string>
#include <vector>

// OAuth token of the signed-in user.
class TokenInfo {
public:
    std::string access_token;
    std::string refresh_token;
};

// Profile of the signed-in user.
class BaseInfo {
public:
    long long id = 0;
    std::wstring fullname;
    std::wstring username;
    std::string email;
    std::string mobile;
    std::string gender;
    std::string birthday;
    std::vector<std::string> avatarPath;
    bool verified = false;
    std::string globalId;
    bool enterpriseUser = false;
};

// Storage and member quota of a workspace.
struct stQuota {
    long long storageQuota = 0;
    long long storageUsed = 0;
    long long memberQuota = 0;
    long long currentMembers = 0;
};

// A person attached to a file.
class Filetor {
public:
    std::string accountName;
    std::string displayName;
    std::string id;
};

// Result of a preview request.
class ZULFileViewCode {
public:
    std::string fileId;
    std::string viewcode;
    std::string viewURL;
};
