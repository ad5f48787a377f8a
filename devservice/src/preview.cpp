/*
 * Serves short-lived preview links. ViewCodeJson purges expired codes, mints a random code bound
 * to one file revision and returns a URL under the public origin. The two routes resolve a code
 * through Lookup, which refuses expired codes and files with a deleted entry anywhere up their
 * parent chain. Page then renders escaped HTML (a text head, an image tag or a link), and Raw
 * streams the revision's bytes. preview_lifetime is in seconds and is scaled by 1000 against
 * millisecond timestamps.
 */
#include "preview.h"

#include <fstream>
#include <set>

#include "crypto_util.h"
#include "names.h"
#include "router.h"
#include "service_context.h"
#include "service_error.h"

namespace kivo::devservice {

namespace {

// These sets choose what the page shows; office types get only a link, and IsPreviewable accepts
// the union of all three.
const std::set<std::string> kTextTypes = {"txt", "md", "csv", "log", "json", "xml", "ini"};
const std::set<std::string> kImageTypes = {"png", "jpg", "jpeg", "gif", "bmp", "svg"};
const std::set<std::string> kOfficeTypes = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx"};

std::string MimeOf(const std::string& ext) {
    if (kTextTypes.contains(ext)) return "text/plain; charset=utf-8";
    // "png" becomes "image/png"; only extensions named in these branches get a specific type.
    if (ext == "png" || ext == "gif" || ext == "bmp") return "image/" + ext;
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "pdf") return "application/pdf";
    return "application/octet-stream";
}

// Escapes the characters that matter in element text and double-quoted attributes; the markup
// built below uses only double quotes.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

struct ViewTarget {
    std::string file_id;
    int64_t revision = 0;
    std::string name;
};

// A code leads to its file while the code is young and the file (and every folder above
// it) is not deleted.
ViewTarget Lookup(ServiceContext& ctx, const std::string& code) {
    auto lock = ctx.db.Lock();
    Statement st(ctx.db.Handle(),
                 "SELECT v.file_id, v.revision, f.name FROM viewcodes v "
                 "JOIN files f ON f.id = v.file_id WHERE v.code = ? AND v.created > ?");
    // With a lifetime of 600, a code qualifies only if it was created less than 600000 ms ago.
    st.Bind(1, code).Bind(2, NowMillis() - ctx.settings.preview_lifetime * 1000);
    if (!st.Step()) throw ServiceError(404, "not_found", "no such preview");
    ViewTarget t{st.Text(0), st.Int(1), st.Text(2)};
    // The recursive query walks from the file up through parent_id. MAX(is_deleted) is non-zero if
    // any entry on the chain is deleted. COALESCE gives 1 for an empty chain, so a file that has
    // gone counts as deleted.
    Statement deleted(ctx.db.Handle(),
                      "WITH RECURSIVE chain(id, parent_id, is_deleted) AS ("
                      " SELECT id, parent_id, is_deleted FROM files WHERE id = ?"
                      " UNION ALL SELECT f.id, f.parent_id, f.is_deleted FROM files f"
                      " JOIN chain c ON f.id = c.parent_id)"
                      " SELECT COALESCE(MAX(is_deleted), 1) FROM chain");
    deleted.Bind(1, t.file_id);
    if (!deleted.Step() || deleted.Int(0) != 0) {
        throw ServiceError(404, "not_found", "no such preview");
    }
    return t;
}

// Previewed content is the users' own: it is shown, never run. The page allows no script;
// raw content is sandboxed (a unique origin without script), so an SVG or a document that
// carries script cannot act in the API's origin, and types are never sniffed.
void SetPreviewHeaders(httplib::Response& res, const char* policy) {
    res.set_header("Content-Security-Policy", policy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "private, no-store");
}
constexpr char kPagePolicy[] =
    "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; frame-ancestors 'none'";
constexpr char kRawPolicy[] =
    "sandbox; default-src 'none'; img-src 'self' data:; "
    "style-src 'unsafe-inline'; frame-ancestors 'self'";

std::string ReadHead(const std::filesystem::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized to the limit and then cut to the bytes read, so a short or missing file
    // gives a short or empty string. A multibyte character cut at the 64 KiB mark makes the UTF-8
    // check below fail.
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

void Page(ServiceContext& ctx, const std::string& code, httplib::Response& res) {
    ViewTarget t = Lookup(ctx, code);
    auto blob = ctx.files.Blob(t.file_id, t.revision);
    if (!blob) throw ServiceError(404, "not_found", "no such preview");
    std::string ext = LowerExtension(t.name);
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                       Escape(t.name) + " - Kivo云空间预览</title></head><body><h1>" +
                       Escape(t.name) + "</h1><p>" + std::to_string(blob->size) +
                       " bytes, revision " + std::to_string(t.revision) + "</p>";
    if (kTextTypes.contains(ext)) {
        std::string head = ReadHead(blob->path, 64 * 1024);
        if (!IsValidUtf8(head)) head = "(not UTF-8 text)";
        html += "<pre>" + Escape(head) + "</pre>";
    } else if (kImageTypes.contains(ext)) {
        // The code has passed the route pattern [0-9a-f]+, so it holds only hex digits and is
        // inserted without Escape.
        html += "<img alt=\"preview\" src=\"/preview/" + code + "/raw\">";
    } else {
        html += "<p><a href=\"/preview/" + code + "/raw\">Open the document</a></p>";
    }
    html += "</body></html>\n";
    SetPreviewHeaders(res, kPagePolicy);
    res.set_content(html, "text/html; charset=utf-8");
}

void Raw(ServiceContext& ctx, const std::string& code, httplib::Response& res) {
    ViewTarget t = Lookup(ctx, code);
    auto blob = ctx.files.Blob(t.file_id, t.revision);
    if (!blob) throw ServiceError(404, "not_found", "no such preview");
    // The shared_ptr keeps the stream open for as long as the provider lambda lives; httplib calls
    // that lambda after Raw has returned.
    auto in = std::make_shared<std::ifstream>(blob->path, std::ios::binary);
    SetPreviewHeaders(res, kRawPolicy);
    res.set_content_provider(
        static_cast<size_t>(blob->size), MimeOf(LowerExtension(t.name)),
        [in](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[64 * 1024];
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
            if (in->gcount() <= 0) return false;
            return sink.write(buf, static_cast<size_t>(in->gcount()));
        });
}

}  // namespace

bool IsPreviewable(const std::string& name) {
    std::string ext = LowerExtension(name);
    return kTextTypes.contains(ext) || kImageTypes.contains(ext) || kOfficeTypes.contains(ext);
}

Json ViewCodeJson(ServiceContext& ctx, const FileRecord& file) {
    Json j;
    j["fileId"] = file.id;
    if (file.is_folder || file.is_deleted || !IsPreviewable(file.name)) {
        j["viewcode"] = "";
        j["viewURL"] = "";
        return j;
    }
    std::string code = RandomHex(16);
    {
        auto lock = ctx.db.Lock();
        int64_t now = NowMillis();
        // Purging on every mint keeps the table limited to codes created within the lifetime.
        Statement purge(ctx.db.Handle(), "DELETE FROM viewcodes WHERE created <= ?");
        purge.Bind(1, now - ctx.settings.preview_lifetime * 1000).Run();
        Statement st(
            ctx.db.Handle(),
            "INSERT INTO viewcodes (code, file_id, revision, created) VALUES (?, ?, ?, ?)");
        // The revision is stored with the code, so a later upload does not change what an existing
        // code shows.
        st.Bind(1, code).Bind(2, file.id).Bind(3, file.revision).Bind(4, now).Run();
    }
    j["viewcode"] = code;
    j["viewURL"] = ctx.public_origin + "/preview/" + code;
    return j;
}

void RegisterPreviewRoutes(Router& router) {
    ServiceContext& ctx = router.Context();
    // Both patterns are hex-only, so the Page and Raw lookups never see other characters.
    router.Get(R"(/preview/([0-9a-f]+))",
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   Page(ctx, req.matches[1], res);
               });
    router.Get(R"(/preview/([0-9a-f]+)/raw)",
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   Raw(ctx, req.matches[1], res);
               });
}

}  // namespace kivo::devservice
