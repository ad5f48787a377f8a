// The file-type icon strip: cut once into 64 icons of 60 x 60 with white transparent; an
// unreadable strip leaves blank icons.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "test_environment.h"
#include "ui/file_icon_strip.h"

namespace {

using kivo::ui::CFileIconStrip;

QImage IconImage(const CFileIconStrip& strip, int index) {
    return strip.Icon(index).pixmap(QSize(60, 60)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A strip of `cells` cells of `cell` pixels on white, cell i holding a square of grey i * 3
// in its middle.
QImage Strip(int cells, int cell) {
    QImage image(cells * cell, cell, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < cells; ++i)
        painter.fillRect(i * cell + cell / 4, cell / 4, cell / 2, cell / 2,
                         QColor(i * 3, i * 3, i * 3));
    return image;
}

TEST(FileIconStrip, CutsTheStripIntoSixtyFourIconsWithWhiteTransparent) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fileicons.png");
    ASSERT_TRUE(Strip(64, 60).save(path));
    CFileIconStrip strip;
    ASSERT_TRUE(strip.Load(path));
    EXPECT_TRUE(strip.IsLoaded());
    for (int i : {0, 12, 30, 41, 63}) {
        const QImage icon = IconImage(strip, i);
        ASSERT_EQ(icon.size(), QSize(60, 60)) << i;
        EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0) << i;  // white background
        EXPECT_EQ(icon.pixel(30, 30), qRgba(i * 3, i * 3, i * 3, 255)) << i;
    }
}

TEST(FileIconStrip, AStripOfAnotherSizeIsScaledToSixtyFourCells) {
    QTemporaryDir dir;
    const QString path = dir.filePath("small.png");
    ASSERT_TRUE(Strip(64, 20).save(path));
    CFileIconStrip strip;
    ASSERT_TRUE(strip.Load(path));
    const QImage icon = IconImage(strip, 40);
    EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0);
    EXPECT_EQ(icon.pixel(30, 30), qRgba(120, 120, 120, 255));
}

TEST(FileIconStrip, WithoutAReadableStripEveryIconIsBlank) {
    QTemporaryDir dir;
    CFileIconStrip strip;
    EXPECT_FALSE(strip.Load(dir.filePath("missing.png")));
    EXPECT_FALSE(strip.Load(QString()));
    EXPECT_FALSE(strip.IsLoaded());
    for (int i : {-1, 0, 63, 64}) {
        const QImage icon = IconImage(strip, i);
        ASSERT_EQ(icon.size(), QSize(60, 60)) << i;
        EXPECT_EQ(qAlpha(icon.pixel(30, 30)), 0) << i;
    }
}

}  // namespace
