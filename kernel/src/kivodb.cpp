/*
 * Keeps each user's workspace cache as a SQLite file copied whole into an in-memory database.
 * GetInstance opens the copy for the signed-in user and switches files when the user id changes.
 * Statements run only on the memory connection, and Close copies it back with the backup API
 * before both connections close. Failures go to the kernel log, except while the library unloads.
 */
#include "kivodb.h"

#include <sqlite3.h>

#include <mutex>

#include "VQKernel/apppath.h"
#include "VQKernel/ivqkernel.h"
#include "VQKernel/log.h"
#include "VQKernel/workspaceelement.h"
#include "VQKernel/zulusr.h"
#include "platform/files.h"
#include "platform/sqlite_close.h"
#include "platform/text.h"

namespace {

// How long, in milliseconds, a connection waits on a locked database before a statement gives up:
// 60000 is one minute.
constexpr int kBusyTimeoutMs = 60000;
// Callers already serialise every use under the model lock, so the connections need no
// mutexes of their own (which also keeps the two copy directions from ordering locks).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// F_ID is the primary key, so the REPLACE below overwrites the row of a workspace already cached
// under the same id instead of adding a second one.
const char16_t* kCreateTable =
    u"CREATE TABLE IF NOT EXISTS T_KIVO_WS_NEW(\tF_ID TEXT PRIMARY KEY,\tF_NAME TEXT,"
    u"\tF_TYPE INTEGER,\tF_DESC TEXT,\tF_LOGO TEXT,\tF_STATUS INTEGER,"
    u"\tF_MEMBER_COUNT INTEGER,\tF_CREATER TEXT,\tF_CREATE_TIME INTEGER)";
const char16_t* kReplaceRow =
    u"REPLACE INTO [T_KIVO_WS_NEW](F_ID,F_NAME,F_TYPE,F_DESC,F_LOGO,F_STATUS,F_MEMBER_COUNT,"
    u" F_CREATER,F_CREATE_TIME)VALUES(?,?,?,?,?,?,?,?,?);";
// The name is bound, never pasted into the text: any name, quotes included, is found.
const char16_t* kFindByName = u"SELECT * FROM T_KIVO_WS_NEW WHERE F_NAME=?";

// Set while the library unloads: the kernel's log may already be gone then.
bool g_unloading = false;

// A null connection still logs, with an empty detail.
void LogError(const std::wstring& what, sqlite3* db) {
    if (g_unloading) return;
    std::wstring detail = db ? kivo::platform::Utf8ToWide(sqlite3_errmsg(db)) : std::wstring();
    IVQKernel::GetInstance()->GetLogPtr()->Err() << what << L": " << detail << std::endl;
}

void CopyAll(sqlite3* to, sqlite3* from) {
    // Copies every page of `from` into `to`, replacing what `to` held. Step -1 does it in one
    // pass, and finish runs whether or not the step succeeded, so the backup object is released in
    // both cases.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        LogError(L"缓存数据库复制失败", to);
        return;
    }
    int step = sqlite3_backup_step(backup, -1);
    int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finish != SQLITE_OK) LogError(L"缓存数据库复制失败", to);
}

void Close(sqlite3*& db) {
    if (kivo::platform::CloseSqlite(db) != SQLITE_OK && !g_unloading) {
        IVQKernel::GetInstance()->GetLogPtr()->Warn()
            << L"缓存数据库关闭时仍有语句未完成" << std::endl;
    }
}

void BindWide(sqlite3_stmt* stmt, int index, const std::wstring& text) {
    // The length argument is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the
    // text because utf16 is destroyed on return.
    std::u16string utf16 = kivo::platform::WideToUtf16(text);
    sqlite3_bind_text16(stmt, index, utf16.data(), static_cast<int>(utf16.size() * 2),
                        SQLITE_TRANSIENT);
}

void BindNarrow(sqlite3_stmt* stmt, int index, const std::string& text) {
    BindWide(stmt, index, kivo::platform::AnsiToWide(text));
}

std::mutex g_mutex;
std::shared_ptr<CKivoDb> g_instance;

}  // namespace

std::shared_ptr<CKivoDb> CKivoDb::GetInstance() {
    // The user id is read before g_mutex is taken, so that call never runs with g_mutex held.
    // Without a profile the id is -1 and the cache file is then "-1.db".
    long long user = IVQKernel::GetInstance()->GetUsrPtr()->GetUsrId();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_instance) {
        g_instance = std::shared_ptr<CKivoDb>(new CKivoDb());
        g_instance->Open(user);
    } else if (g_instance->m_userId != user) {
        // Another user signed in: this user's own file, never the previous user's.
        g_instance->Close();
        g_instance->Open(user);
    }
    return g_instance;
}

void CKivoDb::Open(long long userId) {
    auto kernel = IVQKernel::GetInstance();
    m_userId = userId;
    // One file per user in the data folder: user 42, for example, gives "<data dir>/42.db".
    std::wstring path = std::wstring(kernel->GetAppPathPtr()->GetDataDir()) + L"/" +
                        std::to_wstring(userId) + L".db";

    // Made private before SQLite creates it (SQLite gives new files the default mode).
    kivo::platform::EnsurePrivateFile(path);
    if (sqlite3_open_v2(kivo::platform::WideToUtf8(path).c_str(), &m_file, kOpenFlags, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(m_file, kBusyTimeoutMs);
    } else {
        LogError(L"打开缓存文件失败", m_file);
        ::Close(m_file);  // the memory copy then starts empty
    }

    if (sqlite3_open_v2(":memory:", &m_memory, kOpenFlags, nullptr) != SQLITE_OK) {
        kernel->GetLogPtr()->Err() << L"打开数据库失败" << std::endl;
        ::Close(m_memory);
        return;
    }
    sqlite3_busy_timeout(m_memory, kBusyTimeoutMs);
    // With no file the memory copy starts empty, and Close then skips the copy back because m_file
    // is null.
    if (m_file) CopyAll(m_memory, m_file);
}

void CKivoDb::Close() {
    // Copies back before closing. If either connection failed to open, the file keeps what it had.
    if (m_file && m_memory) CopyAll(m_file, m_memory);
    ::Close(m_file);
    ::Close(m_memory);
}

CKivoDb::~CKivoDb() {
    // Set first so the Close below logs nothing once the kernel's log may be gone.
    g_unloading = true;
    Close();
}

bool CKivoDb::CreateTable() {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(m_memory, kCreateTable, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return done;
}

void CKivoDb::WriteWorkSpace(const WorkSpaceElement& e) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(m_memory, kReplaceRow, -1, &stmt, nullptr) != SQLITE_OK) {
        LogError(L"缓存工作空间失败", m_memory);
        sqlite3_finalize(stmt);
        return;
    }
    BindNarrow(stmt, 1, e.id);
    BindWide(stmt, 2, e.name);
    sqlite3_bind_int64(stmt, 3, e.type);
    BindNarrow(stmt, 4, e.description);
    BindNarrow(stmt, 5, e.logoUrl);
    sqlite3_bind_int64(stmt, 6, e.status);
    sqlite3_bind_int64(stmt, 7, e.memberCount);
    BindNarrow(stmt, 8, e.creator);
    sqlite3_bind_int64(stmt, 9, e.createTime);
    // A failure leaves the in-memory registry as the only copy.
    if (sqlite3_step(stmt) != SQLITE_DONE) LogError(L"缓存工作空间失败", m_memory);
    sqlite3_finalize(stmt);
}

bool CKivoDb::FindIdByName(const std::wstring& name, std::wstring& id) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(m_memory, kFindByName, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    BindWide(stmt, 1, name);
    bool found = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        // Column 0 is F_ID, the table's first column. Only the first matching row is read, and a
        // NULL id counts as not found.
        const void* text = sqlite3_column_text16(stmt, 0);
        int bytes = sqlite3_column_bytes16(stmt, 0);
        if (text) {
            id = kivo::platform::Utf16ToWide(
                std::u16string_view(static_cast<const char16_t*>(text), bytes / 2));
            found = true;
        }
    }
    sqlite3_finalize(stmt);
    return found;
}
