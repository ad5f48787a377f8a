/*
 * Serves stored file content, with an optional single byte range, and receives uploads into a
 * temporary file while hashing them. ServeContent picks a revision, resolves a Range header
 * against the blob's size and hands httplib a content provider that reads the file in chunks with
 * pread. ReceiveUpload checks the size, names, Content-Length and quota before any body is read.
 * It then streams the body into an UploadSink, through TlsBodyReader when the length is known over
 * TLS and through the library's reader otherwise, and commits the upload. The sink deletes its
 * temporary file unless Keep is called after a successful commit.
 */
#include "content_transfer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <vector>

#include "connection_guard.h"
#include "names.h"
#include "router.h"
#include "service_context.h"
#include "service_error.h"
#include "tls_body_reader.h"
#include "wire_json.h"

namespace kivo::devservice {

namespace {

constexpr size_t kReadChunk = 256 * 1024;
// Pieces are written while they are still in the cache: a buffer of a megabyte leaves the
// cache before the kernel copies it into the file.
constexpr size_t kWriteBuffer = 64 * 1024;
// Longest wait for the next piece of an upload's body.
constexpr int kIdleMillis = 60 * 1000;

// The whole text must be a number, so "12a" and "" give nullopt, as does a value outside int64; a
// leading minus sign is accepted.
std::optional<int64_t> ParseInt(std::string_view text) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

struct ByteRange {
    int64_t first = 0;
    int64_t last = -1;  // inclusive; -1 means "to the end"
};

// "bytes=A-B", "bytes=A-" or "bytes=-N"; spaces tolerated. nullopt when unreadable.
std::optional<ByteRange> ParseRange(std::string value, int64_t size) {
    // Removing the spaces makes "bytes = 0 - 99" read like "bytes=0-99"; a list of ranges (any
    // comma) is refused.
    std::erase(value, ' ');
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return std::nullopt;
    std::string_view bounds = std::string_view(value).substr(6);
    size_t dash = bounds.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
    ByteRange r;
    // This is a suffix range. For example, "bytes=-500" on 1200 bytes gives 700..1199, and an N
    // larger than the size starts at 0.
    if (a.empty()) {
        auto n = ParseInt(b);
        if (!n) return std::nullopt;
        r.first = std::max<int64_t>(0, size - *n);
        r.last = size - 1;
        return r;
    }
    auto first = ParseInt(a);
    if (!first || *first < 0) return std::nullopt;
    r.first = *first;
    if (!b.empty()) {
        auto last = ParseInt(b);
        // An end before the start is unreadable; an end past the file is accepted here and clamped
        // by ServeContent.
        if (!last || *last < r.first) return std::nullopt;
        r.last = *last;
    }
    return r;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes the upload to its temporary file in large pieces and keeps its digest.
class UploadSink {
public:
    explicit UploadSink(const std::filesystem::path& path) : path_(path), md_(EVP_MD_CTX_new()) {
        // O_EXCL keeps an existing file from being reused; the file is readable by its owner only.
        fd_.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_.fd < 0) throw ServiceError(500, "server_error", "cannot store the upload");
        EVP_DigestInit_ex(md_, EVP_sha256(), nullptr);
        buffer_.reserve(kWriteBuffer);
    }
    ~UploadSink() {
        EVP_MD_CTX_free(md_);
        // Every exit without Keep, exceptions included, removes the temporary file.
        if (!kept_) std::filesystem::remove(path_);
    }
    // Every byte is hashed before it is buffered. For example, with 40 KiB buffered, adding 30 KiB
    // first flushes the 40 KiB and then buffers the 30 KiB; adding 100 KiB flushes the buffer and
    // writes the piece directly, so the order is kept.
    bool Add(const char* data, size_t n) {
        EVP_DigestUpdate(md_, data, n);
        if (buffer_.size() + n > kWriteBuffer && !Flush()) return false;
        if (n >= kWriteBuffer) return WriteAll(data, n);
        buffer_.insert(buffer_.end(), data, data + n);
        return true;
    }
    bool Finish() { return Flush(); }
    // This finalises the digest, so it gives a valid result only once; SHA-256 yields 64
    // lower-case hex characters.
    std::string Digest() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(md_, out, &len);
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < len; ++i) {
            hex.push_back(kHex[out[i] >> 4]);
            hex.push_back(kHex[out[i] & 15]);
        }
        return hex;
    }
    void Keep() { kept_ = true; }

private:
    bool Flush() {
        bool ok = WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    // Partial writes are continued; a write of zero bytes counts as a failure.
    bool WriteAll(const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_.fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    std::filesystem::path path_;
    Fd fd_;
    EVP_MD_CTX* md_;
    std::vector<char> buffer_;
    bool kept_ = false;
};

}  // namespace

void ServeContent(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                  const FileRecord& file) {
    if (file.is_folder) throw ServiceError(400, "bad_request", "a folder has no content");
    int64_t rev = file.revision;
    // An absent, empty, zero or negative rev selects the current revision; text that is not a
    // number gives 400.
    if (auto r = QueryParam(req, "rev"); r && !r->empty()) {
        auto parsed = ParseInt(*r);
        if (!parsed) throw ServiceError(400, "bad_request", "bad revision");
        if (*parsed > 0) rev = *parsed;
    }
    auto blob = ctx.files.Blob(file.id, rev);
    if (!blob) throw ServiceError(404, "not_found", "no such revision");
    int64_t size = blob->size;
    int64_t first = 0, last = size - 1;
    res.status = 200;
    // A Range header on an empty file is ignored, and the file is served as a 200.
    if (req.has_header("Range") && size > 0) {
        auto range = ParseRange(req.get_header_value("Range"), size);
        if (!range || range->first >= size) {
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            throw ServiceError(416, "bad_range", "the range is outside the file");
        }
        first = range->first;
        // For example, on 1000 bytes, "bytes=900-2000" becomes 900..999, sent as "bytes
        // 900-999/1000" with 100 bytes of body.
        last = range->last < 0 ? size - 1 : std::min(range->last, size - 1);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(last) + "/" + std::to_string(size));
    }
    // Shared ownership keeps the descriptor and buffer alive for as long as httplib holds the
    // provider, which it calls after this function returns; the file closes when the last copy
    // goes.
    auto fd = std::make_shared<Fd>();
    fd->fd = ::open(blob->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd->fd < 0) throw ServiceError(500, "server_error", "content missing on disk");
    ::posix_fadvise(fd->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buffer = std::make_shared<std::vector<char>>(kReadChunk);
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(
        static_cast<size_t>(last - first + 1), "application/octet-stream",
        [fd, buffer, first](size_t offset, size_t length, httplib::DataSink& sink) {
            // `offset` counts from the start of the range, and each call reads at most one buffer.
            size_t want = std::min(length, buffer->size());
            ssize_t n = ::pread(fd->fd, buffer->data(), want, static_cast<off_t>(first + offset));
            // A short or failed read ends the response early.
            if (n <= 0) return false;
            return sink.write(buffer->data(), static_cast<size_t>(n));
        });
}

void ReceiveUpload(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader, const Workspace& ws, const User& user,
                   const std::string& folder_path) {
    UploadCommit up;
    up.folder_path = folder_path;
    const bool has_length = req.has_header("Content-Length");
    try {
        auto size = ParseInt(QueryParam(req, "size").value_or(""));
        if (!size || *size < 0) throw ServiceError(400, "bad_size", "上传请求的文件大小无效");
        up.size = *size;
        up.relative_name = QueryParam(req, "name").value_or("");
        auto rel = SplitPath(up.relative_name);
        if (rel.empty()) throw ServiceError(400, "bad_name", "文件名无效");
        // Every segment of both the name and the folder path is checked, and any failure becomes
        // the same bad_name error.
        try {
            for (const auto& s : rel) CheckName(s);
            for (const auto& s : SplitPath(folder_path)) CheckName(s);
        } catch (const ServiceError&) {
            throw ServiceError(400, "bad_name", "文件名无效");
        }
        if (has_length) {
            auto declared = ParseInt(req.get_header_value("Content-Length"));
            if (!declared || *declared != up.size) {
                throw ServiceError(400, "size_mismatch", "文件大小与上传的数据不符");
            }
        }
        // Compared without overflow: a size near the largest integer must not wrap round.
        Quota quota = ctx.workspaces.GetQuota(ws.id);
        if (up.size > quota.storage_quota - quota.storage_used) {
            throw ServiceError(507, "quota_exceeded", "空间存储容量不足");
        }
    } catch (const ServiceError&) {
        // The error is rethrown only after RefuseBody has been given the reader, so the unread
        // body is dealt with before the answer.
        RefuseBody(req, reader);
        throw;
    }
    // The temporary file is created only once every check has passed.
    up.temp_file = ctx.files.NewTempFile();
    UploadSink sink(up.temp_file);
    bool write_failed = false;
    // After the first failed write, `store` returns false, which stops either reader.
    auto store = [&](const char* data, size_t n) {
        if (!sink.Add(data, n)) write_failed = true;
        return !write_failed;
    };
    bool complete = false;
    if (has_length && req.ssl) {
        complete = TlsBodyReader::Read(req, static_cast<uint64_t>(up.size), kIdleMillis, store) ==
                   TlsBodyReader::Result::kDone;
    } else {
        // A body of unknown length (chunked): read until it ends, never past the declared
        // size; a longer one is cut off and its connection closed.
        int64_t received = 0;
        bool too_long = false;
        bool ended = reader([&](const char* data, size_t n) {
            // Comparing against what remains avoids overflow. For example, with a size of 100 and
            // 90 bytes received, a 20-byte piece is too long.
            if (static_cast<int64_t>(n) > up.size - received) {
                too_long = true;
                return false;
            }
            received += static_cast<int64_t>(n);
            return store(data, n);
        });
        complete = ended && !too_long && !write_failed && received == up.size;
        // When the body was not read to its end, the connection is closed after the answer, so
        // leftover bytes are not read as the next request.
        if (!ended || too_long) CloseAfterResponse(req);
    }
    // The body phase is over, so no deadline applies while the upload is committed and answered.
    if (ConnectionGuard* guard = ConnectionGuard::Of(req)) guard->BodyRead(req);
    // Finish flushes the last buffered bytes; storage failures are reported before a size
    // mismatch.
    if (write_failed || !sink.Finish()) {
        throw ServiceError(507, "storage_error", "服务器无法保存文件");
    }
    if (!complete) throw ServiceError(400, "size_mismatch", "文件大小与上传的数据不符");
    up.digest = sink.Digest();
    FileRecord rec = ctx.files.CommitUpload(ws, up, user);
    // Keep comes after the commit, so if CommitUpload throws, the destructor still removes the
    // file.
    sink.Keep();
    res.status = 200;
    res.set_content(UploadAnswer(rec), "application/json; charset=utf-8");
}

}  // namespace kivo::devservice
