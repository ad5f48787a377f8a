// Reads a folder listing of many children with the program's parser and adds them to a
// workspace's file registry, and parses the same bytes with simdjson for reference.
//   bench_parse_listing [children=10000] [repetitions=9]
// Prints the median time of each step.

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "parse/parse.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listing as the service sends it: the folder's meta and its children.
std::string MakeListing(int children) {
    // Builds one child object. With i = -1 and an empty parent it makes the meta, whose id
    // f999999a9c3e1b7d5f24680 is the parent every child names.
    auto file = [](int i, const std::string& parent) {
        // The offset of 1000000 gives ids of children 0 to 8999999 one length, so i = 42 gives
        // f1000042a9c3e1b7d5f24680.
        std::string id = "f" + std::to_string(1000000 + i) + "a9c3e1b7d5f24680";
        // Every tenth child, starting at 0, is a folder. revisionNumber cycles from 1 to 7, and
        // size grows by 1024 per index.
        return "{\"id\":\"" + id +
               "\",\"count\":0,\"createTime\":1700000000000,"
               "\"digest\":\"9e107d9d372bb6826bd81d3542a419d6\",\"fileName\":\"项目文档 " +
               std::to_string(i) +
               ".docx\",\"isDeleted\":false,\"isFolder\":" + (i % 10 == 0 ? "true" : "false") +
               ",\"isFavorite\":false,\"modelId\":\"\",\"parentId\":\"" + parent +
               "\",\"publicURL\":\"\",\"revisionNumber\":" + std::to_string(1 + i % 7) +
               ",\"size\":" + std::to_string(1024L * (i + 1)) +
               ",\"updateTime\":1700000000999,\"workspaceId\":\"ws0123456789abcdef\","
               "\"creator\":{\"id\":\"1\",\"accountName\":\"demo\",\"displayName\":\"演示用户\"},"
               "\"updator\":{\"id\":\"1\",\"accountName\":\"demo\",\"displayName\":\"演示用户\"}}";
    };
    std::string out = "{\"meta\":" + file(-1, "") + ",\"children\":[";
    for (int i = 0; i < children; ++i) {
        // Puts a comma before every element but the first, so children = 0 gives an empty array.
        if (i) out += ",";
        out += file(i, "f999999a9c3e1b7d5f24680");
    }
    return out + "]}";
}

// Takes the upper middle for an even count, so with four times it returns the third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so a bad children argument makes a listing with
    // no children.
    const int children = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 9;
    // The parser logs only failures; keep any log output out of the working folder.
    std::filesystem::path scratch = std::filesystem::temp_directory_path() / "kivo-bench-parse";
    std::filesystem::create_directories(scratch);
    // Moves the working folder to a scratch folder under the system temp directory, so the
    // relative log path below opens there.
    std::filesystem::current_path(scratch);
    IVQKernel::GetInstance()->GetLogPtr()->Open(L"bench.log");

    // Both parsers read the same bytes. ParseFileList gets the UTF-16 form, and simdjson gets a
    // padded copy of the UTF-8, since it needs padding past the end.
    const std::string utf8 = MakeListing(children);
    const std::wstring text = kivo::platform::Utf8ToWide(utf8);
    const simdjson::padded_string padded(utf8);

    std::vector<double> parseMs, addMs, totalMs, simdMs, simdReadMs;
    for (int r = 0; r < repetitions; ++r) {
        // A fresh workspace each repetition means every round adds to an empty registry, so
        // GetCount must equal children.
        WorkSpaceElement workspace;  // its registry is what a listing's completion fills
        std::vector<std::shared_ptr<ZULFileInfo>> files;
        auto t0 = Clock::now();
        unsigned long result = ParseFileList(0, files, text);
        auto t1 = Clock::now();
        {
            // The add runs under the kernel's model lock, as a listing's completion does, so
            // taking the lock counts in the add step.
            std::lock_guard<std::recursive_mutex> lock(IVQKernel::GetInstance()->GetModelLock());
            workspace.files.AddFileNode(files);
        }
        auto t2 = Clock::now();
        // A round counts only if the parser returned 0, made one record per child and the registry
        // took them all. Otherwise the two parsers would be timed on unequal work.
        if (result != 0 || files.size() != static_cast<size_t>(children) ||
            workspace.files.GetCount() != static_cast<size_t>(children)) {
            std::fprintf(stderr, "listing not read: result %lu, %zu children\n", result,
                         files.size());
            return 1;
        }
        parseMs.push_back(Milliseconds(t1 - t0));
        addMs.push_back(Milliseconds(t2 - t1));
        totalMs.push_back(Milliseconds(t2 - t0));

        // A new parser each round, so no buffers carry over from an earlier round.
        simdjson::dom::parser parser;
        auto s0 = Clock::now();
        simdjson::dom::element doc;
        // A failed parse ends the run with 1 before any simdjson time is recorded.
        if (parser.parse(padded).get(doc)) return 1;
        auto s1 = Clock::now();
        // The same reading with simdjson's values: every key of every child.
        size_t touched = 0;
        // touched sums string lengths, the low bit of each integer and each bool, so every read
        // value feeds the result. The check after the loop fails the run if touched stays 0.
        for (simdjson::dom::element child : doc["children"].get_array()) {
            for (const char* key :
                 {"id", "digest", "fileName", "modelId", "parentId", "publicURL", "workspaceId"}) {
                touched += std::string_view(child[key].get_string()).size();
            }
            for (const char* key :
                 {"count", "createTime", "revisionNumber", "size", "updateTime"}) {
                // Adds only the lowest bit of each integer, which keeps touched small while the
                // value is still read.
                touched += static_cast<size_t>(int64_t(child[key].get_int64()) & 1);
            }
            for (const char* key : {"isDeleted", "isFolder", "isFavorite"}) {
                touched += bool(child[key].get_bool());
            }
            for (const char* person : {"creator", "updator"}) {
                for (const char* key : {"id", "accountName", "displayName"}) {
                    touched += std::string_view(child[person][key].get_string()).size();
                }
            }
        }
        auto s2 = Clock::now();
        if (touched == 0) return 1;
        simdMs.push_back(Milliseconds(s1 - s0));
        simdReadMs.push_back(Milliseconds(s2 - s0));
    }

    // The ratios divide the median parse-and-add time by simdjson's medians. For example, 2 ms
    // against a 0.5 ms simdjson parse prints 4.0 x.
    const double total = Median(totalMs);
    const double simd = Median(simdMs);
    std::printf("folder listing: %d children, %.2f MB of JSON, median of %d runs\n", children,
                utf8.size() / 1e6, repetitions);
    std::printf("  ParseFileList (UTF-16 to UTF-8, read, fill records)  %9.2f ms\n",
                Median(parseMs));
    std::printf("  add to the model (file registry)                     %9.2f ms\n", Median(addMs));
    std::printf("  parse and add, total                                 %9.2f ms\n", total);
    std::printf("  simdjson: parse the same bytes                       %9.2f ms\n", simd);
    std::printf("  simdjson: parse and read every key                   %9.2f ms\n",
                Median(simdReadMs));
    std::printf("  ratio, parse and add / simdjson parse                %9.1f x\n", total / simd);
    std::printf("  ratio, parse and add / simdjson parse and read       %9.1f x\n",
                total / Median(simdReadMs));
    return 0;
}
