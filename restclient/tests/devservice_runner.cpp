/*
 * Starts the given dev service executable as a child process, with its standard output redirected
 * into a pipe, and reads the first line it prints to learn its host and CA path. The child is
 * stopped and reaped when the object is destroyed. Any failure leaves host_ empty, which Running()
 * reports. The pid is kept whenever the spawn succeeded, so the destructor stops the child even if
 * its line could not be parsed.
 */
#include "devservice_runner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace kivo::testing {

DevServiceRunner::DevServiceRunner(const std::string& executable, const std::string& dataDir) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end, and the read end is closed so
    // that only the parent holds it.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Port 0 lets the system choose a free loopback port; the real port comes back in the first
    // output line.
    std::vector<std::string> args = {executable,    "--data", dataDir, "--listen",
                                     "127.0.0.1:0", "--seed", "demo",  "--quiet"};
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive until posix_spawn has
    // returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that fgets sees end of file if the child exits without
    // printing anything.
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // First line: "listening on https://HOST:PORT ca=PATH"
    FILE* stream = fdopen(out[0], "r");
    char line[1024] = {};
    if (stream && std::fgets(line, sizeof line, stream)) {
        std::string text(line);
        const std::string origin = "listening on https://";
        size_t at = text.find(origin);
        size_t ca = text.find(" ca=");
        if (at != std::string::npos && ca != std::string::npos) {
            host_ = text.substr(at + origin.size(), ca - at - origin.size());
            caPath_ = text.substr(ca + 4);
            while (!caPath_.empty() && (caPath_.back() == '\n' || caPath_.back() == '\r')) {
                caPath_.pop_back();
            }
        }
    }
    if (stream) std::fclose(stream);
}

DevServiceRunner::~DevServiceRunner() {
    // pid_ is -1 when the spawn failed, so no signal is sent.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // This blocks until the child has exited after SIGTERM and reaps it.
    waitpid(pid_, &status, 0);
}

}  // namespace kivo::testing
