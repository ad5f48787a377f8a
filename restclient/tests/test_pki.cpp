#include "test_pki.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tls_material.h"

namespace kivo::testing {
namespace {

std::string ReadPem(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("test PKI: cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TestPki MakeTestPki() {
    // Made the way the local service makes its own material: one authority with a server
    // certificate for 127.0.0.1, and a second, unrelated authority.
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kivo-test-pki-" + std::to_string(::getpid()));
    devservice::TlsMaterial server = devservice::TlsMaterial::LoadOrCreate((dir / "a").string());
    devservice::TlsMaterial other = devservice::TlsMaterial::LoadOrCreate((dir / "b").string());
    TestPki pki{ReadPem(server.ca_path), ReadPem(server.cert_path), ReadPem(server.key_path),
                ReadPem(other.ca_path)};
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return pki;
}

}  // namespace kivo::testing
