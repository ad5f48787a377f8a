// Each parser as a table: (status, text) -> (result, what was filled, log entries).

#include <functional>

#include "log_capture.h"
#include "parse/parse.h"
#include "platform/text.h"

namespace kivo::testing {
namespace {

// Log expectation: no entry, one failure entry of the reader ("<i> ...> code:N"), or exact
// entries.
struct LogExpect {
    // kind chooses what CheckLog uses: code only for kReadFailure, exact only for kExact.
    enum Kind { kNone, kReadFailure, kExact } kind = kNone;
    unsigned long code = 0;
    std::vector<std::string> exact;
};
// A braced {} in a case table means the same as NoLog().
LogExpect NoLog() { return {}; }
LogExpect ReadFailure(unsigned long code) { return {LogExpect::kReadFailure, code, {}}; }
LogExpect Exact(std::vector<std::string> lines) { return {LogExpect::kExact, 0, lines}; }

// Every check consumes the entries written since the previous look, so each case must end with one
// check for its lines not to spill into the next.
class ParsersTest : public LogCapture {
protected:
    // The entries are consumed even when they do not match, keeping later cases independent.
    void CheckLog(const LogExpect& expect, const std::string& what) {
        std::vector<std::string> entries = NewEntries();
        switch (expect.kind) {
            case LogExpect::kNone:
                EXPECT_TRUE(entries.empty()) << what << ": " << entries.size();
                break;
            // A read failure is exactly one entry that starts with "<i> ", ends with "> code:N"
            // and has some reader text between the two.
            case LogExpect::kReadFailure: {
                ASSERT_EQ(entries.size(), 1u) << what;
                std::string tail = "> code:" + std::to_string(expect.code);
                EXPECT_EQ(entries[0].rfind("<i> ", 0), 0u) << what << ": " << entries[0];
                EXPECT_GT(entries[0].size(), 4 + tail.size()) << what;  // the reader's text
                EXPECT_EQ(entries[0].substr(entries[0].size() - tail.size()), tail)
                    << what << ": " << entries[0];
                break;
            }
            case LogExpect::kExact:
                EXPECT_EQ(entries, expect.exact) << what;
                break;
        }
    }
};

// A complete file object; `skip` leaves one key out, `override` replaces one value.
std::string FileJson(const std::string& id, const std::string& skip = "",
                     const std::pair<std::string, std::string>& replace = {}) {
    // Values are JSON literals spliced in as they are. "extra" is a key no reader asks for, so
    // unknown keys must be ignored. "size" is -1, so negative integers are covered.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"id", "\"" + id + "\""},
        {"count", "3"},
        {"createTime", "1700000000000"},
        {"digest", "\"d41d8\""},
        {"fileName", "\"报告 " + id + ".docx\""},
        {"isDeleted", "false"},
        {"isFolder", "true"},
        {"isFavorite", "true"},
        {"modelId", "\"m1\""},
        {"parentId", "\"root\""},
        {"publicURL", "\"https://x/p/" + id + "\""},
        {"revisionNumber", "7"},
        {"size", "-1"},
        {"updateTime", "1700000000999"},
        {"workspaceId", "\"ws1\""},
        {"extra", "{\"ignored\":[1,2]}"},
        {"creator", R"({"id":"u1","accountName":"alice","displayName":"Alice A"})"},
        {"updator", R"({"id":"u2","accountName":"bob","displayName":"Bob B"})"},
    };
    // out holds only "{" until the first field is written, so size() > 1 puts commas before every
    // field but the first. With the default replace, first is empty and matches no key.
    std::string out = "{";
    for (const auto& [key, value] : fields) {
        if (key == skip) continue;
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + (key == replace.first ? replace.second : value);
    }
    return out + "}";
}

std::wstring W(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

// Checks that the map is keyed and ordered by id, that a duplicate id keeps its first element, and
// which inputs fail with 3.
TEST_F(ParsersTest, WorkSpaceList) {
    const std::string ws = R"({"id":"%s","name":"空间 %s","type":%s,"description":"d",)"
                           R"("logoUrl":"l","status":1,"memberCount":4,"creator":"c",)"
                           R"("createTime":1700000000000})";
    auto one = [&](const std::string& id, const std::string& type = "2") {
        std::string s = ws;
        // find("%s") always hits the first remaining marker, so the three values land in order:
        // the id, the id again in the name, then the type literal. For example, one("b", "9")
        // gives id b and type 9.
        for (const std::string& v : {id, id, type}) s.replace(s.find("%s"), 2, v);
        return s;
    };
    struct Case {
        const char* what;
        unsigned long status;
        std::string body;
        unsigned long result;
        std::vector<std::string> ids;
        LogExpect log;
    };
    // The map orders a before b. The second b (type 9) is not stored, so b keeps type 2.
    const Case cases[] = {
        {"sorted, first of equal ids stays",
         0,
         "[" + one("b") + "," + one("a") + "," + one("b", "9") + "]",
         0,
         {"a", "b"},
         NoLog()},
        {"empty array", 0, "[]", 0, {}, NoLog()},
        {"empty body", 0, "", 3, {}, ReadFailure(0)},
        {"integer with letters", 0, "[" + one("a", "\"12a\"") + "]", 3, {}, ReadFailure(0)},
        {"fractional integer", 0, "[" + one("a", "1.5") + "]", 3, {}, ReadFailure(0)},
        {"missing key", 0, R"([{"id":"a"}])", 3, {}, ReadFailure(0)},
        {"status passes unread", 404, "not json", 404, {}, NoLog()},
        {"transfer failure passes", 4098, "", 4098, {}, NoLog()},
    };
    // Each case gets a fresh map; the ids come out in the map's sorted order.
    for (const Case& c : cases) {
        WorkSpaceMap map;
        EXPECT_EQ(ParseWorkSpaceList(c.status, map, W(c.body)), c.result) << c.what;
        std::vector<std::string> ids;
        for (const auto& [id, element] : map) ids.push_back(id);
        EXPECT_EQ(ids, c.ids) << c.what;
        CheckLog(c.log, c.what);
        // Only b is checked field by field; its type 2 shows that the first of the two b elements
        // won.
        if (map.count("b")) {
            EXPECT_EQ(map["b"]->type, 2) << c.what;
            EXPECT_EQ(map["b"]->name, L"空间 b");
            EXPECT_EQ(map["b"]->createTime, 1700000000000LL);
            EXPECT_EQ(map["b"]->memberCount, 4);
        }
    }
}

// Checks the profile fields, when avatarPath is replaced or kept, and how an error answer under a
// non-zero status is logged or fails.
TEST_F(ParsersTest, UserInfo) {
    const std::string profile =
        R"({"id":42,"fullname":"王小明","username":"xiaoming","email":"x@y.cn","mobile":"138",)"
        R"("gender":"m","birthday":"1990-01-01","avatarPath":["a.png","b.png"],)"
        R"("verified":true,"globalId":"g-1","enterpriseUser":false})";
    // Replaces the first occurrence of from with to; an empty to removes that text.
    auto without = [&](const std::string& from, const std::string& to) {
        std::string s = profile;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        unsigned long status;
        std::string body;
        unsigned long result;
        std::vector<std::string> avatars;
        LogExpect log;
    };
    // "refusal without description" gives 3 with the read failure under status 401, because both
    // error keys are required.
    const Case cases[] = {
        {"profile", 0, profile, 0, {"a.png", "b.png"}, NoLog()},
        {"empty avatar list empties", 0, without(R"(["a.png","b.png"])", "[]"), 0, {}, NoLog()},
        {"avatar list required",
         0,
         without(R"("avatarPath":["a.png","b.png"],)", ""),
         3,
         {"old"},
         ReadFailure(0)},
        {"refusal logged and passed",
         401,
         R"({"error":"invalid_token","error_description":"Token 已过期"})",
         401,
         {"old"},
         Exact({"<i> invalid_token:Token 已过期> code:401"})},
        {"refusal without description",
         401,
         R"({"error":"invalid_token"})",
         3,
         {"old"},
         ReadFailure(401)},
        {"refusal not JSON", 500, "<html>", 3, {"old"}, ReadFailure(500)},
        {"empty body", 0, "", 3, {"old"}, ReadFailure(0)},
    };
    for (const Case& c : cases) {
        auto info = std::make_shared<BaseInfo>();
        // Seeded with "old" to show when the parser clears it: only once avatarPath has been found
        // in a status-0 answer.
        info->avatarPath = {"old"};
        EXPECT_EQ(ParseUserInfo(c.status, info, W(c.body)), c.result) << c.what;
        EXPECT_EQ(info->avatarPath, c.avatars) << c.what;
        CheckLog(c.log, c.what);
        if (c.result == 0) {
            EXPECT_EQ(info->id, 42);
            EXPECT_EQ(info->fullname, L"王小明");
            EXPECT_EQ(info->username, L"xiaoming");
            EXPECT_EQ(info->birthday, "1990-01-01");
            EXPECT_TRUE(info->verified);
            EXPECT_FALSE(info->enterpriseUser);
            EXPECT_EQ(info->globalId, "g-1");
        }
    }
}

// Checks where tokens are stored, and the extra error line that ParseToken writes for every
// non-zero result.
TEST_F(ParsersTest, Token) {
    struct Case {
        const char* what;
        unsigned long status;
        std::string body;
        unsigned long result;
        std::string access;
        LogExpect log;
    };
    // For cases with result 3 the log field is unused, because the branch below checks two entries
    // instead.
    const Case cases[] = {
        {"tokens", 0, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})", 0, "at",
         NoLog()},
        {"refresh token missing", 0, R"({"access_token":"at"})", 3, "at", {}},
        {"refused", 400, R"({"error":"invalid_grant","error_description":"用户名或密码错误"})", 400,
         "", Exact({"<i> invalid_grant:用户名或密码错误> code:400"})},
        {"unreachable, body {}", 4098, "{}", 4098, "",
         Exact({"<i> :无法访问Kivo云，请检查网络设置。> code:4098"})},
        {"unreachable, empty body", 4098, "", 3, "", {}},
    };
    for (const Case& c : cases) {
        auto token = std::make_shared<TokenInfo>();
        EXPECT_EQ(ParseToken(c.status, token, W(c.body)), c.result) << c.what;
        // Refusals store no token, so access_token stays empty; "refresh token missing" keeps
        // "at", which was stored before the failing key.
        EXPECT_EQ(token->access_token, c.access) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(token->refresh_token, "rt");
        }
        // Result 3 writes two lines: the read failure under the given status, then LogServiceError
        // with both texts empty and code 3.
        if (c.result == 3) {
            // The reader's failure, then the error line with both texts empty.
            std::vector<std::string> entries = NewEntries();
            ASSERT_EQ(entries.size(), 2u) << c.what;
            std::string tail = "> code:" + std::to_string(c.status);
            EXPECT_EQ(entries[0].substr(entries[0].size() - tail.size()), tail) << c.what;
            EXPECT_EQ(entries[1], "<i> :> code:3") << c.what;
        } else {
            CheckLog(c.log, c.what);
        }
    }
}

// Checks that the listing only appends, in answer order, and that a failing child stops the list
// after the children before it.
TEST_F(ParsersTest, FileListAppendsChildrenInOrder) {
    struct Case {
        const char* what;
        unsigned long status;
        std::string body;
        unsigned long result;
        std::vector<std::string> ids;  // after the one child already in the vector
        LogExpect log;
    };
    // In "third child lacks publicURL", f1 and f2 are appended before f3 fails, so they remain
    // although the result is 3.
    const Case cases[] = {
        {"children",
         0,
         R"({"total":2,"children":[)" + FileJson("f2") + "," + FileJson("f1") + "]}",
         0,
         {"f2", "f1"},
         NoLog()},
        {"third child lacks publicURL",
         0,
         R"({"children":[)" + FileJson("f1") + "," + FileJson("f2") + "," +
             FileJson("f3", "publicURL") + "]}",
         3,
         {"f1", "f2"},
         ReadFailure(0)},
        {"creator lacks a name",
         0,
         R"({"children":[)" + FileJson("f1", "", {"creator", R"({"id":"u1"})"}) + "]}",
         3,
         {},
         ReadFailure(0)},
        {"size with letters",
         0,
         R"({"children":[)" + FileJson("f1", "", {"size", "\"12a\""}) + "]}",
         3,
         {},
         ReadFailure(0)},
        {"no children", 0, R"({"children":[]})", 0, {}, NoLog()},
        {"children key missing", 0, "{}", 3, {}, ReadFailure(0)},
        {"not JSON", 0, "{\"children\":[", 3, {}, ReadFailure(0)},
        {"status passes unread", 500, "", 500, {}, NoLog()},
    };
    for (const Case& c : cases) {
        // The vector starts with one entry, so the cases show that the parser never touches what
        // is already there.
        std::vector<std::shared_ptr<ZULFileInfo>> files = {std::make_shared<ZULFileInfo>()};
        files[0]->id = "kept";
        EXPECT_EQ(ParseFileList(c.status, files, W(c.body)), c.result) << c.what;
        std::vector<std::string> ids;
        // Ids are collected from index 1, after the kept entry.
        for (size_t i = 1; i < files.size(); ++i) ids.push_back(files[i]->id);
        EXPECT_EQ(files[0]->id, "kept");
        EXPECT_EQ(ids, c.ids) << c.what;
        CheckLog(c.log, c.what);
    }
}

// One complete meta answer shows that every field, including the nested creator and updator,
// reaches the record.
TEST_F(ParsersTest, FileMetaFillsEveryField) {
    auto file = std::make_shared<ZULFileInfo>();
    EXPECT_EQ(ParseFileMeta(0, file, W(R"({"meta":)" + FileJson("f9") + "}")), 0u);
    EXPECT_EQ(file->id, "f9");
    EXPECT_EQ(file->count, 3);
    EXPECT_EQ(file->createTime, 1700000000000LL);
    EXPECT_EQ(file->digest, "d41d8");
    EXPECT_EQ(file->fileName, L"报告 f9.docx");
    EXPECT_FALSE(file->isDeleted);
    EXPECT_TRUE(file->isFolder);
    EXPECT_TRUE(file->isFavorite);
    EXPECT_EQ(file->modelId, "m1");
    EXPECT_EQ(file->parentId, "root");
    EXPECT_EQ(file->publicURL, "https://x/p/f9");
    EXPECT_EQ(file->revisionNumber, 7);
    // size -1 comes through as a signed value.
    EXPECT_EQ(file->size, -1);
    EXPECT_EQ(file->updateTime, 1700000000999LL);
    EXPECT_EQ(file->workspaceId, "ws1");
    EXPECT_EQ(file->creator.id, "u1");
    EXPECT_EQ(file->creator.accountName, "alice");
    EXPECT_EQ(file->creator.displayName, "Alice A");
    EXPECT_EQ(file->updator.accountName, "bob");
    // A successful read writes no log line.
    CheckLog(NoLog(), "meta");

    struct Case {
        const char* what;
        unsigned long status;
        std::string body;
        unsigned long result;
        LogExpect log;
    };
    // The string "yes" is neither 0/1 nor true/false, so ToBoolean fails. A non-zero status
    // returns before reading, so "not found passes" logs nothing.
    const Case failures[] = {
        {"meta missing", 0, FileJson("f1"), 3, ReadFailure(0)},
        {"boolean as text", 0, R"({"meta":)" + FileJson("f1", "", {"isFolder", "\"yes\""}) + "}", 3,
         ReadFailure(0)},
        {"not found passes", 404, R"({"error":"not_found"})", 404, NoLog()},
    };
    for (const Case& c : failures) {
        auto f = std::make_shared<ZULFileInfo>();
        EXPECT_EQ(ParseFileMeta(c.status, f, W(c.body)), c.result) << c.what;
        CheckLog(c.log, c.what);
    }
}

// Each case is a callable, so records of different types share one table. code, quota and message
// are shared, and the field checks below run only after the case that fills them.
TEST_F(ParsersTest, ViewCodeQuotaAndTransferMessage) {
    struct Case {
        const char* what;
        std::function<unsigned long()> parse;
        unsigned long result;
        LogExpect log;
    };
    auto code = std::make_shared<ZULFileViewCode>();
    auto quota = std::make_shared<stQuota>();
    auto message = std::make_shared<TransferMessage>();
    const Case cases[] = {
        {"view code",
         [&] {
             // An empty viewURL is accepted: the key only has to be present.
             return ParseViewCode(0, code, W(R"({"fileId":"f1","viewcode":"vc","viewURL":""})"));
         },
         0, NoLog()},
        {"view code without URL",
         [&] { return ParseViewCode(0, code, W(R"({"fileId":"f1","viewcode":"vc"})")); }, 3,
         ReadFailure(0)},
        {"view code refused", [&] { return ParseViewCode(401, code, L""); }, 401, NoLog()},
        {"quota",
         [&] {
             // 10737418240 needs more than 32 bits, so storageQuota is read as long long.
             return ParseQuota(0, quota,
                               W(R"({"storageQuota":10737418240,"storageUsed":5,)"
                                 R"("memberQuota":20,"currentMembers":3})"));
         },
         0, NoLog()},
        {"quota fractional",
         [&] {
             // strtoll stops at the dot in 1.5, and what follows is not white space, so the quota
             // fails with 3.
             return ParseQuota(0, quota,
                               W(R"({"storageQuota":1.5,"storageUsed":5,)"
                                 R"("memberQuota":20,"currentMembers":3})"));
         },
         3, ReadFailure(0)},
        {"quota refused", [&] { return ParseQuota(500, quota, L"x"); }, 500, NoLog()},
        {"transfer message",
         [&] {
             return ParseTransferMessage(message, W(R"({"result":"fail","message":"空间已满"})"));
         },
         0, NoLog()},
        {"transfer message without result",
         [&] { return ParseTransferMessage(message, W(R"({"message":"m"})")); }, 3, ReadFailure(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.parse(), c.result) << c.what;
        CheckLog(c.log, c.what);
        // Cases are matched by their exact what text; renaming one would skip its field checks
        // without notice.
        if (std::string(c.what) == "view code") {
            EXPECT_EQ(code->fileId, "f1");
            EXPECT_EQ(code->viewcode, "vc");
            EXPECT_EQ(code->viewURL, "");
        }
        if (std::string(c.what) == "quota") {
            EXPECT_EQ(quota->storageQuota, 10737418240LL);
            EXPECT_EQ(quota->storageUsed, 5);
            EXPECT_EQ(quota->memberQuota, 20);
            EXPECT_EQ(quota->currentMembers, 3);
        }
        if (std::string(c.what) == "transfer message") {
            EXPECT_EQ(message->first, L"空间已满");
            EXPECT_EQ(message->second, L"fail");
        }
    }
}

// A failed upload's answer tells a refused token from every other refusal, without a log line:
// the engine reports both as the same code.
TEST_F(ParsersTest, TokenRefusalIsTheBearerErrorOnly) {
    // True only when the top-level "error" value is the string invalid_token. An object under
    // "error", an array at the top, HTML and an empty text all give false.
    const struct {
        const char* text;
        bool refusal;
    } cases[] = {
        {R"({"error":"invalid_token","error_description":"expired"})", true},
        {R"({"error":"invalid_grant","error_description":"Bad credentials"})", false},
        {R"({"result":"fail","message":"空间已满"})", false},
        {R"({"error":{"code":"invalid_token"}})", false},
        {R"(["invalid_token"])", false},
        {"<html>401</html>", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsTokenRefusal(W(c.text)), c.refusal) << c.text;
    // The unterminated run of 100,000 brackets is refused by the nesting check. IsTokenRefusal
    // catches that like any other failure and returns false.
    EXPECT_FALSE(IsTokenRefusal(L"{\"error\":" + std::wstring(100000, L'[')));
    // IsTokenRefusal wrote no log line for any of these inputs.
    EXPECT_TRUE(NewEntries().empty());
}

TEST_F(ParsersTest, DeleteResultIsReadFromTheTag) {
    struct Case {
        const char* what;
        unsigned long status;
        std::wstring tag;
        unsigned long result;
        std::string workspace;
        std::string file;
        LogExpect log;
    };
    // The tag may have line breaks between members. Escaped quotes and a brace inside strings
    // decode to w"s and a\b"}.
    const Case cases[] = {
        {"tag", 0, L"{\"workspaceId\":\"ws1\",\n\"fileId\":\"f1\"}", 0, "ws1", "f1", NoLog()},
        {"quoted identifiers", 0, L"{\"workspaceId\":\"w\\\"s\",\n\"fileId\":\"a\\\\b\\\"}\"}", 0,
         "w\"s", "a\\b\"}", NoLog()},
        {"empty tag", 0, L"", 3, "", "", ReadFailure(0)},
        {"refused", 403, L"{\"workspaceId\":\"ws1\",\n\"fileId\":\"f1\"}", 403, "", "", NoLog()},
    };
    for (const Case& c : cases) {
        auto ids = std::make_shared<IDpair>();
        // A refused status leaves both ids empty because the tag is never read.
        EXPECT_EQ(ParseDeleteResult(c.status, ids, c.tag), c.result) << c.what;
        EXPECT_EQ(ids->workspaceId, c.workspace) << c.what;
        EXPECT_EQ(ids->fileId, c.file) << c.what;
        CheckLog(c.log, c.what);
    }
}

// 100,000 nested brackets (100 KB) would exhaust the reader's stack: every parser refuses
// them before reading, with result 3 and the reader's failure line. Strings that only look
// nested are fine, and so is the deepest nesting allowed.
TEST_F(ParsersTest, DeepNestingIsRefusedBeforeTheReaderSeesIt) {
    // deep is balanced arrays; deepObjects nests 30000 objects, each under key "a". Both far
    // exceed 64 levels.
    const std::wstring deep = std::wstring(100000, L'[') + std::wstring(100000, L']');
    const std::wstring deepObjects = [] {
        std::wstring t;
        for (int i = 0; i < 30000; ++i) t += L"{\"a\":";
        return t + L"1" + std::wstring(30000, L'}');
    }();
    // Every parser gets status 0, so each one reads its text, and each lambda builds a fresh
    // record.
    const std::vector<std::pair<const char*, std::function<unsigned long(const std::wstring&)>>>
        parsers = {
            {"workspaces",
             [](const std::wstring& t) {
                 WorkSpaceMap m;
                 return ParseWorkSpaceList(0, m, t);
             }},
            {"user",
             [](const std::wstring& t) {
                 return ParseUserInfo(0, std::make_shared<BaseInfo>(), t);
             }},
            {"token",
             [](const std::wstring& t) { return ParseToken(0, std::make_shared<TokenInfo>(), t); }},
            {"listing",
             [](const std::wstring& t) {
                 std::vector<std::shared_ptr<ZULFileInfo>> files;
                 return ParseFileList(0, files, t);
             }},
            {"meta",
             [](const std::wstring& t) {
                 return ParseFileMeta(0, std::make_shared<ZULFileInfo>(), t);
             }},
            {"view code",
             [](const std::wstring& t) {
                 return ParseViewCode(0, std::make_shared<ZULFileViewCode>(), t);
             }},
            {"quota",
             [](const std::wstring& t) { return ParseQuota(0, std::make_shared<stQuota>(), t); }},
            {"delete",
             [](const std::wstring& t) {
                 return ParseDeleteResult(0, std::make_shared<IDpair>(), t);
             }},
            {"transfer message",
             [](const std::wstring& t) {
                 return ParseTransferMessage(std::make_shared<TransferMessage>(), t);
             }},
        };
    for (const auto& [what, parse] : parsers) {
        // Both texts go through every parser; each pass drains the log before the next.
        for (const std::wstring* text : {&deep, &deepObjects}) {
            EXPECT_EQ(parse(*text), 3u) << what;
            std::vector<std::string> entries = NewEntries();
            ASSERT_FALSE(entries.empty()) << what;
            // Only the first entry is checked, because ParseToken follows the read failure with
            // its own error line.
            EXPECT_NE(entries[0].find("nested deeper than 64 levels> code:0"), std::string::npos)
                << what << ": " << entries[0];
        }
    }
    // Brackets inside strings do not count; 64 levels are read (and fail only for the key).
    auto token = std::make_shared<TokenInfo>();
    // 1000 '[' inside a string, ended by an escaped quote that keeps the string open until the
    // next real quote. The depth stays 0, so the token reads normally.
    EXPECT_EQ(ParseToken(0, token,
                         L"{\"access_token\":\"" + std::wstring(1000, L'[') +
                             L"\\\"\",\"refresh_token\":\"r\"}"),
              0u);
    EXPECT_EQ(token->access_token, std::string(1000, '[') + "\"");
    // Drains any lines so the next check starts clean.
    NewEntries();
    // Exactly kMaxNesting levels pass the check; the array then fails only because it has no
    // "message" key.
    std::wstring allowed = std::wstring(64, L'[') + std::wstring(64, L']');
    auto message = std::make_shared<TransferMessage>();
    EXPECT_EQ(ParseTransferMessage(message, allowed), 3u);
    std::vector<std::string> entries = NewEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The single entry is the missing-key failure, not the nesting one.
    EXPECT_EQ(entries[0].find("nested deeper"), std::string::npos) << entries[0];
}

}  // namespace
}  // namespace kivo::testing
