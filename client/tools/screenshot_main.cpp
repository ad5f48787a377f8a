// Renders the program's dialogs offscreen into PNG files for review:
//   kivo-screenshot OUTPUT_FOLDER [SKIN_FILE]
// Run it with a throw-away HOME (scripts/screenshot does): the dialogs read the kernel's
// paths and the configuration database like the program does.

#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "desktop/password_vault.h"
#include "screenshot_main_window.h"
#include "skin/skin.h"
#include "strings/string_table.h"
#include "ui/login_dialog.h"
#include "ui/message_box.h"
#include "ui/settings_dialog.h"
#include "ui/trans_list_dlg.h"

namespace {

// Remembers nothing: the screenshots never touch a keyring.
class NoVault : public kivo::desktop::PasswordVault {
public:
    // Store refuses and gives a reason, so no password is ever kept.
    bool Store(const std::string&, const std::string&, const std::string&,
               std::string& why) override {
        why = "screenshots keep no passwords";
        return false;
    }
    // Lookup never finds anything, so the login dialog always starts without a saved password.
    std::optional<std::string> Lookup(const std::string&, const std::string&,
                                      std::string&) override {
        return std::nullopt;
    }
    // Remove succeeds because there is never anything to remove.
    bool Remove(const std::string&, const std::string&, std::string&) override { return true; }
};

// Shows the widget and runs pending events so that layout and painting finish before the grab. It
// prints wrote or FAILED for each file and hides the widget again so the next shot starts clean.
// It returns whether the PNG was saved.
bool Save(QWidget* widget, const QString& path) {
    widget->show();
    QApplication::processEvents();
    const bool ok = widget->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    widget->hide();
    return ok;
}

// The transfer list with running, waiting, stopped and failed transfers on one tab and
// finished downloads and uploads on the other, fed as the engine's notifications would.
bool SaveTransferList(const QString& out) {
    // Failure texts as a Chinese desktop shows them.
    const QByteArray language = qgetenv("LC_ALL");
    // The earlier LC_ALL is put back at the end. A null value means it was unset, so it is unset
    // again rather than set to an empty string.
    qputenv("LC_ALL", "zh_CN.UTF-8");
    kivo::ui::TransferEngineCalls engine;
    engine.getErrorMsg = &CLOUD_DOC_UD::GetErrorMsg;
    kivo::ui::CTransListDlg dlg(nullptr, engine);
    // The dialog reads this counter instead of real time. Each progress note moves it by exactly
    // 1000, so the shots come out the same on every run.
    uint32_t tick = 100000;
    dlg.SetTickSourceForTesting([&tick] { return tick; });
    dlg.InitDialog();
    constexpr int64_t MiB = 1048576;
    // Sends one progress note per entry in `done` and advances the tick after each one. For a
    // final state of 2 or 4 it then sends one more note carrying that state, the error code and
    // the response text. For example, task 11 sends two notes in state 1 (0 bytes, then 1 MiB),
    // then one in state 4 with error 18001.
    auto notify = [&](int id, int type, int state, const wchar_t* name, int64_t size,
                      std::initializer_list<int64_t> done, int error = 0,
                      const wchar_t* answer = L"") {
        stTransItemData item;
        item.taskId = id;
        item.taskType = type;
        item.workspaceId = L"ws";
        item.localFileName = name;
        item.localFolder = L"/home/demo/Kivo云/";
        item.fileSize = size;
        // While progress runs, a task that ends in state 2 is reported as 0 and one that ends in
        // state 4 as 1. Any other state is sent as it stands and is never followed by a final
        // note.
        item.state = state == 2 ? 0 : state == 4 ? 1 : state;
        for (int64_t d : done) {
            item.doneSize = d;
            dlg.ApplyTaskNotify(item);
            tick += 1000;
        }
        item.state = state;
        item.errorCode = error;
        item.responseText = answer;
        if (state == 2 || state == 4) dlg.ApplyTaskNotify(item);
        // Delivers the events the dialog posted to itself for this task before the next task is
        // fed.
        QCoreApplication::sendPostedEvents(&dlg, 0);
    };
    notify(1, 1, 2, L"Kivo 使用手册.pdf", 3 * MiB, {0, 3 * MiB});
    notify(2, 0, 2, L"2024 年度预算表.xlsx", 420 * 1024, {0, 420 * 1024});
    notify(3, 1, 2, L"效果图-大堂.png", 6 * MiB, {0, 6 * MiB});
    // A zero-size entry with a single note at zero bytes.
    notify(4, 1, 2, L"施工图纸", 0, {0});
    notify(10, 0, 3, L"施工方案-第二版.docx", 18 * MiB, {0, 5 * MiB});
    notify(11, 0, 4, L"会议纪要 0312.pdf", 2 * MiB, {0, MiB}, 18001,
           LR"({"message":"空间容量不足，请联系管理员扩容","result":"fail"})");
    notify(12, 1, 4, L"现场照片.zip", 240 * MiB, {0, 80 * MiB}, 12029);
    notify(13, 1, 0, L"结构计算书.pdf", 35 * MiB, {0});
    notify(14, 1, 1, L"项目总装模型-A 区.rvt", 1288 * MiB, {0, 120 * MiB, 296 * MiB, 312 * MiB});
    notify(15, 0, 1, L"季度汇报 2024 Q3.pptx", 48 * MiB,
           {0, 20 * MiB, 29 * MiB, 30 * MiB + 700 * 1024});
    bool ok = true;
    dlg.ShowTransferringTab();
    ok &= Save(&dlg, out + QStringLiteral("/translist-transferring.png"));
    dlg.ShowFinishedTab();
    ok &= Save(&dlg, out + QStringLiteral("/translist-finished.png"));
    // A second dialog that gets no notes shows the list with nothing in it; it uses the same
    // engine calls.
    kivo::ui::CTransListDlg empty(nullptr, engine);
    empty.InitDialog();
    ok &= Save(&empty, out + QStringLiteral("/translist-empty.png"));
    if (language.isNull()) {
        qunsetenv("LC_ALL");
    } else {
        qputenv("LC_ALL", language);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before QApplication is constructed, which is why this comes
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 for a skin that fails to load or any failed shot, 0 when
    // every file was written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivo-screenshot OUTPUT_FOLDER [SKIN_FILE]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Without a second argument, the skin comes from the folder built into the program through
    // KIVO_SKIN_SOURCE.
    const QString skin = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat");
    // Any nonzero result from dsLoadSkin counts as failure and stops before any dialog is built.
    if (dsLoadSkin(skin.toStdWString().c_str(), 1) != 0) {
        std::fprintf(stderr, "cannot load the skin %s\n", qPrintable(skin));
        return 1;
    }
    bool ok = true;
    NoVault vault;
    // Builds a fresh login dialog for each background 1 to 3, giving login-1.png to login-3.png.
    for (int background = 1; background <= 3; ++background) {
        kivo::ui::CLoginDlg login(vault);
        login.InitDialog();
        login.SetBackground(background);
        login.UserEdit()->setText(QStringLiteral("demo"));
        login.PasswordEdit()->setText(QStringLiteral("kivo-demo"));
        ok &= Save(&login, QStringLiteral("%1/login-%2.png").arg(out).arg(background));
    }
    {
        kivo::ui::CLoginDlg login(vault);
        login.InitDialog();
        login.SetBackground(1);
        login.UserEdit()->setText(QStringLiteral("demo"));
        login.PasswordEdit()->setText(QStringLiteral("wrong"));
        // Puts entry 106 of the string table into the error line and shows the line explicitly.
        login.ErrorLine()->setText(QString::fromStdWString(kivo::LoadString(106)));
        login.ErrorLine()->show();
        ok &= Save(&login, out + QStringLiteral("/login-error.png"));
    }
    {
        kivo::ui::CKivoSettingDlg settings;
        settings.InitDialog();
        settings.RootEdit()->setText(QDir::homePath() + QStringLiteral("/Kivo云"));
        settings.AutostartBox()->setChecked(true);
        ok &= Save(&settings, out + QStringLiteral("/settings.png"));
    }
    {
        QMessageBox* box =
            kivo::ui::CreateKivoMessageBox(nullptr, QStringLiteral("系统参数错误,不能随系统启动"),
                                           QMessageBox::Ok, QMessageBox::Warning);
        // The box is deleted here after its shot, so the box returned by CreateKivoMessageBox
        // belongs to this caller.
        ok &= Save(box, out + QStringLiteral("/message-box.png"));
        delete box;
    }
    // `&=` does not short-circuit, so every shot runs even after an earlier one failed.
    ok &= SaveTransferList(out);
    ok &= SaveMainWindowShots(out);
    return ok ? 0 : 1;
}
