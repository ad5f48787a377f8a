// The quota strip's close button and keys, and the tray icon's clicks.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include "recording_window.h"
#include "test_environment.h"
#include "ui/gtip_wnd.h"
#include "ui/gtray.h"
#include "ui/messages.h"

namespace {

using kivo::test::CRecordingWindow;
using Message = CRecordingWindow::Message;
using kivo::ui::CGTipWnd;
using kivo::ui::CGTray;

// The close button posts WM_SHOW_TIP with wParam and lParam 0 to the window given by
// SetMainWindow.
TEST(TipWnd, CloseButtonPostsShowTipZeroToTheMainWindow) {
    CRecordingWindow window;
    CGTipWnd tip(&window);
    tip.SetMainWindow(window.GetSafeHwnd());
    tip.SetText("空间容量： 1.50M/10.00G  成员: 4/11");
    tip.setGeometry(162, 300, 500, 42);
    window.show();
    tip.show();
    EXPECT_EQ(tip.Text(), "空间容量： 1.50M/10.00G  成员: 4/11");
    // The label's accessible name follows the tip's text.
    EXPECT_EQ(tip.TipStatic()->accessibleName(), tip.Text());

    // The text leaves 40 pixels on the right; the button is 20 x 20, 30 from the right edge.
    EXPECT_EQ(tip.TipStatic()->geometry(), QRect(0, 0, 460, 42));
    // 470 = 500 - 30. The 20 x 20 button starts 10 down.
    EXPECT_EQ(tip.CloseButton()->geometry(), QRect(470, 10, 20, 20));

    QTest::mouseClick(tip.CloseButton(), Qt::LeftButton);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !window.received.empty(); }));
    EXPECT_EQ(window.received, (std::vector<Message>{{kivo::ui::WM_SHOW_TIP, 0, 0}}));
}

TEST(TipWnd, EscapeEnterAndSpaceDoNothing) {
    CRecordingWindow window;
    CGTipWnd tip(&window);
    tip.SetMainWindow(window.GetSafeHwnd());
    window.show();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(&tip, key);
        // Each key goes to both the tip and its close button.
        QTest::keyClick(tip.CloseButton(), key);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.received.empty());
    // Nothing was posted and the window stayed open.
    EXPECT_TRUE(window.isVisible());
}

TEST(Tray, ClicksReachTheOwnerAsTrayNotifyWithTheMouseMessage) {
    CRecordingWindow window;
    CGTray tray;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::blue);
    // Create takes the owner's handle and a non-null icon. The tooltip is set to "Kivo".
    tray.Create(window.GetSafeHwnd(), QIcon(pixmap));
    EXPECT_EQ(tray.TrayIcon()->toolTip(), "Kivo");
    // Whether the icon shows depends on whether the system offers a tray.
    EXPECT_EQ(tray.IsShown(), CGTray::IsAvailable());

    // Emitting activated directly stands in for clicks on the tray, which need no real tray.
    emit tray.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    emit tray.TrayIcon()->activated(QSystemTrayIcon::Context);
    emit tray.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return window.received.size() == 3; }));
    const unsigned notify = kivo::ui::WM_TRAY_NOTIFY;
    // Each activation becomes one WM_TRAY_NOTIFY with wParam 0. lParam is 0x0202 for Trigger,
    // 0x0205 for Context and 0x0203 for DoubleClick, in the order emitted.
    EXPECT_EQ(window.received, (std::vector<Message>{
                                   {notify, 0, 0x0202}, {notify, 0, 0x0205}, {notify, 0, 0x0203}}));

    // Once destroyed, the icon is gone and clicks reach nobody.
    tray.Destroy();
    EXPECT_FALSE(tray.TrayIcon()->isVisible());
    EXPECT_FALSE(tray.IsShown());
    // After Destroy, activations post nothing, so the count stays at 3.
    emit tray.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.received.size(), 3u);
}

TEST(Tray, ANullIconIsNotShown) {
    CRecordingWindow window;
    CGTray tray;
    // Create refuses a null icon and shows nothing.
    EXPECT_FALSE(tray.Create(window.GetSafeHwnd(), QIcon()));
    EXPECT_FALSE(tray.IsShown());
}

}  // namespace
