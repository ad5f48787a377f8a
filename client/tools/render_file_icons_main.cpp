// Renders the file-type icons into the image strip that the main file list reads:
//   kivo-render-file-icons SVG_FOLDER OUTPUT_PNG [CONTACT_SHEET_PNG]
// SVG_FOLDER holds one 60 x 60 drawing per icon, named NN-name.svg for the indices 00 to 31,
// and badge-downloaded.svg, which is drawn over each icon to make its downloaded form
// (indices 32 to 63). The strip is 64 cells of 60 x 60 on white: the list treats pure white
// as transparent, so every pixel that an icon covers is kept off pure white.
// The optional contact sheet shows the strip at its own size and each icon four times
// enlarged on a tinted background, for review.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCell = 60;
constexpr int kBaseIcons = 32;
constexpr int kIcons = 2 * kBaseIcons;
const QRgb kWhite = qRgb(255, 255, 255);
// What a covered pixel becomes where the icon itself is white.
const QRgb kNearWhite = qRgb(254, 254, 254);
// Pixels at least this opaque belong to the icon; fainter edge pixels may blend into white.
constexpr int kCoveredAlpha = 128;

bool ReadSvg(const QString& path, QImage& out) {
    QImageReader reader(path, "svg");
    reader.setScaledSize(QSize(kCell, kCell));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path),
                     qPrintable(reader.errorString()));
        return false;
    }
    out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

// The base drawings in index order; fails unless every index from 00 to 31 has exactly one.
bool ReadBaseIcons(const QDir& folder, std::vector<QImage>& icons) {
    const QRegularExpression name(QStringLiteral("^(\\d\\d)-[a-z0-9-]+\\.svg$"));
    std::vector<QString> paths(kBaseIcons);
    for (const QString& file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch()) continue;
        const int index = match.captured(1).toInt();
        if (index >= kBaseIcons || !paths[index].isEmpty()) {
            std::fprintf(stderr, "%s: index out of range or taken twice\n", qPrintable(file));
            return false;
        }
        paths[index] = folder.filePath(file);
    }
    icons.resize(kBaseIcons);
    for (int i = 0; i < kBaseIcons; ++i) {
        if (paths[i].isEmpty()) {
            std::fprintf(stderr, "no drawing for index %02d\n", i);
            return false;
        }
        if (!ReadSvg(paths[i], icons[i])) return false;
    }
    return true;
}

// Flattens one premultiplied icon onto white at (x, 0) of the strip.
void PutOnWhite(const QImage& icon, int x, QImage& strip) {
    for (int row = 0; row < kCell; ++row) {
        const QRgb* src = reinterpret_cast<const QRgb*>(icon.constScanLine(row));
        QRgb* dst = reinterpret_cast<QRgb*>(strip.scanLine(row)) + x;
        for (int col = 0; col < kCell; ++col) {
            const QRgb p = src[col];
            const int a = qAlpha(p);
            QRgb out = qRgb(qRed(p) + 255 - a, qGreen(p) + 255 - a, qBlue(p) + 255 - a);
            if (a >= kCoveredAlpha && out == kWhite) out = kNearWhite;
            dst[col] = out;
        }
    }
}

// The strip at its own size on top, then the icons four times enlarged in rows of eight,
// with the transparent white shown as a tint so that fringes and holes stand out.
QImage ContactSheet(const QImage& strip) {
    constexpr int kScale = 4;
    constexpr int kColumns = 8;
    constexpr int kGap = 8;
    const int big = kCell * kScale;
    const int rows = kIcons / kColumns;
    QImage sheet(kColumns * (big + kGap) + kGap, strip.height() + kGap + rows * (big + kGap) + kGap,
                 QImage::Format_RGB32);
    sheet.fill(qRgb(96, 96, 96));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, strip);
    QImage tinted = strip.copy();
    for (int y = 0; y < tinted.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < tinted.width(); ++x) {
            if ((line[x] | 0xff000000u) == kWhite) line[x] = qRgb(220, 228, 238);
        }
    }
    for (int i = 0; i < kIcons; ++i) {
        const QImage cell = tinted.copy(i * kCell, 0, kCell, kCell).scaled(big, big);
        painter.drawImage(kGap + (i % kColumns) * (big + kGap),
                          strip.height() + kGap + kGap + (i / kColumns) * (big + kGap), cell);
    }
    painter.end();
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the SVG reader lays out text, which needs fonts
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
                     "usage: kivo-render-file-icons SVG_FOLDER OUTPUT_PNG [CONTACT_SHEET_PNG]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    std::vector<QImage> icons;
    QImage badge;
    if (!ReadBaseIcons(folder, icons) ||
        !ReadSvg(folder.filePath(QStringLiteral("badge-downloaded.svg")), badge)) {
        return 1;
    }

    QImage strip(kIcons * kCell, kCell, QImage::Format_RGB32);
    strip.fill(kWhite);
    for (int i = 0; i < kBaseIcons; ++i) {
        PutOnWhite(icons[i], i * kCell, strip);
        QImage downloaded = icons[i];
        QPainter painter(&downloaded);
        painter.drawImage(0, 0, badge);
        painter.end();
        PutOnWhite(downloaded, (kBaseIcons + i) * kCell, strip);
    }

    const QString output = QString::fromLocal8Bit(argv[2]);
    if (!strip.convertToFormat(QImage::Format_RGB888).save(output, "PNG", 9)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(output));
    if (argc == 4) {
        const QString sheet = QString::fromLocal8Bit(argv[3]);
        if (!ContactSheet(strip).save(sheet, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(sheet));
            return 1;
        }
        std::printf("wrote %s\n", qPrintable(sheet));
    }
    return 0;
}
