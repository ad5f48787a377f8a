#pragma once
// Desktop notifications of finished transfers. While transfers run, the notifier counts the
// uploads and downloads that end, done or failed (the transfer list reports each once). When
// no transfer is waiting or running any more, and stays so for a moment (a folder's files
// are queued one after another), the batch is summed up in ONE notification: "3 个文件上传完成",
// "1 个文件上传失败：b.txt". Nothing is shown while the main window is on screen (the user sees
// the transfer button) or when the setting is off; either way the batch is done with. The
// notification goes to the desktop's notification service, else to the tray icon's message;
// a click on either opens the transfer list.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

class QTimer;

namespace kivo::ui {

class CNotificationSender;
class CTransListDlg;

// What ended since the last summary.
struct TransferBatch {
    // Failures named per direction; the count tells of the others.
    static constexpr int kNamedFailures = 3;

    struct Direction {
        int done = 0;
        int failed = 0;
        QStringList failedNames;  // of the first kNamedFailures failures
    };
    Direction uploads;
    Direction downloads;

    // `taskType` 0 is an upload, 1 a download; other types are not counted.
    void Add(int taskType, bool failed, const QString& fileName);
    bool IsEmpty() const;
};

struct NotificationText {
    QString title;
    QString body;  // one line per direction and outcome, plain text
    bool operator==(const NotificationText&) const = default;
};

// The title and the lines of a batch: uploads first, each direction's done line before its
// failed line; empty lines are left out.
NotificationText SummariseTransfers(const TransferBatch& batch);

// A file name as a notification line shows it: control characters (a line break in a name)
// become spaces, and a name longer than kMaxShownName keeps its start and its end (the
// extension) around "…", never splitting a character.
inline constexpr int kMaxShownName = 40;
QString ShownFileName(const QString& name);

class CTransferNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 1500;

    // What the notifier asks of the program; tests put stand-ins in.
    struct Seams {
        std::function<bool()> windowShown;  // the main window is on screen
        std::function<bool()> queueIdle;    // no transfer waiting or running (Watch sets it)
        std::function<bool()> enabled;      // the setting "notify_transfers"
        std::function<void()> openTransferList;
        // The tray icon's message; false when it could not be shown.
        std::function<bool(const QString& title, const QString& body)> trayMessage;
    };

    // The label of the notification's default action.
    static QString DefaultActionText();

    // `sender` becomes the notifier's child.
    CTransferNotifier(Seams seams, CNotificationSender* sender, QObject* parent = nullptr);

    // Counts what `list` reports (its notes arrive on the engine's thread and are queued to
    // this object's thread) and asks it whether the queue is idle.
    void Watch(CTransListDlg* list);
    // How long the queue must stay idle before the batch is summed up.
    void SetSettleDelay(int ms);

    void OnTransferEnded(int taskType, bool failed, const QString& fileName);
    // The queue is idle: the batch is summed up after the settle delay, unless transfers
    // run again by then.
    void OnQueueIdle();
    // The settle delay's end (tests call it at once): sums the batch up when the queue is
    // still idle.
    void SettleBatch();
    // A click on the notification or on the tray message.
    void OnClicked();

    TransferBatch Batch() const;
    CNotificationSender* Sender() const { return sender_; }

private:
    void OnUnavailable(const QString& title, const QString& body);

    Seams seams_;
    CNotificationSender* sender_;
    QTimer* settle_;
    // Filled on the engine's notifier thread (the list's TransferEnded, connected directly:
    // a queued call per finished file would wake the UI thread once per file), read on the
    // UI thread.
    mutable std::mutex batchLock_;
    TransferBatch batch_;
};

}  // namespace kivo::ui
