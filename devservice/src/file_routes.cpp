/*
 * Binds the workspace list, the quota and every file URL to handlers. Each file handler calls
 * Resolve to authenticate the caller and load the workspace, finds the record by path or by id,
 * then picks the operation from the query flag that is present. It answers with JSON or hands off
 * to the content transfer functions. The POST handler drains or refuses the request body on each
 * of its paths, including its error paths, before answering.
 */
#include "file_routes.h"

#include "content_transfer.h"
#include "names.h"
#include "preview.h"
#include "router.h"
#include "service_context.h"
#include "service_error.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {

// Slashes may be doubled anywhere below /workspace/.
constexpr char kFilePattern[] = R"(/workspace/+([^/]+)/+file/+(path|id)(/.*)?)";

struct Target {
    User user;
    Workspace ws;
    bool by_id = false;
    std::string rest;  // decoded remainder after /path or /id
};

Target Resolve(ServiceContext& ctx, const httplib::Request& req) {
    // The user is required before the workspace is looked up, so an unauthenticated request fails
    // before any workspace lookup.
    Target t{RequireUser(ctx, req), {}, req.matches[2] == "id", req.matches[3]};
    t.ws = RequireWorkspace(ctx, t.user, req.matches[1]);
    return t;
}

FileRecord Existing(ServiceContext& ctx, const Target& t) {
    std::optional<FileRecord> f;
    if (t.by_id) {
        // By id, the rest must be exactly one segment such as "/abc"; "/abc/def" or an empty rest
        // ends in 404.
        auto parts = SplitPath(t.rest);
        if (parts.size() == 1) f = ctx.files.ById(t.ws, parts[0]);
    } else {
        f = ctx.files.ByPath(t.ws, t.rest);
    }
    if (!f) throw ServiceError(404, "not_found", "no such file or folder");
    return *f;
}

void Get(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    Target t = Resolve(ctx, req);
    FileRecord f = Existing(ctx, t);
    // When several flags are given, content wins over viewcode and children. A request with no
    // flag gets metadata only.
    if (req.has_param("content")) return ServeContent(ctx, req, res, f);
    if (req.has_param("viewcode")) return ReplyJson(res, 200, ViewCodeJson(ctx, f).dump());
    if (req.has_param("children")) {
        if (!f.is_folder) throw ServiceError(400, "not_a_folder", "not a folder");
        Json list = Json::array();
        // Children returns only live items, with folders first and then by name.
        for (const auto& child : ctx.files.Children(t.ws, f.id)) list.push_back(FileJson(child));
        return ReplyJson(res, 200, Json{{"meta", FileJson(f)}, {"children", list}}.dump());
    }
    ReplyJson(res, 200, Json{{"meta", FileJson(f)}}.dump());
}

void Post(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
          const httplib::ContentReader& reader) {
    Target t;
    try {
        t = Resolve(ctx, req);
    } catch (const ServiceError&) {
        RefuseBody(req, reader);
        throw;
    }
    if (req.has_param("file")) {
        // Uploads name their target folder by path; t.rest is passed to ReceiveUpload as that
        // folder path.
        if (t.by_id) {
            RefuseBody(req, reader);
            throw ServiceError(400, "bad_request", "uploads go to a folder path");
        }
        return ReceiveUpload(ctx, req, res, reader, t.ws, t.user, t.rest);
    }
    // Folder creation ignores the body but reads all of it before doing any work.
    DrainBody(reader);
    if (!req.has_param("folder")) throw ServiceError(400, "bad_request", "unknown operation");
    FileRecord parent = Existing(ctx, t);
    // A lookup by id can return a trashed folder, so is_deleted is checked here as well.
    if (!parent.is_folder || parent.is_deleted) {
        throw ServiceError(400, "not_a_folder", "not a folder");
    }
    // A missing name is passed on as "", and CreateFolder validates it with CheckName.
    auto name = QueryParam(req, "name").value_or("");
    FileRecord made = ctx.files.CreateFolder(t.ws, parent.id, name, t.user);
    ReplyJson(res, 200, Json{{"meta", FileJson(made)}}.dump());
}

void Put(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    Target t = Resolve(ctx, req);
    if (!req.has_param("rename")) throw ServiceError(400, "bad_request", "unknown operation");
    FileRecord f = Existing(ctx, t);
    // A missing name reaches Rename as an empty string, which CheckName in Rename then validates.
    FileRecord renamed = ctx.files.Rename(t.ws, f.id, QueryParam(req, "name").value_or(""), t.user);
    ReplyJson(res, 200, Json{{"meta", FileJson(renamed)}}.dump());
}

void Delete(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    Target t = Resolve(ctx, req);
    FileRecord f = Existing(ctx, t);
    // Only this record is flagged as deleted; the reply carries it with is_deleted set.
    FileRecord trashed = ctx.files.Trash(t.ws, f.id, t.user);
    ReplyJson(res, 200, Json{{"meta", FileJson(trashed)}}.dump());
}

}  // namespace

void RegisterFileRoutes(Router& router) {
    // The lambdas capture ctx by reference, so the ServiceContext must outlive the router and its
    // handlers.
    ServiceContext& ctx = router.Context();
    router.Get(R"(/workspace/*)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        User user = RequireUser(ctx, req);
        Json list = Json::array();
        for (const auto& ws : ctx.workspaces.ListForUser(user.id))
            list.push_back(WorkspaceJson(ws));
        ReplyJson(res, 200, list.dump());
    });
    router.Get(R"(/workspace/+([^/]+)/+quota/?)",
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   User user = RequireUser(ctx, req);
                   Workspace ws = RequireWorkspace(ctx, user, req.matches[1]);
                   ReplyJson(res, 200, QuotaJson(ctx.workspaces.GetQuota(ws.id)).dump());
               });
    router.Get(kFilePattern,
               [&ctx](const httplib::Request& req, httplib::Response& res) { Get(ctx, req, res); });
    router.PostBody(kFilePattern,
                    [&ctx](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { Post(ctx, req, res, reader); });
    router.Put(kFilePattern,
               [&ctx](const httplib::Request& req, httplib::Response& res) { Put(ctx, req, res); });
    router.Delete(kFilePattern, [&ctx](const httplib::Request& req, httplib::Response& res) {
        Delete(ctx, req, res);
    });
}

}  // namespace kivo::devservice
