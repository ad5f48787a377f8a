// Fuzz entry: arbitrary bytes as answer texts for every parser and as names and identifiers
// for the request encoders. Crashes, escaping exceptions and broken round trips abort.
//
// Input: byte 0 picks the status code handed to the parsers; the rest is the text.

// The property tree's own translator is the reference here; GCC's sanitizer builds see a
// false "may be used uninitialized" inside its boost::optional.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "encoding.h"
#include "json_document.h"
#include "parse/parse.h"
#include "platform/text.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes `encoded`, requiring every byte outside `kept` to be encoded.
template <typename Kept>
std::string Decode(const std::string& encoded, Kept kept) {
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            Require(i + 2 < encoded.size());
            int hi = HexValue(encoded[i + 1]);
            int lo = HexValue(encoded[i + 2]);
            Require(hi >= 0 && lo >= 0);
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            Require(kept(static_cast<unsigned char>(c)));
            out += c;
        }
    }
    return out;
}

bool Alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool Unreserved(unsigned char c) {
    return Alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string Base64Decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Require(text.size() % 4 == 0);
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                Require(i + 4 == text.size() && k >= 2);
                ++pad;
                v <<= 6;
                continue;
            }
            Require(pad == 0);
            size_t at = alphabet.find(c);
            Require(at != std::string::npos);
            v = (v << 6) | static_cast<uint32_t>(at);
        }
        out += static_cast<char>(v >> 16);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

void FuzzParsers(unsigned long status, const std::wstring& text) {
    auto allowed = [status](unsigned long r) { return r == 0 || r == 3 || r == status; };
    WorkSpaceMap spaces;
    Require(allowed(ParseWorkSpaceList(status, spaces, text)));
    Require(allowed(ParseUserInfo(status, std::make_shared<BaseInfo>(), text)));
    Require(allowed(ParseToken(status, std::make_shared<TokenInfo>(), text)));
    std::vector<std::shared_ptr<ZULFileInfo>> files;
    Require(allowed(ParseFileList(status, files, text)));
    Require(allowed(ParseFileMeta(status, std::make_shared<ZULFileInfo>(), text)));
    Require(allowed(ParseViewCode(status, std::make_shared<ZULFileViewCode>(), text)));
    Require(allowed(ParseQuota(status, std::make_shared<stQuota>(), text)));
    Require(allowed(ParseDeleteResult(status, std::make_shared<IDpair>(), text)));
    unsigned long r = ParseTransferMessage(std::make_shared<TransferMessage>(), text);
    Require(r == 0 || r == 3);
}

// Integer and boolean conversion agree with the property tree's own translator.
void FuzzConversions(std::string_view bytes) {
    kivo::parse::Tree node;
    node.put_value(std::string(bytes));
    auto integer = node.get_value_optional<long long>();
    long long i = 0;
    Require(kivo::parse::ToInteger(std::string(bytes), i) == bool(integer));
    Require(!integer || *integer == i);
    auto boolean = node.get_value_optional<bool>();
    bool b = false;
    Require(kivo::parse::ToBoolean(std::string(bytes), b) == bool(boolean));
    Require(!boolean || *boolean == b);
}

void FuzzEncoders(std::string_view bytes) {
    using namespace kivo;
    const std::wstring wide = platform::Utf8ToWide(bytes);
    const std::string utf8 = platform::WideToUtf8(wide);  // what a name becomes on the wire

    std::string name = restclient::EncodeName(wide);
    Require(Decode(name, [](unsigned char c) { return Alnum(c) || c == '='; }) == utf8);

    std::string segment = restclient::EncodePathSegment(bytes);
    Require(segment != "." && segment != "..");
    Require(Decode(segment, Unreserved) == bytes);

    Require(Decode(restclient::EncodeFormValue(bytes), Unreserved) == bytes);

    std::string b64 = restclient::Base64Encode(bytes);
    Require(b64.size() == (bytes.size() + 2) / 3 * 4);
    Require(Base64Decode(b64) == bytes);

    // The delete tag reads back as the identifiers it names.
    size_t half = bytes.size() / 2;
    std::string_view ws = bytes.substr(0, half);
    std::string_view file = bytes.substr(half);
    auto ids = std::make_shared<IDpair>();
    Require(ParseDeleteResult(0, ids, restclient::DeleteTag(ws, file)) == 0);
    Require(ids->workspaceId == platform::WideToUtf8(platform::Utf8ToWide(ws)));
    Require(ids->fileId == platform::WideToUtf8(platform::Utf8ToWide(file)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parse failures are logged: into a file in the working folder, opened once.
    static const bool logOpen = [] {
        IVQKernel::GetInstance()->GetLogPtr()->Open(L"fuzz-answers.log");
        return true;
    }();
    (void)logOpen;
    if (size == 0) return 0;
    static const unsigned long kStatuses[] = {0, 0, 0, 0, 200, 401, 404, 4098};
    unsigned long status = kStatuses[data[0] % 8];
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FuzzParsers(status, kivo::platform::Utf8ToWide(bytes));
    FuzzEncoders(bytes);
    FuzzConversions(bytes);
    return 0;
}
