#include "tls_material.h"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace kivo::devservice {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("tls: ") + what); }

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) Fail("key generation");
    return key;
}

// Parses one extension from OpenSSL config text such as "critical,CA:FALSE" in a context that
// names issuer and subject, so values like "keyid" and "hash" can read their keys, then appends
// the extension at the end of the list.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) Fail("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer the result is a self-signed CA; otherwise it is a leaf certificate signed
// with issuer_key. Either way, key's public half becomes the subject key.
CertPtr NewCert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                long days) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit random serial a positive DER INTEGER.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The certificate is valid from one hour ago, to allow for clock skew; for 825 days, notAfter
    // lies 825 * 86400 = 71,280,000 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kivo devservice"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // keyid copies the CA's subject key identifier, which exists because the CA was built
        // first with its own "hash" identifier.
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert.get(), signer, NID_name_constraints,
                     "critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost");
    }
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes after every extension, because any later change would invalidate the
    // signature; a CA signs itself with its own key.
    if (X509_sign(cert.get(), issuer ? issuer_key : key, EVP_sha256()) == 0) Fail("sign");
    return cert;
}

// Writes a PEM file through a temporary name; key files are private from their creation.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    // A leftover temporary was just unlinked, since O_EXCL would otherwise fail. O_NOFOLLOW
    // refuses a symlink at that name, and a key file gets mode 0600 from the moment it is created.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    key ? 0600 : 0644);
    if (fd < 0) Fail("cannot write pem");
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        Fail("cannot write pem");
    }
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose flushes buffered output, so its result counts as much as the PEM write's.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) Fail("pem output");
    std::filesystem::rename(tmp, path);
}

// The folder of the material, private to the user (also when an older one was not).
void MakePrivateFolder(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir.parent_path());
    // An existing folder is accepted and then forced to 0700 by chmod, which also overrides the
    // umask applied to a newly made one.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot create the tls folder");
    if (::chmod(dir.c_str(), 0700) != 0) Fail("cannot make the tls folder private");
}

}  // namespace

TlsMaterial TlsMaterial::LoadOrCreate(const std::string& data_dir) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(data_dir) / "tls";
    MakePrivateFolder(dir);
    TlsMaterial m{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                  (dir / "server-key.pem").string()};
    // Material of older versions kept the key of an unconstrained CA: it is made anew.
    fs::path old_ca_key = dir / "ca-key.pem";
    // A leftover ca-key.pem forces regeneration even when all three files exist.
    bool old_layout = fs::exists(old_ca_key);
    if (!old_layout && fs::exists(m.ca_path) && fs::exists(m.cert_path) && fs::exists(m.key_path)) {
        return m;
    }
    // Removing the CA file first marks the set incomplete until the final write below succeeds.
    fs::remove(m.ca_path);

    // The CA signs one server certificate and is then forgotten: its key is never stored,
    // and it may only vouch for the names the service answers on.
    KeyPtr ca_key = NewKey();
    CertPtr ca = NewCert(ca_key.get(), "Kivo devservice local CA", nullptr, nullptr, 3650);
    KeyPtr key = NewKey();
    CertPtr cert = NewCert(key.get(), "127.0.0.1", ca.get(), ca_key.get(), 825);
    ca_key.reset();
    if (old_layout) fs::remove(old_ca_key);
    WritePem(m.key_path, nullptr, key.get());
    WritePem(m.cert_path, cert.get(), nullptr);
    WritePem(m.ca_path, ca.get(), nullptr);  // written last: its presence means "complete"
    return m;
}

}  // namespace kivo::devservice
