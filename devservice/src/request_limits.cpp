/*
 * Screens each request from its headers before any body is read. The allowed size is the size an
 * upload declares in its query, or kSmallBody otherwise. An unreadable or oversize Content-Length
 * is refused, and so is a chunked body outside an upload; each refusal asks the connection guard
 * to close after the answer. A request that passes hands its expected body length to the guard and
 * returns Unhandled, so routing continues.
 */
#include "request_limits.h"

#include <charconv>
#include <regex>

#include "connection_guard.h"
#include "router.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {

std::optional<uint64_t> ParseLength(const std::string& text) {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be digits: "", "12abc", " 12" and "+12" all give nullopt.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

httplib::Server::HandlerResponse Refuse(const httplib::Request& req, httplib::Response& res,
                                        int status, const std::string& code,
                                        const std::string& text) {
    ReplyJson(res, status, ErrorJson(code, text).dump());
    if (ConnectionGuard* guard = ConnectionGuard::Of(req)) guard->CloseAfterResponse(req);
    return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

bool RequestLimits::IsUpload(const httplib::Request& req) {
    // "/+" accepts doubled slashes, so "/workspace/w1//file/path/a.txt" matches. regex_match needs
    // the whole path to match, and the static regex is compiled only once.
    static const std::regex kUploadPath(R"(/workspace/+[^/]+/+file/+path(/.*)?)");
    return req.method == "POST" && req.has_param("file") && std::regex_match(req.path, kUploadPath);
}

std::optional<int64_t> RequestLimits::DeclaredSize(const httplib::Request& req) {
    std::string text = QueryParam(req, "size").value_or("");
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts a leading minus for int64_t, so negative sizes are refused here.
    if (ec != std::errc() || p != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

bool RequestLimits::IsChunked(const httplib::Request& req) {
    std::string te = req.get_header_value("Transfer-Encoding");
    // The test ignores case and looks for a substring, so "gzip, Chunked" counts as chunked.
    for (char& c : te) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return te.find("chunked") != std::string::npos;
}

httplib::Server::HandlerResponse RequestLimits::Screen(const httplib::Request& req,
                                                       httplib::Response& res) {
    ConnectionGuard* guard = ConnectionGuard::Of(req);
    bool upload = IsUpload(req);
    std::optional<int64_t> declared = upload ? DeclaredSize(req) : std::nullopt;
    // An upload without a readable size is refused by its handler, after a small body.
    uint64_t limit = declared ? static_cast<uint64_t>(*declared) : kSmallBody;
    uint64_t body = 0;
    if (req.has_header("Content-Length")) {
        auto length = ParseLength(req.get_header_value("Content-Length"));
        if (!length) return Refuse(req, res, 400, "bad_request", "unreadable Content-Length");
        // An upload declaring size=1000 with Content-Length 1001 gets 400 size_mismatch; any other
        // route with 70000 bytes gets 413.
        if (*length > limit) {
            // The upload's own refusals, with their texts; 413 for every other route.
            if (upload && declared) {
                return Refuse(req, res, 400, "size_mismatch", "文件大小与上传的数据不符");
            }
            if (upload) return Refuse(req, res, 400, "bad_size", "上传请求的文件大小无效");
            return Refuse(req, res, 413, "payload_too_large",
                          "the body is too large for this call");
        }
        body = *length;
    } else if (IsChunked(req)) {
        if (!upload) {
            return Refuse(req, res, 411, "length_required", "this call needs a Content-Length");
        }
        body = limit;  // the upload stops reading past the declared size
    }
    // With neither header, body stays 0 and the guard expects no body.
    if (guard) guard->HeadersRead(req, body);
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace kivo::devservice
