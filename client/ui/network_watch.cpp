#include "network_watch.h"

#include <VQKernel/VQKernel.h>

namespace kivo::ui {
namespace {

void LogInfo(const std::wstring& line) {
    IVQKernel::GetInstance()->GetLogPtr()->Info() << line << std::endl;
}

// Without the internet: no link, or only the local network or site. Unknown says nothing.
bool Offline(QNetworkInformation::Reachability reachability) {
    using R = QNetworkInformation::Reachability;
    return reachability == R::Disconnected || reachability == R::Local || reachability == R::Site;
}

}  // namespace

CNetworkWatch::CNetworkWatch(QObject* parent) : QObject(parent) {}

bool CNetworkWatch::Start() {
    using Feature = QNetworkInformation::Feature;
    // The platform's own backend first; any that reports reachability otherwise.
    QNetworkInformation* info = nullptr;
    if (QNetworkInformation::loadDefaultBackend()) info = QNetworkInformation::instance();
    if (!info || !info->supports(Feature::Reachability)) {
        info = QNetworkInformation::loadBackendByFeatures(Feature::Reachability)
                   ? QNetworkInformation::instance()
                   : nullptr;
    }
    if (!info || !info->supports(Feature::Reachability)) {
        LogInfo(L"网络状态不可用：断网恢复后不会自动重试");
        return false;
    }
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            &CNetworkWatch::OnReachabilityChanged);
    OnReachabilityChanged(info->reachability());
    return true;
}

void CNetworkWatch::OnReachabilityChanged(Reachability reachability) {
    // Unknown between two known states changes nothing: disconnected, unknown, online is a return.
    if (reachability == Reachability::Unknown) return;
    const std::optional<Reachability> previous = last_;
    last_ = reachability;
    if (previous && Offline(*previous) && reachability == Reachability::Online) {
        LogInfo(L"网络已恢复");
        emit NetworkReturned();
    }
}

}  // namespace kivo::ui
