#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "devservice_test.h"

namespace kivo::devservice {

using Json = nlohmann::json;

// A fresh service with the demo account and a token for it.
class DevServiceSeededTest : public kivo::testing::DevServiceTest {
protected:
    kivo::testing::DevServiceOptions ServiceOptions() const override {
        kivo::testing::DevServiceOptions options;
        options.seed_demo = true;
        return options;
    }
    void SetUp() override {
        DevServiceTest::SetUp();
        token_ = Service().IssueToken("demo");
    }
    Json GetJson(const std::string& path, long expected_status = 200) {
        auto reply = Service().Get(path, token_);
        EXPECT_EQ(reply.status, expected_status) << path << ": " << reply.body;
        return Json::parse(reply.body);
    }
    std::string WorkspaceId(const std::string& name) {
        for (const auto& ws : GetJson("/workspace/")) {
            if (ws["name"] == name) return ws["id"];
        }
        ADD_FAILURE() << "no workspace " << name;
        return {};
    }
    kivo::testing::HttpReply Call(const std::string& method, const std::string& path,
                                  const std::string& body = "") {
        return Service().Request(method, path, body, {"Authorization:Bearer " + token_});
    }

    std::string token_;
};

}  // namespace kivo::devservice
