// Fuzz entry: arbitrary bytes as the header lines of a download's answer, cut at each line
// feed the way libcurl hands them over. Crashes abort, and so does a length that the lines do
// not say.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "response_head.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    zul_ud::ResponseHead head;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        size_t take = end == std::string_view::npos ? rest.size() : end + 1;
        std::string_view line = rest.substr(0, take);
        rest.remove_prefix(take);
        const int64_t before = head.contentLength;
        switch (zul_ud::ReadHeadLine(line, head)) {
            case zul_ud::HeadLine::kStatus:
                Require(head.contentLength == -1 && !head.badLength);
                break;
            case zul_ud::HeadLine::kContentLength:
                Require(head.contentLength >= 0);
                Require(before == -1 || before == head.contentLength);
                break;
            case zul_ud::HeadLine::kBadLength:
                Require(head.badLength && head.contentLength == before);
                break;
            case zul_ud::HeadLine::kContentRange:
                Require(head.rangeFirst >= -1 && head.contentLength == before);
                break;
            case zul_ud::HeadLine::kEnd:
            case zul_ud::HeadLine::kOther:
                Require(head.contentLength == before);
                break;
        }
        Require(head.contentLength >= -1);
    }
    return 0;
}
