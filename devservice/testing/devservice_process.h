#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo::testing {

// One HTTPS answer, as seen by libcurl (TLS verified against the service's CA).
struct HttpReply {
    long status = 0;  // 0 when the transfer failed
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string error;                           // libcurl's text when status is 0
};

// One request the service received, as its request log reports it.
struct ServiceRequest {
    std::string method;
    std::string path;   // decoded path
    std::string query;  // raw query text after "?", empty when there is none
    std::string range;  // the Range header's value as sent, empty when there is none
};

struct DevServiceOptions {
    bool seed_demo = false;               // --seed demo: user demo / kivo-demo, 3 workspaces
    std::vector<std::string> faults;      // --fault rules active from the start
    std::vector<std::string> extra_args;  // e.g. {"--token-lifetime", "2"}
};

// Runs kivo-devservice as a child process on an ephemeral loopback port with a fresh
// temporary data folder, and stops it (SIGTERM, then wait) when destroyed. Failures to start
// or of the admin helpers throw std::runtime_error.
class DevServiceProcess {
public:
    static constexpr const char* kClientId = "Vh5NsW8kPq2XrM7tBz4CyL9eGd3JfA6o";
    static constexpr const char* kClientSecret = "Qm7RbX2vTn9KpL4wYc8HsJ3dFg6ZaE1u";
    static constexpr const char* kDemoUser = "demo";
    static constexpr const char* kDemoPassword = "kivo-demo";

    explicit DevServiceProcess(DevServiceOptions options = {});
    ~DevServiceProcess();
    DevServiceProcess(const DevServiceProcess&) = delete;
    DevServiceProcess& operator=(const DevServiceProcess&) = delete;

    const std::string& Host() const { return host_; }  // "127.0.0.1:PORT"
    int Port() const { return port_; }
    std::string BaseUrl() const { return "https://" + host_; }
    const std::string& CaPath() const { return ca_path_; }
    const std::string& DataDir() const { return data_dir_; }
    const std::string& LogPath() const { return log_path_; }  // the service's stderr

    // Stops the service and starts it again on the same data folder (new port).
    void Restart();

    // Fault rules (syntax: "METHOD PATTERN ACTION [times=N] [idle=S] [body=TEXT]").
    int64_t AddFault(const std::string& rule);
    void ClearFaults();

    // The requests received since start or the last ClearRequests(), oldest first; admin
    // calls are not listed. A request is listed before its answer is sent.
    std::vector<ServiceRequest> Requests() const;
    void ClearRequests();

    void CreateUser(const std::string& username, const std::string& password,
                    const std::string& fullname = "");
    // Returns the new workspace's id.
    std::string CreateWorkspace(const std::string& owner, const std::string& name,
                                int64_t storage_quota = 10LL << 30,
                                const std::vector<std::string>& members = {});
    // An access token for the user, valid for expires_in_seconds (0: already expired).
    std::string IssueToken(const std::string& username, int64_t expires_in_seconds = 3600);
    // An access token (expired at once for 0 seconds) with its refresh token.
    std::pair<std::string, std::string> IssueTokenPair(const std::string& username,
                                                       int64_t expires_in_seconds);
    // Gives a file or folder any name, unchecked (names no ordinary call would store).
    void ForceName(const std::string& workspace_id, const std::string& file_id,
                   const std::string& name);
    // Uploads bytes through the service's upload call; returns the new file's id.
    std::string PutFile(const std::string& token, const std::string& workspace_id,
                        const std::string& folder_path, const std::string& name,
                        const std::string& content);

    // Any request: path_and_query starts with "/"; headers are "Name: value" lines.
    HttpReply Request(const std::string& method, const std::string& path_and_query,
                      const std::string& body = "",
                      const std::vector<std::string>& headers = {}) const;
    // GET with "Authorization: Bearer TOKEN".
    HttpReply Get(const std::string& path_and_query, const std::string& token) const;

private:
    void Start();
    void Stop();
    HttpReply Admin(const std::string& method, const std::string& path,
                    const std::string& body) const;

    DevServiceOptions options_;
    std::string root_dir_;
    std::string data_dir_;
    std::string log_path_;
    std::string host_;
    std::string ca_path_;
    int port_ = 0;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
};

}  // namespace kivo::testing
