/*
 * Serves the development service's account endpoints: an OAuth2-style token endpoint with password
 * and refresh_token grants, a static password-recovery page, and the signed-in user's info. The
 * token handler first checks the client's Basic credentials, then parses the form body and
 * delegates to ctx.accounts. Failures are thrown as ServiceError with a status and an OAuth error
 * code.
 */
#include "account_routes.h"

#include <map>

#include "crypto_util.h"
#include "names.h"
#include "router.h"
#include "service_context.h"
#include "service_error.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {

// Form fields, percent-decoded. The desktop client sends user name and password raw, so
// "+" is kept as it is; CandidatesOf() also tries it as a space for standard clients.
std::map<std::string, std::string> ParseForm(const std::string& body) {
    // Splits on '&'. Empty pairs are skipped, a pair without '=' gets an empty value, and for a
    // repeated key emplace keeps the first. Example: "a=1&&a=2&b" gives a=1 and an empty b. The
    // loop test allows pos == size, so a body ending in '&' ends cleanly.
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        std::string_view pair = std::string_view(body).substr(pos, amp - pos);
        size_t eq = pair.find('=');
        if (!pair.empty()) {
            std::string key = PercentDecode(pair.substr(0, eq), true);
            std::string value =
                eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
            out.emplace(std::move(key), std::move(value));
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

std::vector<std::string> CandidatesOf(const std::string& value) {
    // Example: "a+b" gives {"a+b", "a b"}, and a value without '+' gives only itself.
    std::vector<std::string> out{value};
    if (value.find('+') != std::string::npos) {
        std::string spaced = value;
        for (char& c : spaced) {
            if (c == '+') c = ' ';
        }
        out.push_back(spaced);
    }
    return out;
}

void CheckClient(const ServiceContext& ctx, const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    // Leading spaces are skipped. The scheme must be exactly "Basic " or "basic " followed by at
    // least one character; otherwise the credential stays empty and fails the comparison.
    size_t start = auth.find_first_not_of(' ');
    std::string_view value = start == std::string::npos ? "" : std::string_view(auth).substr(start);
    std::string credential;
    if (value.size() > 6 && (value.substr(0, 6) == "Basic " || value.substr(0, 6) == "basic ")) {
        credential = Base64Decode(value.substr(6));
    }
    if (credential != ctx.settings.client_id + ":" + ctx.settings.client_secret) {
        throw ServiceError(401, "invalid_client", "client authentication failed");
    }
}

std::string TokenAnswer(const TokenPair& pair) {
    Json j;
    j["access_token"] = pair.access_token;
    j["refresh_token"] = pair.refresh_token;
    j["token_type"] = "bearer";
    j["expires_in"] = pair.expires_in;
    j["scope"] = "read write";
    return j.dump();
}

void Token(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    CheckClient(ctx, req);
    auto form = ParseForm(req.body);
    // operator[] inserts an empty value for a missing field, so a request without grant_type
    // reaches the empty-grant branch. The reference stays valid as later lookups insert, because
    // std::map does not move its elements.
    const std::string& grant = form["grant_type"];
    if (grant == "password") {
        std::optional<User> user;
        // Tries every name and password variant, up to four pairs. Once a user is found, the
        // remaining pairs skip CheckPassword.
        for (const auto& name : CandidatesOf(form["username"])) {
            for (const auto& password : CandidatesOf(form["password"])) {
                if (!user) user = ctx.accounts.CheckPassword(name, password);
            }
        }
        if (!user) throw ServiceError(401, "invalid_grant", "Bad credentials");
        res.set_header("Cache-Control", "no-store");
        ReplyJson(res, 200,
                  TokenAnswer(ctx.accounts.IssueTokens(user->id, ctx.settings.access_lifetime)));
    } else if (grant == "refresh_token") {
        auto pair = ctx.accounts.Refresh(form["refresh_token"], ctx.settings.access_lifetime);
        if (!pair) throw ServiceError(401, "invalid_grant", "Invalid refresh token");
        res.set_header("Cache-Control", "no-store");
        ReplyJson(res, 200, TokenAnswer(*pair));
    } else if (grant.empty()) {
        throw ServiceError(400, "invalid_request", "Missing grant type");
    } else {
        throw ServiceError(400, "unsupported_grant_type", "Unsupported grant type: " + grant);
    }
}

constexpr char kForgetPage[] = R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Kivo云空间 - 找回密码</title></head>
<body><h1>找回密码</h1>
<p>This is the local development service. Passwords are set by its administrator:
use the admin helpers of kivo-devservice, or sign in as demo / kivo-demo on a seeded service.</p>
<form><label>用户名 <input name="username"></label> <button type="button" disabled>发送重置邮件</button></form>
</body></html>
)html";

}  // namespace

void RegisterAccountRoutes(Router& router) {
    ServiceContext& ctx = router.Context();
    // The handlers hold ctx by reference, so the router's context must outlive them.
    router.Post(R"(/oauth2/token/?)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        Token(ctx, req, res);
    });
    router.Get(R"(/forgetInit/?)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kForgetPage, "text/html; charset=utf-8");
    });
    router.Get(R"(/account/userinfo/?)",
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   ReplyJson(res, 200, UserInfoJson(RequireUser(ctx, req)).dump());
               });
}

}  // namespace kivo::devservice
