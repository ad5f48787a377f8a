/*
 * Builds one icon from the embedded PNGs at seven square sizes, 16 to 256 pixels.
 */
#include "app_icon.h"

#include <QString>

namespace kivo::app {

QIcon KivoAppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/kivo/hicolor/%1x%1/apps/kivo.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace kivo::app
