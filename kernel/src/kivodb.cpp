#include "kivodb.h"

#include <sqlite3.h>

#include <mutex>

#include "VQKernel/apppath.h"
#include "VQKernel/ivqkernel.h"
#include "VQKernel/log.h"
#include "VQKernel/workspaceelement.h"
#include "VQKernel/zulusr.h"
#include "platform/text.h"

namespace {

constexpr int kBusyTimeoutMs = 60000;
// Callers already serialise every use under the model lock, so the connections need no
// mutexes of their own (which also keeps the two copy directions from ordering locks).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

const char16_t* kCreateTable =
    u"CREATE TABLE IF NOT EXISTS T_KIVO_WS_NEW(\tF_ID TEXT PRIMARY KEY,\tF_NAME TEXT,"
    u"\tF_TYPE INTEGER,\tF_DESC TEXT,\tF_LOGO TEXT,\tF_STATUS INTEGER,"
    u"\tF_MEMBER_COUNT INTEGER,\tF_CREATER TEXT,\tF_CREATE_TIME INTEGER)";
const char16_t* kReplaceRow =
    u"REPLACE INTO [T_KIVO_WS_NEW](F_ID,F_NAME,F_TYPE,F_DESC,F_LOGO,F_STATUS,F_MEMBER_COUNT,"
    u" F_CREATER,F_CREATE_TIME)VALUES(?,?,?,?,?,?,?,?,?);";
// The name is bound, never pasted into the text: any name, quotes included, is found.
const char16_t* kFindByName = u"SELECT * FROM T_KIVO_WS_NEW WHERE F_NAME=?";

void CopyAll(sqlite3* to, sqlite3* from) {
    if (sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main")) {
        sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
}

void BindWide(sqlite3_stmt* stmt, int index, const std::wstring& text) {
    std::u16string utf16 = kivo::platform::WideToUtf16(text);
    sqlite3_bind_text16(stmt, index, utf16.data(), static_cast<int>(utf16.size() * 2),
                        SQLITE_TRANSIENT);
}

void BindNarrow(sqlite3_stmt* stmt, int index, const std::string& text) {
    BindWide(stmt, index, kivo::platform::AnsiToWide(text));
}

std::shared_ptr<CKivoDb> g_instance;
std::once_flag g_opened;

}  // namespace

std::shared_ptr<CKivoDb> CKivoDb::GetInstance() {
    std::call_once(g_opened, [] {
        g_instance = std::shared_ptr<CKivoDb>(new CKivoDb());
        g_instance->Open();
    });
    return g_instance;
}

void CKivoDb::Open() {
    auto kernel = IVQKernel::GetInstance();
    std::wstring path = std::wstring(kernel->GetAppPathPtr()->GetDataDir()) + L"/" +
                        std::to_wstring(kernel->GetUsrPtr()->GetUsrId()) + L".db";

    if (m_file) sqlite3_close(m_file);
    m_file = nullptr;
    if (sqlite3_open_v2(kivo::platform::WideToUtf8(path).c_str(), &m_file, kOpenFlags, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(m_file, kBusyTimeoutMs);
    } else {
        sqlite3_close(m_file);  // the memory copy then starts empty
        m_file = nullptr;
    }

    if (m_memory) sqlite3_close(m_memory);
    m_memory = nullptr;
    if (sqlite3_open_v2(":memory:", &m_memory, kOpenFlags, nullptr) != SQLITE_OK) {
        kernel->GetLogPtr()->Err() << L"打开数据库失败" << std::endl;
        return;
    }
    sqlite3_busy_timeout(m_memory, kBusyTimeoutMs);
    if (m_file) CopyAll(m_memory, m_file);
}

CKivoDb::~CKivoDb() {
    if (m_file && m_memory) CopyAll(m_file, m_memory);
    if (m_file) sqlite3_close(m_file);
    if (m_memory) sqlite3_close(m_memory);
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
    sqlite3_step(stmt);  // failures leave the in-memory registry as the only copy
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
