#pragma once

#include <memory>
#include <string>

namespace httplib {
class SSLServer;
}

namespace kivo::devservice {

class ConnectionGuard;
struct ServiceContext;
struct TlsMaterial;

// The HTTPS listener with every route of the service.
class ApiServer {
public:
    ApiServer(ServiceContext& ctx, const TlsMaterial& tls);
    ~ApiServer();

    // Binds host:port (port 0 picks a free one); returns the port or -1.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); false when the listener failed.
    bool Run();
    void Stop();

private:
    ServiceContext& ctx_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<ConnectionGuard> guard_;  // outlives the server's TLS sessions
};

}  // namespace kivo::devservice
