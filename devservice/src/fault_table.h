#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "fault_rule.h"

namespace kivo::devservice {

// The active fault rules, shared by all request threads. The first matching rule wins and
// uses up one of its matches.
class FaultTable {
public:
    int64_t Add(FaultRule rule);
    void Clear();
    bool Remove(int64_t id);
    std::vector<FaultRule> List() const;
    std::optional<FaultRule> Take(std::string_view method, std::string_view path,
                                  std::string_view query);

private:
    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
    int64_t next_id_ = 1;
};

}  // namespace kivo::devservice
