#include "api_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>

#include "account_routes.h"
#include "admin_routes.h"
#include "file_routes.h"
#include "preview.h"
#include "router.h"
#include "service_context.h"
#include "tls_material.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {
constexpr size_t kWorkerThreads = 32;
constexpr int kSocketBuffer = 4 * 1024 * 1024;
}  // namespace

ApiServer::ApiServer(ServiceContext& ctx, const TlsMaterial& tls)
    : ctx_(ctx),
      server_(std::make_unique<httplib::SSLServer>(tls.cert_path.c_str(), tls.key_path.c_str())) {
    auto& s = *server_;
    s.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    s.set_read_timeout(60);
    s.set_write_timeout(60);
    s.set_keep_alive_max_count(1000);
    s.set_keep_alive_timeout(10);
    s.set_tcp_nodelay(true);
    s.set_socket_options([](int sock) {
        int one = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        int size = kSocketBuffer;
        ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    });
    // Ranges are answered by the content handler itself, which clamps an end equal to the
    // file size; the library's own range handling must not apply them a second time.
    // It also records every request but the admin calls, before it is answered, so a client
    // that has its answer always finds its request in the log.
    s.set_pre_routing_handler([ctx = &ctx_](const httplib::Request& req, httplib::Response&) {
        const_cast<httplib::Request&>(req).ranges.clear();
        if (req.path.rfind("/admin/", 0) != 0) {
            size_t q = req.target.find('?');
            ctx->requests.Add({req.method, req.path,
                               q == std::string::npos ? std::string() : req.target.substr(q + 1)});
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && !res.content_provider_) {
            res.set_content(ErrorJson("not_found", "no such resource").dump(),
                            "application/json; charset=utf-8");
        }
    });
    if (ctx_.settings.log_requests) {
        s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            // Paths and statuses only: headers (tokens) and bodies (passwords) stay out.
            std::fprintf(stderr, "devservice: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                         res.status);
        });
    }
    Router router(s, ctx_);
    RegisterAccountRoutes(router);
    RegisterFileRoutes(router);
    RegisterPreviewRoutes(router);
    RegisterAdminRoutes(router);
}

ApiServer::~ApiServer() = default;

int ApiServer::Bind(const std::string& host, int port) {
    if (!server_->is_valid()) return -1;
    if (port == 0) return server_->bind_to_any_port(host);
    return server_->bind_to_port(host, port) ? port : -1;
}

bool ApiServer::Run() { return server_->listen_after_bind(); }

void ApiServer::Stop() { server_->stop(); }

}  // namespace kivo::devservice
