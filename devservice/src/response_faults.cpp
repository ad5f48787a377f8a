/*
 * Rewrites a finished answer so that its body misbehaves on the wire, by wrapping the answer's
 * content provider in another provider. MakeStreamed first turns a plain body into a provider over
 * a shared copy, so the corrupt, overrun and cut-off faults all work on one form. The wrappers
 * hold the inner provider by value and the latch by pointer, so they can run after this call
 * returns. Rules of other actions leave the answer untouched.
 */
#include "response_faults.h"

#include <algorithm>
#include <memory>

#include "shutdown_latch.h"

namespace kivo::devservice {

namespace {

// Turns a plain body into a streamed one so all faults can work on a provider.
void MakeStreamed(httplib::Response& res) {
    // An answer that already streams keeps its provider as it is.
    if (res.content_provider_) return;
    // The body moves into a shared_ptr that the provider lambda captures, so it stays alive for as
    // long as the library holds the provider.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    // set_content_provider needs a type; a body without one goes out as octet-stream.
    if (type.empty()) type = "application/octet-stream";
    res.set_content_provider(body->size(), type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

}  // namespace

void ApplyResponseFault(const FaultRule& rule, httplib::Response& res, ShutdownLatch& latch) {
    if (rule.action != FaultAction::kCloseAfter && rule.action != FaultAction::kHangAfter &&
        rule.action != FaultAction::kOverrun && rule.action != FaultAction::kCorrupt) {
        return;
    }
    MakeStreamed(res);
    auto inner = res.content_provider_;
    // amount is the byte to invert for corrupt, the number of extra bytes for overrun, and the
    // cut-off length for close-after and hang-after.
    size_t limit = static_cast<size_t>(rule.amount);
    if (rule.action == FaultAction::kCorrupt) {
        // Offsets count the bytes of this answer (a range answer's first byte is 0), so the
        // same length goes out with one byte inverted; a shorter body passes unchanged.
        size_t target = limit;
        res.content_provider_ = [inner, target](size_t offset, size_t length,
                                                httplib::DataSink& sink) {
            // pos follows the answer offset across writes, so the flip lands even when the inner
            // provider writes in several chunks. Example: target 10 and two writes of 8 bytes: the
            // first covers 0..7 and passes, the second starts at 8, so byte 2 of its copy is
            // inverted.
            size_t pos = offset;
            httplib::DataSink flipping;
            flipping.write = [&sink, &pos, target](const char* d, size_t n) {
                size_t start = pos;
                pos += n;
                // target < start is tested first so the unsigned subtraction cannot wrap.
                if (target < start || target - start >= n) return sink.write(d, n);
                std::string copy(d, n);
                copy[target - start] = static_cast<char>(copy[target - start] ^ 0xff);
                return sink.write(copy.data(), copy.size());
            };
            flipping.is_writable = [&sink] { return sink.is_writable(); };
            flipping.done = [&sink] {
                if (sink.done) sink.done();
            };
            return inner(offset, length, flipping);
        };
        return;
    }
    if (rule.action == FaultAction::kOverrun) {
        // Content-Length is raised by amount while only real bytes exist. Example: real 100,
        // amount 50 gives a header of 150; bytes 100..149 are 'X' filler, at most 64 KiB per call.
        size_t real = res.content_length_;
        res.content_length_ = real + limit;
        res.content_provider_ = [inner, real](size_t offset, size_t length,
                                              httplib::DataSink& sink) {
            if (offset < real) return inner(offset, std::min(length, real - offset), sink);
            std::string extra(std::min<size_t>(length, 64 * 1024), 'X');
            return sink.write(extra.data(), extra.size());
        };
        return;
    }
    bool hang = rule.action == FaultAction::kHangAfter;
    int64_t idle = rule.idle_ms;
    ShutdownLatch* l = &latch;
    res.content_provider_ = [inner, limit, hang, idle, l](size_t offset, size_t length,
                                                          httplib::DataSink& sink) {
        // Example: limit 1000, offset 900: the inner provider is asked for at most 100 bytes, and
        // the clipping sink drops anything it writes beyond them.
        if (offset < limit) {
            // Pass only the bytes below the limit through to the real provider.
            struct Clip {
                size_t left;
            };
            auto clip = std::make_shared<Clip>(Clip{limit - offset});
            httplib::DataSink clipped;
            clipped.write = [&sink, clip](const char* d, size_t n) {
                size_t take = std::min(n, clip->left);
                clip->left -= take;
                // A fully clipped write still reports success, so the inner provider does not stop
                // with an error.
                return take == 0 || sink.write(d, take);
            };
            clipped.is_writable = [&sink] { return sink.is_writable(); };
            // done is not passed on, so the inner provider cannot finish the answer before the
            // cut-off.
            clipped.done = [] {};
            return inner(offset, std::min(length, limit - offset), clipped);
        }
        // Past the limit, hang-after first waits idle_ms, or less when the latch triggers; both
        // variants then fail the write.
        if (hang) l->SleepFor(idle);
        return false;  // closes the connection
    };
}

}  // namespace kivo::devservice
