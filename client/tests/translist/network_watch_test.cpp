// The network watch: it says the network is back only when the reachability goes from
// disconnected, local or site to online.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <initializer_list>
#include <vector>

#include "ui/network_watch.h"

namespace {

using kivo::ui::CNetworkWatch;
using R = QNetworkInformation::Reachability;

TEST(NetworkWatch, SaysTheNetworkIsBackOnlyOnAStepFromOfflineToOnline) {
    // Each case: the reachabilities the backend reports in turn, and how many returns follow.
    const struct Case {
        const char* name;
        std::vector<R> steps;
        int returns;
    } cases[] = {
        {"disconnected, online", {R::Disconnected, R::Online}, 1},
        {"local, online", {R::Local, R::Online}, 1},
        {"site, online", {R::Site, R::Online}, 1},
        {"unknown between", {R::Disconnected, R::Unknown, R::Online}, 1},
        {"two outages", {R::Online, R::Disconnected, R::Online, R::Local, R::Online}, 2},
        {"online again", {R::Disconnected, R::Online, R::Online}, 1},
        {"first report online", {R::Online}, 0},
        {"start unknown", {R::Unknown, R::Online}, 0},
        {"online, unknown, online", {R::Online, R::Unknown, R::Online}, 0},
        {"going down", {R::Online, R::Disconnected}, 0},
        {"offline to local", {R::Disconnected, R::Local, R::Site}, 0},
    };
    for (const Case& c : cases) {
        CNetworkWatch watch;
        QSignalSpy returned(&watch, &CNetworkWatch::NetworkReturned);
        for (R step : c.steps) watch.OnReachabilityChanged(step);
        EXPECT_EQ(returned.count(), c.returns) << c.name;
    }
}

}  // namespace
