/*
 * Keeps users and tokens in SQLite behind db_.Lock(). Accounts hold hashed passwords, and access
 * and refresh tokens are stored only as SHA-256 hex digests, each with a kind and an expiry in
 * milliseconds. Password hashing and verification come from the injected PasswordFunctions and run
 * outside the lock. A password check yields a user, IssueTokens turns that user's id into a token
 * pair, Refresh trades a refresh token for a new pair, and Authenticate maps an access token back
 * to its user.
 */
#include "account_store.h"

#include "crypto_util.h"
#include "password_hasher.h"
#include "service_error.h"
#include "sqlite_db.h"

namespace kivo::devservice {

namespace {
// The column order must match the indexes ReadUser reads.
constexpr char kUserColumns[] = "id, username, fullname, email, mobile, global_id";

User ReadUser(const Statement& st) {
    return User{st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5)};
}
}  // namespace

PasswordFunctions PasswordFunctions::Default() {
    return PasswordFunctions{&PasswordHasher::Hash, &PasswordHasher::Verify};
}

// stand_in_hash_ is computed through passwords_, so passwords_ has to be initialized first. It is
// the hash of a random value generated here.
AccountStore::AccountStore(SqliteDb& db, PasswordFunctions passwords)
    : db_(db), passwords_(std::move(passwords)), stand_in_hash_(passwords_.hash(RandomHex(16))) {}

User AccountStore::CreateUser(const std::string& username, const std::string& password,
                              const std::string& fullname) {
    std::string hash = passwords_.hash(password);  // slow: outside the lock
    auto lock = db_.Lock();
    // The existence check and the insert run under one lock, so two creations of the same name
    // cannot both pass. FindUser and UserById take the lock again while it is held, which the lock
    // must allow.
    if (FindUser(username)) throw ServiceError(409, "user_exists", "user already exists");
    Statement st(db_.Handle(),
                 "INSERT INTO users (username, password, fullname, email, mobile, global_id) "
                 "VALUES (?, ?, ?, ?, '', ?)");
    st.Bind(1, username).Bind(2, hash).Bind(3, fullname.empty() ? username : fullname);
    st.Bind(4, username + "@example.com").Bind(5, RandomHex(16));
    st.Run();
    return *UserById(db_.LastInsertId());
}

std::optional<User> AccountStore::FindUser(const std::string& username) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(),
                 std::string("SELECT ") + kUserColumns + " FROM users WHERE username = ?");
    st.Bind(1, username);
    if (!st.Step()) return std::nullopt;
    return ReadUser(st);
}

std::optional<User> AccountStore::UserById(int64_t id) {
    auto lock = db_.Lock();
    Statement st(db_.Handle(), std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
    st.Bind(1, id);
    if (!st.Step()) return std::nullopt;
    return ReadUser(st);
}

std::optional<User> AccountStore::CheckPassword(const std::string& username,
                                                const std::string& password) {
    std::optional<std::string> stored;
    {
        auto lock = db_.Lock();
        Statement st(db_.Handle(), "SELECT password FROM users WHERE username = ?");
        st.Bind(1, username);
        if (st.Step()) stored = st.Text(0);
    }
    // Outside the lock (a slow hash must not hold up other requests), and one hash either
    // way (the time must not tell whether the name exists).
    bool match = passwords_.verify(password, stored ? *stored : stand_in_hash_);
    // A missing name still costs one verify against stand_in_hash_, but !stored refuses it
    // whatever verify returned.
    if (!stored || !match) return std::nullopt;
    return FindUser(username);
}

TokenPair AccountStore::IssueTokens(int64_t user_id, int64_t access_lifetime) {
    TokenPair pair{RandomHex(32), RandomHex(32), access_lifetime};
    int64_t now = NowMillis();
    auto lock = db_.Lock();
    Statement st(db_.Handle(),
                 "INSERT INTO tokens (digest, user_id, kind, expires) VALUES (?, ?, ?, ?)");
    st.Bind(1, Sha256Hex(pair.access_token)).Bind(2, user_id).Bind(3, "access");
    // Lifetimes are in seconds and expiries in milliseconds, hence the factor 1000.
    st.Bind(4, now + access_lifetime * 1000).Run();
    Statement rt(db_.Handle(),
                 "INSERT INTO tokens (digest, user_id, kind, expires) VALUES (?, ?, ?, ?)");
    rt.Bind(1, Sha256Hex(pair.refresh_token)).Bind(2, user_id).Bind(3, "refresh");
    rt.Bind(4, now + kRefreshLifetime * 1000).Run();
    Statement purge(db_.Handle(), "DELETE FROM tokens WHERE expires < ?");
    // Drops rows that expired more than a day ago. At now = 100000000 ms, rows with expires below
    // 13600000 go.
    purge.Bind(1, now - 24 * 3600 * 1000LL).Run();
    return pair;
}

std::optional<TokenPair> AccountStore::Refresh(const std::string& refresh_token,
                                               int64_t access_lifetime) {
    auto lock = db_.Lock();
    std::string digest = Sha256Hex(refresh_token);
    Statement st(
        db_.Handle(),
        "SELECT user_id FROM tokens WHERE digest = ? AND kind = 'refresh' AND expires > ?");
    st.Bind(1, digest).Bind(2, NowMillis());
    if (!st.Step()) return std::nullopt;
    int64_t user_id = st.Int(0);
    // Deleting under the same lock makes a refresh token usable once: a second request with it
    // finds no row.
    Statement del(db_.Handle(), "DELETE FROM tokens WHERE digest = ?");
    del.Bind(1, digest).Run();
    return IssueTokens(user_id, access_lifetime);
}

std::optional<User> AccountStore::Authenticate(const std::string& access_token) {
    if (access_token.empty()) return std::nullopt;
    auto lock = db_.Lock();
    Statement st(db_.Handle(),
                 "SELECT user_id FROM tokens WHERE digest = ? AND kind = 'access' AND expires > ?");
    st.Bind(1, Sha256Hex(access_token)).Bind(2, NowMillis());
    if (!st.Step()) return std::nullopt;
    return UserById(st.Int(0));
}

}  // namespace kivo::devservice
