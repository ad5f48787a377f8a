// Renders the program's dialogs offscreen into PNG files for review:
//   kivo-screenshot OUTPUT_FOLDER [SKIN_FILE]
// Run it with a throw-away HOME (scripts/screenshot does): the dialogs read the kernel's
// paths and the configuration database like the program does.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "desktop/password_vault.h"
#include "skin/skin.h"
#include "strings/string_table.h"
#include "ui/login_dialog.h"
#include "ui/message_box.h"
#include "ui/settings_dialog.h"

namespace {

// Remembers nothing: the screenshots never touch a keyring.
class NoVault : public kivo::desktop::PasswordVault {
public:
    bool Store(const std::string&, const std::string&, const std::string&,
               std::string& why) override {
        why = "screenshots keep no passwords";
        return false;
    }
    std::optional<std::string> Lookup(const std::string&, const std::string&,
                                      std::string&) override {
        return std::nullopt;
    }
    bool Remove(const std::string&, const std::string&, std::string&) override { return true; }
};

bool Save(QWidget* widget, const QString& path) {
    widget->show();
    QApplication::processEvents();
    const bool ok = widget->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    widget->hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivo-screenshot OUTPUT_FOLDER [SKIN_FILE]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString skin = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat");
    if (dsLoadSkin(skin.toStdWString().c_str(), 1) != 0) {
        std::fprintf(stderr, "cannot load the skin %s\n", qPrintable(skin));
        return 1;
    }
    bool ok = true;
    NoVault vault;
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
        ok &= Save(box, out + QStringLiteral("/message-box.png"));
        delete box;
    }
    return ok ? 0 : 1;
}
