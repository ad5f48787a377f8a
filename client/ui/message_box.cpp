/*
 * Builds the program's message boxes with the display name as caption and Chinese labels on the
 * standard buttons. KivoMessageBox shows a box modally and frees it afterwards.
 */
#include "message_box.h"

#include <QAbstractButton>
#include <utility>

namespace kivo::ui {

QMessageBox* CreateKivoMessageBox(QWidget* parent, const QString& text,
                                  QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
    auto* box = new QMessageBox(icon, QString::fromUtf16(kDisplayName), text, buttons, parent);
    // The caller owns the box: it is not deleted on close, so KivoMessageBox can read the answer
    // and delete it itself.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::pair<QMessageBox::StandardButton, QString> labels[] = {
        {QMessageBox::Yes, QStringLiteral("是")},
        {QMessageBox::No, QStringLiteral("否")},
        {QMessageBox::Ok, QStringLiteral("确定")},
        {QMessageBox::Cancel, QStringLiteral("取消")},
    };
    for (const auto& [button, label] : labels) {
        // button() gives null for a button that was not requested, so only the buttons present are
        // relabelled.
        if (QAbstractButton* b = box->button(button)) b->setText(label);
    }
    return box;
}

QMessageBox::StandardButton KivoMessageBox(QWidget* parent, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon) {
    QMessageBox* box = CreateKivoMessageBox(parent, text, buttons, icon);
    // For standard buttons, exec returns the StandardButton that was pressed.
    const auto answer = static_cast<QMessageBox::StandardButton>(box->exec());
    delete box;
    return answer;
}

}  // namespace kivo::ui
