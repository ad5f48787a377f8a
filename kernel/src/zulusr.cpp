/*
 * Stores the signed-in user's token and profile behind one mutex; getters return the shared
 * pointer, so a later setter replaces the object rather than changing one a caller already holds.
 */
#include "VQKernel/zulusr.h"

void CZULUsr::SetTokenInfo(std::shared_ptr<TokenInfo> token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spToken = std::move(token);
}

std::shared_ptr<TokenInfo> CZULUsr::GetTokenInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spToken;
}

void CZULUsr::SetBaseInfo(std::shared_ptr<BaseInfo> profile) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spBase = std::move(profile);
}

std::shared_ptr<BaseInfo> CZULUsr::GetBaseInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spBase;
}

long long CZULUsr::GetUsrId() const {
    std::shared_ptr<BaseInfo> profile = GetBaseInfo();
    // Without a profile the id is -1, and the name below is empty.
    return profile ? profile->id : -1;
}

std::wstring CZULUsr::GetUsrName() const {
    std::shared_ptr<BaseInfo> profile = GetBaseInfo();
    return profile ? profile->fullname : std::wstring();
}
