/*
 * Merges the watcher's notifications into a table keyed by path and turns entries that have stayed
 * quiet for kSettleMs into log lines. Added, removed and modified notifications go through Record,
 * while renames chain through OnFileRenamed. SettlePendingChanges is called from outside. Every
 * table access holds tableLock_, so notification and settling threads can interleave.
 */
#include "watch/kivo_change_handler.h"

#include <VQKernel/VQKernel.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/text.h"

namespace kivo::watch {

namespace {

// The error_code overload makes a vanished path count as no folder instead of throwing.
bool IsFolder(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_directory(platform::WideToUtf8(path), ec);
}

}  // namespace

CKivoChangeHandler::CKivoChangeHandler(TickSource tick, LogSink log)
    : tick_(std::move(tick)), log_(std::move(log)) {
    if (!tick_) tick_ = &platform::TickCount;
}

CKivoChangeHandler::~CKivoChangeHandler() {
    // Before the table goes: no notification may arrive while it is torn down.
    DetachFromWatcher();
}

void CKivoChangeHandler::OnFileAdded(const std::wstring& path) { Record(kPendingAdded, path); }

void CKivoChangeHandler::OnFileRemoved(const std::wstring& path) { Record(kPendingRemoved, path); }

void CKivoChangeHandler::OnFileModified(const std::wstring& path) {
    // A folder's own modification is only the trace of changes inside it.
    if (IsFolder(path)) return;
    Record(kPendingModified, path);
}

// A removal erases whatever was filed, so added-then-removed leaves nothing. Without an entry, a
// removal files one that later settles without a log line. A modification ORs its flag and
// restarts the clock, and a repeated addition keeps the first time.
void CKivoChangeHandler::Record(int flag, const std::wstring& path) {
    std::lock_guard guard(tableLock_);
    const uint32_t now = tick_();
    auto it = pending_.find(path);
    if (it == pending_.end()) {
        pending_.emplace(path, PendingEntry{path, flag, {}, now});
        return;
    }
    if (flag == kPendingRemoved) {
        pending_.erase(it);
    } else if (flag == kPendingModified) {
        it->second.flags |= kPendingModified;
        it->second.lastTick = now;
    }
    // A second addition changes nothing.
}

void CKivoChangeHandler::OnFileRenamed(const std::wstring& oldPath, const std::wstring& newPath) {
    // A rename is looked up under its new name and filed under its old one.
    std::lock_guard guard(tableLock_);
    const uint32_t now = tick_();
    auto underNew = pending_.find(newPath);
    if (underNew == pending_.end()) {
        pending_.try_emplace(oldPath, PendingEntry{oldPath, kPendingRenamed, newPath, now});
        return;
    }
    // Example: a rename b->c is filed under b. A later a->b finds that entry, erases it and files
    // a with new name c. An entry already under oldPath is left as it is by try_emplace.
    const std::wstring target =
        underNew->second.newPath.empty() ? newPath : underNew->second.newPath;
    pending_.erase(underNew);
    pending_.try_emplace(oldPath, PendingEntry{oldPath, kPendingRenamed, target, now});
}

void CKivoChangeHandler::SettlePendingChanges() {
    std::lock_guard guard(tableLock_);
    const uint32_t now = tick_();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const PendingEntry& entry = it->second;
        // The unsigned difference keeps ages right when the tick wraps past zero.
        if (static_cast<uint32_t>(now - entry.lastTick) < kSettleMs) {
            ++it;
            continue;
        }
        if (entry.flags & kPendingRenamed) Log(entry.newPath + L" to " + entry.path);
        if (entry.flags & (kPendingModified | kPendingAdded)) {
            Log((IsFolder(entry.path) ? L"create dir:" : L"upload file:") + entry.path);
        }
        it = pending_.erase(it);
    }
}

std::map<std::wstring, PendingEntry> CKivoChangeHandler::GetPendingChanges() const {
    std::lock_guard guard(tableLock_);
    return pending_;
}

void CKivoChangeHandler::Log(const std::wstring& line) const {
    if (log_) {
        log_(line);
        return;
    }
    IVQKernel::GetInstance()->GetLogPtr()->Info() << line << std::endl;
}

}  // namespace kivo::watch
