#pragma once
// The per-user cache of the workspace list. The file is loaded into an in-memory database at
// first use, statements run against the copy, and the copy is written back to the file when
// the library unloads.

#include <memory>
#include <string>

struct sqlite3;
class WorkSpaceElement;

class CKivoDb {
public:
    static std::shared_ptr<CKivoDb> GetInstance();
    ~CKivoDb();

    bool CreateTable();
    void WriteWorkSpace(const WorkSpaceElement& element);
    // Id of the first cached workspace named `name`; false when there is none.
    bool FindIdByName(const std::wstring& name, std::wstring& id);

private:
    CKivoDb() = default;
    void Open();

    sqlite3* m_file = nullptr;
    sqlite3* m_memory = nullptr;
};
