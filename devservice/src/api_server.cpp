#include "api_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>

#include "account_routes.h"
#include "admin_routes.h"
#include "connection_guard.h"
#include "connection_pool.h"
#include "file_routes.h"
#include "preview.h"
#include "request_limits.h"
#include "router.h"
#include "service_context.h"
#include "tls_material.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {
// Threads serve one connection each; a silent connection holds its thread until its
// deadline, so there are far more threads than busy connections.
constexpr size_t kMaxConnectionThreads = 256;
constexpr int kSocketBuffer = 4 * 1024 * 1024;
constexpr int kKeepAliveSeconds = 10;
}  // namespace

ApiServer::ApiServer(ServiceContext& ctx, const TlsMaterial& tls)
    : ctx_(ctx),
      server_(std::make_unique<httplib::SSLServer>(tls.cert_path.c_str(), tls.key_path.c_str())) {
    auto& s = *server_;
    guard_ = std::make_unique<ConnectionGuard>(s.ssl_context(),
                                               std::chrono::seconds(ctx_.settings.request_timeout),
                                               std::chrono::seconds(kKeepAliveSeconds));
    s.new_task_queue = [] { return new ConnectionPool(kMaxConnectionThreads); };
    s.set_read_timeout(ctx_.settings.request_timeout);
    s.set_write_timeout(60);
    s.set_keep_alive_max_count(1000);
    s.set_keep_alive_timeout(kKeepAliveSeconds);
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
    // that has its answer always finds its request in the log. Bodies are judged before they
    // are read: each route has a limit (RequestLimits).
    s.set_pre_routing_handler([ctx = &ctx_](const httplib::Request& req, httplib::Response& res) {
        const_cast<httplib::Request&>(req).ranges.clear();
        if (req.path.rfind("/admin/", 0) != 0) {
            size_t q = req.target.find('?');
            ctx->requests.Add({req.method, req.path,
                               q == std::string::npos ? std::string() : req.target.substr(q + 1),
                               req.get_header_value("Range")});
        }
        return RequestLimits::Screen(req, res);
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && !res.content_provider_) {
            res.set_content(ErrorJson("not_found", "no such resource").dump(),
                            "application/json; charset=utf-8");
        }
    });
    // Called once an answer is written: the connection's next deadline starts here.
    s.set_logger([log = ctx_.settings.log_requests](const httplib::Request& req,
                                                    const httplib::Response& res) {
        if (log) {
            // Paths and statuses only: headers (tokens) and bodies (passwords) stay out.
            std::fprintf(stderr, "devservice: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                         res.status);
        }
        if (ConnectionGuard* guard = ConnectionGuard::Of(req)) guard->ResponseSent(req);
    });
    Router router(s, ctx_);
    RegisterAccountRoutes(router);
    RegisterFileRoutes(router);
    RegisterPreviewRoutes(router);
    RegisterAdminRoutes(router);
}

ApiServer::~ApiServer() {
    // Every TLS session ends with the server; the guard watches them until then.
    server_.reset();
    guard_.reset();
}

int ApiServer::Bind(const std::string& host, int port) {
    if (!server_->is_valid()) return -1;
    if (port == 0) return server_->bind_to_any_port(host);
    return server_->bind_to_port(host, port) ? port : -1;
}

bool ApiServer::Run() { return server_->listen_after_bind(); }

void ApiServer::Stop() { server_->stop(); }

}  // namespace kivo::devservice
