/*
 * Starts the devservice binary as a child process with a fresh temporary data folder, learns its
 * address and CA path from its first stdout line, and drives it over HTTPS. Start spawns it with
 * stdout piped back and stdin held open; Stop closes stdin and signals it; the destructor stops it
 * and removes the folder. The admin helpers send JSON to /admin endpoints and throw through Check
 * on any status other than 200. Request sends any call, verified against the CA the service
 * reported.
 */
#include "devservice_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "https_request.h"

extern char** environ;

namespace kivo::testing {

namespace {

using Json = nlohmann::json;

std::string BinaryPath() {
    // A non-empty KIVO_DEVSERVICE_BINARY overrides the path compiled in as KIVO_DEVSERVICE_BINARY.
    if (const char* env = std::getenv("KIVO_DEVSERVICE_BINARY"); env && *env) return env;
    return KIVO_DEVSERVICE_BINARY;
}

std::string MakeTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo-devservice-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("devservice: mkdtemp failed");
    return pattern;
}

// Reads the child's first stdout line, waiting at most `seconds`.
std::string ReadLine(int fd, int seconds) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round the loop again, until the deadline passes.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A result of 0 means end of file, for example because the child exited, so whatever was
        // read so far is returned.
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    // Bytes after the first newline are discarded; with no newline, all the text read is returned.
    return line.substr(0, line.find('\n'));
}

void Check(const HttpReply& reply, const char* what) {
    if (reply.status != 200) {
        // Status 0 means the transfer failed, and libcurl's error text is appended to the message.
        throw std::runtime_error(std::string("devservice: ") + what + " failed: " +
                                 std::to_string(reply.status) + " " + reply.body + reply.error);
    }
}

}  // namespace

DevServiceProcess::DevServiceProcess(DevServiceOptions options) : options_(std::move(options)) {
    root_dir_ = MakeTempDir();
    data_dir_ = root_dir_ + "/data";
    log_path_ = root_dir_ + "/service.log";
    try {
        Start();
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(root_dir_, ec);
        throw;
    }
}

DevServiceProcess::~DevServiceProcess() {
    Stop();
    // Setting the variable, to any value, keeps the folder for inspection.
    if (!std::getenv("KIVO_KEEP_DEVSERVICE_DATA")) {
        std::error_code ec;
        std::filesystem::remove_all(root_dir_, ec);
    }
}

void DevServiceProcess::Start() {
    // Port 0 lets the system pick a free port, so every start, including Restart, gets a new one.
    std::vector<std::string> args{BinaryPath(), "--listen", "127.0.0.1:0",
                                  "--data",     data_dir_,  "--stop-on-stdin-eof"};
    if (options_.seed_demo) args.insert(args.end(), {"--seed", "demo"});
    for (const auto& rule : options_.faults) args.insert(args.end(), {"--fault", rule});
    args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
    std::vector<char*> argv;
    // argv points into args, which must stay alive until posix_spawn has run.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // stdout brings the listening line; stdin stays open while we live, so the service also
    // ends when this process dies without running the destructor.
    int out[2], in[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto descriptors 0 and 1 gives
    // the child copies without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("devservice: pipe failed");
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("devservice: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // argv[0] is used as a path, with no PATH search; the child's stderr is appended to the log
    // file.
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // The child's ends are closed just above so that a read on out[0] sees end of file when the
    // child ends; in[1] stays open until Stop closes it.
    stdin_fd_ = in[1];
    if (rc != 0) {
        ::close(out[0]);
        ::close(stdin_fd_);
        stdin_fd_ = -1;
        pid_ = -1;
        throw std::runtime_error("devservice: cannot start " + args[0]);
    }
    std::string line = ReadLine(out[0], 60);
    ::close(out[0]);
    const std::string prefix = "listening on https://";
    size_t ca = line.find(" ca=");
    if (line.rfind(prefix, 0) != 0 || ca == std::string::npos) {
        // The child may be running even though it printed nothing usable, so Stop reaps it before
        // the throw.
        Stop();
        throw std::runtime_error("devservice: did not start (see " + log_path_ + "): " + line);
    }
    host_ = line.substr(prefix.size(), ca - prefix.size());
    ca_path_ = line.substr(ca + 4);
    port_ = std::stoi(host_.substr(host_.rfind(':') + 1));
}

void DevServiceProcess::Stop() {
    // Closing stdin first lets a service started with --stop-on-stdin-eof end on its own.
    // Resetting both members makes a second call do nothing.
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        stdin_fd_ = -1;
    }
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {  // up to 20 s, then force
        // Polling with WNOHANG keeps the wait bounded; after SIGKILL, a blocking waitpid reaps the
        // child.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void DevServiceProcess::Restart() {
    // The data folder is reused, and Start reads the new host, port and CA path from the new
    // process.
    Stop();
    Start();
}

HttpReply DevServiceProcess::Request(const std::string& method, const std::string& path_and_query,
                                     const std::string& body,
                                     const std::vector<std::string>& headers) const {
    return HttpsRequest(method, BaseUrl() + path_and_query, ca_path_, body, headers);
}

HttpReply DevServiceProcess::Get(const std::string& path_and_query,
                                 const std::string& token) const {
    return Request("GET", path_and_query, "", {"Authorization: Bearer " + token});
}

HttpReply DevServiceProcess::Admin(const std::string& method, const std::string& path,
                                   const std::string& body) const {
    // Admin calls carry no Authorization header, only a JSON content type.
    return Request(method, path, body, {"Content-Type: application/json"});
}

int64_t DevServiceProcess::AddFault(const std::string& rule) {
    HttpReply r = Admin("POST", "/admin/faults", Json{{"rule", rule}}.dump());
    Check(r, "AddFault");
    return Json::parse(r.body).at("id").get<int64_t>();
}

void DevServiceProcess::ClearFaults() {
    Check(Admin("DELETE", "/admin/faults", ""), "ClearFaults");
}

std::vector<ServiceRequest> DevServiceProcess::Requests() const {
    HttpReply r = Admin("GET", "/admin/requests", "");
    Check(r, "Requests");
    std::vector<ServiceRequest> list;
    // The body is a JSON array with one object per request; a missing member makes at() throw.
    for (const auto& e : Json::parse(r.body)) {
        list.push_back({e.at("method").get<std::string>(), e.at("path").get<std::string>(),
                        e.at("query").get<std::string>(), e.at("range").get<std::string>()});
    }
    return list;
}

void DevServiceProcess::ClearRequests() {
    Check(Admin("DELETE", "/admin/requests", ""), "ClearRequests");
}

void DevServiceProcess::CreateUser(const std::string& username, const std::string& password,
                                   const std::string& fullname) {
    Json j{{"username", username}, {"password", password}, {"fullname", fullname}};
    Check(Admin("POST", "/admin/users", j.dump()), "CreateUser");
}

std::string DevServiceProcess::CreateWorkspace(const std::string& owner, const std::string& name,
                                               int64_t storage_quota,
                                               const std::vector<std::string>& members) {
    Json j{{"owner", owner}, {"name", name}, {"storageQuota", storage_quota}, {"members", members}};
    HttpReply r = Admin("POST", "/admin/workspaces", j.dump());
    Check(r, "CreateWorkspace");
    return Json::parse(r.body).at("id").get<std::string>();
}

std::string DevServiceProcess::IssueToken(const std::string& username, int64_t expires_in_seconds) {
    Json j{{"username", username}, {"expiresIn", expires_in_seconds}};
    HttpReply r = Admin("POST", "/admin/tokens", j.dump());
    Check(r, "IssueToken");
    return Json::parse(r.body).at("access_token").get<std::string>();
}

std::pair<std::string, std::string> DevServiceProcess::IssueTokenPair(const std::string& username,
                                                                    int64_t expires_in_seconds) {
    // Makes the same call as IssueToken but also reads the refresh token from the answer.
    Json j{{"username", username}, {"expiresIn", expires_in_seconds}};
    HttpReply r = Admin("POST", "/admin/tokens", j.dump());
    Check(r, "IssueTokenPair");
    Json answer = Json::parse(r.body);
    return {answer.at("access_token").get<std::string>(),
            answer.at("refresh_token").get<std::string>()};
}

void DevServiceProcess::ForceName(const std::string& workspace_id, const std::string& file_id,
                                  const std::string& name) {
    Json j{{"workspaceId", workspace_id}, {"fileId", file_id}, {"name", name}};
    Check(Admin("POST", "/admin/names", j.dump()), "ForceName");
}

std::string DevServiceProcess::PutFile(const std::string& token, const std::string& workspace_id,
                                       const std::string& folder_path, const std::string& name,
                                       const std::string& content) {
    // Percent-encodes every byte except letters, digits and '/', using upper-case hex: "a b.txt"
    // becomes "a%20b%2Etxt".
    auto encode = [](const std::string& s) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '/') {
                out.push_back(static_cast<char>(c));
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        return out;
    };
    // For example, "/workspace/ID/file/path/docs?file&size=5&name=a%2Etxt" uploads five bytes
    // named a.txt into docs.
    std::string path = "/workspace/" + workspace_id + "/file/path/" + encode(folder_path) +
                       "?file&size=" + std::to_string(content.size()) + "&name=" + encode(name);
    HttpReply r =
        Request("POST", path, content,
                {"Authorization: Bearer " + token, "Content-Type: application/octet-stream"});
    Check(r, "PutFile");
    // The id is taken from the meta object of the upload answer.
    return Json::parse(r.body).at("meta").at("id").get<std::string>();
}

}  // namespace kivo::testing
