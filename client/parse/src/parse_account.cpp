// Profile and token answers. Both read the text in every case: an error answer carries
// "error" and "error_description".

#include "guarded.h"
#include "json_document.h"

using namespace kivo::parse;

namespace {

// Text 3001 of the string table: the service cannot be reached.
constexpr const char* kCannotReachService = "无法访问Kivo云，请检查网络设置。";

}  // namespace

unsigned long ParseUserInfo(unsigned long status, const std::shared_ptr<BaseInfo>& profile,
                            std::wstring text) {
    // The text is read before the status is looked at. A non-JSON error answer therefore gives 3,
    // with the read-failure line carrying the given status, instead of passing the status on.
    return Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        // For an error answer both keys are required: a missing "error_description" gives 3
        // instead of the status.
        if (status != 0) {
            std::string error = Text(tree, "error");
            std::string description = Text(tree, "error_description");
            LogServiceError(error, description, status);
            return status;
        }
        // The null check comes after the error branch, so an error answer passes through even
        // without a record.
        if (!profile) throw boost::property_tree::ptree_error("no record to fill");
        profile->id = Integer(tree, "id");
        profile->fullname = Wide(tree, "fullname");
        profile->username = Wide(tree, "username");
        profile->email = Text(tree, "email");
        profile->mobile = Text(tree, "mobile");
        profile->gender = Text(tree, "gender");
        profile->birthday = Text(tree, "birthday");
        profile->verified = Boolean(tree, "verified");
        profile->globalId = Text(tree, "globalId");
        profile->enterpriseUser = Boolean(tree, "enterpriseUser");
        const Tree& avatars = Child(tree, "avatarPath");
        // Cleared only after "avatarPath" is found, so a missing key leaves the caller's old list
        // in place, while an empty array empties it.
        profile->avatarPath.clear();
        // Each array element contributes its data; the element keys are empty and ignored.
        for (const auto& [unusedKey, path] : avatars) profile->avatarPath.push_back(path.data());
        return 0;
    });
}

unsigned long ParseToken(unsigned long status, const std::shared_ptr<TokenInfo>& token,
                         std::wstring text) {
    // Declared outside the step so that the log line after Guarded can see them. They stay empty
    // unless both keys were read, because e and d are assigned only together.
    std::string error;
    std::string description;
    unsigned long result = Guarded(status, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        if (status == 0) {
            if (!token) throw boost::property_tree::ptree_error("no record to fill");
            // access_token is stored before refresh_token is read, so a missing refresh token
            // leaves the access token set and returns 3.
            token->access_token = Text(tree, "access_token");
            token->refresh_token = Text(tree, "refresh_token");
            return 0;
        }
        // Even for 4098 the text must already have been read as JSON: an empty body gives 3, not
        // 4098.
        if (status == 4098) {
            description = kCannotReachService;
        } else {
            std::string e = Text(tree, "error");
            std::string d = Text(tree, "error_description");
            error = e;
            description = d;
        }
        return status;
    });
    // Runs for every non-zero result, including 3 from a reading failure. That adds a second line
    // after the read failure, with empty texts and code 3, as in ":> code:3".
    if (result != 0) LogServiceError(error, description, result);
    return result;
}
