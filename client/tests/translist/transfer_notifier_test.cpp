// Desktop notifications of finished transfers: the summary of a batch, when a batch is summed
// up (once, when the queue stays idle, never while the main window is on screen or the
// setting is off), the stored setting and its box in the settings dialog, the tray message
// when no notification service answers, and the real service's Notify and click on a private
// session bus (under with_private_session_bus.sh).

#include <VQKernel/VQKernel.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "skin/skin.h"
#include "stand_in_notifications.h"
#include "test_environment.h"
#include "ui/dbus_notification_sender.h"
#include "ui/list_ctrl_ex.h"
#include "ui/notification_sender.h"
#include "ui/settings_dialog.h"
#include "ui/trans_list_dlg.h"
#include "ui/transfer_notifier.h"
#include "ui/transfer_notify_store.h"

namespace kivo::ui {
void PrintTo(const NotificationText& t, std::ostream* out) {
    *out << "{" << t.title.toStdString() << " | " << t.body.toStdString() << "}";
}
}  // namespace kivo::ui

namespace {

namespace fs = std::filesystem;
using kivo::ui::CDBusNotificationSender;
using kivo::ui::CNotificationSender;
using kivo::ui::CTransferNotifier;
using kivo::ui::CTransferNotifyStore;
using kivo::ui::CTransListDlg;
using kivo::ui::NotificationText;
using kivo::ui::ShownFileName;
using kivo::ui::SummariseTransfers;
using kivo::ui::TransferBatch;

constexpr int kUpload = 0;
constexpr int kDownload = 1;

struct Ended {
    int taskType;
    bool failed;
    const char* name;
};

TEST(TransferSummary, TextsOfBatches) {
    const struct Case {
        const char* what;
        std::vector<Ended> ended;
        const char* title;
        const char* body;
    } cases[] = {
        {"uploads only",
         {{kUpload, false, "a.txt"}, {kUpload, false, "b.txt"}, {kUpload, false, "c.txt"}},
         "传输完成",
         "3 个文件上传完成"},
        {"downloads only",
         {{kDownload, false, "a.dwg"}, {kDownload, false, "b.dwg"}},
         "传输完成",
         "2 个文件下载完成"},
        {"mixed, uploads first",
         {{kDownload, false, "x"}, {kUpload, false, "a"}, {kDownload, false, "y"}},
         "传输完成",
         "1 个文件上传完成\n2 个文件下载完成"},
        {"a failure names its file",
         {{kUpload, false, "a.txt"}, {kUpload, true, "b.txt"}, {kUpload, false, "c.txt"}},
         "传输完成，部分失败",
         "2 个文件上传完成\n1 个文件上传失败：b.txt"},
        {"only failures",
         {{kDownload, true, "图纸.dwg"}, {kDownload, true, "说明 v2.pdf"}},
         "传输失败",
         "2 个文件下载失败：图纸.dwg、说明 v2.pdf"},
        {"many failures: three named, the count tells of the rest",
         {{kUpload, true, "1.txt"},
          {kUpload, true, "2.txt"},
          {kUpload, true, "3.txt"},
          {kUpload, true, "4.txt"},
          {kUpload, true, "5.txt"}},
         "传输失败",
         "5 个文件上传失败：1.txt、2.txt、3.txt 等"},
        {"every line, each direction's done before its failed",
         {{kDownload, true, "d.bin"},
          {kUpload, false, "a"},
          {kDownload, false, "b"},
          {kUpload, true, "u.bin"}},
         "传输完成，部分失败",
         "1 个文件上传完成\n1 个文件上传失败：u.bin\n1 个文件下载完成\n1 个文件下载失败：d.bin"},
        {"a failure without a name", {{kUpload, true, ""}}, "传输失败", "1 个文件上传失败"},
        {"nameless failures leave room for named ones",
         {{kUpload, true, ""}, {kUpload, true, "n.txt"}},
         "传输失败",
         "2 个文件上传失败：n.txt 等"},
        {"a long name keeps its start and its extension",
         {{kUpload, true,
           "二〇二四年第三季度各部门预算执行情况汇总表（含附件及说明）最终版本（财务部已审核通过）"
           ".xlsx"}},
         "传输失败",
         "1 个文件上传失败：二〇二四年第三季度各部门预算执行情况汇总表（含附件及说…部已审核通过）"
         ".xlsx"},
        {"other task types are not counted", {{7, false, "x"}, {-1, true, "y"}}, "", ""},
    };
    for (const Case& c : cases) {
        TransferBatch batch;
        for (const Ended& e : c.ended) batch.Add(e.taskType, e.failed, QString::fromUtf8(e.name));
        const NotificationText text = SummariseTransfers(batch);
        EXPECT_EQ(text.title, QString::fromUtf8(c.title)) << c.what;
        EXPECT_EQ(text.body, QString::fromUtf8(c.body)) << c.what;
        EXPECT_EQ(batch.IsEmpty(), *c.title == '\0') << c.what;
    }
}

TEST(TransferSummary, ShownFileNames) {
    const QString forty = QString(36, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString emoji = QStringLiteral("\U0001F4C1");  // two UTF-16 units
    const struct Case {
        const char* what;
        QString name;
        QString shown;
    } cases[] = {
        {"short", QStringLiteral("报告.docx"), QStringLiteral("报告.docx")},
        {"exactly the limit", forty, forty},
        {"one over the limit", QLatin1Char('x') + forty,
         QLatin1Char('x') + QString(26, QLatin1Char('n')) + QChar(0x2026) +
             QStringLiteral("nnnnnnnn.txt")},
        {"line breaks and tabs", QStringLiteral("a\nb\tc\u2028d"), QStringLiteral("a b c d")},
        // The head would end on the first half of the emoji, the tail start on the second
        // half of another: both emoji go whole.
        {"never half a character",
         QString(26, QLatin1Char('h')) + emoji + QString(10, QLatin1Char('m')) + emoji +
             QString(11, QLatin1Char('t')),
         QString(26, QLatin1Char('h')) + QChar(0x2026) + QString(11, QLatin1Char('t'))},
    };
    for (const Case& c : cases) {
        const QString shown = ShownFileName(c.name);
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_LE(shown.size(), kivo::ui::kMaxShownName) << c.what;
        EXPECT_TRUE(shown.isValidUtf16()) << c.what;
    }
}

// A sender that keeps what it was asked to show.
class CRecordingSender : public CNotificationSender {
public:
    void Send(const QString& title, const QString& body) override { sent.push_back({title, body}); }
    std::vector<NotificationText> sent;
};

stTransItemData Task(int32_t id, int type, int state, const wchar_t* name) {
    stTransItemData item;
    item.taskId = id;
    item.taskType = type;
    item.state = state;
    item.localFolder = L"/tmp/传输/";
    item.localFileName = name;
    item.fileSize = 100;
    item.doneSize = state == 2 ? 100 : 0;
    return item;
}

// The transfer list as the program has it, and a notifier that watches it with stand-ins for
// the main window, the setting, the tray and the notification service.
class TransferNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(
            dsLoadSkin(QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat").toStdWString().c_str(), 1),
            0);
    }

    void SetUp() override {
        list = std::make_unique<CTransListDlg>(nullptr, Engine());
        list->InitDialog();
        sender = new CRecordingSender;
        notifier = std::make_unique<CTransferNotifier>(Seams(), sender);
        notifier->Watch(list.get());
    }

    kivo::ui::TransferEngineCalls Engine() {
        kivo::ui::TransferEngineCalls calls;
        calls.deleteTask = [](int) { return 1; };
        return calls;
    }

    CTransferNotifier::Seams Seams() {
        CTransferNotifier::Seams seams;
        seams.windowShown = [this] { return windowShown; };
        seams.enabled = [this] { return enabled; };
        seams.openTransferList = [this] { ++openedLists; };
        seams.trayMessage = [this](const QString& title, const QString& body) {
            trayMessages.push_back({title, body});
            return trayShows;
        };
        return seams;
    }

    // Hands a note over as the engine's thread does and lets the list redraw.
    void Note(int32_t id, int type, int state, const wchar_t* name = L"f.bin") {
        list->ApplyTaskNotify(Task(id, type, state, name));
        QCoreApplication::sendPostedEvents(list.get(), 0);
    }
    // The settle delay's end, without waiting for it.
    void Settle() { notifier->SettleBatch(); }

    bool windowShown = false;
    bool enabled = true;
    bool trayShows = true;
    int openedLists = 0;
    std::vector<NotificationText> trayMessages;
    std::unique_ptr<CTransListDlg> list;
    CRecordingSender* sender = nullptr;  // owned by the notifier
    std::unique_ptr<CTransferNotifier> notifier;
};

TEST_F(TransferNotifierTest, OneSummaryWhenTheQueueDrains) {
    Note(1, kUpload, 0);
    Note(2, kUpload, 0);
    Note(3, kDownload, 0);
    Note(1, kUpload, 1);
    Note(1, kUpload, 2);
    Note(1, kUpload, 2);  // a repeated note ends nothing again
    // Two still run: a settle that comes early leaves the batch open.
    Settle();
    EXPECT_TRUE(sender->sent.empty());
    Note(2, kUpload, 1);
    Note(2, kUpload, 4, L"b.txt");
    Note(3, kDownload, 1);
    Note(3, kDownload, 2);
    ASSERT_TRUE(list->AreAllTransfersDone());
    Settle();
    Settle();
    EXPECT_EQ(
        sender->sent,
        (std::vector<NotificationText>{{QStringLiteral("传输完成，部分失败"),
                                        QStringLiteral("1 个文件上传完成\n1 个文件上传失败：b.txt\n"
                                                       "1 个文件下载完成")}}));
    EXPECT_TRUE(notifier->Batch().IsEmpty());

    // The failed upload started again belongs to the next batch, and ends well there.
    Note(2, kUpload, 0);
    Note(2, kUpload, 1);
    Note(2, kUpload, 2);
    Settle();
    ASSERT_EQ(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent[1].body, QStringLiteral("1 个文件上传完成"));

    // A queue that drains because the user paused its last transfer, with nothing ended,
    // says nothing.
    Note(4, kDownload, 0);
    Note(4, kDownload, 1);
    Note(4, kDownload, 3);
    ASSERT_TRUE(list->AreAllTransfersDone());
    Settle();
    EXPECT_EQ(sender->sent.size(), 2u);
    EXPECT_TRUE(trayMessages.empty());
}

TEST_F(TransferNotifierTest, RemovingTheLastWaitingTransferEndsTheBatch) {
    Note(5, kUpload, 0);
    Note(6, kDownload, 0);
    Note(5, kUpload, 2);
    Settle();
    EXPECT_TRUE(sender->sent.empty());
    // The idle queue starts the settle delay of its own accord.
    int idles = 0;
    QObject::connect(list.get(), &CTransListDlg::TransfersIdle, [&] { ++idles; });
    list->RemoveTask(list->TransferringList()->FindItemByData(6));
    EXPECT_EQ(idles, 1);
    notifier->SetSettleDelay(0);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !sender->sent.empty(); }));
    EXPECT_EQ(sender->sent, (std::vector<NotificationText>{
                                {QStringLiteral("传输完成"), QStringLiteral("1 个文件上传完成")}}));
}

TEST_F(TransferNotifierTest, NothingWhileTheMainWindowIsOnScreen) {
    windowShown = true;
    Note(1, kUpload, 0);
    Note(1, kUpload, 2);
    Note(2, kDownload, 0);
    Note(2, kDownload, 4, L"seen.bin");
    Settle();
    EXPECT_TRUE(sender->sent.empty());
    // What the user saw is not told again once the window hides.
    windowShown = false;
    Note(3, kDownload, 0);
    Note(3, kDownload, 2);
    Settle();
    EXPECT_EQ(sender->sent, (std::vector<NotificationText>{
                                {QStringLiteral("传输完成"), QStringLiteral("1 个文件下载完成")}}));
    EXPECT_TRUE(trayMessages.empty());
}

TEST_F(TransferNotifierTest, TheSettingOffSendsNothing) {
    const std::wstring db =
        kivo::platform::Utf8ToWide(kivo::test::TestHome() + "/notify-setting.dat");
    notifier = std::make_unique<CTransferNotifier>(
        [&] {
            CTransferNotifier::Seams seams = Seams();
            seams.enabled = [db] { return CTransferNotifyStore(db).Load(); };
            return seams;
        }(),
        sender = new CRecordingSender);
    notifier->Watch(list.get());
    ASSERT_TRUE(CTransferNotifyStore(db).Save(false));
    Note(1, kUpload, 0);
    Note(1, kUpload, 2);
    Settle();
    EXPECT_TRUE(sender->sent.empty());
    EXPECT_TRUE(trayMessages.empty());
    EXPECT_TRUE(notifier->Batch().IsEmpty());

    ASSERT_TRUE(CTransferNotifyStore(db).Save(true));
    Note(2, kUpload, 0);
    Note(2, kUpload, 2);
    Settle();
    EXPECT_EQ(sender->sent.size(), 1u);
}

TEST_F(TransferNotifierTest, WithoutTheServiceTheTrayTellsAndEitherClickOpensTheList) {
    emit sender->Unavailable(QStringLiteral("传输完成"), QStringLiteral("2 个文件下载完成"));
    EXPECT_EQ(trayMessages, (std::vector<NotificationText>{
                                {QStringLiteral("传输完成"), QStringLiteral("2 个文件下载完成")}}));
    // Neither shows: the notifier only logs.
    trayShows = false;
    emit sender->Unavailable(QStringLiteral("传输失败"), QStringLiteral("1 个文件上传失败"));
    EXPECT_EQ(trayMessages.size(), 2u);
    EXPECT_EQ(openedLists, 0);
    emit sender->Clicked();
    notifier->OnClicked();  // the tray message's click
    EXPECT_EQ(openedLists, 2);
}

TEST_F(TransferNotifierTest, TheRealSenderWithoutASessionBusFallsBackToTheTray) {
    if (std::getenv("KIVO_PRIVATE_SESSION_BUS"))
        GTEST_SKIP() << "a private session bus runs: its own test covers the fallback";
    // No bus at that address (this process has not used the session bus before).
    ::setenv("DBUS_SESSION_BUS_ADDRESS",
             ("unix:path=" + kivo::test::TestHome() + "/no-such-bus").c_str(), 1);
    notifier = std::make_unique<CTransferNotifier>(
        Seams(), new CDBusNotificationSender(CTransferNotifier::DefaultActionText()));
    notifier->Watch(list.get());
    Note(1, kDownload, 0);
    Note(1, kDownload, 4, L"a.bin");
    Settle();
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !trayMessages.empty(); }));
    EXPECT_EQ(trayMessages,
              (std::vector<NotificationText>{
                  {QStringLiteral("传输失败"), QStringLiteral("1 个文件下载失败：a.bin")}}));
}

TEST(TransferNotifyStore, OnUnlessAnIntegerZeroIsStored) {
    const fs::path db = fs::path(kivo::test::TestHome()) / "notify-store.dat";
    fs::remove(db);
    const std::wstring path = kivo::platform::Utf8ToWide(db.string());
    EXPECT_TRUE(CTransferNotifyStore(path).Load());
    ASSERT_TRUE(CTransferNotifyStore(path).Save(false));
    EXPECT_FALSE(CTransferNotifyStore(path).Load());
    ASSERT_TRUE(CTransferNotifyStore(path).Save(true));
    EXPECT_TRUE(CTransferNotifyStore(path).Load());

    // What other writers may leave in the shared table.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    const struct Case {
        const char* value;
        bool on;
    } cases[] = {
        // '0' as text: the column's integer affinity stores it as the number 0.
        {"0", false},   {"7", true},     {"-1", true},    {"NULL", true},
        {"'0'", false}, {"'off'", true}, {"X'00'", true},
    };
    for (const Case& c : cases) {
        const std::string sql =
            std::string("REPLACE INTO T_KIVO_SETTINGS(F_KEY,F_VALUE) VALUES('notify_transfers',") +
            c.value + ")";
        ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(CTransferNotifyStore(path).Load(), c.on) << c.value;
    }
    // The speed limits' keys beside it are left alone.
    ASSERT_EQ(sqlite3_exec(
                  handle, "REPLACE INTO T_KIVO_SETTINGS(F_KEY,F_VALUE) VALUES('upload_limit_on',1)",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(CTransferNotifyStore(path).Save(false));
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(handle, "SELECT count(*) FROM T_KIVO_SETTINGS", -1, &stmt, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
    sqlite3_finalize(stmt);
    sqlite3_close(handle);

    // A database that cannot be opened: on, and nothing stored.
    const std::wstring nowhere =
        kivo::platform::Utf8ToWide(kivo::test::TestHome() + "/missing/folder/cfg.dat");
    EXPECT_TRUE(CTransferNotifyStore(nowhere).Load());
    EXPECT_FALSE(CTransferNotifyStore(nowhere).Save(false));
}

TEST(TransferNotifySetting, TheSettingsDialogBoxIsOnByDefaultAndStoredWithOk) {
    auto paths = IVQKernel::GetInstance()->GetAppPathPtr();
    const std::wstring savedRoot = paths->GetDownloadPath();
    paths->SetRootPath(L"/srv/kivo");
    const std::wstring db = paths->GetAppCfgDbPath();
    fs::remove(kivo::platform::WideToUtf8(db));
    {
        kivo::ui::CKivoSettingDlg dialog;
        dialog.SetSpeedLimitSetter([](int64_t, int64_t) {});
        dialog.InitDialog();
        ASSERT_NE(dialog.NotifyBox(), nullptr);
        EXPECT_EQ(dialog.NotifyBox()->accessibleName(), QStringLiteral("传输完成时通知我"));
        EXPECT_TRUE(dialog.NotifyBox()->isChecked());
        // Cancel keeps what is stored.
        dialog.NotifyBox()->click();
        dialog.reject();
        EXPECT_TRUE(CTransferNotifyStore(db).Load());
    }
    for (const bool on : {false, true, false}) {
        {
            kivo::ui::CKivoSettingDlg dialog;
            dialog.SetSpeedLimitSetter([](int64_t, int64_t) {});
            dialog.InitDialog();
            dialog.NotifyBox()->setChecked(on);
            dialog.OkButton()->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        EXPECT_EQ(CTransferNotifyStore(db).Load(), on);
        kivo::ui::CKivoSettingDlg reopened;
        reopened.InitDialog();
        EXPECT_EQ(reopened.NotifyBox()->isChecked(), on);
    }
    paths->SetRootPath(savedRoot);
}

// The freedesktop service on a real session bus: first none (the tray tells), then a
// stand-in that gets Notify with the summary and whose click opens the transfer list. The
// notes come from another thread, as the engine's do.
TEST_F(TransferNotifierTest, PrivateSessionBusServiceGetsTheSummaryAndItsClickOpensTheList) {
    if (!std::getenv("KIVO_PRIVATE_SESSION_BUS"))
        GTEST_SKIP() << "needs a private session bus (with_private_session_bus.sh)";
    CTransferNotifier::Seams seams = Seams();
    seams.openTransferList = [this] {
        ++openedLists;
        list->show();
    };
    notifier = std::make_unique<CTransferNotifier>(
        std::move(seams), new CDBusNotificationSender(CTransferNotifier::DefaultActionText()));
    notifier->Watch(list.get());
    notifier->SetSettleDelay(0);
    auto fromEngineThread = [this](std::vector<stTransItemData> notes) {
        std::thread engine([&] {
            for (const auto& note : notes) list->ApplyTaskNotify(note);
        });
        engine.join();
    };

    // Nobody owns the service's name yet: the tray tells.
    fromEngineThread({Task(1, kUpload, 0, L"a.txt"), Task(1, kUpload, 2, L"a.txt")});
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !trayMessages.empty(); }));
    EXPECT_EQ(trayMessages[0].body, QStringLiteral("1 个文件上传完成"));

    kivo::test::CStandInNotifications service;
    ASSERT_TRUE(service.Register());
    // The service reads the body as markup: a file name's "<" and "&" arrive escaped.
    fromEngineThread({Task(2, kUpload, 0, L"a.txt"), Task(3, kDownload, 0, L"图纸 <v2> & 备注.dwg"),
                      Task(2, kUpload, 1, L"a.txt"), Task(2, kUpload, 2, L"a.txt"),
                      Task(3, kDownload, 4, L"图纸 <v2> & 备注.dwg")});
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !service.calls.empty(); }));
    const auto& call = service.calls[0];
    EXPECT_EQ(call.appName, QStringLiteral("Kivo"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, QStringLiteral("kivo"));
    EXPECT_EQ(call.summary, QStringLiteral("传输完成，部分失败"));
    EXPECT_EQ(call.body, QStringLiteral("1 个文件上传完成\n"
                                        "1 个文件下载失败：图纸 &lt;v2&gt; &amp; 备注.dwg"));
    EXPECT_EQ(call.actions,
              (QStringList{QStringLiteral("default"), QStringLiteral("打开传输列表")}));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("cloud.kivo.Kivo"));
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_EQ(trayMessages.size(), 1u);

    // Another program's notification clicked, then ours: only ours opens the list.
    EXPECT_FALSE(list->isVisible());
    ASSERT_TRUE(service.Click(call.id - 1));
    ASSERT_TRUE(service.Click(call.id));
    ASSERT_TRUE(kivo::test::WaitFor([&] { return openedLists > 0; }));
    EXPECT_TRUE(list->isVisible());
    // A second click on ours after it closed does nothing.
    ASSERT_TRUE(service.Click(call.id));

    // A service that shows the body as it is gets the name as it is.
    service.capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
    fromEngineThread({Task(4, kDownload, 0, L"a&b.txt"), Task(4, kDownload, 4, L"a&b.txt")});
    ASSERT_TRUE(kivo::test::WaitFor([&] { return service.calls.size() == 2; }));
    EXPECT_EQ(service.calls[1].summary, QStringLiteral("传输失败"));
    EXPECT_EQ(service.calls[1].body, QStringLiteral("1 个文件下载失败：a&b.txt"));
    EXPECT_EQ(openedLists, 1);
    EXPECT_EQ(trayMessages.size(), 1u);
}

}  // namespace
