#pragma once
// A keyring held in memory, for tests; it can also play a keyring that does not answer.

#include <map>
#include <utility>

#include "desktop/password_vault.h"

namespace kivo::test {

class MemoryVault : public desktop::PasswordVault {
public:
    bool available = true;
    std::map<std::pair<std::string, std::string>, std::string> items;

    bool Store(const std::string& user, const std::string& host, const std::string& password,
               std::string& why) override {
        if (!available) return Refuse(why);
        items[{user, host}] = password;
        return true;
    }
    std::optional<std::string> Lookup(const std::string& user, const std::string& host,
                                      std::string& why) override {
        if (!available) {
            Refuse(why);
            return std::nullopt;
        }
        auto it = items.find({user, host});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const std::string& user, const std::string& host, std::string& why) override {
        if (!available) return Refuse(why);
        items.erase({user, host});
        return true;
    }

private:
    static bool Refuse(std::string& why) {
        why = "no keyring service answers";
        return false;
    }
};

}  // namespace kivo::test
