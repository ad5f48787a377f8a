#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records.h"

namespace kivo::devservice {

class SqliteDb;

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    int64_t expires_in = 0;  // seconds
};

// How passwords are hashed and checked (PasswordHasher unless a test watches the calls).
struct PasswordFunctions {
    std::function<std::string(std::string_view password)> hash;
    std::function<bool(std::string_view password, std::string_view stored)> verify;

    static PasswordFunctions Default();
};

// Users and their tokens. Passwords are kept as salted slow hashes, tokens only as digests.
// Hashing never runs under the database lock, and a sign-in costs one hash whether the
// user name exists or not.
class AccountStore {
public:
    static constexpr int64_t kAccessLifetime = 3600;
    static constexpr int64_t kRefreshLifetime = 30 * 24 * 3600;

    explicit AccountStore(SqliteDb& db, PasswordFunctions passwords = PasswordFunctions::Default());

    // Throws ServiceError 409 when the name is taken.
    User CreateUser(const std::string& username, const std::string& password,
                    const std::string& fullname);
    std::optional<User> FindUser(const std::string& username);
    std::optional<User> UserById(int64_t id);
    std::optional<User> CheckPassword(const std::string& username, const std::string& password);

    TokenPair IssueTokens(int64_t user_id, int64_t access_lifetime = kAccessLifetime);
    // Exchanges a refresh token for a new pair; the old refresh token stops working.
    // A new pair for a valid refresh token, which is used up; the access token lives
    // `access_lifetime` seconds, like the ones the sign-in issues.
    std::optional<TokenPair> Refresh(const std::string& refresh_token,
                                     int64_t access_lifetime = kAccessLifetime);
    // The user of a valid, unexpired access token.
    std::optional<User> Authenticate(const std::string& access_token);

private:
    SqliteDb& db_;
    PasswordFunctions passwords_;
    // Checked against for unknown names, so that they cost what known ones do.
    std::string stand_in_hash_;
};

}  // namespace kivo::devservice
