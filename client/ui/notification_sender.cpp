/*
 * Gives the abstract sender its out-of-line virtual destructor, so deleting a sender through the
 * base pointer runs the derived destructor.
 */
#include "notification_sender.h"

namespace kivo::ui {

CNotificationSender::~CNotificationSender() = default;

}  // namespace kivo::ui
