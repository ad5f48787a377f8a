// The committed image strip of the file-type icons (resources/skin/main/fileicons.png) and
// its copy in the skin folder beside the program.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>

namespace {

constexpr int kCell = 60;
constexpr int kBase = 32;
constexpr int kCells = 2 * kBase;
// The badge of the downloaded form sits at the bottom right; the rest of the cell is the
// base icon untouched.
constexpr int kBadgeLeft = 36;
constexpr int kBadgeTop = 36;

bool IsWhite(QRgb p) { return (p & 0x00ffffffu) == 0x00ffffffu; }

class FileIconStrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        strip_ = new QImage(QStringLiteral(KIVO_SKIN_SOURCE "/main/fileicons.png"));
    }
    static void TearDownTestSuite() {
        delete strip_;
        strip_ = nullptr;
    }

    static QRgb Pixel(int cell, int x, int y) { return strip_->pixel(cell * kCell + x, y); }

    static int CountDifferent(int a, int b) {
        int n = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) n += Pixel(a, x, y) != Pixel(b, x, y);
        return n;
    }

    static QImage* strip_;
};

QImage* FileIconStrip::strip_ = nullptr;

TEST_F(FileIconStrip, Is3840By60) {
    ASSERT_FALSE(strip_->isNull());
    EXPECT_EQ(strip_->size(), QSize(kCell * kCells, kCell));
}

TEST_F(FileIconStrip, EveryCellHoldsAnIconOnTheTransparentWhite) {
    ASSERT_EQ(strip_->size(), QSize(kCell * kCells, kCell));
    for (int cell = 0; cell < kCells; ++cell) {
        int covered = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) covered += !IsWhite(Pixel(cell, x, y));
        // A sheet or a folder covers about half of its cell.
        EXPECT_GT(covered, kCell * kCell / 4) << "cell " << cell;
        // The corners show the list through: the icons do not paint a background.
        EXPECT_TRUE(IsWhite(Pixel(cell, 0, 0))) << "cell " << cell;
        EXPECT_TRUE(IsWhite(Pixel(cell, 0, kCell - 1))) << "cell " << cell;
    }
}

TEST_F(FileIconStrip, TheBaseIconsAreAllDifferent) {
    ASSERT_EQ(strip_->size(), QSize(kCell * kCells, kCell));
    for (int a = 0; a < kBase; ++a)
        for (int b = a + 1; b < kBase; ++b)
            EXPECT_GT(CountDifferent(a, b), 50) << "cells " << a << " and " << b;
}

TEST_F(FileIconStrip, EachDownloadedFormIsItsBaseIconWithABadgeAtTheBottomRight) {
    ASSERT_EQ(strip_->size(), QSize(kCell * kCells, kCell));
    for (int base = 0; base < kBase; ++base) {
        const int downloaded = base + kBase;
        int inBadge = 0;
        int outside = 0;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                if (Pixel(base, x, y) == Pixel(downloaded, x, y)) continue;
                (x >= kBadgeLeft && y >= kBadgeTop ? inBadge : outside) += 1;
            }
        }
        EXPECT_GT(inBadge, 100) << "cell " << downloaded;
        EXPECT_EQ(outside, 0) << "cell " << downloaded;
    }
}

TEST(FileIconStripBesideTheProgram, TheSkinFolderOfTheProgramHoldsTheStrip) {
    const QString copied = QStringLiteral(KIVO_PROGRAM_SKIN "/main/fileicons.png");
    ASSERT_TRUE(QFileInfo(copied).isFile()) << copied.toStdString();
    EXPECT_EQ(QImage(copied).size(), QSize(kCell * kCells, kCell));
}

}  // namespace
