#pragma once
// The desktop keyring (the freedesktop Secret Service on the session bus) through libsecret.
// Items carry the attributes "user" and "host" under the schema "org.kivo.Login". The calls
// wait for their answer: run them off the window thread (KeyringWorker).

#include "desktop/password_vault.h"

typedef struct _GCancellable GCancellable;  // glib's, without its headers

namespace kivo::desktop {

class SecretVault : public PasswordVault {
public:
    SecretVault();
    ~SecretVault() override;
    SecretVault(const SecretVault&) = delete;
    SecretVault& operator=(const SecretVault&) = delete;

    bool Store(const std::string& user, const std::string& host, const std::string& password,
               std::string& why) override;
    std::optional<std::string> Lookup(const std::string& user, const std::string& host,
                                      std::string& why) override;
    bool Remove(const std::string& user, const std::string& host, std::string& why) override;
    void Cancel() override;

private:
    GCancellable* cancellable_;
};

}  // namespace kivo::desktop
