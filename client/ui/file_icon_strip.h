#pragma once
// The file-type icons of the main list: the skin's strip main/fileicons.png, scaled to
// 3840 x 60 and cut once into 64 icons of 60 x 60 (0-31 the types, 32-63 their downloaded
// forms). White is the transparent colour. Without the strip every icon is blank (fully
// transparent) so the list keeps its layout.

#include <QIcon>
#include <QString>
#include <vector>

namespace kivo::ui {

class CFileIconStrip {
public:
    static constexpr int kIconSize = 60;
    static constexpr int kIconCount = 64;

    // 64 blank icons.
    CFileIconStrip();

    // Reads the strip from `path`; false (icons left blank) when it cannot be read.
    bool Load(const QString& path);

    // Reads <skin folder>/main/fileicons.png.
    bool LoadFromSkin();
    static QString SkinStripPath();

    bool IsLoaded() const { return loaded_; }

    // The icon at `index`; a blank icon for an index outside 0-63.
    const QIcon& Icon(int index) const;

private:
    std::vector<QIcon> icons_;
    QIcon blank_;
    bool loaded_ = false;
};

}  // namespace kivo::ui
