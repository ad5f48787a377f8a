#pragma once
// Start at log-on as the program sees it: a process-wide state (1 until the start-up asks),
// the query, and the switch that shows "系统参数错误,不能随系统启动" when the entry cannot
// be written.

class QWidget;

namespace kivo::ui {

class CAutoStart {
public:
    // The process-wide state: 1 at first, then the last query or change.
    static int State();

    // Asks the autostart folder; the answer also becomes the state.
    static int Query();

    // Switches on (writes the entry for the running program) or off (removes it). Switching
    // on without access shows the message box over `parent`; switching off without access
    // fails silently. The state becomes `flag` in every case.
    static void Set(int flag, QWidget* parent);
};

}  // namespace kivo::ui
