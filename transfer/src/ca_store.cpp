#include "ca_store.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstring>

namespace zul_ud {

std::shared_ptr<CaStore> CaStore::FromPem(const std::string& pem) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->ssl_version || std::strncmp(info->ssl_version, "OpenSSL/", 8) != 0)
        return nullptr;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!infos) return nullptr;
    X509_STORE* store = X509_STORE_new();
    int count = 0;
    for (int i = 0; store && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* item = sk_X509_INFO_value(infos, i);
        if (item->x509 && X509_STORE_add_cert(store, item->x509) == 1) ++count;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (!store || count == 0) {
        X509_STORE_free(store);
        return nullptr;
    }
    // The flags libcurl sets on the stores it loads itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return std::shared_ptr<CaStore>(new CaStore(store, count));
}

CaStore::~CaStore() { X509_STORE_free(store_); }

void CaStore::Attach(CURL* easy) {
    // No file, directory or blob: libcurl loads nothing, the hook brings the store.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CaStore::OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

CURLcode CaStore::OnSslContext(CURL*, void* sslctx, void* self) {
    auto* ca = static_cast<CaStore*>(self);
    // The context takes a reference; the store is shared by every connection.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), ca->store_);
    return CURLE_OK;
}

}  // namespace zul_ud
