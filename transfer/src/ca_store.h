#pragma once
// CaStore: the certificates the workers trust, parsed once for the whole engine.

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace zul_ud {

// libcurl parses a CA blob (the system bundle, some 150 certificates, and the configured
// one) again for every connection, which costs OpenSSL 3 tens of milliseconds each time:
// as much CPU as sending megabytes. This store is parsed once and handed to every new
// connection's TLS context instead (libcurl's TLS context hook; OpenSSL builds only).
class CaStore {
public:
    // nullptr when libcurl does not use OpenSSL or the text holds no certificate.
    static std::shared_ptr<CaStore> FromPem(const std::string& pem);
    ~CaStore();
    CaStore(const CaStore&) = delete;
    CaStore& operator=(const CaStore&) = delete;

    // Sets the hook on an easy handle: its connections trust this store and load no other.
    void Attach(CURL* easy);
    int Count() const { return count_; }

private:
    CaStore(X509_STORE* store, int count) : store_(store), count_(count) {}
    static CURLcode OnSslContext(CURL* easy, void* sslctx, void* self);

    X509_STORE* store_;
    int count_;
};

}  // namespace zul_ud
