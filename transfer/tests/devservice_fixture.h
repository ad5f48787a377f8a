#pragma once
// kivo-devservice for the integration tests, through the project's shared helper
// (devservice/testing): a fresh data folder, an ephemeral port, an account with a workspace
// and a token, and the few file calls the tests need.

#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "devservice/testing/devservice_process.h"

namespace zul_test {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

class DevService {
public:
    DevService() = default;
    const std::string& host() const { return process_.Host(); }  // "127.0.0.1:PORT"
    const std::string& caPath() const { return process_.CaPath(); }

    HttpAnswer Request(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token = {}) const {
        std::vector<std::string> headers;
        if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
        kivo::testing::HttpReply r = process_.Request(method, path, body, headers);
        return HttpAnswer{r.status, r.body};
    }

    // An account with one workspace; returns {workspace id, access token}.
    std::pair<std::string, std::string> CreateAccount(const std::string& user) {
        process_.CreateUser(user, "secret-" + user);
        std::string ws = process_.CreateWorkspace(user, "WS of " + user);
        return {ws, process_.IssueToken(user, 24 * 3600)};
    }

    void AddFault(const std::string& rule) { process_.AddFault(rule); }
    void ClearFaults() { process_.ClearFaults(); }
    std::vector<kivo::testing::ServiceRequest> Requests() const { return process_.Requests(); }
    void ClearRequests() { process_.ClearRequests(); }

    // Uploads `content` as folder/name; returns the new file's meta object.
    nlohmann::json PutFile(const std::string& ws, const std::string& token, const std::string& folder,
                           const std::string& name, const std::string& content) {
        std::string id = process_.PutFile(token, ws, folder, name, content);
        HttpAnswer a = Request("GET", "/workspace/" + ws + "/file/id/" + id + "?meta", "", token);
        nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object() || !j.contains("meta"))
            throw std::runtime_error("no meta for the uploaded file: " + a.body);
        return j["meta"];
    }

    // The meta object of a cloud path, or null when the service does not know it.
    nlohmann::json Meta(const std::string& ws, const std::string& token, const std::string& path) const {
        HttpAnswer a = Request("GET", "/workspace/" + ws + "/file/path/" + path + "?meta", "", token);
        nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object() || !j.contains("meta")) return nullptr;
        return j["meta"];
    }

    // The content of a cloud file, by id (its newest revision).
    std::string Content(const std::string& ws, const std::string& token, const std::string& id) const {
        return Request("GET", "/workspace/" + ws + "/file/id/" + id + "?content&rev=0", "", token).body;
    }

private:
    kivo::testing::DevServiceProcess process_;
};

}  // namespace zul_test
