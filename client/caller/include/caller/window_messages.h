#pragma once
// Private window messages of the program (the application range starts at 0x8000). Qt-free,
// so the request layer posts the same numbers that the windows handle.

namespace kivo::messages {

inline constexpr unsigned kAppMessageBase = 0x8000;

inline constexpr unsigned WM_LOGIN_RESULT = 0x8064;     // wParam: result code of the sign-in
inline constexpr unsigned WM_USERINFO_DONE = 0x8065;    // wParam: parse result
inline constexpr unsigned WM_WORKSPACES_DONE = 0x8066;  // wParam: parse result
inline constexpr unsigned WM_TRAY_NOTIFY = 0x8067;
inline constexpr unsigned WM_REFRESH_LIST = 0x8069;
inline constexpr unsigned WM_TRANSFER_STATE = 0x806C;
inline constexpr unsigned WM_FOLDER_UP = 0x806D;
inline constexpr unsigned WM_SET_ITEM_ICON = 0x806E;
inline constexpr unsigned WM_DOWNLOADS_DONE = 0x806F;
inline constexpr unsigned WM_NODES_ADDED = 0x8070;
inline constexpr unsigned WM_QUOTA_DONE = 0x8071;
inline constexpr unsigned WM_SHOW_TIP = 0x8072;
inline constexpr unsigned WM_NODES_DELETED = 0x8073;
inline constexpr unsigned WM_NO_PREVIEW = 0x8076;
// A preview address is waiting in CZULCaller::TakePreviewUrls(); the window opens it in the
// desktop browser.
inline constexpr unsigned WM_OPEN_PREVIEW = 0x8077;
// The service refused to refresh the session's token: the user has to sign in again.
inline constexpr unsigned WM_SESSION_EXPIRED = 0x807B;

}  // namespace kivo::messages
