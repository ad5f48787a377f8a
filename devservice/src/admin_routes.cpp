/*
 * Registers the test-only routes under /admin/ that create users, workspaces and tokens, manage
 * fault rules, force file names and read or clear the request log. Each handler calls
 * RequireLoopback first, then reads its body through BodyJson and its members through Field and
 * Number, which turn a missing or mistyped member into a ServiceError 400; UserNamed turns an
 * unknown user name into 404. The handlers capture the router's ServiceContext by reference, so
 * the context must outlive every registered route.
 */
#include "admin_routes.h"

#include "router.h"
#include "service_context.h"
#include "service_error.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {

// Parsing without exceptions makes malformed JSON a discarded value; arrays and scalars are
// refused too, so callers can look up members without further type checks.
Json BodyJson(const httplib::Request& req) {
    Json j = Json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        throw ServiceError(400, "bad_request", "the body must be a JSON object");
    }
    return j;
}

std::string Field(const Json& j, const char* key) {
    // An empty string counts as missing: {"username": ""} is refused with 400 just like an absent
    // member.
    if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty()) {
        throw ServiceError(400, "bad_request", std::string("missing string member ") + key);
    }
    return j[key].get<std::string>();
}

// An absent member yields `fallback`; a present one must be an integer, so 3.5 or "10" gives 400.
// No range is checked, so zero and negative values pass through to the caller.
int64_t Number(const Json& j, const char* key, int64_t fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number_integer()) {
        throw ServiceError(400, "bad_request",
                           std::string("member ") + key + " must be an integer");
    }
    return j[key].get<int64_t>();
}

User UserNamed(ServiceContext& ctx, const std::string& name) {
    auto user = ctx.accounts.FindUser(name);
    if (!user) throw ServiceError(404, "not_found", "no such user: " + name);
    return *user;
}

// The body may be raw rule text or a JSON object with a "rule" member; anything that is not a JSON
// object is taken whole as the rule text.
void AddFault(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    std::string text = req.body;
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_discarded() && j.is_object()) text = Field(j, "rule");
    try {
        int64_t id = ctx.faults.Add(FaultRule::Parse(text));
        ReplyJson(res, 200, Json{{"id", id}}.dump());
    } catch (const std::invalid_argument& e) {
        throw ServiceError(400, "bad_rule", e.what());
    }
}

}  // namespace

void RegisterAdminRoutes(Router& router) {
    ServiceContext& ctx = router.Context();
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    router.Post(
        "/admin/users",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            Json j = BodyJson(req);
            // The fullname member is optional and defaults to an empty string.
            User u = ctx.accounts.CreateUser(Field(j, "username"), Field(j, "password"),
                                             j.value("fullname", std::string()));
            ReplyJson(res, 200, UserInfoJson(u).dump());
        },
        false);
    router.Post(
        "/admin/workspaces",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            Json j = BodyJson(req);
            // The owner is looked up before anything is created, so an unknown owner leaves no
            // workspace behind.
            User owner = UserNamed(ctx, Field(j, "owner"));
            Workspace ws = ctx.workspaces.Create(
                owner, Field(j, "name"),
                Number(j, "storageQuota", WorkspaceStore::kDefaultStorageQuota),
                Number(j, "memberQuota", WorkspaceStore::kDefaultMemberQuota),
                j.value("description", std::string()));
            // Non-string entries are skipped. An unknown member name throws 404 after the
            // workspace and any earlier members already exist, and those stay.
            if (j.contains("members") && j["members"].is_array()) {
                for (const auto& m : j["members"]) {
                    if (m.is_string()) ctx.workspaces.AddMember(ws.id, UserNamed(ctx, m).id);
                }
            }
            // The workspace is read again so that the reply lists the members added above.
            ReplyJson(res, 200, WorkspaceJson(*ctx.workspaces.Get(ws.id)).dump());
        },
        false);
    router.Post(
        "/admin/tokens",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            Json j = BodyJson(req);
            User u = UserNamed(ctx, Field(j, "username"));
            // Without expiresIn the lifetime comes from the service settings; any integer given is
            // passed on unchanged.
            auto pair = ctx.accounts.IssueTokens(
                u.id, Number(j, "expiresIn", ctx.settings.access_lifetime));
            ReplyJson(res, 200,
                      Json{{"access_token", pair.access_token},
                           {"refresh_token", pair.refresh_token},
                           {"expires_in", pair.expires_in}}
                          .dump());
        },
        false);
    router.Get(
        "/admin/faults",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            Json list = Json::array();
            // Each rule is listed in its text form, the same form POST /admin/faults accepts.
            for (const auto& r : ctx.faults.List())
                list.push_back({{"id", r.id}, {"rule", r.ToString()}});
            ReplyJson(res, 200, list.dump());
        },
        false);
    router.Post(
        "/admin/faults",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            AddFault(ctx, req, res);
        },
        false);
    router.Delete(
        "/admin/faults",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            ctx.faults.Clear();
            ReplyJson(res, 200, "{}");
        },
        false);
    router.Post(
        "/admin/names",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            Json j = BodyJson(req);
            auto ws = ctx.workspaces.Get(Field(j, "workspaceId"));
            if (!ws) throw ServiceError(404, "not_found", "no such workspace");
            // The name is checked here rather than through Field, so an empty name is allowed;
            // ForceName receives it without name checks.
            if (!j.contains("name") || !j["name"].is_string()) {
                throw ServiceError(400, "bad_request", "missing string member name");
            }
            FileRecord r =
                ctx.files.ForceName(*ws, Field(j, "fileId"), j["name"].get<std::string>());
            ReplyJson(res, 200, Json{{"meta", FileJson(r)}}.dump());
        },
        false);
    router.Get(
        "/admin/requests",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            Json list = Json::array();
            for (const auto& r : ctx.requests.List())
                list.push_back({{"method", r.method},
                                {"path", r.path},
                                {"query", r.query},
                                {"range", r.range}});
            // Paths may decode to bytes that are not UTF-8: those are replaced, not refused.
            ReplyJson(res, 200, list.dump(-1, ' ', false, Json::error_handler_t::replace));
        },
        false);
    router.Delete(
        "/admin/requests",
        [&ctx](Req req, Res res) {
            RequireLoopback(req);
            ctx.requests.Clear();
            ReplyJson(res, 200, "{}");
        },
        false);
    // The \d+ pattern guarantees that the captured id is all digits before stoll converts it.
    router.Delete(R"(/admin/faults/(\d+))",
                  [&ctx](Req req, Res res) {
                      RequireLoopback(req);
                      // Remove reports false when no rule has that id, which is answered with 404.
                      if (!ctx.faults.Remove(std::stoll(req.matches[1]))) {
                          throw ServiceError(404, "not_found", "no such rule");
                      }
                      ReplyJson(res, 200, "{}");
                  },
                  false);
}

}  // namespace kivo::devservice
