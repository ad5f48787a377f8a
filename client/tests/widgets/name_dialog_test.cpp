// The name dialog of create folder and rename: which names OK accepts, and what the edit
// selects.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "test_environment.h"
#include "ui/input_dir_name_dlg.h"

namespace {

using kivo::ui::CInputDirNameDlg;

TEST(InputDirNameDlg, OkAcceptsOnlyNonEmptyNamesWithoutForbiddenCharacters) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"新建文件夹", true}, {"report.docx", true}, {" ", true},      {"a b-c_(1)", true},
        {"", false},          {"a\\b", false},       {"a/b", false},   {"C:", false},
        {"*.txt", false},     {"why?", false},       {"\"q\"", false}, {"<a", false},
        {"a>", false},        {"a|b", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(CInputDirNameDlg::IsValidName(name), c.accepted) << c.name;

        // A fresh dialog per case, each starting from the name 原名, so a refused case can show that
        // the old name survives.
        CInputDirNameDlg dialog;
        dialog.SetName(L"原名");
        dialog.show();
        // The text is typed into the edit, not given through SetName, so validation happens when
        // OK is clicked.
        dialog.NameEdit()->setText(name);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
            EXPECT_FALSE(dialog.isVisible()) << c.name;
            // On acceptance GetName returns the new text as a wide string.
            EXPECT_EQ(dialog.GetName(), name.toStdWString()) << c.name;
        } else {
            // Refused: still open, the whole text selected, the old name kept.
            EXPECT_TRUE(dialog.isVisible()) << c.name;
            // After a refusal the whole entered text is selected.
            EXPECT_EQ(dialog.NameEdit()->selectedText(), name) << c.name;
            EXPECT_EQ(dialog.GetName(), L"原名") << c.name;
        }
    }
}

// Only the text before the last dot is selected. "a.tar.gz" selects "a.tar", "name." selects
// "name", and ".hidden" selects nothing because its only dot is first.
TEST(InputDirNameDlg, FocusSelectsTheNameUpToItsLastDot) {
    const struct {
        const char* name;
        const char* selected;
    } cases[] = {
        {"report.docx", "report"}, {"新建文件夹", "新建文件夹"},
        {"a.tar.gz", "a.tar"},     {"name.", "name"},
        {".hidden", ""},           {"", ""},
    };
    for (const auto& c : cases) {
        CInputDirNameDlg dialog;
        dialog.SetName(QString::fromUtf8(c.name).toStdWString());
        dialog.show();
        // The dialog is made the active window so the edit can take focus. WaitFor then keeps
        // polling until it does.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.NameEdit()->hasFocus(); }));
        EXPECT_EQ(dialog.NameEdit()->selectedText(), QString::fromUtf8(c.selected)) << c.name;
        // Any selection starts at 0; an empty selection reports -1.
        EXPECT_EQ(dialog.NameEdit()->selectionStart() <= 0, true) << c.name;
    }
}

TEST(InputDirNameDlg, EnterAndEscapeActAsOkAndCancel) {
    CInputDirNameDlg dialog;
    dialog.SetName(L"a.txt");
    dialog.show();
    // Return acts as OK with the unchanged name.
    QTest::keyClick(dialog.NameEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetName(), L"a.txt");

    // The same dialog is reused: SetName and show reset it for the second round.
    dialog.SetName(L"b.txt");
    dialog.show();
    dialog.NameEdit()->setText("changed");
    QTest::keyClick(dialog.NameEdit(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.GetName(), L"b.txt");  // a cancelled edit leaves the name
}

TEST(InputDirNameDlg, LayoutFollowsTheClientArea) {
    CInputDirNameDlg dialog;
    dialog.show();
    dialog.resize(400, 160);
    const QRect area = dialog.rect();  // no skin loaded: the whole window
    // In a 400-wide area the edit is 380 x 20 at (10, 10), a margin of 10 on each side.
    EXPECT_EQ(dialog.NameEdit()->geometry(), QRect(10, 10, area.width() - 20, 20));
    const QRect cancel = dialog.CancelButton()->geometry();
    EXPECT_EQ(cancel.right(), area.right() - 10);
    EXPECT_EQ(cancel.bottom(), area.bottom() - 5);
    const QRect ok = dialog.OkButton()->geometry();
    // OK is 80 x 28, 11 pixels left of Cancel, and top-aligned with it. Cancel sits 10 from the
    // right edge and 5 from the bottom.
    EXPECT_EQ(ok.right(), cancel.left() - 11);
    EXPECT_EQ(ok.top(), cancel.top());
    EXPECT_EQ(ok.size(), QSize(80, 28));
    EXPECT_EQ(dialog.windowTitle(), "输入名称");
}

}  // namespace
