/*
 * Guards the rule list with one mutex and gives each added rule the next id. Ids start at 1 and
 * are not reused, even after Clear.
 */
#include "fault_table.h"

#include <algorithm>

namespace kivo::devservice {

int64_t FaultTable::Add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rule.id = next_id_++;
    rules_.push_back(std::move(rule));
    return rules_.back().id;
}

void FaultTable::Clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

bool FaultTable::Remove(int64_t id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(rules_, [id](const FaultRule& r) { return r.id == id; }) > 0;
}

std::vector<FaultRule> FaultTable::List() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

std::optional<FaultRule> FaultTable::Take(std::string_view method, std::string_view path,
                                          std::string_view query) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->Matches(method, path, query)) continue;
        // The rule is copied before a possible erase, because erase invalidates it. A remaining of
        // -1 is never decremented, so an unlimited rule stays in the table, while times=1 removes
        // the rule on its first match.
        FaultRule hit = *it;
        if (it->remaining > 0 && --it->remaining == 0) rules_.erase(it);
        return hit;
    }
    return std::nullopt;
}

}  // namespace kivo::devservice
