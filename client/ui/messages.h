#pragma once
// Private window messages of the program (the application range starts at 0x8000). The
// numbers live in the Qt-free request layer, which posts most of them; the windows reach
// them here as kivo::ui::WM_...

#include <caller/window_messages.h>

namespace kivo::ui {

using namespace kivo::messages;

// The activation message that a second start sends to the first instance's windows.
inline constexpr const char* kActivationMessageName = "{A749D602-FBC5-4D0F-A2AD-50D520CE7424}";

}  // namespace kivo::ui
