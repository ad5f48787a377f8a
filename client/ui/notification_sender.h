#pragma once
// What shows a desktop notification for the program: the desktop's notification service in
// the program, a stand-in in tests. Send returns at once; the outcome comes as a signal on
// the sender's thread.

#include <QObject>
#include <QString>

namespace kivo::ui {

class CNotificationSender : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CNotificationSender() override;

    // Shows `title` over `body` (plain texts) with a default action.
    virtual void Send(const QString& title, const QString& body) = 0;

signals:
    // The user clicked a notification this sender showed (its default action).
    void Clicked();
    // The notification of this title and body could not be shown: no service, an error or
    // no answer in time.
    void Unavailable(const QString& title, const QString& body);
};

}  // namespace kivo::ui
