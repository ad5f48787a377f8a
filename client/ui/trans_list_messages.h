#pragma once
// Private messages of the transfer list window (the application range starts at 0x8000).
// The window's own numbers stay clear of the program's other private messages
// (caller/window_messages.h), so a message posted to the wrong window is never mistaken.

namespace kivo::ui {

inline constexpr unsigned WM_TRANSLIST_REFRESH = 0x8068;  // wParam: task id
inline constexpr unsigned WM_OPEN_DONE_FILE = 0x806A;     // wParam: row of the finished list
inline constexpr unsigned WM_OPEN_DONE_FOLDER = 0x806B;   // wParam: row of the finished list
inline constexpr unsigned WM_RETRY_TRANSFER = 0x8075;     // wParam: row of the running list
// Per-task control from the row's buttons, each with the row of the running list in wParam:
// "btn_start" queues a stopped or failed task again under its id (the engine's StartTask),
// "btn_pause" stops a waiting or running one (StopTask), "btn_remove" drops the task and its
// row (DeleteTask).
inline constexpr unsigned WM_START_TRANSFER = 0x8078;
inline constexpr unsigned WM_PAUSE_TRANSFER = 0x8079;
inline constexpr unsigned WM_REMOVE_TRANSFER = 0x807A;

}  // namespace kivo::ui
