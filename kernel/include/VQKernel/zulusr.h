#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "VQKernel/records.h"

// The signed-in user: token and profile, both empty until sign-in.
class CZULUsr {
public:
    void SetTokenInfo(std::shared_ptr<TokenInfo> token);
    std::shared_ptr<TokenInfo> GetTokenInfo() const;
    void SetBaseInfo(std::shared_ptr<BaseInfo> profile);
    std::shared_ptr<BaseInfo> GetBaseInfo() const;

    long long GetUsrId() const;       // -1 without a profile
    std::wstring GetUsrName() const;  // the profile's full name

private:
    mutable std::mutex m_mutex;  // guards the two pointers, read from request threads too
    std::shared_ptr<TokenInfo> m_spToken;
    std::shared_ptr<BaseInfo> m_spBase;
};
