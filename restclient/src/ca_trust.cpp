/*
 * Sets up CA trust for a libcurl handle. Peer and host checks are switched on, and when an extra
 * bundle is named, its PEM text is appended to the system bundle's and handed to libcurl as an
 * in-memory blob. The combined text is cached process-wide under a mutex, keyed by the extra
 * file's path, size and modification time.
 */
#include "ca_trust.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace kivo::restclient {
namespace {

constexpr const char* kFallbackSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream data;
    data << in.rdbuf();
    out = data.str();
    return true;
}

// Where libcurl looks for the system's certificates when nothing else is configured.
std::string SystemBundlePath() {
    std::string path = kFallbackSystemBundle;
    // A throwaway handle is asked for libcurl's compiled-in CA file; the fixed path stays when it
    // reports none or an empty one.
    if (CURL* probe = curl_easy_init()) {
        char* builtIn = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn &&
            *builtIn) {
            path = builtIn;
        }
        curl_easy_cleanup(probe);
    }
    return path;
}

struct Cache {
    std::mutex mutex;
    std::string extraPath;
    struct timespec extraMtime {};
    // -1 never equals a file size, so the first call always misses the cache.
    off_t extraSize = -1;
    std::string pem;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

bool CaTrust::CombinedPem(const std::string& extraBundle, std::string& pem, std::string& error) {
    struct stat st {};
    if (stat(extraBundle.c_str(), &st) != 0) {
        error = "CA bundle " + extraBundle + " cannot be read";
        return false;
    }
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A file rewritten without a change of size or modification time still hits the cache and
    // reuses the old text.
    if (cache.extraPath == extraBundle && cache.extraSize == st.st_size &&
        cache.extraMtime.tv_sec == st.st_mtim.tv_sec &&
        cache.extraMtime.tv_nsec == st.st_mtim.tv_nsec) {
        pem = cache.pem;
        return true;
    }
    std::string system;
    std::string extra;
    if (!ReadFile(extraBundle, extra)) {
        error = "CA bundle " + extraBundle + " cannot be read";
        return false;
    }
    ReadFile(SystemBundlePath(), system);  // a system without a bundle trusts the extra only
    pem = system;
    // A newline is added only when the system text lacks one, so its last line and the extra
    // bundle's first line are not joined.
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    pem += extra;
    cache.extraPath = extraBundle;
    cache.extraSize = st.st_size;
    cache.extraMtime = st.st_mtim;
    cache.pem = pem;
    return true;
}

std::string CaTrust::Apply(CURL* curl, const std::string& extraBundle) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (extraBundle.empty()) return {};  // libcurl's built-in system store

    std::string pem;
    std::string error;
    if (!CombinedPem(extraBundle, pem, error)) return error;
    // The blob is copied by libcurl and replaces the default file, so it carries both.
    struct curl_blob blob {};
    blob.data = pem.data();
    blob.len = pem.size();
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    return {};
}

}  // namespace kivo::restclient
