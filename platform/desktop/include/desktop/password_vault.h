#pragma once
// Where a remembered password lives. The program never writes passwords into its own
// files; it hands them to a vault keyed by user name and account host.

#include <optional>
#include <string>

namespace kivo::desktop {

class PasswordVault {
public:
    virtual ~PasswordVault() = default;

    // Each call answers whether it worked; on failure `why` says what went wrong, in words
    // fit for the log (never containing the password).
    virtual bool Store(const std::string& user, const std::string& host,
                       const std::string& password, std::string& why) = 0;
    // The stored password; std::nullopt when there is none or the vault cannot be asked
    // (then `why` is not empty).
    virtual std::optional<std::string> Lookup(const std::string& user, const std::string& host,
                                              std::string& why) = 0;
    // Forgets the password; nothing stored is not an error.
    virtual bool Remove(const std::string& user, const std::string& host, std::string& why) = 0;
    // From another thread: the call in progress (one that waits for the user to answer the
    // keyring's prompt, say) ends now with a failure, and so do all later calls.
    virtual void Cancel() {}
};

}  // namespace kivo::desktop
