#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::devservice {

struct ServiceContext;
struct User;
struct Workspace;

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using BodyHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>;

// Registers handlers on the server with the common frame (the Router itself may go away
// once the routes are registered): fault rules, refusals thrown as
// ServiceError turned into JSON answers, and unexpected exceptions into 500.
class Router {
public:
    Router(httplib::Server& server, ServiceContext& ctx) : server_(server), ctx_(ctx) {}

    void Get(const std::string& pattern, Handler h, bool faults = true);
    void Post(const std::string& pattern, Handler h, bool faults = true);
    void PostBody(const std::string& pattern, BodyHandler h);
    void Put(const std::string& pattern, Handler h);
    void Delete(const std::string& pattern, Handler h, bool faults = true);

    ServiceContext& Context() { return ctx_; }

private:
    Handler Wrap(Handler h, bool faults);
    BodyHandler WrapBody(BodyHandler h);

    httplib::Server& server_;
    ServiceContext& ctx_;
};

// Helpers for handlers.
void ReplyJson(httplib::Response& res, int status, const std::string& json_text);
User RequireUser(ServiceContext& ctx, const httplib::Request& req);
Workspace RequireWorkspace(ServiceContext& ctx, const User& user, const std::string& id);
// Reads and throws away a request body that the handler does not want.
void DrainBody(const httplib::ContentReader& reader);
// For a refusal before the body is read: a small body is read and thrown away (the
// connection stays usable), a large one or one of unknown length is left unread and the
// connection closed after the answer.
void RefuseBody(const httplib::Request& req, const httplib::ContentReader& reader);
// Closes the request's connection once the answer is written.
void CloseAfterResponse(const httplib::Request& req);
// Loopback peers only; throws ServiceError 403 for others.
void RequireLoopback(const httplib::Request& req);

}  // namespace kivo::devservice

namespace kivo::devservice {
// A query parameter from the raw request target, percent-decoded ("+" kept as it is).
std::optional<std::string> QueryParam(const httplib::Request& req, std::string_view key);
}  // namespace kivo::devservice
