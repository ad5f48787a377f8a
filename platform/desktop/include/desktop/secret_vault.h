#pragma once
// The desktop keyring (the freedesktop Secret Service on the session bus) through libsecret.
// Items carry the attributes "user" and "host" under the schema "org.kivo.Login".

#include "desktop/password_vault.h"

namespace kivo::desktop {

class SecretVault : public PasswordVault {
public:
    bool Store(const std::string& user, const std::string& host, const std::string& password,
               std::string& why) override;
    std::optional<std::string> Lookup(const std::string& user, const std::string& host,
                                      std::string& why) override;
    bool Remove(const std::string& user, const std::string& host, std::string& why) override;
};

}  // namespace kivo::desktop
