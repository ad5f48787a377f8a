#pragma once
// Watches whether the computer reaches the internet, through the platform's network
// information backend, and says when it does again after an outage: transfers that failed on
// a network error can then start again and the folder on show can be listed again. Without
// a backend that reports reachability the watch logs one line and stays silent.

#include <QNetworkInformation>
#include <QObject>
#include <optional>

namespace kivo::ui {

class CNetworkWatch : public QObject {
    Q_OBJECT
public:
    using Reachability = QNetworkInformation::Reachability;

    explicit CNetworkWatch(QObject* parent = nullptr);

    // Loads the backend and follows its reachability, starting from what it reports now.
    // False, after one log line, when none reports reachability.
    bool Start();

    // A reachability as the backend reports it. Public so tests can feed changes without a
    // backend. The first known one only sets where the watch starts from; unknown is ignored.
    void OnReachabilityChanged(Reachability reachability);

signals:
    // The network is back: the reachability went from disconnected, local or site to online.
    void NetworkReturned();

private:
    std::optional<Reachability> last_;
};

}  // namespace kivo::ui
