// The main window as a window: keys, hiding and the tray, the window without a tray, and
// exit while transfers run.

#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <caller/window_messages.h>

#include <QMenu>
#include <QTest>

#include "../test_environment.h"
#include "main_window_fixture.h"
#include "strings/string_table.h"
#include "ui/gtray.h"
#include "ui/kivo_list_view.h"
#include "ui/message_router.h"
#include "ui/trans_list_dlg.h"

namespace kivo::test {
namespace {

using kivo::ui::CKivoDlg;
using kivo::ui::CMessageRouter;

// Compares the whole action text exactly, so an action whose text differs in any character,
// including an added '&', does not count.
bool HasAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return true;
    return false;
}

// Each key goes both to the list and to the window itself, so neither path may accept, reject or
// hide the dialog.
TEST_F(MainWindowTest, EnterAndEscapeDoNothing) {
    StartWindow();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(window_->List(), key);
        QTest::keyClick(window_.get(), key);
        EXPECT_TRUE(window_->isVisible());
        // The result stays 0, the value an unended dialog starts with.
        EXPECT_EQ(window_->result(), 0);
    }
}

// With a tray, minimising and closing only hide the window, and the system menu has no "退出" entry
// because leaving goes through the tray.
TEST_F(MainWindowTest, WithATrayMinimiseAndCloseHideAndATrayClickBringsItBack) {
    StartWindow(true);
    EXPECT_TRUE(window_->HasTray());
    EXPECT_FALSE(HasAction(window_->SystemMenu(), QStringLiteral("退出")));
    window_->showMinimized();
    // Minimising with a tray ends in a hidden window, not a minimised visible one.
    ASSERT_TRUE(WaitFor([&] { return !window_->isVisible(); }));

    // A left-button-up tray notification is posted, not sent, so the wait below lets the event
    // loop deliver it.
    CMessageRouter::PostMessage(window_->GetSafeHwnd(), kivo::messages::WM_TRAY_NOTIFY, 0,
                                kivo::ui::kTrayLButtonUp);
    // The tray click must both show the window and lift it out of the minimised state.
    ASSERT_TRUE(WaitFor([&] { return window_->isVisible() && !window_->isMinimized(); }));

    window_->close();
    ASSERT_TRUE(WaitFor([&] { return !window_->isVisible(); }));
    // Closing hides the window without ending it as a dialog.
    EXPECT_EQ(window_->result(), 0);
    // A second program start shows it again.
    CMessageRouter::BroadcastMessage(kivo::ui::CSkinDialog::ActivationMessage(), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return window_->isVisible(); }));
}

// Without a tray nothing would bring a hidden window back, so closing must leave it on screen
// minimised.
TEST_F(MainWindowTest, WithoutATrayTheWindowOnlyMinimisesAndOffersExitInItsOwnMenu) {
    StartWindow(false);
    EXPECT_FALSE(window_->HasTray());
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(HasAction(window_->SystemMenu(), QStringLiteral("退出")));
    // The string-table text carries an '&' that the menu action's text lacks, so it is removed
    // before comparing.
    EXPECT_TRUE(HasAction(window_->SystemMenu(),
                          QString::fromStdWString(kivo::LoadString(101)).remove('&')));
    window_->close();
    // Gives the close event time to be handled before the window's state is checked.
    QTest::qWait(50);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->windowState().testFlag(Qt::WindowMinimized));
}

// OnExit must ask while a transfer is unfinished; a "no" leaves the window and the transfer
// running.
TEST_F(MainWindowTest, ExitWhileATransferRunsAsksAndNoKeepsItRunning) {
    // The content of the big file trickles, so its download stays running.
    service_->AddFault("GET /workspace/*?*content* stall=20");
    StartWindow();
    SelectWorkspace("Engineering");
    OpenFolderRow("builds", "2024-06");
    OpenFolderRow("2024-06", "installer.bin");
    window_->List()->SelectItem(window_->List()->FindItem("installer.bin"));
    window_->OnCommand(CKivoDlg::kIdDownload);
    // Only once the transfer list reports an unfinished transfer does OnExit have something to ask
    // about.
    ASSERT_TRUE(WaitFor([&] { return !window_->TransList()->AreAllTransfersDone(); }));

    // The fixture answers the first yes/no question with "no".
    yesNoAnswers_ = {false};
    window_->OnExit();
    // Exactly one question is asked per OnExit call here, and its text must match string 110.
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], QString::fromStdWString(kivo::LoadString(110)));
    EXPECT_EQ(window_->result(), 0);
    EXPECT_TRUE(window_->isVisible());
    // The "no" must not cancel or finish the stalled download.
    EXPECT_FALSE(window_->TransList()->AreAllTransfersDone());

    window_->OnExit();  // yes
    EXPECT_EQ(window_->result(), QDialog::Accepted);
    // Removes the stall fault so that it does not hold back transfers after this test.
    service_->ClearFaults();
}

// With no transfers, OnExit accepts the dialog at once and records no question.
TEST_F(MainWindowTest, ExitWithNothingRunningEndsWithoutAQuestion) {
    StartWindow();
    window_->OnExit();
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(window_->result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kivo::test
