#pragma once
// Message boxes of the program: always captioned with the display name "Kivo云空间".

#include <QMessageBox>
#include <QString>

namespace kivo::ui {

inline constexpr const char16_t* kDisplayName = u"Kivo云空间";

// Shows `text` with the given buttons; returns the button pressed.
QMessageBox::StandardButton KivoMessageBox(QWidget* parent, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::Icon icon = QMessageBox::Information);

// Builds the box without showing it (tests and callers that show it themselves).
QMessageBox* CreateKivoMessageBox(QWidget* parent, const QString& text,
                                  QMessageBox::StandardButtons buttons, QMessageBox::Icon icon);

}  // namespace kivo::ui
