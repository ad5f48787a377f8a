#pragma once
// Private messages of the transfer list window (the application range starts at 0x8000).

namespace kivo::ui {

inline constexpr unsigned WM_TRANSLIST_REFRESH = 0x8068;  // wParam: task id
inline constexpr unsigned WM_OPEN_DONE_FILE = 0x806A;     // wParam: row of the finished list
inline constexpr unsigned WM_OPEN_DONE_FOLDER = 0x806B;   // wParam: row of the finished list
inline constexpr unsigned WM_RETRY_TRANSFER = 0x8075;     // wParam: row of the running list

}  // namespace kivo::ui
