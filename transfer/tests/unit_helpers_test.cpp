// Path helpers, transfer URLs, answer headers, error mapping, the block pool and the upload
// answer check.
#include <gtest/gtest.h>

#include <cerrno>

#include "block_pool.h"
#include "common.h"
#include "errors.h"
#include "paths.h"
#include "platform/url_encoding.h"
#include "rate_limiter.h"
#include "response_head.h"
#include "sha256.h"
#include "upload_client.h"

using namespace zul_ud;

// Letters, digits, '=' and '/' pass through; every other character is UTF-8 encoded and each byte
// written as %XX, so "中" becomes three escapes.
TEST(TransferPaths, UrlEncodePathKeepsLettersDigitsEqualsAndSlash) {
    EXPECT_EQ(UrlEncodePath(L"/Docs/"), "/Docs/");
    EXPECT_EQ(UrlEncodePath(L"Work/Sub/b.txt"), "Work/Sub/b%2Etxt");
    EXPECT_EQ(UrlEncodePath(L"a b=c&d"), "a%20b=c%26d");
    EXPECT_EQ(UrlEncodePath(L"中"), "%E4%B8%AD");
    // Even '-', '_' and '~' are escaped here, and '%' itself becomes %25, so an already-escaped
    // name is escaped again.
    EXPECT_EQ(UrlEncodePath(L"x-_~%"), "x%2D%5F%7E%25");
    // On POSIX a backslash is an ordinary character of a name.
    EXPECT_EQ(UrlEncodePath(L"a\\b"), "a%5Cb");
}

// The split is at the last '/': the folder keeps that slash, and a name without one has an empty
// folder.
TEST(TransferPaths, LocalNameAndFolder) {
    EXPECT_EQ(LocalFileName(L"/home/u/a.txt"), L"a.txt");
    EXPECT_EQ(LocalFolder(L"/home/u/a.txt"), L"/home/u/");
    EXPECT_EQ(LocalFileName(L"a.txt"), L"a.txt");
    EXPECT_EQ(LocalFolder(L"a.txt"), L"");
    // "." and ".." are resolved in the text, and a trailing slash is dropped.
    EXPECT_EQ(FullLocalPath(L"/home/u/./x/../a.txt"), L"/home/u/a.txt");
    EXPECT_EQ(FullLocalPath(L"/home/u/dir/"), L"/home/u/dir");
    // A relative name becomes absolute; only the leading '/' and the kept file name are checked,
    // since the resulting folder depends on where the test runs.
    std::wstring rel = FullLocalPath(L"rel.txt");
    ASSERT_FALSE(rel.empty());
    EXPECT_EQ(rel.front(), L'/');
    EXPECT_EQ(LocalFileName(rel), L"rel.txt");
}

// The cloud folder is the base joined to the folder part of the relative name with one slash
// between them; an empty base stays empty whatever the name.
TEST(TransferPaths, CloudFolderOfUploadAndHistoryJoin) {
    EXPECT_EQ(CloudFolderOfUpload(L"/Docs", L"Sub/a.txt"), L"/Docs/Sub");
    EXPECT_EQ(CloudFolderOfUpload(L"/Docs/", L"Work/Sub/b.txt"), L"/Docs/Work/Sub");
    EXPECT_EQ(CloudFolderOfUpload(L"/Docs", L"a.txt"), L"/Docs");
    EXPECT_EQ(CloudFolderOfUpload(L"", L"a.txt"), L"");
    EXPECT_EQ(NormalizeCloudFolder(L""), L"");
    EXPECT_EQ(NormalizeCloudFolder(L"/Docs"), L"/Docs/");
    EXPECT_EQ(NormalizeCloudFolder(L"/Docs/"), L"/Docs/");
    // HistoryCloudInfo always adds a '/', so a base that already ends in one gives a double slash
    // in the history text.
    EXPECT_EQ(HistoryCloudInfo(L"/Docs/", L"Work/Sub/b.txt"), L"/Docs//Work/Sub/b.txt");
    EXPECT_EQ(HistoryCloudInfo(L"/Docs", L"a.txt"), L"/Docs/a.txt");
}

TEST(TransferErrors, ErrnoMapsOntoWindowsNumbers) {
    EXPECT_EQ(MapErrno(ENOENT), 2);
    // The second argument changes the result for ENOENT only among the cases shown.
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
    // Send and receive errors share one number, so a caller cannot tell them apart by the code.
    EXPECT_EQ(MapCurl(CURLE_SEND_ERROR), 12031);
    EXPECT_EQ(MapCurl(CURLE_GOT_NOTHING), 12152);
    EXPECT_EQ(MapCurl(CURLE_SSL_CONNECT_ERROR), 12157);
    EXPECT_EQ(MapCurl(CURLE_PEER_FAILED_VERIFICATION), 12175);
    EXPECT_EQ(MapCurl(CURLE_UNSUPPORTED_PROTOCOL), 12004);
}

// The first 32 Takes come from one contiguous allocation in address order; the 33rd comes from the
// heap, and Owns tells the two kinds apart.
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
    // Blocks are returned in the order 5 then 3, but Take hands back 3 first: it picks the lowest
    // free address, not the last one returned.
    pool.Return(taken[5]);
    pool.Return(taken[3]);
    EXPECT_EQ(pool.Take(), taken[3]);  // the lowest free block
    EXPECT_EQ(pool.Take(), taken[5]);
    for (DataBlock* b : taken) pool.Return(b);
    EXPECT_EQ(pool.UsedCount(), 0);
}

TEST(TransferUpload, ExpectedAnswerStartIgnoresCase) {
    // The answer must open with "{", newline, "meta", " :", newline, "{" in exactly that layout;
    // only the letters' case may vary. Compact JSON and an answer cut off before the inner brace
    // fail.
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
    // Each id is one segment, so '/', '?', '#', '&' and '=' are escaped. A segment that is exactly
    // ".." becomes %2E%2E, while dots inside a longer segment stay.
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
    // The workspace is escaped as a segment, the folder by UrlEncodePath (slashes kept, hence
    // "path//Docs"), and the name with its '.' escaped; the size follows as size=5.
    EXPECT_EQ(UploadObjectPath(L"w/1?x", L"/Docs", 5, L"a b.txt"),
              "/workspace/w%2F1%3Fx/file/path//Docs?file&size=5&name=a%20b%2Etxt");
}

TEST(TransferPaths, TargetsWithADotDotComponentLeaveTheirFolder) {
    // Only a whole component equal to ".." counts; names such as "a..b" or "..c", and a "."
    // component, do not.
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
    // contentLength starts at -1 for no length. The field name matches in any case, and spaces or
    // tabs around the digits are allowed. A sign, trailing letters, an empty value or a value
    // above INT64_MAX give kBadLength and leave -1, while INT64_MAX itself is accepted.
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
    // Repeating the same value is accepted; a different second value sets badLength. The next
    // status line clears both badLength and the length, as for a new answer after a redirect or
    // interim reply.
    ReadHeadLine("Content-Length: 10\r\n", head);
    EXPECT_EQ(ReadHeadLine("Content-Length: 10\r\n", head), HeadLine::kContentLength);
    EXPECT_EQ(ReadHeadLine("Content-Length: 11\r\n", head), HeadLine::kBadLength);
    EXPECT_TRUE(head.badLength);
    EXPECT_EQ(ReadHeadLine("HTTP/1.1 206 Partial Content\r\n", head), HeadLine::kStatus);
    EXPECT_FALSE(head.badLength);
    EXPECT_EQ(head.contentLength, -1);
}

TEST(TransferResponseHead, ContentRangeGivesItsFirstByte) {
    // From "bytes first-last/total" only the first byte is kept, and the total may be '*'. Last
    // before first, an unsatisfied '*' range, another unit, a negative first or an overflowing
    // number still count as a Content-Range line but leave rangeFirst at -1.
    const std::pair<const char*, int64_t> cases[] = {
        {"Content-Range: bytes 100-199/200\r\n", 100},
        {"content-range:bytes 0-0/*\r\n", 0},
        {"Content-Range: bytes 5-4/10\r\n", -1},      // last before first
        {"Content-Range: bytes */200\r\n", -1},       // unsatisfied range
        {"Content-Range: items 1-2/3\r\n", -1},       // another unit
        {"Content-Range: bytes -5-10/20\r\n", -1},
        {"Content-Range: bytes 99999999999999999999-1/2\r\n", -1},
    };
    for (const auto& [line, first] : cases) {
        ResponseHead head;
        EXPECT_EQ(ReadHeadLine(line, head), HeadLine::kContentRange) << line;
        EXPECT_EQ(head.rangeFirst, first) << line;
    }
}

// Which failures are worth another try: passing network faults and overloaded or
// rate-limiting services, never a refusal, a missing file or a local error.
TEST(TransferErrors, PassingFaults) {
    struct Case {
        int code;
        long status;
        bool passing;
    };
    // The code alone can decide (500 with status 0 is passing), but kErrCloudService is passing
    // only with status 502, not with 200.
    const Case cases[] = {
        {kErrTimeout, 0, true},          {kErrCannotConnect, 0, true},
        {kErrConnectionAborted, 206, true}, {kErrConnectionReset, 0, true},
        {kErrNameNotResolved, 0, true},  {503, 503, true},
        {500, 0, true},                  {429, 429, true},
        {408, 408, true},                {kErrCloudService, 502, true},  // an upload's 502
        {404, 404, false},               {401, 401, false},
        {403, 403, false},               {kErrCloudService, 200, false},
        {kErrDiskFull, 0, false},        {kErrAccessDenied, 0, false},
        {kErrSecureCertificate, 0, false}, {kErrInvalidResponse, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPassingFault(c.code, c.status), c.passing) << c.code << " " << c.status;
}

TEST(TransferUpload, AnswerDigestIsTheDigestValue) {
    // The digest is the string value of "digest" inside "meta", in either layout. A missing key, a
    // number, an empty string or an unterminated string all give an empty result.
    const std::pair<const char*, const char*> cases[] = {
        {"{\n\"meta\" :\n{\n\"digest\" : \"ab12\",\n\"id\" : \"x\"\n}\n}", "ab12"},
        {"{\"meta\":{\"digest\":\"\"}}", ""},
        {"{\"meta\":{\"id\":\"x\"}}", ""},
        {"{\"meta\":{\"digest\": 5}}", ""},
        {"{\"meta\":{\"digest\":\"unterminated", ""},
    };
    for (const auto& [body, digest] : cases) EXPECT_EQ(UploadClient::AnswerDigest(body), digest) << body;
}

TEST(TransferSha256, HexDigestAndDigestTexts) {
    Sha256 sha;
    // A digest can be taken before any Update, and pieces fed in turn give the same digest as the
    // whole input.
    EXPECT_EQ(sha.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha.Update("ab", 2);
    sha.Update("c", 1);
    const std::string abc = sha.HexDigest();
    EXPECT_EQ(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // IsDigest wants exactly 64 lowercase hex characters, so uppercase text, 63 characters and a
    // 32-character hash are rejected.
    EXPECT_TRUE(Sha256::IsDigest(abc));
    EXPECT_FALSE(Sha256::IsDigest("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(Sha256::IsDigest(abc.substr(1)));
    EXPECT_FALSE(Sha256::IsDigest("d41d8cd98f00b204e9800998ecf8427e"));  // another kind of hash
}

// The shared speed limit, on a clock of the test's own: waits follow the bytes taken so that
// a transfer that waits as told moves `rate` bytes a second; a short burst is free; 0 is no
// limit; a new rate forgets what the old one booked.
TEST(TransferRateLimiter, WaitsKeepTheRate) {
    using namespace std::chrono;
    RateLimiter limiter;
    const RateLimiter::Clock::time_point t0{seconds(1000)};
    // With no rate set, Take never asks for a wait, even for a megabyte.
    EXPECT_EQ(limiter.Take(1 << 20, t0).count(), 0);  // off

    limiter.SetRate(10000);
    // At 10,000 bytes a second, 500 bytes book 50 ms, which is inside the 100 ms free burst.
    EXPECT_EQ(limiter.Take(500, t0), milliseconds(0));      // within the burst
    EXPECT_EQ(limiter.Take(1000, t0), milliseconds(50));    // 150 ms booked, 100 free
    auto now = t0 + milliseconds(50);
    // Each Take's wait moves the test clock forward before the next call, like a transfer that
    // sleeps as told.
    for (int i = 0; i < 98; ++i) now += limiter.Take(1000, now);
    // 99,500 bytes at 10,000 a second: 9.95 seconds, less the free burst of 0.1.
    EXPECT_EQ(now - t0, milliseconds(9850));

    limiter.SetRate(1000000);  // raised: no debt from the slow rate
    EXPECT_EQ(limiter.Take(1000, now), milliseconds(0));
    // Piece sizes a chunk from the rate: here 100,000 bytes at 1,000,000 a second. At 1,000 a
    // second the result is floored at 16 KiB, and with no rate the full maximum is returned.
    EXPECT_EQ(limiter.Piece(512 * 1024), 100000u);
    limiter.SetRate(1000);
    EXPECT_EQ(limiter.Piece(512 * 1024), 16u * 1024);  // never tiny pieces
    limiter.SetRate(0);
    EXPECT_EQ(limiter.Piece(512 * 1024), 512u * 1024);
}
