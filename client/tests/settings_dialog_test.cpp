// The settings dialog: the download root row, the refused Cancel, the autostart box, and the
// transfer speed limits.

#include <VQKernel/VQKernel.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "platform/text.h"
#include "test_environment.h"
#include "ui/autostart_switch.h"
#include "ui/root_path_store.h"
#include "ui/settings_dialog.h"
#include "ui/speed_limit_store.h"

namespace {

namespace fs = std::filesystem;
using kivo::ui::CAutoStart;
using kivo::ui::CKivoSettingDlg;
using kivo::ui::CRootPathStore;
using kivo::ui::CSpeedLimitStore;
using kivo::ui::SpeedLimits;

// Test databases live under the test home so that they are kept apart from the user's real files.
fs::path TempDb(const char* name) { return fs::path(kivo::test::TestHome()) / name; }

// Converts through the UTF-8 form of the path, the wide form that the stores take.
std::wstring W(const fs::path& p) { return kivo::platform::Utf8ToWide(p.string()); }

TEST(RootPathStore, RoundTripsPathsAsUtf16LittleEndianBlobs) {
    const fs::path db = TempDb("roots.dat");
    // Removing the file first makes the store create it, so the cases start with no rows.
    fs::remove(db);
    CRootPathStore store(W(db));
    struct Case {
        long long user;
        std::wstring root;
    };
    // The user ids include a negative one and the largest 64-bit value, and the paths include
    // non-ASCII text and spaces.
    const Case cases[] = {
        {7, L"/home/demo/Kivo云/"},    {8, L"/data/文档/报告 2024"},
        {9, L"/mnt/\U0001F4C1 files"},  // outside the basic plane: a surrogate pair in UTF-16
        {-1, L"/tmp/no profile"},      {9223372036854775807LL, L"/x"},
    };
    for (const auto& c : cases)
        ASSERT_EQ(store.Save(c.user, c.root), CRootPathStore::SaveResult::kSaved);
    for (const auto& c : cases) {
        auto loaded = store.Load(c.user);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, c.root);
    }
    // A user with no row gives an empty optional, not an empty string.
    EXPECT_FALSE(store.Load(12345).has_value());

    // Saving again for the same user replaces that user's one row.
    ASSERT_EQ(store.Save(7, L"/new"), CRootPathStore::SaveResult::kSaved);
    EXPECT_EQ(store.Load(7).value_or(L""), L"/new");

    // Opens the file directly with SQLite to check the stored layout, not just what the store
    // reads back.
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "SELECT count(*), typeof(F_ID) FROM T_KIVO_CFG2 WHERE F_ID='7'", -1,
                       &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    // The id 7 is stored as the text '7', and there is a single row for it after the second save.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "text");
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(handle, "SELECT F_ROOTPATH FROM T_KIVO_CFG2 WHERE F_ID='7'", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Copies exactly sqlite3_column_bytes bytes, so embedded zero bytes are kept.
    const std::string bytes(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                            sqlite3_column_bytes(stmt, 0));
    EXPECT_EQ(bytes, std::string("/\0n\0e\0w\0", 8));  // no terminator
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
}

// FromBlob takes raw bytes and their count, and ToBlob gives the bytes as a std::string.
TEST(RootPathStore, BlobsFromOtherWritersReadTheSame) {
    // Six bytes hold three UTF-16 units, with the low byte of each unit first.
    EXPECT_EQ(CRootPathStore::FromBlob("C\0:\0\\\0", 6), L"C:\\");
    // Little-endian order: the bytes 0x91, 0x4e read as the unit 0x4E91.
    EXPECT_EQ(CRootPathStore::FromBlob("\x91\x4e", 2), L"\u4e91");  // 云
    EXPECT_EQ(CRootPathStore::FromBlob("a\0b", 3), L"a");           // odd byte dropped
    // A character outside the basic plane becomes four bytes, two UTF-16 units.
    EXPECT_EQ(CRootPathStore::ToBlob(L"\U0001F4C1"), std::string("\x3d\xd8\xc1\xdc", 4));
}

// Each test starts with no configuration database and ends with the download root it found.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths_ = IVQKernel::GetInstance()->GetAppPathPtr();
        savedRoot_ = paths_->GetDownloadPath();
        // Removing the configuration database drops any root or limits stored by an earlier test.
        fs::remove(kivo::platform::WideToUtf8(paths_->GetAppCfgDbPath()));
    }
    // Restores the root even when a test changed it through the dialog or SetRootPath.
    void TearDown() override { paths_->SetRootPath(savedRoot_); }
    std::shared_ptr<CAppPath> paths_;
    std::wstring savedRoot_;
};

TEST_F(SettingsDialogTest, OkStoresTheChosenFolderForTheUser) {
    // The folder name has non-ASCII characters and a space, so it is checked through the
    // conversions between narrow and wide text.
    const fs::path chosen = fs::path(kivo::test::TestHome()) / "下载 目录";
    fs::create_directories(chosen);
    CKivoSettingDlg dialog;
    dialog.InitDialog();
    // The edit starts with the current root and is read-only, so only the folder picker changes
    // it.
    EXPECT_EQ(dialog.RootEdit()->text().toStdWString(), savedRoot_);
    EXPECT_TRUE(dialog.RootEdit()->isReadOnly());

    // A cancelled picker changes nothing; a chosen folder replaces the root in the edit.
    dialog.SetFolderPicker([](QWidget*, const QString&) { return QString(); });
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.RootEdit()->text().toStdWString(), savedRoot_);
    dialog.SetFolderPicker(
        [&](QWidget*, const QString&) { return QString::fromStdString(chosen.string()); });
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.RootEdit()->text().toStdString(), chosen.string());
    // Nothing is applied before OK.
    EXPECT_EQ(std::wstring(paths_->GetDownloadPath()), savedRoot_);

    // OK both applies the root to the paths object and stores it under the current user's id.
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(kivo::platform::WideToUtf8(paths_->GetDownloadPath()), chosen.string());
    const long long user = IVQKernel::GetInstance()->GetUsrPtr()->GetUsrId();
    // The stored value is read back through a fresh store on the same configuration database.
    EXPECT_EQ(CRootPathStore(paths_->GetAppCfgDbPath()).Load(user).value_or(L""), W(chosen));
}

// Cancel is refused while the root is empty, and allowed once there is one.
TEST_F(SettingsDialogTest, CancelIsRefusedWhileThereIsNoRoot) {
    struct Case {
        std::wstring root;
        bool closes;
    };
    const Case cases[] = {{L"", false}, {L"/srv/kivo", true}};
    for (const auto& c : cases) {
        paths_->SetRootPath(c.root);
        CKivoSettingDlg dialog;
        dialog.InitDialog();
        // The result is preset to 42 so that a refused reject() shows up as an unchanged result.
        dialog.setResult(42);
        dialog.reject();
        // An empty root keeps the dialog's result at 42, and a set root makes reject() end it as
        // Rejected.
        EXPECT_EQ(dialog.result(), c.closes ? int(QDialog::Rejected) : 42);
        EXPECT_EQ(std::wstring(paths_->GetDownloadPath()), c.root);  // Cancel keeps the old root
    }
}

// Closes the next message box and remembers its caption and text.
struct MessageBoxCatcher {
    QString caption;
    QString text;
    // The catcher is queued on the event loop, so it runs inside the nested loop of the modal box
    // that the next click opens.
    void Arm() {
        QTimer::singleShot(0, [this] { Catch(); });
    }
    // Checks again every 10 ms until a QMessageBox is the active modal widget, and only then
    // records it and closes it.
    void Catch() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this] { Catch(); });
            return;
        }
        caption = box->windowTitle();
        text = box->text();
        // Accepting the box ends its loop, so the click that opened it can return.
        box->accept();
    }
};

// The box writes or removes the autostart entry when it is clicked, not when OK is pressed.
TEST_F(SettingsDialogTest, AutostartBoxWritesAndRemovesTheEntryAtOnce) {
    const fs::path entry = fs::path(kivo::platform::WideToUtf8(kivo::platform::UserConfigDir())) /
                           "autostart" / "Kivo.desktop";
    fs::remove(entry);
    // Resets the process-wide autostart state so that the dialog starts unchecked.
    CAutoStart::Set(0, nullptr);
    CKivoSettingDlg dialog;
    dialog.InitDialog();
    EXPECT_FALSE(dialog.AutostartBox()->isChecked());

    dialog.AutostartBox()->click();
    ASSERT_TRUE(fs::exists(entry));
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The Exec line must hold the executable's path in double quotes; on failure the whole file is
    // printed.
    EXPECT_NE(
        text.find("Exec=\"" + kivo::platform::WideToUtf8(kivo::platform::ExecutablePath()) + "\""),
        std::string::npos)
        << text;
    // State is the process-wide value, and Query looks at the start-up entry; both must agree
    // after a successful write.
    EXPECT_EQ(CAutoStart::State(), 1);
    EXPECT_EQ(CAutoStart::Query(), 1);

    dialog.AutostartBox()->click();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(CAutoStart::State(), 0);
    EXPECT_EQ(CAutoStart::Query(), 0);

    // A reopened dialog shows the process-wide state, not a fresh look at the folder.
    CAutoStart::Set(1, nullptr);
    // Without the entry on disk, a reopened box that is still checked can only come from State.
    fs::remove(entry);
    CKivoSettingDlg reopened;
    reopened.InitDialog();
    EXPECT_TRUE(reopened.AutostartBox()->isChecked());
}

// A regular file named "autostart" stands where the folder belongs, so the entry cannot be
// written.
TEST_F(SettingsDialogTest, AnAutostartFolderThatCannotBeWrittenIsReported) {
    const fs::path config = fs::path(kivo::test::TestHome()) / "blocked-config";
    fs::create_directories(config);
    std::ofstream(config / "autostart") << "a file where the folder should be";
    // The old XDG_CONFIG_HOME is saved so that it can be restored at the end of the test.
    const std::string oldConfig = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    CKivoSettingDlg dialog;
    dialog.InitDialog();
    // The box starts unchecked, so the click below turns autostart on and tries to write the
    // entry.
    dialog.AutostartBox()->setChecked(false);
    MessageBoxCatcher catcher;
    // Armed before the click because the click does not return until the modal box is closed.
    catcher.Arm();
    dialog.AutostartBox()->click();
    EXPECT_EQ(catcher.caption, QStringLiteral("Kivo云空间"));
    EXPECT_EQ(catcher.text, QStringLiteral("系统参数错误,不能随系统启动"));
    // The box keeps the user's choice and the state follows it.
    EXPECT_TRUE(dialog.AutostartBox()->isChecked());
    EXPECT_EQ(CAutoStart::State(), 1);
    // The start-up query of an unreachable folder answers on.
    EXPECT_EQ(CAutoStart::Query(), 1);
    ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

}  // namespace

namespace {

// The limits handed to the engine, in bytes per second.
struct Applied {
    // Zero for a direction means that it has no limit.
    int64_t upload, download;
    bool operator==(const Applied&) const = default;
};
// Lets gtest print the recorded calls when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Applied& a) {
    return out << "(" << a.upload << ", " << a.download << ")";
}

// Limits go to the engine as bytes per second only on OK and at start, and a reopened dialog reads
// them back from the store.
TEST_F(SettingsDialogTest, SpeedLimitsAreOffByDefaultStoredAndHandedToTheEngine) {
    // A root is set because without one the dialog refuses Cancel, and reject() below must close
    // it.
    paths_->SetRootPath(L"/srv/kivo");
    const std::wstring db = paths_->GetAppCfgDbPath();
    std::vector<Applied> applied;
    auto record = [&](int64_t up, int64_t down) { applied.push_back({up, down}); };
    // At start the engine gets what is stored: nothing yet, so no limit.
    kivo::ui::ApplyStoredSpeedLimits(db, record);
    EXPECT_EQ(applied, (std::vector<Applied>{{0, 0}}));
    applied.clear();

    {
        CKivoSettingDlg dialog;
        // The setter is installed before InitDialog, and OK calls it.
        dialog.SetSpeedLimitSetter(record);
        dialog.InitDialog();
        // Every limit control must carry an accessible name.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 dialog.UploadLimitBox(), dialog.UploadLimitValue(), dialog.DownloadLimitBox(),
                 dialog.DownloadLimitValue()})
            EXPECT_FALSE(control->accessibleName().isEmpty());
        EXPECT_FALSE(dialog.UploadLimitBox()->isChecked());
        EXPECT_FALSE(dialog.DownloadLimitBox()->isChecked());
        EXPECT_FALSE(dialog.UploadLimitValue()->isEnabled());
        // A value field is enabled only while its box is ticked.
        EXPECT_FALSE(dialog.DownloadLimitValue()->isEnabled());

        // A ticked box opens its value; Cancel hands nothing over and stores nothing.
        dialog.UploadLimitBox()->click();
        EXPECT_TRUE(dialog.UploadLimitValue()->isEnabled());
        dialog.UploadLimitValue()->setValue(300);
        dialog.reject();
        EXPECT_TRUE(applied.empty());
        EXPECT_EQ(CSpeedLimitStore(db).Load(), SpeedLimits{});
    }

    // Each step: what the user sets before OK, what the engine gets, and what a reopened
    // dialog shows.
    const struct Step {
        bool uploadOn;
        int uploadKiB;
        bool downloadOn;
        int downloadKiB;
        Applied engine;
    } steps[] = {
        {true, 512, false, 1024, {512 * 1024, 0}},
        {true, 512, true, 2048, {512 * 1024, 2048 * 1024}},
        {false, 512, true, 1, {0, 1024}},  // the upload value is kept while it is off
        {true,
         SpeedLimits::kMaxKiB,
         true,
         SpeedLimits::kMaxKiB,
         {int64_t{SpeedLimits::kMaxKiB} * 1024, int64_t{SpeedLimits::kMaxKiB} * 1024}},
        {false, 7, false, 9, {0, 0}},
    };
    // The engine gets KiB times 1024 for a ticked box and 0 otherwise: for example, 512 KiB gives
    // 524288 bytes per second, and a download of 1 KiB gives 1024.
    for (const Step& s : steps) {
        applied.clear();
        {
            CKivoSettingDlg dialog;
            dialog.SetSpeedLimitSetter(record);
            // Each step starts from what the previous step stored, so the boxes are set explicitly
            // before OK.
            dialog.InitDialog();
            dialog.UploadLimitBox()->setChecked(s.uploadOn);
            dialog.UploadLimitValue()->setValue(s.uploadKiB);
            dialog.DownloadLimitBox()->setChecked(s.downloadOn);
            dialog.DownloadLimitValue()->setValue(s.downloadKiB);
            dialog.OkButton()->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        // Exactly one call per OK; the streamed upload value tells the steps apart in a failure
        // message.
        EXPECT_EQ(applied, (std::vector<Applied>{s.engine})) << s.uploadKiB;
        CKivoSettingDlg reopened;
        reopened.InitDialog();
        EXPECT_EQ(reopened.UploadLimitBox()->isChecked(), s.uploadOn);
        EXPECT_EQ(reopened.UploadLimitValue()->value(), s.uploadKiB);
        // A reopened dialog enables the upload value only when its box is stored as on.
        EXPECT_EQ(reopened.UploadLimitValue()->isEnabled(), s.uploadOn);
        EXPECT_EQ(reopened.DownloadLimitBox()->isChecked(), s.downloadOn);
        EXPECT_EQ(reopened.DownloadLimitValue()->value(), s.downloadKiB);
        // The next start hands the engine the same.
        applied.clear();
        kivo::ui::ApplyStoredSpeedLimits(db, record);
        // What was stored is handed over the same way at the next start.
        EXPECT_EQ(applied, (std::vector<Applied>{s.engine}));
    }
}

// The store's own table is written by hand to see how foreign or odd values are read back.
TEST(SpeedLimitStore, ReadsWhatOthersWroteWithinBounds) {
    const fs::path db = TempDb("limits.dat");
    // Each case: the stored rows, and the limits they read as.
    const struct Case {
        // Key and integer value pairs, inserted in order into the settings table.
        std::vector<std::pair<std::string, long long>> rows;
        SpeedLimits expected;
    } cases[] = {
        {{}, SpeedLimits{}},
        {{{"upload_limit_on", 1}, {"upload_limit_kib", 64}}, {true, 64, false, 1024}},
        {{{"download_limit_on", 7}, {"download_limit_kib", 0}}, {false, 1024, true, 1024}},
        {{{"download_limit_on", 1}, {"download_limit_kib", -5}}, {false, 1024, true, 1024}},
        {{{"upload_limit_on", 1}, {"upload_limit_kib", 1LL << 40}}, {true, 1024, false, 1024}},
        {{{"upload_limit_on", 0}, {"upload_limit_kib", 1}, {"other", 5}}, {false, 1, false, 1024}},
    };
    // A flag of 7 counts as on, a KiB value of 0, -5 or 2^40 reads as 1024, and an unknown key is
    // ignored.
    for (const Case& c : cases) {
        // Each case gets a new file, so that rows from the previous case are gone.
        fs::remove(db);
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle,
                               "CREATE TABLE T_KIVO_SETTINGS(F_KEY TEXT PRIMARY KEY,F_VALUE "
                               "INTEGER)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const auto& [key, value] : c.rows) {
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(handle, "INSERT INTO T_KIVO_SETTINGS VALUES(?,?)", -1,
                                         &stmt, nullptr),
                      SQLITE_OK);
            // SQLITE_TRANSIENT makes SQLite copy the key before the string goes out of scope.
            sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 2, value);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(handle);
        const SpeedLimits read = CSpeedLimitStore(W(db)).Load();
        EXPECT_EQ(read, c.expected) << c.rows.size();
    }
    // No database to be had: no limits, and nothing stored.
    const fs::path nowhere = fs::path(kivo::test::TestHome()) / "no-such-dir" / "cfg.dat";
    EXPECT_EQ(CSpeedLimitStore(W(nowhere)).Load(), SpeedLimits{});
    // Save reports the failure as false instead of throwing.
    EXPECT_FALSE(CSpeedLimitStore(W(nowhere)).Save({true, 5, true, 5}));
}

}  // namespace
