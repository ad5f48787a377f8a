#pragma once
// File types: which icon of the 64-icon strip a file shows, and which extensions open in the
// online preview.

#include <map>
#include <string>
#include <vector>

namespace kivo::present {

inline constexpr int kUnknownFileIconIndex = 30;  // "unknownfile"
inline constexpr int kFolderIconIndex = 31;       // "norfolder"
inline constexpr int kDownloadedIconOffset = 32;  // icons 32-63: the downloaded forms
inline constexpr int kFileIconCount = 64;

// The 36 pairs of lower-case extension and icon index, "unknownfile" and "norfolder" among
// them.
const std::map<std::wstring, int>& FileIconTable();

// The icon of a file with `extension` (any case, without the dot): its table entry, else
// the one of "unknownfile"; plus 32 when the file has been downloaded. Folders pass
// L"norfolder".
int GetFileIconIndex(const std::wstring& extension, bool downloaded);

// The extension of a file name: the text after its last ".", empty without one.
std::wstring GetFileExtension(const std::wstring& fileName);

// The 60 extensions that open in the online preview, in their fixed order and spelling.
const std::vector<std::wstring>& PreviewableExtensions();

// The position (0-59) of `extension` among the previewable extensions, compared without
// regard to case; -1 when it is not one of them.
int PreviewableExtensionPosition(const std::wstring& extension);
bool IsPreviewableExtension(const std::wstring& extension);

}  // namespace kivo::present
