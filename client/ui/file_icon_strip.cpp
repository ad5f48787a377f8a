/*
 * Holds kIconCount icons of kIconSize square, all blank and transparent until a strip loads. Load
 * reads one horizontal image, keys its white out, scales it to exactly kIconSize × kIconCount by
 * kIconSize and cuts it into icons from left to right. A failed load leaves the icons held before
 * unchanged. Icon returns the blank icon for any index out of range.
 */
#include "file_icon_strip.h"

#include <VQKernel/VQKernel.h>

#include <QImage>
#include <QPixmap>

namespace kivo::ui {
namespace {

// White (255, 255, 255) becomes fully transparent; every other pixel keeps its alpha.
void MakeWhiteTransparent(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The mask ignores the alpha byte, so white at any opacity becomes 0: fully
            // transparent black.
            if ((line[x] & 0x00ffffffu) == 0x00ffffffu) line[x] = 0;
        }
    }
}

}  // namespace

CFileIconStrip::CFileIconStrip() {
    QPixmap empty(kIconSize, kIconSize);
    empty.fill(Qt::transparent);
    blank_ = QIcon(empty);
    icons_.assign(kIconCount, blank_);
}

bool CFileIconStrip::Load(const QString& path) {
    QImage image;
    // An empty path or an unreadable file returns false before anything changes.
    if (path.isEmpty() || !image.load(path)) return false;
    // Key the white out before scaling, so that the scaled edges blend into transparency
    // rather than into white.
    image = image.convertToFormat(QImage::Format_ARGB32);
    MakeWhiteTransparent(image);
    const QSize stripSize(kIconSize * kIconCount, kIconSize);
    if (image.size() != stripSize) {
        // Aspect ratio is ignored, so a strip of another size is stretched to fit. For example, a
        // strip twice the expected size is halved in both directions before cutting.
        image = image.scaled(stripSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    }
    std::vector<QIcon> icons;
    icons.reserve(kIconCount);
    for (int i = 0; i < kIconCount; ++i)
        icons.emplace_back(QPixmap::fromImage(image.copy(i * kIconSize, 0, kIconSize, kIconSize)));
    icons_ = std::move(icons);
    loaded_ = true;
    return true;
}

QString CFileIconStrip::SkinStripPath() {
    // The strip is looked up under the kernel's current skin folder.
    const QString skinDir =
        QString::fromWCharArray(IVQKernel::GetInstance()->GetAppPathPtr()->GetSkinDir());
    return skinDir + QStringLiteral("/main/fileicons.png");
}

bool CFileIconStrip::LoadFromSkin() { return Load(SkinStripPath()); }

const QIcon& CFileIconStrip::Icon(int index) const {
    // Negative or too-large indexes return the blank icon rather than failing.
    if (index < 0 || index >= static_cast<int>(icons_.size())) return blank_;
    return icons_[static_cast<size_t>(index)];
}

}  // namespace kivo::ui
