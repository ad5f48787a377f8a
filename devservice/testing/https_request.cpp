/*
 * Performs one HTTPS request with libcurl, verifying the server against a given CA file. The two
 * callbacks collect the body and the lower-cased headers into an HttpReply, and the status is
 * added once the transfer ends.
 */
#include "https_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace kivo::testing {

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpReply*>(user)->body.append(data, size * count);
    // Returning the full size tells libcurl that every byte was taken; returning less would abort
    // the transfer.
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    std::string line(data, size * count);
    size_t colon = line.find(':');
    // The status line and the blank line that ends the headers have no colon and are skipped; a
    // repeated header keeps its last value.
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        static_cast<HttpReply*>(user)->headers[name] = value;
    }
    return size * count;
}

}  // namespace

HttpReply HttpsRequest(const std::string& method, const std::string& url,
                       const std::string& ca_path, const std::string& body,
                       const std::vector<std::string>& headers) {
    static std::once_flag once;
    // curl_global_init must not run concurrently with other libcurl calls, so it runs only once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // An empty "Expect:" stops libcurl from sending Expect: 100-continue and waiting before large
    // bodies.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_path.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    if (method == "POST" || method == "PUT" || !body.empty()) {
        // libcurl keeps this pointer without copying, so body must stay alive until
        // curl_easy_perform returns, which it does here.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    // Setting POSTFIELDS already makes the request a POST; other methods, such as DELETE or PUT,
    // are named explicitly and keep any body.
    if (method != "GET" && method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.status = 0;
        reply.error = curl_easy_strerror(rc);
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

}  // namespace kivo::testing
