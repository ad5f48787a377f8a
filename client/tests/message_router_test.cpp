// Posted messages, the dialog bases and the activation message.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "test_environment.h"
#include "ui/coalesced_posts.h"
#include "ui/dialog_ex2.h"
#include "ui/message_router.h"
#include "ui/messages.h"
#include "ui/skin_dialog.h"

namespace {

using kivo::ui::CMessageRouter;

class RecordingDialog : public kivo::ui::CDialogEx2 {
public:
    struct Message {
        unsigned number;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Message> received;

protected:
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        received.push_back({message, wParam, lParam});
        return CDialogEx2::OnMessage(message, wParam, lParam);
    }
};

TEST(MessageRouter, MessagesFromManyThreadsArriveOnTheUiThreadInPostingOrder) {
    RecordingDialog window;
    const auto handle = window.GetSafeHwnd();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([=] {
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_TRUE(
                    CMessageRouter::PostMessage(handle, kivo::ui::WM_LOGIN_RESULT + t, i, -i));
            }
        });
    }
    for (auto& s : senders) s.join();
    ASSERT_TRUE(
        kivo::test::WaitFor([&] { return window.received.size() == kThreads * kPerThread; }));
    // Per sender, the order of posting; every parameter intact.
    std::vector<int> next(kThreads, 0);
    for (const auto& m : window.received) {
        const int t = static_cast<int>(m.number - kivo::ui::WM_LOGIN_RESULT);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(m.wParam, static_cast<uintptr_t>(next[t]));
        EXPECT_EQ(m.lParam, -next[t]);
        ++next[t];
    }
}

TEST(MessageRouter, AWindowThatIsGoneIsRefusedAndItsQueuedMessagesDropped) {
    kivo::ui::WindowHandle handle = 0;
    {
        RecordingDialog window;
        handle = window.GetSafeHwnd();
        EXPECT_TRUE(CMessageRouter::PostMessage(handle, 0x8064, 1, 2));
    }
    EXPECT_FALSE(CMessageRouter::PostMessage(handle, 0x8064, 1, 2));
    QCoreApplication::processEvents();  // the queued one must not reach a dead window
}

TEST(MessageRouter, NamedMessagesKeepTheirNumber) {
    const unsigned a =
        CMessageRouter::RegisterWindowMessage("{A749D602-FBC5-4D0F-A2AD-50D520CE7424}");
    EXPECT_EQ(a, CMessageRouter::RegisterWindowMessage("{A749D602-FBC5-4D0F-A2AD-50D520CE7424}"));
    EXPECT_NE(a, CMessageRouter::RegisterWindowMessage("another"));
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, kivo::ui::CSkinDialog::ActivationMessage());
}

TEST(DialogEx2, EnterAndEscapeDoNothing) {
    RecordingDialog dialog;
    auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
    button->setDefault(true);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&dialog, key);
        QTest::keyClick(button, key);
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(pressed, 0);
    // Other keys still reach the window.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(pressed, 1);
}

TEST(SkinDialog, ActivationShowsRestoresAndRaisesOnlyTheTargets) {
    kivo::ui::CSkinDialog target;
    target.SetActivationTarget(true);
    kivo::ui::CSkinDialog other;
    target.showMinimized();
    target.hide();
    CMessageRouter::BroadcastMessage(kivo::ui::CSkinDialog::ActivationMessage(), 0, 0);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return target.isVisible(); }));
    EXPECT_FALSE(target.isMinimized());
    EXPECT_FALSE(other.isVisible());
}

// One post of a coalesced message is on its way at a time: later ones are dropped until its
// handler starts (or the post failed); other messages always go out.
TEST(CoalescedPosts, OnePostOnItsWayAnswersForTheLaterOnes) {
    kivo::ui::CCoalescedPosts posts({0x8001, 0x8002});
    EXPECT_TRUE(posts.ShouldPost(0x8001));
    EXPECT_FALSE(posts.ShouldPost(0x8001));
    EXPECT_TRUE(posts.ShouldPost(0x8002));  // each message on its own
    EXPECT_TRUE(posts.ShouldPost(0x9000));  // not coalesced
    EXPECT_TRUE(posts.ShouldPost(0x9000));
    posts.Handling(0x8001);
    EXPECT_TRUE(posts.ShouldPost(0x8001));
    posts.PostFailed(0x8001);  // refused by the window: the next one tries again
    EXPECT_TRUE(posts.ShouldPost(0x8001));

    // From many threads at once: exactly one of them posts.
    posts.Handling(0x8002);
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 1000; ++j) posted += posts.ShouldPost(0x8002) ? 1 : 0;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(posted.load(), 1);
}

}  // namespace
