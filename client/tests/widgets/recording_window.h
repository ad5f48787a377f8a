#pragma once
// A window that records the messages posted to it.

#include <vector>

#include "ui/skin_dialog.h"

namespace kivo::test {

class CRecordingWindow : public kivo::ui::CSkinDialog {
public:
    struct Message {
        unsigned number;
        uintptr_t wParam;
        intptr_t lParam;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> received;

protected:
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        received.push_back({message, wParam, lParam});
        return true;
    }
};

}  // namespace kivo::test
