/*
 * Maps file extensions to icon indices and to positions in the preview list. Icon lookups
 * lower-case the extension with an ASCII-only fold and search the fixed icon table, falling back
 * to the unknown-file icon and adding 32 for downloaded files. Preview lookups go through a second
 * map built once from the ordered extension list, keyed by a comparator that folds case. The list
 * therefore keeps its mixed-case spelling while any casing of an extension still finds its
 * position.
 */
#include "present/file_types.h"

namespace kivo::present {
namespace {

// Extensions are ASCII: fold only A-Z, so the result never depends on the locale.
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

// Only used for the icon table, whose keys are all lower case, so a folded query matches exactly:
// "JPG" becomes "jpg" and finds 12.
std::wstring Lower(const std::wstring& text) {
    std::wstring out(text);
    for (auto& c : out) c = FoldAscii(c);
    return out;
}

// Orders by folded code units, with a proper prefix first, so "catpar" sorts before "catpart" and
// never matches it; strings equal after folding are equivalent keys.
struct CaseInsensitiveLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const wchar_t x = FoldAscii(a[i]);
            const wchar_t y = FoldAscii(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

const std::map<std::wstring, int, CaseInsensitiveLess>& PreviewMap() {
    // Built on first use, which the language makes safe across threads, and never deleted; emplace
    // keeps the first of any two extensions that fold alike, so each stored position is the list
    // index of that first spelling.
    static const auto* map = [] {
        auto* m = new std::map<std::wstring, int, CaseInsensitiveLess>;
        const auto& list = PreviewableExtensions();
        for (size_t i = 0; i < list.size(); ++i) m->emplace(list[i], static_cast<int>(i));
        return m;
    }();
    return *map;
}

}  // namespace

const std::map<std::wstring, int>& FileIconTable() {
    static const std::map<std::wstring, int> table = {
        {L"xml", 0},
        {L"html", 1},
        {L"txt", 2},
        {L"psd", 3},
        {L"ppt", 4},
        {L"pptx", 4},
        {L"pdf", 5},
        {L"ifc", 6},
        {L"rvt", 7},
        {L"xlsx", 8},
        {L"xls", 8},
        {L"doc", 9},
        {L"docx", 9},
        {L"tga", 10},
        {L"png", 11},
        {L"jpg", 12},
        {L"jpeg", 12},
        {L"gif", 13},
        {L"bmp", 14},
        {L"hxo", 15},
        {L"7z", 25},
        {L"zip", 26},
        {L"rar", 27},
        {L"jar", 28},
        {L"rwe", 16},
        {L"dwg", 17},
        {L"tyk", 18},
        {L"mna9", 19},
        {L"mnj4", 20},
        {L"xsh9", 21},
        {L"yrd4", 22},
        {L"xsw9", 23},
        {L"zok4", 24},
        {L"qeul", 29},
        {L"unknownfile", kUnknownFileIconIndex},
        {L"norfolder", kFolderIconIndex},
    };
    return table;
}

int GetFileIconIndex(const std::wstring& extension, bool downloaded) {
    const auto& table = FileIconTable();
    const auto found = table.find(Lower(extension));
    const int index = found != table.end() ? found->second : kUnknownFileIconIndex;
    // A downloaded docx gives 9 + 32 = 41.
    return downloaded ? index + kDownloadedIconOffset : index;
}

std::wstring GetFileExtension(const std::wstring& fileName) {
    // The last dot of the whole string counts, so "backup.tar.7Z" gives "7Z" and "trailing." gives
    // an empty extension.
    const size_t dot = fileName.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : fileName.substr(dot + 1);
}

const std::vector<std::wstring>& PreviewableExtensions() {
    static const std::vector<std::wstring> list = {
        L"doc",  L"docx",  L"xls",     L"xlsx", L"ppt",    L"pptx",    L"txt",        L"pdf",
        L"csv",  L"nwf",   L"gif",     L"png",  L"bmp",    L"jpg",     L"dwg",        L"mnj4",
        L"yrd4", L"zok4",  L"mna9",    L"xsh9", L"xsw9",   L"tyk10",   L"rwe",        L"tmt",
        L"rvt",  L"rfa",   L"rte",     L"ifc",  L"nwd",    L"dwf",     L"fbx",        L"3ds",
        L"dxf",  L"model", L"session", L"exp",  L"dlv3",   L"CATPart", L"CATProduct", L"cgr",
        L"dgn",  L"prp",   L"prw",     L"prt",  L"sldprt", L"asm",     L"sldasm",     L"ipt",
        L"nwc",  L"iam",   L"ipj",     L"g",    L"neu",    L"igs",     L"iges",       L"stp",
        L"step", L"stl",   L"sat",     L"skp",
    };
    return list;
}

int PreviewableExtensionPosition(const std::wstring& extension) {
    const auto& map = PreviewMap();
    const auto found = map.find(extension);
    return found != map.end() ? found->second : -1;
}

bool IsPreviewableExtension(const std::wstring& extension) {
    return PreviewableExtensionPosition(extension) >= 0;
}

}  // namespace kivo::present
