// Path helpers, error mapping, the block pool and the upload answer check.
#include <gtest/gtest.h>

#include <cerrno>

#include "block_pool.h"
#include "errors.h"
#include "paths.h"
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
