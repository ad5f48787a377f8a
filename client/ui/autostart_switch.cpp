/*
 * Keeps the start-at-log-on state in one atomic integer for the whole process. Query copies the
 * answer of the autostart entry into it, and Set writes or removes the entry and then stores the
 * requested flag.
 */
#include "autostart_switch.h"

#include <atomic>

#include "desktop/autostart_entry.h"
#include "message_box.h"
#include "platform/paths.h"

namespace kivo::ui {
namespace {

std::atomic<int> g_state{1};

}  // namespace

int CAutoStart::State() { return g_state.load(); }

int CAutoStart::Query() {
    const int answer = desktop::AutostartEntry().Query();
    g_state = answer;
    return answer;
}

void CAutoStart::Set(int flag, QWidget* parent) {
    desktop::AutostartEntry entry;
    if (flag == 0) {
        entry.Disable();
    } else if (!entry.Enable(platform::ExecutablePath())) {
        KivoMessageBox(parent, QStringLiteral("系统参数错误,不能随系统启动"), QMessageBox::Ok,
                       QMessageBox::Warning);
    }
    // The flag is stored even when Enable failed, so State reports what was asked for, not what is
    // on disk.
    g_state = flag;
}

}  // namespace kivo::ui
