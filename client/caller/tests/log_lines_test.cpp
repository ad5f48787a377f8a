// The log lines of the request layer.
#include <platform/text.h>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;

TEST_F(CallerTest, RequestsAndCompletionsWriteTheirLogLines) {
    std::string ws = NewLoadedWorkspace("log");
    PutFile(ws, "L", "one.txt", "1");
    std::string folder = MetaId(ws, "L");
    // The log so far includes the setup lines written by NewLoadedWorkspace. Only the text after
    // this point is searched for the lines below.
    std::string before = LogText();
    EXPECT_NE(before.find("获取工作空间"), std::string::npos);
    EXPECT_NE(before.find("获取根节点：{"), std::string::npos);
    EXPECT_NE(before.find("发送消息，添加根节点" + ws), std::string::npos);

    ListFolder(ws, "");
    std::string local = NewLocalDir("log");
    // The target has a trailing slash, yet the expected line has a single slash before one.txt.
    Caller().RequestFolderDownload(ws, folder, Utf8ToWide(local + "/"));
    ASSERT_TRUE(Posts().WaitForCount(WM_DOWNLOADS_DONE, 1));
    Service().AddFault("GET /workspace/" + ws + "/file/path/ status=503 times=1");
    ListFolder(ws, "");
    std::wstring text = L"{}";
    // These direct completions are an empty folder-download listing, a refused workspace list and
    // a view code with no viewcode. Each is expected to write its own line.
    Caller().OnFolderDownloadList(0, text, L"/nowhere");
    Caller().OnWorkSpaces(500, text, L"");
    std::wstring empty = LR"({"fileId":"f","viewcode":"","viewURL":""})";
    Caller().OnViewCode(0, empty, L"");

    // The cut works because the log only grows.
    std::string log = LogText().substr(before.size());
    for (const std::string& line : {
             std::string("<i> 获取子文件列表\n"),
             "<i> 下载文件：" + local + "/one.txt\n",
             std::string("<i> 获取子文件列表 返回：{"),
             std::string("<i> 下载文件夹 返回：{}\n"),
             std::string("<i> 获取工作空间 返回失败：{}\n"),
             std::string("<i> 服务端没有模型预览文件\n"),
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    }
    // Neither requests nor completions may write the account token.
    EXPECT_EQ(log.find(Token()), std::string::npos) << "the token never reaches the log";
}

}  // namespace
}  // namespace kivo::caller::test
