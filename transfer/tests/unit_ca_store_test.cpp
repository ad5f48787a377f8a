// The CA store handed to every connection: it is what a connection trusts, and nothing else.
#include "ca_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "devservice/testing/devservice_process.h"

namespace zul_ud {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

TEST(CaStoreTest, ConnectionsTrustTheStoreAndNothingElse) {
    kivo::testing::DevServiceProcess service, other;  // each has a CA of its own
    struct Case {
        const char* name;
        std::string pem;
        CURLcode expected;
    };
    const Case cases[] = {
        {"the service's CA", Slurp(service.CaPath()), CURLE_OK},
        {"the service's CA after another one", Slurp(other.CaPath()) + Slurp(service.CaPath()),
         CURLE_OK},
        {"only another CA", Slurp(other.CaPath()), CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CaStore> store = CaStore::FromPem(c.pem);
        ASSERT_NE(store, nullptr);
        // Two connections: the store is shared, not used up by the first.
        for (int i = 0; i < 2; ++i) {
            CURL* easy = curl_easy_init();
            ASSERT_NE(easy, nullptr);
            std::string url = service.BaseUrl() + "/forgetInit";
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
            store->Attach(easy);
            EXPECT_EQ(curl_easy_perform(easy), c.expected);
            curl_easy_cleanup(easy);
        }
    }
    EXPECT_EQ(CaStore::FromPem("no certificate here"), nullptr);
    EXPECT_EQ(CaStore::FromPem(Slurp(service.CaPath()) + Slurp(other.CaPath()))->Count(), 2);
}

}  // namespace
}  // namespace zul_ud
