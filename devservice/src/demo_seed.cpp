/*
 * Fills a fresh store with a demo account and three workspaces. Every file goes through
 * FileStore::PutSmallFile, so the folders along each path are created on demand and a name that is
 * written again becomes a new revision of the same file. The only guard is whether the "demo" user
 * exists, so a second run adds nothing.
 */
#include "demo_seed.h"

#include <cstdint>
#include <string>

#include "service_context.h"

namespace kivo::devservice {

namespace {

// Deterministic filler so seeded files have the same bytes on every machine.
std::string Filler(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    // These are xorshift steps on a state that depends only on the seed, so the same size and seed
    // always produce identical bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::string Lines(const std::string& line, int count) {
    std::string out;
    // Numbering starts at 1: Lines("ok", 2) yields "1. ok\n2. ok\n".
    for (int i = 1; i <= count; ++i) out += std::to_string(i) + ". " + line + "\n";
    return out;
}

// A valid 1x1 PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
    "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
    "\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xb0\xaa\xbe\xfa"
    "\x1f\x00\x05\x07\x02\x8a\x01\xa7\xa2\xbb\x00\x00\x00\x00\x49\x45"
    "\x4e\x44\xae\x42\x60\x82",
    70);

const char kSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"60\">"
    "<rect width=\"120\" height=\"60\" fill=\"#3a7bd5\"/>"
    "<text x=\"10\" y=\"35\" fill=\"white\">Kivo</text></svg>\n";

const char kPdf[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

}  // namespace

void SeedDemo(ServiceContext& ctx) {
    // Once the user exists the function returns at once, even if the workspaces or files that
    // follow were never created.
    if (ctx.accounts.FindUser("demo")) return;
    User demo = ctx.accounts.CreateUser("demo", "kivo-demo", "演示用户");
    auto& files = ctx.files;

    Workspace design =
        ctx.workspaces.Create(demo, "产品设计部", 2LL << 30, 20, "产品设计团队的共享空间");
    // The folders "需求文档" and "需求文档/2024" do not exist beforehand; CommitUpload creates each
    // missing segment.
    files.PutSmallFile(design, "需求文档/2024", "产品需求说明.txt",
                       Lines("Kivo 桌面客户端需要支持上传、下载和在线预览。", 40), demo);
    files.PutSmallFile(design, "需求文档", "原型图.png", kPng, demo);
    files.PutSmallFile(design, "设计稿/v1", "首页.svg", kSvg, demo);
    files.PutSmallFile(design, "设计稿/v1", "交互说明.docx", Filler(48 * 1024, 1), demo);
    files.PutSmallFile(design, "", "会议纪要.md", "# 周会\n\n- 发布计划\n- 风险\n", demo);
    // Empty content gives a file of size 0 whose revision blob holds zero bytes.
    files.PutSmallFile(design, "", "空文件.txt", "", demo);

    Workspace eng =
        ctx.workspaces.Create(demo, "Engineering", 10LL << 30, 50, "Source, docs, builds");
    files.PutSmallFile(eng, "", "README.md", "# Engineering\n\nShared engineering files.\n", demo);
    files.PutSmallFile(eng, "src/core", "main.cpp", "int main() { return 0; }\n", demo);
    files.PutSmallFile(eng, "docs/api", "reference.pdf", kPdf, demo);
    // 2560 * 1024 = 2621440 bytes, the largest seeded file.
    files.PutSmallFile(eng, "builds/2024-06", "installer.bin", Filler(2560 * 1024, 2), demo);
    files.PutSmallFile(eng, "builds", "one-byte.dat", "x", demo);
    files.PutSmallFile(eng, "logs", "build.log", Lines("build step finished", 200), demo);
    // A second revision, so revision numbers above 1 exist from the start.
    files.PutSmallFile(eng, "", "README.md",
                       "# Engineering\n\nShared engineering files.\n\nRevision two.\n", demo);

    Workspace shared = ctx.workspaces.Create(demo, "共享空间 Shared", 1LL << 30, 10, "");
    files.PutSmallFile(shared, "财务 Finance", "预算 2024.xlsx", Filler(20 * 1024, 3), demo);
    files.PutSmallFile(shared, "照片", "团队合影.jpg", Filler(300 * 1024, 4), demo);
    files.PutSmallFile(shared, "", "notes & ideas.txt", "a = b & c\n", demo);
    // Unlike PutSmallFile, CreateFolder names its parent by id and throws 409 if a live item of
    // that name already exists.
    files.CreateFolder(shared, shared.root_id, "空文件夹", demo);
}

}  // namespace kivo::devservice
