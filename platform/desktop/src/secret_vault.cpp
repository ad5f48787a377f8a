/*
 * Stores, finds and deletes passwords in the desktop Secret Service through libsecret's blocking
 * calls, keyed by a user and a host attribute under one schema. Each call first refuses when no
 * session bus is configured. It then passes the vault's single `GCancellable` and turns any
 * `GError` into a "keyring: ..." message in `why`. Cancel cancels that shared object, so a call
 * blocked on the bus returns, and later calls fail too because the object is never reset.
 */
#include "desktop/secret_vault.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace kivo::desktop {
namespace {

const SecretSchema* LoginSchema() {
    // The function-local static is built once, thread-safely. The attribute list ends at the entry
    // with a null name. Because items are matched on both attributes, "demo" at two hosts are two
    // separate items.
    static const SecretSchema schema = {"org.kivo.Login",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Without a session bus libsecret would try to start one for an X11 display; say plainly
// that there is nobody to ask instead.
bool HaveSessionBus(std::string& why) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty value counts as unset. For example, `DBUS_SESSION_BUS_ADDRESS=""` with no
    // `XDG_RUNTIME_DIR` gives false.
    if ((address && *address) || (runtime && *runtime)) return true;
    why = "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are unset)";
    return false;
}

// Takes ownership of `error` and frees it. A null error yields "keyring: unknown keyring error".
std::string Describe(GError* error) {
    std::string text = error && error->message ? error->message : "unknown keyring error";
    if (error) g_error_free(error);
    return "keyring: " + text;
}

}  // namespace

// One cancellable serves every call for the vault's whole life.
SecretVault::SecretVault() : cancellable_(g_cancellable_new()) {}

SecretVault::~SecretVault() { g_object_unref(cancellable_); }

void SecretVault::Cancel() { g_cancellable_cancel(cancellable_); }

bool SecretVault::Store(const std::string& user, const std::string& host,
                        const std::string& password, std::string& why) {
    if (!HaveSessionBus(why)) return false;
    // The label is only the display name, for example "Kivo demo@h". Lookup and removal go by the
    // attributes.
    std::string label = "Kivo " + user + "@" + host;
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(LoginSchema(), SECRET_COLLECTION_DEFAULT,
                                             label.c_str(), password.c_str(), cancellable_, &error,
                                             "user", user.c_str(), "host", host.c_str(), nullptr);
    // Failure is either a FALSE result or a set error. Describe copes with a null error in the
    // first case.
    if (!ok || error) {
        why = Describe(error);
        return false;
    }
    return true;
}

std::optional<std::string> SecretVault::Lookup(const std::string& user, const std::string& host,
                                               std::string& why) {
    if (!HaveSessionBus(why)) return std::nullopt;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(LoginSchema(), cancellable_, &error, "user",
                                               user.c_str(), "host", host.c_str(), nullptr);
    // An error wins even when a value came back; that value is still freed.
    if (error) {
        why = Describe(error);
        if (found) secret_password_free(found);
        return std::nullopt;
    }
    // "Not stored" returns nullopt and leaves `why` as the caller passed it, so an empty `why`
    // tells it apart from a failure.
    if (!found) return std::nullopt;
    std::string password(found);
    secret_password_free(found);
    return password;
}

bool SecretVault::Remove(const std::string& user, const std::string& host, std::string& why) {
    if (!HaveSessionBus(why)) return false;
    GError* error = nullptr;
    // The return value is ignored and only an error counts as failure, so removing an item that
    // does not exist succeeds.
    secret_password_clear_sync(LoginSchema(), cancellable_, &error, "user", user.c_str(), "host",
                               host.c_str(), nullptr);
    if (error) {
        why = Describe(error);
        return false;
    }
    return true;
}

}  // namespace kivo::desktop
