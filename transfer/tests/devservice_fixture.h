#pragma once
// Runs kivo-devservice for the integration tests: a fresh data folder, an ephemeral port,
// an account with a workspace and a token, and helpers for its admin and file API.

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zul_test {

struct HttpAnswer {
    long status = 0;
    std::string body;
    CURLcode result = CURLE_OK;
};

class DevService {
public:
    // Starts the service; throws when it does not come up.
    DevService(const std::string& binary, const std::string& dataDir) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--data",
                    dataDir.c_str(), "--quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[1024] = {};
        if (!f || !std::fgets(line, sizeof line, f)) throw std::runtime_error("kivo-devservice did not start");
        std::fclose(f);
        std::string text(line);
        const std::string origin = "listening on https://";
        size_t at = text.find(origin);
        size_t ca = text.find(" ca=");
        if (at == std::string::npos || ca == std::string::npos) throw std::runtime_error("unexpected: " + text);
        host_ = text.substr(at + origin.size(), ca - at - origin.size());
        caPath_ = text.substr(ca + 4);
        while (!caPath_.empty() && (caPath_.back() == '\n' || caPath_.back() == '\r')) caPath_.pop_back();
    }
    ~DevService() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& host() const { return host_; }  // "127.0.0.1:PORT"
    const std::string& caPath() const { return caPath_; }

    HttpAnswer Request(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token = {}) const {
        HttpAnswer a;
        CURL* c = curl_easy_init();
        std::string url = "https://" + host_ + path;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_CAINFO, caPath_.c_str());
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        headers = curl_slist_append(headers, "Content-Type:");
        if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (method == "POST" || method == "PUT") {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
        a.result = curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);
        return a;
    }

    nlohmann::json Admin(const std::string& path, const nlohmann::json& body) const {
        HttpAnswer a = Request("POST", path, body.dump());
        if (a.status != 200) throw std::runtime_error(path + ": " + std::to_string(a.status) + " " + a.body);
        return nlohmann::json::parse(a.body);
    }

    // An account with one workspace; returns {workspace id, access token}.
    std::pair<std::string, std::string> CreateAccount(const std::string& user) const {
        Admin("/admin/users", {{"username", user}, {"password", "secret-" + user}});
        nlohmann::json ws = Admin("/admin/workspaces", {{"owner", user}, {"name", "WS of " + user}});
        nlohmann::json tok = Admin("/admin/tokens", {{"username", user}});
        return {ws["id"].get<std::string>(), tok["access_token"].get<std::string>()};
    }

    void AddFault(const std::string& rule) const {
        HttpAnswer a = Request("POST", "/admin/faults", rule);
        if (a.status != 200) throw std::runtime_error("fault rule refused: " + a.body);
    }
    void ClearFaults() const { Request("DELETE", "/admin/faults", ""); }

    // Uploads `content` as folder/name; returns the new file's meta object.
    nlohmann::json PutFile(const std::string& ws, const std::string& token, const std::string& folder,
                           const std::string& name, const std::string& content) const {
        std::string path = "/workspace/" + ws + "/file/path/" + folder + "?file&size=" +
                           std::to_string(content.size()) + "&name=" + name;
        HttpAnswer a = Request("POST", path, content, token);
        nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object() || !j.contains("meta"))
            throw std::runtime_error("upload refused: " + a.body);
        return j["meta"];
    }

    // The meta object of a cloud path, or null when the service does not know it.
    nlohmann::json Meta(const std::string& ws, const std::string& token, const std::string& path) const {
        HttpAnswer a = Request("GET", "/workspace/" + ws + "/file/path/" + path + "?meta", "", token);
        nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object() || !j.contains("meta")) return nullptr;
        return j["meta"];
    }

    // The content of a cloud file, by id.
    std::string Content(const std::string& ws, const std::string& token, const std::string& id) const {
        HttpAnswer a = Request("GET", "/workspace/" + ws + "/file/id/" + id + "?content&rev=0", "", token);
        return a.body;
    }

private:
    pid_t pid_ = -1;
    std::string host_;
    std::string caPath_;
};

}  // namespace zul_test
