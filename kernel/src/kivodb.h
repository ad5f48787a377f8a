#pragma once
// The per-user cache of the workspace list. The file of the signed-in user is loaded into an
// in-memory database, statements run against the copy, and the copy is written back to the
// file when another user signs in and when the library unloads.

#include <memory>
#include <string>

struct sqlite3;
class WorkSpaceElement;

class CKivoDb {
public:
    // The cache of the user signed in now: the first call opens it, a call after another user
    // has signed in writes the previous user's copy back and opens the new user's file.
    static std::shared_ptr<CKivoDb> GetInstance();
    ~CKivoDb();

    bool CreateTable();
    void WriteWorkSpace(const WorkSpaceElement& element);
    // Id of the first cached workspace named `name`; false when there is none.
    bool FindIdByName(const std::wstring& name, std::wstring& id);

private:
    CKivoDb() = default;
    void Open(long long userId);
    // Writes the memory copy back to the file and closes both connections.
    void Close();

    long long m_userId = 0;
    sqlite3* m_file = nullptr;
    sqlite3* m_memory = nullptr;
};
