#pragma once
// The base of the main window: a skinned dialog that receives the request layer's posted
// completion messages. It adds nothing to CDialogEx2.

#include "dialog_ex2.h"

namespace kivo::ui {

class CZULCallWnd : public CDialogEx2 {
    Q_OBJECT
public:
    using CDialogEx2::CDialogEx2;
};

}  // namespace kivo::ui
