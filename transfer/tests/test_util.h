/*
 * Gives the engine's tests a throwaway data folder, a UTF-8 to wide-string converter, a
 * thread-safe sink for the engine's notifications, and plain readers for files, folder listings
 * and the done-task table. The engine calls Recorder's static Callback on its own thread. Callback
 * copies each notification into a Note and wakes any waiters, while the test thread blocks in
 * WaitFor or WaitFinal until the collected notes satisfy a condition.
 */
#pragma once
// Helpers shared by the engine's tests.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZUL.UploadDownload/CloudDocTypes.h"

namespace zul_test {

inline std::wstring W(const std::string& s);

// A fresh folder below the system's temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "kivo-ud-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::wstring wpath() const;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// UTF-8 to a wide string (independent of the C locale).
inline std::wstring W(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of continuation bytes; for example, 0xE4 is
        // below 0xF0, so two follow.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // Each continuation byte adds six bits: for "中" (E4 B8 AD) cp goes 0x4, then 0x138, then
        // 0x4E2D. The bound stops at the string's end, so a cut-off final sequence keeps only the
        // bits that are present.
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(static_cast<wchar_t>(cp));
        i += 1 + extra;
    }
    return out;
}

inline std::wstring TempDir::wpath() const { return W(path_); }

// A copy of one notification.
struct Note {
    int id, type, state, error;
    int64_t size, done;
    std::wstring workspace, fileId, cloudFolder, name, folder, response;
};

// Collects every notification the engine delivers (the callback is a plain function).
class Recorder {
public:
    // A function-local static, so every test in the process shares one recorder and calls Clear to
    // start afresh.
    static Recorder& Get() {
        static Recorder r;
        return r;
    }
    static void Callback(const CLOUD_DOC_UD::CloudDocTaskNotify* n) {
        // The Note is built before the lock is taken, so the getters run outside it and nothing
        // reads the pointer after Callback returns.
        Note note{n->GetTaskId(),        n->GetTaskType(),      n->GetState(),
                  n->GetErrorCode(),     n->GetFileSize(),      n->GetDoneSize(),
                  n->GetWorkspaceId(),   n->GetCloudFileId(),   n->GetCloudFolderPath(),
                  n->GetLocalFileName(), n->GetLocalFolder(),   n->GetResponseText()};
        Recorder& r = Get();
        std::lock_guard<std::mutex> lock(r.mutex_);
        r.notes_.push_back(note);
        r.cv_.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.clear();
    }
    std::vector<Note> Notes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    std::vector<Note> For(int id) {
        std::vector<Note> out;
        // Goes through Notes(), which takes the lock, so For cannot be called from inside a
        // WaitFor predicate, which already holds it.
        for (const Note& n : Notes())
            if (n.id == id) out.push_back(n);
        return out;
    }
    // Waits until `pred` holds for the notes collected so far.
    bool WaitFor(const std::function<bool(const std::vector<Note>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // pred runs with mutex_ held at each wake-up; the result is false only when the timeout
        // passes with pred still false.
        return cv_.wait_for(lock, timeout, [&] { return pred(notes_); });
    }
    // Waits for a final state (2, 3 or 4) of task `id`; returns that note's state or -1.
    int WaitFinal(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        int state = -1;
        // The first final note of the id in arrival order decides; if none arrives in time, state
        // stays -1.
        WaitFor([&](const std::vector<Note>& notes) {
            for (const Note& n : notes)
                if (n.id == id && n.state >= 2) {
                    state = n.state;
                    return true;
                }
            return false;
        }, timeout);
        return state;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Note> notes_;
};

// Rows of udrecords.dat's T_DONE_TASKS, read with plain SQL.
struct Row {
    int id, type;
    std::string workspace, cloudInfo, localPath;
    int64_t size;
    int revision;
    std::string time;
};

inline std::vector<Row> ReadDoneRows(const std::string& dbPath) {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    // A read-only open does not create a missing file, so the result is an empty list; the handle
    // is closed either way because SQLite may return one on failure.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM T_DONE_TASKS ORDER BY F_ID;", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            // SELECT * ties these indices to the table's column order; a NULL text column reads as
            // an empty string.
            rows.push_back(Row{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), text(2), text(3),
                               text(4), sqlite3_column_int64(st, 5), sqlite3_column_int(st, 6), text(7)});
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

inline void WriteFile(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

inline std::string ReadWhole(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file reads as an empty string, the same as an empty file.
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Names in a folder (to see that no temporary or partial file stayed behind).
inline std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form gives an empty list for a missing folder; sorting lets tests compare
    // against a fixed vector.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zul_test
