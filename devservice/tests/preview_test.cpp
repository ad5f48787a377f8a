// Preview codes: they expire, they end with their file, and what they show cannot run
// script in the service's origin.
#include <chrono>
#include <string>
#include <thread>

#include "seeded_fixture.h"

namespace kivo::devservice {
namespace {

class DevServicePreviewTest : public DevServiceSeededTest {
protected:
    void SetUp() override {
        DevServiceSeededTest::SetUp();
        ws_ = WorkspaceId("Engineering");
    }
    // The preview page's path for a file, e.g. "/preview/0a1b...".
    std::string PreviewOf(const std::string& file_id) {
        Json code = GetJson("/workspace/" + ws_ + "/file/id/" + file_id + "?viewcode");
        std::string url = code["viewURL"];
        EXPECT_EQ(url.rfind(Service().BaseUrl(), 0), 0u) << url;
        return url.substr(Service().BaseUrl().size());
    }
    std::string IdOf(const std::string& path) {
        return GetJson("/workspace/" + ws_ + "/file/path/" + path + "?meta")["meta"]["id"];
    }
    std::string ws_;
};

class DevServiceShortPreviewTest : public DevServicePreviewTest {
protected:
    kivo::testing::DevServiceOptions ServiceOptions() const override {
        kivo::testing::DevServiceOptions options = DevServicePreviewTest::ServiceOptions();
        options.extra_args = {"--preview-lifetime", "5"};
        return options;
    }
};

TEST_F(DevServicePreviewTest, ACodeEndsWithItsFile) {
    struct Case {
        const char* name;
        const char* file;
        const char* trash;  // what is deleted: the file itself or a folder above it
    };
    const Case cases[] = {{"file deleted", "Old/notes.txt", "Old/notes.txt"},
                          {"folder above deleted", "Gone/Inner/more.txt", "Gone"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        std::string id = Service().PutFile(token_, ws_, file.substr(0, file.rfind('/')),
                                           file.substr(file.rfind('/') + 1), "some notes");
        std::string page = PreviewOf(id);
        ASSERT_EQ(Service().Request("GET", page).status, 200);
        ASSERT_EQ(Call("DELETE", "/workspace/" + ws_ + "/file/id/" + IdOf(c.trash)).status, 200);
        EXPECT_EQ(Service().Request("GET", page).status, 404);
        EXPECT_EQ(Service().Request("GET", page + "/raw").status, 404);
    }
}

TEST_F(DevServiceShortPreviewTest, ACodeEndsWithItsLifetime) {
    std::string readme = IdOf("README.md");
    std::string page = PreviewOf(readme);
    // Polled until the lifetime (5 s here) is over; a code that never expires fails.
    long status = 200;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status == 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        status = Service().Request("GET", page).status;
    }
    EXPECT_EQ(status, 404);
    EXPECT_EQ(Service().Request("GET", page + "/raw").status, 404);
    // The file itself is still there: a new code works.
    EXPECT_EQ(Service().Request("GET", PreviewOf(readme)).status, 200);
}

TEST_F(DevServicePreviewTest, PreviewedContentCannotRunScriptInTheServiceOrigin) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>fetch('/workspace/')</script>"
        "<rect width=\"10\" height=\"10\"/></svg>";
    std::string page = PreviewOf(Service().PutFile(token_, ws_, "", "drawing.svg", svg));
    auto raw = Service().Request("GET", page + "/raw");
    ASSERT_EQ(raw.status, 200);
    EXPECT_EQ(raw.body, svg);  // shown as it is, never rewritten
    EXPECT_NE(raw.headers["content-security-policy"].find("sandbox"), std::string::npos);
    EXPECT_NE(raw.headers["content-security-policy"].find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(raw.headers["x-content-type-options"], "nosniff");
    auto html = Service().Request("GET", page);
    ASSERT_EQ(html.status, 200);
    const std::string policy = html.headers["content-security-policy"];
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("script-src"), std::string::npos);
    EXPECT_EQ(html.headers["x-content-type-options"], "nosniff");
}

}  // namespace
}  // namespace kivo::devservice
