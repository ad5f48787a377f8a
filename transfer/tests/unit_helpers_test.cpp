// Path helpers, transfer URLs, answer headers, error mapping, the block pool and the upload
// answer check.
#include <gtest/gtest.h>

#include <cerrno>

#include "block_pool.h"
#include "common.h"
#include "errors.h"
#include "paths.h"
#include "platform/url_encoding.h"
#include "response_head.h"
#include "upload_client.h"

using namespace zul_ud;

TEST(TransferPaths, UrlEncodePathKeepsLettersDigitsEqualsAndSlash) {
    EXPECT_EQ(UrlEncodePath(L"/Docs/"), "/Docs/");
    EXPECT_EQ(UrlEncodePath(L"Work/Sub/b.txt"), "Work/Sub/b%2Etxt");
    EXPECT_EQ(UrlEncodePath(L"a b=c&d"), "a%20b=c%26d");
    EXPECT_EQ(UrlEncodePath(L"中"), "%E4%B8%AD");
    EXPECT_EQ(UrlEncodePath(L"x-_~%"), "x%2D%5F%7E%25");
    // On POSIX a backslash is an ordinary character of a name.
    EXPECT_EQ(UrlEncodePath(L"a\\b"), "a%5Cb");
}

TEST(TransferPaths, LocalNameAndFolder) {
    EXPECT_EQ(LocalFileName(L"/home/u/a.txt"), L"a.txt");
    EXPECT_EQ(LocalFolder(L"/home/u/a.txt"), L"/home/u/");
    EXPECT_EQ(LocalFileName(L"a.txt"), L"a.txt");
    EXPECT_EQ(LocalFolder(L"a.txt"), L"");
    EXPECT_EQ(FullLocalPath(L"/home/u/./x/../a.txt"), L"/home/u/a.txt");
    EXPECT_EQ(FullLocalPath(L"/home/u/dir/"), L"/home/u/dir");
    std::wstring rel = FullLocalPath(L"rel.txt");
    ASSERT_FALSE(rel.empty());
    EXPECT_EQ(rel.front(), L'/');
    EXPECT_EQ(LocalFileName(rel), L"rel.txt");
}

TEST(TransferPaths, CloudFolderOfUploadAndHistoryJoin) {
    EXPECT_EQ(CloudFolderOfUpload(L"/Docs", L"Sub/a.txt"), L"/Docs/Sub");
    EXPECT_EQ(CloudFolderOfUpload(L"/Docs/", L"Work/Sub/b.txt"), L"/Docs/Work/Sub");
    EXPECT_EQ(CloudFolderOfUpload(L"/Docs", L"a.txt"), L"/Docs");
    EXPECT_EQ(CloudFolderOfUpload(L"", L"a.txt"), L"");
    EXPECT_EQ(NormalizeCloudFolder(L""), L"");
    EXPECT_EQ(NormalizeCloudFolder(L"/Docs"), L"/Docs/");
    EXPECT_EQ(NormalizeCloudFolder(L"/Docs/"), L"/Docs/");
    EXPECT_EQ(HistoryCloudInfo(L"/Docs/", L"Work/Sub/b.txt"), L"/Docs//Work/Sub/b.txt");
    EXPECT_EQ(HistoryCloudInfo(L"/Docs", L"a.txt"), L"/Docs/a.txt");
}

TEST(TransferErrors, ErrnoMapsOntoWindowsNumbers) {
    EXPECT_EQ(MapErrno(ENOENT), 2);
    EXPECT_EQ(MapErrno(ENOENT, true), 3);
    EXPECT_EQ(MapErrno(ENOTDIR), 3);
    for (int e : {EACCES, EPERM, EROFS, EISDIR}) EXPECT_EQ(MapErrno(e), 5) << e;
    EXPECT_EQ(MapErrno(ENOMEM), 8);
    EXPECT_EQ(MapErrno(ETXTBSY), 32);
    EXPECT_EQ(MapErrno(EBUSY), 32);
    EXPECT_EQ(MapErrno(EEXIST), 80);
    EXPECT_EQ(MapErrno(EINVAL), 87);
    EXPECT_EQ(MapErrno(ENOSPC), 112);
    EXPECT_EQ(MapErrno(EDQUOT), 112);
    EXPECT_EQ(MapErrno(ENAMETOOLONG), 206);
    EXPECT_EQ(MapErrno(EIO), 1117);
    EXPECT_EQ(MapErrno(ELOOP), 31);
}

TEST(TransferErrors, CurlResultsMapOntoWinInetNumbers) {
    EXPECT_EQ(MapCurl(CURLE_OK), 0);
    EXPECT_EQ(MapCurl(CURLE_OPERATION_TIMEDOUT), 12002);
    EXPECT_EQ(MapCurl(CURLE_COULDNT_RESOLVE_HOST), 12007);
    EXPECT_EQ(MapCurl(CURLE_COULDNT_CONNECT), 12029);
    EXPECT_EQ(MapCurl(CURLE_PARTIAL_FILE), 12030);
    EXPECT_EQ(MapCurl(CURLE_RECV_ERROR), 12031);
    EXPECT_EQ(MapCurl(CURLE_SEND_ERROR), 12031);
    EXPECT_EQ(MapCurl(CURLE_GOT_NOTHING), 12152);
    EXPECT_EQ(MapCurl(CURLE_SSL_CONNECT_ERROR), 12157);
    EXPECT_EQ(MapCurl(CURLE_PEER_FAILED_VERIFICATION), 12175);
    EXPECT_EQ(MapCurl(CURLE_UNSUPPORTED_PROTOCOL), 12004);
}

TEST(TransferBlockPool, LowestFreeFirstThenHeap) {
    BlockPool pool;
    std::vector<DataBlock*> taken;
    for (int i = 0; i < 32; ++i) {
        taken.push_back(pool.Take());
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_TRUE(pool.Owns(taken.back()));
        if (i) {
            EXPECT_EQ(taken[i], taken[i - 1] + 1);
        }  // in order, from one allocation
    }
    EXPECT_EQ(pool.UsedCount(), 32);
    DataBlock* extra = pool.Take();  // the pool is empty: from the heap
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(pool.Owns(extra));
    pool.Return(extra);
    pool.Return(taken[5]);
    pool.Return(taken[3]);
    EXPECT_EQ(pool.Take(), taken[3]);  // the lowest free block
    EXPECT_EQ(pool.Take(), taken[5]);
    for (DataBlock* b : taken) pool.Return(b);
    EXPECT_EQ(pool.UsedCount(), 0);
}

TEST(TransferUpload, ExpectedAnswerStartIgnoresCase) {
    EXPECT_TRUE(UploadClient::IsExpectedAnswer("{\n\"meta\" :\n{\n\"id\" : \"1\"\n}\n}"));
    EXPECT_TRUE(UploadClient::IsExpectedAnswer("{\n\"META\" :\n{\n"));
    EXPECT_FALSE(UploadClient::IsExpectedAnswer("{\"meta\":{}}"));
    EXPECT_FALSE(UploadClient::IsExpectedAnswer("{\n\"message\" : \"quota\"\n}"));
    EXPECT_FALSE(UploadClient::IsExpectedAnswer("{\n\"meta\" :\n"));
}

// Ids from the service go into transfer URLs as one path segment each, with the encoder the
// REST client uses: nothing in an id can change the path or start a query.
TEST(TransferPaths, ServerIdsInTransferUrlsAreEncodedAsOneSegment) {
    struct Case {
        const wchar_t* workspace;
        const wchar_t* file;
        const char* path;
    };
    const Case cases[] = {
        {L"ws1", L"f-1_a.b~", "/workspace/ws1/file/id/f-1_a.b~?content&rev=3"},
        {L"ws1", L"../../account/userinfo",
         "/workspace/ws1/file/id/..%2F..%2Faccount%2Fuserinfo?content&rev=3"},
        {L"ws1", L"..", "/workspace/ws1/file/id/%2E%2E?content&rev=3"},
        {L"w s", L"a?b#c&d=e", "/workspace/w%20s/file/id/a%3Fb%23c%26d%3De?content&rev=3"},
        {L"w/../x", L"中", "/workspace/w%2F..%2Fx/file/id/%E4%B8%AD?content&rev=3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadObjectPath(c.workspace, c.file, 3), c.path);
        EXPECT_EQ(DownloadObjectPath(c.workspace, c.file, 3),
                  "/workspace/" + kivo::platform::EncodePathSegment(ToUtf8(c.workspace)) +
                      "/file/id/" + kivo::platform::EncodePathSegment(ToUtf8(c.file)) +
                      "?content&rev=3");
    }
    EXPECT_EQ(UploadObjectPath(L"w/1?x", L"/Docs", 5, L"a b.txt"),
              "/workspace/w%2F1%3Fx/file/path//Docs?file&size=5&name=a%20b%2Etxt");
}

TEST(TransferPaths, TargetsWithADotDotComponentLeaveTheirFolder) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"/home/u/Kivo云/ws/a.txt", false}, {L"/home/u/Kivo云/ws/../../etc/x", true},
        {L"/home/u/Kivo云/ws/..", true},     {L"../x", true},
        {L"/home/u/a..b/..c/d..", false},    {L"/home/u/./a", false},
    };
    for (const auto& [path, leaves] : cases) EXPECT_EQ(LeavesItsFolder(path), leaves) << path;
}

TEST(TransferResponseHead, ContentLengthMustBeOnePlainNumber) {
    struct Case {
        const char* line;
        HeadLine kind;
        int64_t length;  // after the line, starting from no length
    };
    const Case cases[] = {
        {"Content-Length: 1234\r\n", HeadLine::kContentLength, 1234},
        {"content-length:0\r\n", HeadLine::kContentLength, 0},
        {"CONTENT-LENGTH: \t 42 \r\n", HeadLine::kContentLength, 42},
        {"Content-Length: 12abc\r\n", HeadLine::kBadLength, -1},
        {"Content-Length: -5\r\n", HeadLine::kBadLength, -1},
        {"Content-Length: +5\r\n", HeadLine::kBadLength, -1},
        {"Content-Length: \r\n", HeadLine::kBadLength, -1},
        {"Content-Length: 99999999999999999999\r\n", HeadLine::kBadLength, -1},
        {"Content-Length: 9223372036854775807\r\n", HeadLine::kContentLength, INT64_MAX},
        {"Content-Type: text/plain\r\n", HeadLine::kOther, -1},
        {"\r\n", HeadLine::kEnd, -1},
        {"HTTP/1.1 200 OK\r\n", HeadLine::kStatus, -1},
    };
    for (const Case& c : cases) {
        ResponseHead head;
        EXPECT_EQ(ReadHeadLine(c.line, head), c.kind) << c.line;
        EXPECT_EQ(head.contentLength, c.length) << c.line;
    }
    // Two lengths that disagree make the answer unusable; a new status line starts afresh.
    ResponseHead head;
    ReadHeadLine("Content-Length: 10\r\n", head);
    EXPECT_EQ(ReadHeadLine("Content-Length: 10\r\n", head), HeadLine::kContentLength);
    EXPECT_EQ(ReadHeadLine("Content-Length: 11\r\n", head), HeadLine::kBadLength);
    EXPECT_TRUE(head.badLength);
    EXPECT_EQ(ReadHeadLine("HTTP/1.1 206 Partial Content\r\n", head), HeadLine::kStatus);
    EXPECT_FALSE(head.badLength);
    EXPECT_EQ(head.contentLength, -1);
}
