/*
 * Wraps route handlers in a common frame and supplies the helpers they use. Each wrapped call may
 * take one fault rule from the context's fault table, matched on method, path and raw query. Rules
 * that replace the answer act before the handler, and the wire faults reshape its answer
 * afterwards. Guarded turns a thrown ServiceError into a JSON error with its status and code, and
 * any other exception into a 500. Body routes also make sure that an unread request body is either
 * drained or its connection closed, so leftover bytes are never parsed as the next request.
 */
#include "router.h"

#include <charconv>
#include <cstdio>

#include "connection_guard.h"
#include "names.h"
#include "response_faults.h"
#include "service_context.h"
#include "service_error.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {

// Taken from the raw target rather than the parsed params, so the text is as sent; it is empty
// when there is no '?'.
std::string_view QueryOf(const httplib::Request& req) {
    std::string_view target = req.target;
    size_t q = target.find('?');
    return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

void ReplyError(httplib::Response& res, int status, const std::string& code,
                const std::string& text) {
    // Drops any provider set by the handler or a fault, so the error JSON is what goes out.
    res.content_provider_ = nullptr;
    res.content_length_ = 0;
    ReplyJson(res, status, ErrorJson(code, text).dump());
}

// Runs `body` inside the common error frame.
template <typename F>
void Guarded(httplib::Response& res, F&& body) {
    try {
        body();
    } catch (const ServiceError& e) {
        ReplyError(res, e.Status(), e.Code(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devservice: internal error: %s\n", e.what());
        // The details go to stderr only; the client gets a fixed text.
        ReplyError(res, 500, "server_error", "internal error");
    }
}

// Answers for the rules that replace the handler; true when the handler must not run.
bool ApplyBeforeHandler(const FaultRule& rule, httplib::Response& res, ShutdownLatch& latch) {
    switch (rule.action) {
        case FaultAction::kStall:
            // A stall only delays: the handler still runs afterwards, and the wait ends early on
            // shutdown.
            latch.SleepFor(rule.amount);
            return false;
        case FaultAction::kStatus:
            // amount is the HTTP status; with no body configured, a default error JSON is sent.
            if (rule.body.empty()) {
                ReplyJson(res, static_cast<int>(rule.amount),
                          ErrorJson("injected_fault", "injected fault").dump());
            } else {
                ReplyJson(res, static_cast<int>(rule.amount), rule.body);
            }
            return true;
        case FaultAction::kBadUploadAnswer: {
            Json j{{"message", "injected upload failure"}, {"result", "error"}};
            // The status is 200 while the JSON reports an error.
            ReplyJson(res, 200, rule.body.empty() ? j.dump() : rule.body);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void ReplyJson(httplib::Response& res, int status, const std::string& json_text) {
    res.status = status;
    res.set_content(json_text, "application/json; charset=utf-8");
}

Handler Router::Wrap(Handler h, bool faults) {
    return [ctx = &ctx_, h = std::move(h), faults](const httplib::Request& req,
                                                   httplib::Response& res) {
        Guarded(res, [&] {
            std::optional<FaultRule> rule;
            if (faults) rule = ctx->faults.Take(req.method, req.path, QueryOf(req));
            if (rule && ApplyBeforeHandler(*rule, res, ctx->latch)) return;
            h(req, res);
            // Runs only when the handler returned normally; after a throw, Guarded writes the
            // error answer instead.
            if (rule) ApplyResponseFault(*rule, res, ctx->latch);
        });
    };
}

BodyHandler Router::WrapBody(BodyHandler h) {
    return [ctx = &ctx_, h = std::move(h)](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
        // Stays false only when an exception other than ServiceError escapes before the handler
        // has finished.
        bool drained = false;
        Guarded(res, [&] {
            auto rule = ctx->faults.Take(req.method, req.path, QueryOf(req));
            // These rules answer without running the handler, so the body has to be read here
            // first.
            if (rule && (rule->action == FaultAction::kStatus ||
                         rule->action == FaultAction::kBadUploadAnswer)) {
                DrainBody(reader);
                drained = true;
            }
            if (rule && ApplyBeforeHandler(*rule, res, ctx->latch)) return;
            try {
                h(req, res, reader);
            } catch (const ServiceError&) {
                // A refusal: the handler has read the body or closes the connection.
                drained = true;
                // Rethrown so that Guarded writes the refusal.
                throw;
            }
            drained = true;
            if (rule) ApplyResponseFault(*rule, res, ctx->latch);
        });
        if (!drained) {
            // The rest of the body must not be read as the next request.
            res.set_header("Connection", "close");
            CloseAfterResponse(req);
        }
    };
}

void Router::Get(const std::string& p, Handler h, bool faults) {
    server_.Get(p, Wrap(std::move(h), faults));
}
void Router::Post(const std::string& p, Handler h, bool faults) {
    server_.Post(p, Wrap(std::move(h), faults));
}
void Router::PostBody(const std::string& p, BodyHandler h) {
    server_.Post(p, WrapBody(std::move(h)));
}
void Router::Put(const std::string& p, Handler h) { server_.Put(p, Wrap(std::move(h), true)); }
void Router::Delete(const std::string& p, Handler h, bool faults) {
    server_.Delete(p, Wrap(std::move(h), faults));
}

User RequireUser(ServiceContext& ctx, const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    size_t start = auth.find_first_not_of(' ');
    std::string_view value = start == std::string::npos ? "" : std::string_view(auth).substr(start);
    std::string token;
    // Only a "Bearer " or "bearer " prefix followed by at least one character yields a token; any
    // other scheme leaves it empty, and surrounding spaces and CR are trimmed.
    if (value.size() > 7 && (value.substr(0, 7) == "Bearer " || value.substr(0, 7) == "bearer ")) {
        token = std::string(value.substr(7));
        while (!token.empty() && (token.back() == ' ' || token.back() == '\r')) token.pop_back();
        while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    }
    // An empty token is still passed to Authenticate; the message tells a missing token from a
    // rejected one.
    auto user = ctx.accounts.Authenticate(token);
    if (!user) {
        throw ServiceError(
            401, "invalid_token",
            token.empty() ? "missing access token" : "the access token is invalid or has expired");
    }
    return *user;
}

Workspace RequireWorkspace(ServiceContext& ctx, const User& user, const std::string& id) {
    auto ws = ctx.workspaces.Get(id);
    // Existence is checked before membership, so an unknown id gives 404 even to a non-member.
    if (!ws) throw ServiceError(404, "not_found", "no such workspace");
    if (!ctx.workspaces.IsMember(id, user.id)) {
        throw ServiceError(403, "access_denied", "not a member of this workspace");
    }
    return *ws;
}

void DrainBody(const httplib::ContentReader& reader) {
    reader([](const char*, size_t) { return true; });
}

void RefuseBody(const httplib::Request& req, const httplib::ContentReader& reader) {
    constexpr uint64_t kDrainLimit = 1024 * 1024;
    uint64_t length = 0;
    std::string text = req.get_header_value("Content-Length");
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The header must parse completely as an unsigned number no larger than 1 MiB. Example: "2048"
    // is drained, while "5000000", "12abc" or a missing header closes the connection instead.
    if (!text.empty() && ec == std::errc() && p == text.data() + text.size() &&
        length <= kDrainLimit) {
        DrainBody(reader);
    } else {
        CloseAfterResponse(req);
    }
}

void CloseAfterResponse(const httplib::Request& req) {
    // Does nothing when the request has no guard.
    if (ConnectionGuard* guard = ConnectionGuard::Of(req)) guard->CloseAfterResponse(req);
}

void RequireLoopback(const httplib::Request& req) {
    if (req.remote_addr != "127.0.0.1" && req.remote_addr != "::1" &&
        req.remote_addr != "::ffff:127.0.0.1") {
        throw ServiceError(403, "access_denied", "admin calls are taken from loopback only");
    }
}

}  // namespace kivo::devservice

namespace kivo::devservice {

std::optional<std::string> QueryParam(const httplib::Request& req, std::string_view key) {
    std::string_view query = QueryOf(req);
    size_t pos = 0;
    // The <= lets an empty query still test one empty pair. Example: query "a=1&b": key "a" gives
    // "1", key "b" gives "", and key "c" gives nullopt. The first matching pair wins.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        std::string_view pair = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
        size_t eq = pair.find('=');
        if (PercentDecode(pair.substr(0, eq)) == key) {
            // A key without '=' yields an empty string, which callers can tell apart from an
            // absent key.
            return eq == std::string_view::npos ? std::string()
                                                : PercentDecode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return std::nullopt;
}

}  // namespace kivo::devservice
