// The skin file, the shipped skin, the skin operations, and the program without a skin.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>

#include "desktop/password_vault.h"
#include "memory_vault.h"
#include "skin/skin.h"
#include "skin/skin_caption.h"
#include "skin/skin_engine.h"
#include "skin/skin_file.h"
#include "skin/skin_row_roles.h"
#include "ui/login_dialog.h"
#include "ui/settings_dialog.h"

namespace {

using kivo::skin::CSkinFile;

// The path of the shipped skin comes from the build's KIVO_SKIN_SOURCE definition.
const QString kShippedSkin = QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat");

// Every item used by the login and settings dialogs must be present in the shipped skin, and each
// named background must be an existing file.
TEST(SkinFile, TheShippedSkinNamesEveryItemOfTheLoginAndSettingsDialogsAndItsImagesExist) {
    CSkinFile skin;
    QString error;
    ASSERT_TRUE(skin.Load(kShippedSkin, &error)) << error.toStdString();
    for (const char* item : {"logindialog", "button.login", "edit.usrname", "edit.psw",
                             "checkbutton.white", "linkstatic.white", "ErrmsgStatic", "settingdlg",
                             "edit", "static.YaHei_bold", "button", "checkbutton", "menu"}) {
        EXPECT_NE(skin.Item(QString::fromLatin1(item)), nullptr) << item;
    }
    for (const char* image : {"login.window.bk1", "login.window.bk2", "login.window.bk3"}) {
        // Images maps an image name to a full path; a missing name gives an empty path, which is
        // not a file.
        const QString path = skin.Images().value(QString::fromLatin1(image));
        EXPECT_TRUE(QFileInfo(path).isFile()) << image;
    }
    // The finished style sheet has no "$" variables and no image() calls left, and it selects
    // items by their kivoSkin property.
    const QString sheet = skin.StyleSheet();
    EXPECT_FALSE(sheet.contains(QLatin1Char('$'))) << "unresolved variable";
    EXPECT_FALSE(sheet.contains(QLatin1String("image("))) << "unresolved image";
    EXPECT_TRUE(sheet.contains(QLatin1String("*[kivoSkin=\"button.login\"]")));
}

// The base directory "/skins" is where the image paths in the text are resolved from.
TEST(SkinFile, ParsesItsOwnFormatAndRejectsOthers) {
    CSkinFile skin;
    QString error;
    ASSERT_TRUE(skin.Parse(QStringLiteral("KivoSkin 1\n"
                                          "# comment\n"
                                          "font Noto Sans CJK SC, 10\n"
                                          "set accent #123456\n"
                                          "set accent-dark #000000\n"
                                          "image bk images/a.png\n"
                                          "item button.login\n"
                                          "  @client 1 2 3 4\n"
                                          "  & { color: $accent; border-color: $accent-dark; }\n"
                                          "  &:hover { background: image(bk); }\n"
                                          "end\n"),
                           QStringLiteral("/skins"), &error))
        << error.toStdString();
    // The font line is "family, size", split at the comma.
    EXPECT_EQ(skin.FontFamily(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(skin.FontPointSize(), 10.0);
    EXPECT_EQ(skin.Images().value(QStringLiteral("bk")), QStringLiteral("/skins/images/a.png"));
    const auto* item = skin.Item(QStringLiteral("button.login"));
    ASSERT_NE(item, nullptr);
    // An "@name value" line in an item becomes a property under the name without '@'.
    EXPECT_EQ(item->properties.value(QStringLiteral("client")), QStringLiteral("1 2 3 4"));
    // '&' turns into the kivoSkin selector, "$accent" and "$accent-dark" each resolve to their own
    // value, and image(bk) becomes a url() with the full path.
    EXPECT_EQ(
        skin.ResolvedStyle(*item),
        QStringLiteral("  *[kivoSkin=\"button.login\"] { color: #123456; border-color: #000000; }\n"
                       "  *[kivoSkin=\"button.login\"]:hover { background: "
                       "url(\"/skins/images/a.png\"); }\n"));

    struct Bad {
        const char* text;
        const char* why;
    };
    // Each bad text must fail, and the error must contain the phrase given with it.
    const Bad bad[] = {
        {"", "not a KivoSkin 1 file"},
        {"<html>", "not a KivoSkin 1 file"},
        {"KivoSkin 1\nitem x\n& {}\n", "has no end"},
        {"KivoSkin 1\nfrobnicate 1\n", "unknown keyword"},
        {"KivoSkin 1\nset lonely\n", "needs a name and a value"},
    };
    for (const auto& b : bad) {
        CSkinFile other;
        EXPECT_FALSE(other.Parse(QString::fromUtf8(b.text), QStringLiteral("/"), &error)) << b.text;
        EXPECT_TRUE(error.contains(QString::fromUtf8(b.why))) << error.toStdString();
    }
}

// The same checks run first with no skin and then with the shipped skin loaded, so that each
// operation works either way.
TEST(Skin, OperationsWorkWithAndWithoutASkin) {
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "skin loaded" : "no skin");
        if (loaded) {
            // dsLoadSkin returns 0 when it loads the skin.
            ASSERT_EQ(dsLoadSkin(kShippedSkin.toStdWString().c_str(), 1), 0);
        } else {
            // Unloads any skin from an earlier test, and then a load from a path that does not
            // exist returns -1.
            kivo::skin::CSkinEngine::Instance().Unload();
            EXPECT_EQ(dsLoadSkin(L"/nonexistent/KivoSkin.dat", 1), -1);
        }
        EXPECT_EQ(dsIsSkinLoaded(), loaded);

        // The dialogs still build, lay out and take input.
        kivo::test::MemoryVault vault;
        kivo::ui::CLoginDlg login(vault);
        login.InitDialog();
        // The login dialog has the same size with or without a skin; only the frameless flag
        // depends on the skin.
        EXPECT_EQ(login.size(), QSize(650, 402));
        EXPECT_EQ(login.windowFlags().testFlag(Qt::FramelessWindowHint), loaded);
        EXPECT_EQ(login.property("kivoSkin").toString(), QStringLiteral("logindialog"));
        const QString bk = dsGetDrawItemValue(&login, QStringLiteral("bkimg"));
        EXPECT_TRUE(bk == QLatin1String("login.window.bk1") ||
                    bk == QLatin1String("login.window.bk2") ||
                    bk == QLatin1String("login.window.bk3"))
            << bk.toStdString();
        // Without a skin the named background gives a null image.
        EXPECT_EQ(dsGetSkinImage(bk, QSize(650, 402)).isNull(), !loaded);

        kivo::ui::CKivoSettingDlg settings;
        settings.InitDialog();
        QRect client;
        ASSERT_EQ(dsGetClientRect(&settings, &client), 0);
        // With the skin the client area is inset 10 on the left and right, 40 at the top and 6 at
        // the bottom, so a width of w becomes w - 20 and a height of h becomes h - 46.
        EXPECT_EQ(client, loaded ? settings.rect().adjusted(10, 40, -10, -6) : settings.rect());
    }
}

// A login dialog opened over a window (the session's renewal) is skinned from its show event:
// its caption strip, made then, shows with the close button.
TEST(Skin, ADialogSkinnedWhileItShowsHasItsCaption) {
    ASSERT_EQ(dsLoadSkin(kShippedSkin.toStdWString().c_str(), 1), 0);
    kivo::test::MemoryVault vault;  // outlives the window, which deletes the dialog
    QWidget window;
    window.show();
    auto* login = new kivo::ui::CLoginDlg(vault, &window);
    // Closing deletes the dialog, and its parent window would delete it too, so the vault must
    // live longer than both.
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->open();  // no InitDialog before: it runs in the show event
    // The caption strip is made while the dialog is shown, so it exists once open() returns.
    auto* caption = login->findChild<kivo::skin::CSkinCaption*>();
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->isVisible());
    // The caption spans the full width of the dialog.
    EXPECT_EQ(caption->width(), login->width());
    login->close();
}

// The row operations store their values in the model cells under custom roles, reached through the
// view.
TEST(Skin, RowOperationsKeepTheirValuesInTheListCells) {
    QStandardItemModel model(2, 3);
    QTableView list;
    list.setModel(&model);
    EXPECT_EQ(dsSetItemStyle(&list, 1, 2, L"column2_retry", 1), 0);
    EXPECT_EQ(dsSetDrawItemValueEx(&list, 1, 1, L"desc", L"传输失败:磁盘已满", 1), 0);
    EXPECT_EQ(dsSetDrawItemValueEx(&list, 1, 1, L"filename", L"a.txt", 1), 0);
    EXPECT_EQ(dsSetDrawItemVisibleEx(&list, 1, 0, L"item.status.fail", 1, 1), 0);
    struct Progress {
        int set;
        int kept;
    };
    // The progress value is clamped to 0 to 100: 150 is kept as 100 and -3 as 0.
    for (const Progress p : {Progress{42, 42}, Progress{150, 100}, Progress{-3, 0}}) {
        EXPECT_EQ(dsSetProgressItemPos(&list, 0, 1, p.set), 0);
        EXPECT_EQ(model.index(0, 1).data(kivo::skin::kRowProgressRole).toInt(), p.kept);
    }
    EXPECT_EQ(model.index(1, 2).data(kivo::skin::kRowStyleRole).toString(),
              QStringLiteral("column2_retry"));
    // The named values of a cell are kept together in one map, so setting "filename" leaves "desc"
    // in place.
    const QVariantMap values = model.index(1, 1).data(kivo::skin::kRowValuesRole).toMap();
    EXPECT_EQ(values.value(QStringLiteral("desc")).toString(), QStringLiteral("传输失败:磁盘已满"));
    EXPECT_EQ(values.value(QStringLiteral("filename")).toString(), QStringLiteral("a.txt"));
    EXPECT_TRUE(model.index(1, 0)
                    .data(kivo::skin::kRowVisibleRole)
                    .toMap()
                    .value(QStringLiteral("item.status.fail"))
                    .toBool());
    // Rows that do not exist are refused.
    EXPECT_EQ(dsSetItemStyle(&list, 5, 0, L"column0", 1), -1);
    EXPECT_EQ(dsSetProgressItemPos(nullptr, 0, 0, 1), -1);
}

}  // namespace
