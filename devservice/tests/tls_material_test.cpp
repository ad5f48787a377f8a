// The service's key material: private files, no CA key left behind, and a CA that can
// only vouch for the names the service answers on.
#include "tls_material.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace kivo::devservice {
namespace {

namespace fs = std::filesystem;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

CertPtr ReadCert(const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Verifies the server certificate against the CA for `host` (a name or an IP address).
int Verify(X509* ca, X509* server, const char* host, bool ip) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, server, nullptr);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    if (ip) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host);
    } else {
        X509_VERIFY_PARAM_set1_host(param, host, 0);
    }
    int ok = X509_verify_cert(ctx);
    int err = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return err;
}

class TlsMaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kivo-tls-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(TlsMaterialTest, KeysArePrivateAndTheCaKeyIsNotKept) {
    mode_t old_mask = ::umask(0);  // the files' modes must not depend on the umask
    TlsMaterial m = TlsMaterial::LoadOrCreate(dir_.string());
    ::umask(old_mask);
    fs::path tls = dir_ / "tls";
    EXPECT_EQ(ModeOf(tls), 0700u);
    EXPECT_EQ(ModeOf(m.key_path), 0600u);
    // The only private key on disk is the server's.
    for (const auto& entry : fs::directory_iterator(tls)) {
        SCOPED_TRACE(entry.path().string());
        if (entry.path() == m.key_path) continue;
        EXPECT_EQ(Slurp(entry.path()).find("PRIVATE KEY"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(tls / "ca-key.pem"));
    // A second start uses what is there.
    std::string cert = Slurp(m.cert_path);
    EXPECT_EQ(Slurp(TlsMaterial::LoadOrCreate(dir_.string()).cert_path), cert);
}

TEST_F(TlsMaterialTest, TheCaVouchesOnlyForTheLoopbackNames) {
    TlsMaterial m = TlsMaterial::LoadOrCreate(dir_.string());
    CertPtr ca = ReadCert(m.ca_path), server = ReadCert(m.cert_path);
    ASSERT_TRUE(ca && server);
    int critical = 0;
    auto* nc = static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(ca.get(), NID_name_constraints, &critical, nullptr));
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(critical, 1);
    EXPECT_EQ(nc->excludedSubtrees, nullptr);
    std::set<std::string> permitted;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->permittedSubtrees); ++i) {
        GENERAL_NAME* name = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, i)->base;
        if (name->type == GEN_DNS) {
            permitted.insert("DNS:" + std::string(reinterpret_cast<const char*>(
                                                      ASN1_STRING_get0_data(name->d.dNSName)),
                                                  ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            const unsigned char* ip = ASN1_STRING_get0_data(name->d.iPAddress);
            int len = ASN1_STRING_length(name->d.iPAddress);  // address and mask
            permitted.insert(len == 8
                                 ? "IP:" + std::to_string(ip[0]) + "." + std::to_string(ip[1]) +
                                       "." + std::to_string(ip[2]) + "." + std::to_string(ip[3]) +
                                       "/" + std::to_string(ip[4]) + "." + std::to_string(ip[7])
                                 : "IP:?");
        } else {
            permitted.insert("other");
        }
    }
    NAME_CONSTRAINTS_free(nc);
    EXPECT_EQ(permitted, (std::set<std::string>{"DNS:localhost", "IP:127.0.0.1/255.255"}));
    // The names it serves still verify under the constraints.
    EXPECT_EQ(Verify(ca.get(), server.get(), "127.0.0.1", true), X509_V_OK);
    EXPECT_EQ(Verify(ca.get(), server.get(), "localhost", false), X509_V_OK);
}

TEST_F(TlsMaterialTest, MaterialThatKeptTheCaKeyIsMadeAnew) {
    TlsMaterial first = TlsMaterial::LoadOrCreate(dir_.string());
    fs::path tls = dir_ / "tls";
    // What an older version left: the CA's key beside the certificates, an open folder.
    { std::ofstream(tls / "ca-key.pem") << "-----BEGIN PRIVATE KEY-----\n"; }
    fs::permissions(tls, fs::perms(0755));
    std::string old_ca = Slurp(first.ca_path);
    TlsMaterial second = TlsMaterial::LoadOrCreate(dir_.string());
    EXPECT_FALSE(fs::exists(tls / "ca-key.pem"));
    EXPECT_EQ(ModeOf(tls), 0700u);
    EXPECT_NE(Slurp(second.ca_path), old_ca);
    CertPtr ca = ReadCert(second.ca_path), server = ReadCert(second.cert_path);
    ASSERT_TRUE(ca && server);
    EXPECT_EQ(Verify(ca.get(), server.get(), "127.0.0.1", true), X509_V_OK);
}

}  // namespace
}  // namespace kivo::devservice
