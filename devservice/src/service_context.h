#pragma once

#include <filesystem>
#include <string>

#include "account_store.h"
#include "fault_table.h"
#include "file_store.h"
#include "request_log.h"
#include "shutdown_latch.h"
#include "sqlite_db.h"
#include "workspace_store.h"

namespace kivo::devservice {

struct ServiceSettings {
    std::filesystem::path data_dir;
    std::string client_id = "Vh5NsW8kPq2XrM7tBz4CyL9eGd3JfA6o";
    std::string client_secret = "Qm7RbX2vTn9KpL4wYc8HsJ3dFg6ZaE1u";
    int64_t access_lifetime = AccountStore::kAccessLifetime;
    bool log_requests = true;
    // Seconds a client has for the TLS handshake and a request's headers (and, beyond the
    // time its size needs, for its body); also the longest wait for a single read.
    int request_timeout = 20;
    // Seconds a preview code stays valid.
    int64_t preview_lifetime = 3600;
};

// Everything the request handlers share. Built once, lives as long as the server.
struct ServiceContext {
    explicit ServiceContext(ServiceSettings s);

    ServiceSettings settings;
    SqliteDb db;
    AccountStore accounts;
    WorkspaceStore workspaces;
    FileStore files;
    FaultTable faults;
    RequestLog requests;  // non-admin requests, for tests (/admin/requests)
    ShutdownLatch latch;
    std::string public_origin;  // "https://127.0.0.1:PORT", set once the port is known
};

}  // namespace kivo::devservice
