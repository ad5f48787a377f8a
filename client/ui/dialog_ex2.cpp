/*
 * Installs an application-wide event filter in the constructor and removes it in the destructor.
 * The filter eats Return, Enter and Escape for any widget whose window is this dialog.
 */
#include "dialog_ex2.h"

#include <QApplication>
#include <QKeyEvent>

namespace kivo::ui {

CDialogEx2::CDialogEx2(QWidget* parent) : CSkinDialog(parent) {
    // Key presses reach the focused child first; watch them all on their way in.
    qApp->installEventFilter(this);
}

CDialogEx2::~CDialogEx2() { qApp->removeEventFilter(this); }

bool CDialogEx2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                event->accept();
                // For ShortcutOverride the event is accepted, so no shortcut takes the key, and
                // false is returned so the key press still arrives. That KeyPress is then stopped
                // here by returning true.
                return event->type() == QEvent::KeyPress;
            }
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

}  // namespace kivo::ui
