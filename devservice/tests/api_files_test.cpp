// Listings, metadata, folder operations, view codes, uploads and ranged downloads.
#include <string>
#include <vector>

#include "seeded_fixture.h"

namespace kivo::devservice {
namespace {

// Checks that every member a file object must have is present with the right JSON type, including
// the nested creator and updator records. It checks types only, never values.
void ExpectFileObject(const Json& f) {
    for (const char* key :
         {"id", "digest", "fileName", "modelId", "parentId", "publicURL", "workspaceId"}) {
        EXPECT_TRUE(f[key].is_string()) << key;
    }
    for (const char* key : {"count", "createTime", "revisionNumber", "size", "updateTime"}) {
        EXPECT_TRUE(f[key].is_number_integer()) << key;
    }
    for (const char* key : {"isDeleted", "isFolder", "isFavorite"}) {
        EXPECT_TRUE(f[key].is_boolean()) << key;
    }
    for (const char* who : {"creator", "updator"}) {
        for (const char* key : {"id", "accountName", "displayName"}) {
            EXPECT_TRUE(f[who][key].is_string()) << who << "." << key;
        }
    }
}

class DevServiceFilesTest : public DevServiceSeededTest {
protected:
    // The base setup runs first so that the seeded workspaces exist before the Engineering id is
    // looked up.
    void SetUp() override {
        DevServiceSeededTest::SetUp();
        ws_ = WorkspaceId("Engineering");
        base_ = "/workspace/" + ws_;
    }
    kivo::testing::HttpReply Upload(const std::string& folder, const std::string& query,
                                    const std::string& body) {
        // An upload is a POST to a folder path with the file flag, and both the folder path and
        // the name in the query may hold slashes and percent-encoded characters.
        return Call("POST", base_ + "/file/path/" + folder + "?file&" + query, body);
    }
    std::string ws_;
    std::string base_;
};

TEST_F(DevServiceFilesTest, ListingsAndMetadataByPathAndById) {
    Json root = GetJson(base_ + "/file/path/?children");
    ASSERT_TRUE(root["children"].is_array());
    std::string builds_id;
    for (const auto& child : root["children"]) {
        ExpectFileObject(child);
        EXPECT_EQ(child["workspaceId"], ws_);
        if (child["fileName"] == "builds") builds_id = child["id"];
    }
    // The id of the builds folder is needed for the id-form listing below.
    ASSERT_FALSE(builds_id.empty());
    // Doubled slashes and the id form reach the same folder.
    Json by_path = GetJson(base_ + "//file/path//builds//2024-06?children");
    Json by_id = GetJson(base_ + "/file/id/" + builds_id + "?children");
    ASSERT_EQ(by_path["children"].size(), 1u);
    EXPECT_EQ(by_path["children"][0]["fileName"], "installer.bin");
    EXPECT_EQ(by_path["children"][0]["size"], 2560 * 1024);
    EXPECT_EQ(by_id["children"].size(), 2u);  // 2024-06 and one-byte.dat

    Json meta = GetJson(base_ + "/file/path/README.md?meta");
    ExpectFileObject(meta["meta"]);
    // README.md has two revisions, and its metadata reports the latest one.
    EXPECT_EQ(meta["meta"]["revisionNumber"], 2);
    Json again = GetJson(base_ + "/file/id/" + meta["meta"]["id"].get<std::string>() + "?meta");
    // Metadata fetched by id must equal the metadata fetched by path, member for member.
    EXPECT_EQ(again, meta);
    GetJson(base_ + "/file/path/no/such/file?meta", 404);
    // A well-formed but unknown id answers 404, the same as an unknown path.
    GetJson(base_ + "/file/id/0123456789abcdef?meta", 404);
}

TEST_F(DevServiceFilesTest, CreateRenameAndDeleteToTrash) {
    // The name decodes to "a b&c=d", so an encoded '&' and a literal '=' inside the name value
    // must not split the query.
    auto made = Call("POST", base_ + "/file/path/?folder&name=a%20b%26c=d");
    ASSERT_EQ(made.status, 200) << made.body;
    Json folder = Json::parse(made.body)["meta"];
    ExpectFileObject(folder);
    EXPECT_EQ(folder["fileName"], "a b&c=d");
    EXPECT_TRUE(folder["isFolder"]);
    std::string id = folder["id"];
    // Creating the same name again in the same folder answers 409.
    EXPECT_EQ(Call("POST", base_ + "/file/path/?folder&name=a%20b%26c=d").status, 409);
    EXPECT_EQ(Call("POST", base_ + "/file/id/" + id + "?folder&name=%E5%AD%90").status, 200);
    // ".." is refused as a folder name with 400.
    EXPECT_EQ(Call("POST", base_ + "/file/path/?folder&name=..").status, 400);

    auto renamed = Call("PUT", base_ + "/file/id/" + id + "?rename&name=%E6%96%B0%20name");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(Json::parse(renamed.body)["meta"]["fileName"], "新 name");
    // Renaming the folder carries its child along: the child created by id above is listed under
    // the new path.
    EXPECT_EQ(GetJson(base_ + "/file/path/%E6%96%B0%20name?children")["children"][0]["fileName"],
              "子");
    // Renaming onto the name of an existing sibling answers 409.
    EXPECT_EQ(Call("PUT", base_ + "/file/id/" + id + "?rename&name=README.md").status, 409);

    auto deleted = Call("DELETE", base_ + "/file/id/" + id + "?purge=false");
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    // After a delete with purge=false the item can still be read by id, marked isDeleted, but it
    // is gone from its parent's listing and from path lookup.
    EXPECT_TRUE(GetJson(base_ + "/file/id/" + id + "?meta")["meta"]["isDeleted"]);
    Json root = GetJson(base_ + "/file/path/?children");
    for (const auto& child : root["children"]) {
        EXPECT_NE(child["id"], id);
    }
    GetJson(base_ + "/file/path/%E6%96%B0%20name?meta", 404);
}

TEST_F(DevServiceFilesTest, ViewCodeOnlyForPreviewableTypes) {
    std::string readme = GetJson(base_ + "/file/path/README.md?meta")["meta"]["id"];
    std::string binary = GetJson(base_ + "/file/path/builds/one-byte.dat?meta")["meta"]["id"];
    Json code = GetJson(base_ + "/file/id/" + readme + "?viewcode");
    EXPECT_EQ(code["fileId"], readme);
    EXPECT_FALSE(code["viewcode"].get<std::string>().empty());
    std::string url = code["viewURL"];
    // rfind at position 0 checks that the view URL starts with the service's base URL and a slash,
    // which lets the rest be requested as a path.
    ASSERT_EQ(url.rfind(Service().BaseUrl() + "/", 0), 0u) << url;
    // The page is fetched through the plain request call and must contain the text of the latest
    // revision.
    auto page = Service().Request("GET", url.substr(Service().BaseUrl().size()));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Revision two."), std::string::npos);

    Json none = GetJson(base_ + "/file/id/" + binary + "?viewcode");
    EXPECT_EQ(none["fileId"], binary);
    // A type that cannot be previewed still answers with its fileId, but with an empty viewURL.
    EXPECT_EQ(none["viewURL"], "");
}

TEST_F(DevServiceFilesTest, UploadCreatesFoldersAndRevisionsAndAnswersInItsLayout) {
    // Together, the folder path and the slashed name create every folder that is missing, and the
    // stored file name is only the last segment.
    auto first = Upload("Docs/%E6%96%B0", "size=5&name=Work%2FSub%2Fb%20c.txt", "hello");
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_GE(first.body.size(), 13u);
    // The first thirteen bytes of the raw body are compared exactly, so the answer's whitespace
    // layout matters and not just its JSON content.
    EXPECT_EQ(first.body.substr(0, 13),
              std::string("\x7B\x0A\x22\x6D\x65\x74\x61\x22\x20\x3A\x0A\x7B\x0A"));
    Json meta = Json::parse(first.body)["meta"];
    ExpectFileObject(meta);
    EXPECT_EQ(meta["fileName"], "b c.txt");
    EXPECT_EQ(meta["size"], 5);
    EXPECT_EQ(meta["revisionNumber"], 1);
    std::string id = meta["id"];
    EXPECT_EQ(GetJson(base_ + "/file/path/Docs/%E6%96%B0/Work/Sub/b%20c.txt?meta")["meta"]["id"],
              id);

    // A trailing slash on the folder and unencoded slashes in the name reach the same file. That
    // file gains revision 2 and keeps its id.
    auto second = Upload("Docs/%E6%96%B0/", "size=6&name=Work/Sub/b%20c.txt", "world!");
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(Json::parse(second.body)["meta"]["id"], id);
    EXPECT_EQ(Json::parse(second.body)["meta"]["revisionNumber"], 2);
    // Each revision can still be read by its number.
    EXPECT_EQ(Call("GET", base_ + "/file/id/" + id + "?content&rev=1").body, "hello");
    EXPECT_EQ(Call("GET", base_ + "/file/id/" + id + "?content&rev=2").body, "world!");

    // An empty folder path puts the file at the workspace root, and a zero-byte body is accepted.
    auto empty = Upload("", "size=0&name=empty.txt", "");
    ASSERT_EQ(empty.status, 200) << empty.body;
    EXPECT_EQ(Json::parse(empty.body)["meta"]["size"], 0);
}

TEST_F(DevServiceFilesTest, UploadRefusalsCarryMessageAndResult) {
    // An 11-byte upload into this workspace answers 507, and its storage used stays 0 afterwards.
    std::string small = Service().CreateWorkspace("demo", "Tiny", 10);
    struct Case {
        std::string path;
        std::string body;
        long status;
    };
    // "too short" is 9 bytes. So size=9 is accepted, but size=10 with the same body is refused,
    // because the declared size must match the body. Uploading a file under the name of an
    // existing folder answers 409 instead of adding a revision.
    const Case cases[] = {
        {base_ + "/file/path/x?file&size=9&name=a.txt", "too short", 200},  // control: fits
        {base_ + "/file/path/x?file&size=10&name=b.txt", "too short", 400},
        {base_ + "/file/path/x?file&size=3&name=%2E%2E", "abc", 400},
        {base_ + "/file/path/%2E%2E?file&size=3&name=c.txt", "abc", 400},
        {base_ + "/file/path/x?file&size=3&name=", "abc", 400},
        {base_ + "/file/path/builds?file&size=3&name=2024-06", "abc", 409},  // a folder's name
        {"/workspace/" + small + "/file/path/?file&size=11&name=big.bin", "eleven byte", 507},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto reply = Call("POST", c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        Json j = Json::parse(reply.body);
        if (c.status != 200) {
            EXPECT_TRUE(j["message"].is_string() && !j["message"].get<std::string>().empty());
            EXPECT_TRUE(j["result"].is_string());
            // A refusal must not begin the way a successful upload answer does.
            EXPECT_NE(reply.body.substr(0, 13), "{\n\"meta\" :\n{\n");
        }
    }
    // None of the refused uploads may count against the small workspace's storage.
    EXPECT_EQ(GetJson("/workspace/" + small + "/quota")["storageUsed"], 0);
}

TEST_F(DevServiceFilesTest, RangedDownloadsClampTheEndAtTheFileSize) {
    std::string content;
    // A repeating alphabet makes any wrong offset show up as wrong bytes.
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    std::string id = Service().PutFile(token_, ws_, "ranges", "r.bin", content);
    std::string url = base_ + "/file/id/" + id + "?content&rev=1";
    struct Case {
        std::string range;
        long status;
        size_t first;
        size_t length;
    };
    // Every end past the last byte is clamped: 0-1000 gives the same 1000 bytes as 0-999. An open
    // end such as 990- runs to byte 999, which is ten bytes.
    const Case cases[] = {
        {"", 200, 0, 1000},
        {"Range:bytes=0-1000", 206, 0, 1000},  // the end equal to the size is clamped
        {"Range:bytes=0-999", 206, 0, 1000},
        {"Range:bytes=10-19", 206, 10, 10},
        {"Range: bytes=990-", 206, 990, 10},
        {"Range:bytes=999-1000", 206, 999, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto reply = Service().Request("GET", url, "", {"Authorization:Bearer " + token_, c.range});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.headers["content-length"], std::to_string(c.length));
        EXPECT_EQ(reply.body, content.substr(c.first, c.length));
    }
    auto outside = Service().Request("GET", url, "",
                                     {"Authorization:Bearer " + token_, "Range:bytes=1000-1000"});
    // A start equal to the file size lies outside the file and answers 416.
    EXPECT_EQ(outside.status, 416);
    // An unknown revision number answers 404.
    EXPECT_EQ(Call("GET", base_ + "/file/id/" + id + "?content&rev=7").status, 404);
}

TEST_F(DevServiceFilesTest, DataSurvivesARestart) {
    std::string id = Service().PutFile(token_, ws_, "kept", "k.txt", "persisted");
    // After the restart the service uses the same data, so the file reads back under the same id.
    Service().Restart();
    EXPECT_EQ(Call("GET", base_ + "/file/id/" + id + "?content&rev=1").body, "persisted");
    EXPECT_EQ(GetJson("/workspace/").size(), 3u);  // the seed is not repeated
}

}  // namespace
}  // namespace kivo::devservice

namespace kivo::devservice {
namespace {

// ForceName stores names that rename refuses with 400 ("..", a slash, empty, 300 characters), and
// the metadata then returns each of them unchanged.
TEST_F(DevServiceSeededTest, AdminForcesNamesThatRenameRefuses) {
    std::string ws = WorkspaceId("Engineering");
    std::string id = Service().PutFile(token_, ws, "forced", "plain.txt", "x");
    for (const std::string& name :
         std::vector<std::string>{"..", "a/b", "", std::string(300, 'n')}) {
        EXPECT_EQ(
            Call("PUT", "/workspace/" + ws + "/file/id/" + id + "?rename&name=" + name).status, 400)
            << name;
        Service().ForceName(ws, id, name);
        Json meta = GetJson("/workspace/" + ws + "/file/id/" + id + "?meta");
        EXPECT_EQ(meta["meta"]["fileName"], name);
    }
}

}  // namespace
}  // namespace kivo::devservice
