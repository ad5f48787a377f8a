/*
 * Gathers the outcomes of ended transfers into a `TransferBatch` behind `batchLock_`; those
 * reports run on whichever thread the transfer list emits from. When the list reports it is idle,
 * a single-shot settle timer starts. On its timeout the batch is summed up only if the queue is
 * still idle. The batch is then taken and cleared in one locked step. It is dropped when the main
 * window is shown or notifications are off, and otherwise sent through the sender, or else to the
 * tray message, or else to the log.
 */
#include "transfer_notifier.h"

#include <VQKernel/VQKernel.h>

#include <QTimer>
#include <utility>

#include "notification_sender.h"
#include "trans_list_dlg.h"

namespace kivo::ui {
namespace {

constexpr int kUpload = 0;
constexpr int kDownload = 1;
constexpr int kShownTail = 12;  // the end of a long name kept: its extension, mostly

// "3 个文件上传完成", "2 个文件上传失败：a.txt、b.txt", "5 个文件上传失败：a、b、c 等".
void AddLines(QStringList& lines, const TransferBatch::Direction& direction, const QString& verb) {
    // Each direction gives at most two lines: a done line when anything succeeded and a failed
    // line when anything failed.
    if (direction.done > 0)
        lines << QStringLiteral("%1 个文件%2完成").arg(direction.done).arg(verb);
    if (direction.failed <= 0) return;
    QString line = QStringLiteral("%1 个文件%2失败").arg(direction.failed).arg(verb);
    if (!direction.failedNames.isEmpty()) {
        QStringList names;
        for (const QString& name : direction.failedNames) names << ShownFileName(name);
        line += QStringLiteral("：") + names.join(QStringLiteral("、"));
        // With 5 failures and 3 kept names, the line ends "：a、b、c 等"; with 2 failures and 2 names,
        // no "等" is added.
        if (direction.failed > direction.failedNames.size()) line += QStringLiteral(" 等");
    }
    lines << line;
}

}  // namespace

void TransferBatch::Add(int taskType, bool failed, const QString& fileName) {
    Direction* direction = taskType == kUpload     ? &uploads
                           : taskType == kDownload ? &downloads
                                                   : nullptr;
    // Task types other than 0 and 1 leave the batch unchanged.
    if (!direction) return;
    if (!failed) {
        ++direction->done;
        return;
    }
    ++direction->failed;
    // Only failures with a non-empty name take one of the `kNamedFailures` slots; unnamed ones are
    // still counted.
    if (direction->failedNames.size() < kNamedFailures && !fileName.isEmpty())
        direction->failedNames << fileName;
}

bool TransferBatch::IsEmpty() const {
    // Names only grow alongside `failed`, so checking the four counts is enough.
    return uploads.done + uploads.failed + downloads.done + downloads.failed == 0;
}

NotificationText SummariseTransfers(const TransferBatch& batch) {
    NotificationText text;
    const int done = batch.uploads.done + batch.downloads.done;
    const int failed = batch.uploads.failed + batch.downloads.failed;
    // An empty batch gives an empty title and body.
    if (done + failed == 0) return text;
    // For example, done 2 and failed 1 gives "传输完成，部分失败"; done 0 and failed 1 gives "传输失败".
    text.title = failed == 0 ? QStringLiteral("传输完成")
                 : done == 0 ? QStringLiteral("传输失败")
                             : QStringLiteral("传输完成，部分失败");
    QStringList lines;
    AddLines(lines, batch.uploads, QStringLiteral("上传"));
    AddLines(lines, batch.downloads, QStringLiteral("下载"));
    text.body = lines.join(QLatin1Char('\n'));
    return text;
}

QString ShownFileName(const QString& name) {
    QString shown = name;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    if (shown.size() <= kMaxShownName) return shown;
    // With 40 and 12, `head` is 27: a 50-character name keeps its first 27, "…" and its last 12,
    // 40 in all.
    qsizetype head = kMaxShownName - 1 - kShownTail;
    qsizetype tail = shown.size() - kShownTail;
    // A character outside the basic plane is two UTF-16 units: both halves stay or go.
    if (shown.at(head - 1).isHighSurrogate()) --head;
    if (shown.at(tail).isLowSurrogate()) ++tail;
    return shown.left(head) + QChar(0x2026) + shown.mid(tail);
}

QString CTransferNotifier::DefaultActionText() { return QStringLiteral("打开传输列表"); }

CTransferNotifier::CTransferNotifier(Seams seams, CNotificationSender* sender, QObject* parent)
    : QObject(parent), seams_(std::move(seams)), sender_(sender), settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &CTransferNotifier::SettleBatch);
    if (sender_) {
        sender_->setParent(this);
        connect(sender_, &CNotificationSender::Clicked, this, &CTransferNotifier::OnClicked);
        connect(sender_, &CNotificationSender::Unavailable, this,
                &CTransferNotifier::OnUnavailable);
    }
}

void CTransferNotifier::Watch(CTransListDlg* list) {
    // Replaces any `queueIdle` given in the seams and keeps the raw `list` pointer.
    seams_.queueIdle = [list] { return list->AreAllTransfersDone(); };
    // Direct connection: the slot runs on the emitting thread, which is why `OnTransferEnded`
    // locks.
    connect(list, &CTransListDlg::TransferEnded, this, &CTransferNotifier::OnTransferEnded,
            Qt::DirectConnection);
    connect(list, &CTransListDlg::TransfersIdle, this, &CTransferNotifier::OnQueueIdle);
}

void CTransferNotifier::SetSettleDelay(int ms) { settle_->setInterval(ms); }

void CTransferNotifier::OnTransferEnded(int taskType, bool failed, const QString& fileName) {
    std::lock_guard lock(batchLock_);
    batch_.Add(taskType, failed, fileName);
}

TransferBatch CTransferNotifier::Batch() const {
    std::lock_guard lock(batchLock_);
    return batch_;
}

void CTransferNotifier::OnQueueIdle() {
    // `start()` on a running timer restarts it, so repeated idle notices push the summary back by
    // a full delay.
    if (!Batch().IsEmpty()) settle_->start();
}

void CTransferNotifier::SettleBatch() {
    // Stopping the timer here keeps a direct call from being followed by a pending timeout.
    settle_->stop();
    if (Batch().IsEmpty()) return;
    // Transfers run again: they belong to this batch, summed up when they are idle too.
    if (seams_.queueIdle && !seams_.queueIdle()) return;
    TransferBatch batch;
    {
        std::lock_guard lock(batchLock_);
        // Taking and clearing under one lock means a transfer ending at the same moment falls into
        // this batch or the next, never into neither.
        batch = std::exchange(batch_, TransferBatch{});
    }
    // The batch is already cleared, so a summary suppressed here is discarded, not carried over.
    if (seams_.windowShown && seams_.windowShown()) return;
    if (seams_.enabled && !seams_.enabled()) return;
    const NotificationText text = SummariseTransfers(batch);
    if (sender_)
        sender_->Send(text.title, text.body);
    else
        OnUnavailable(text.title, text.body);
}

void CTransferNotifier::OnClicked() {
    if (seams_.openTransferList) seams_.openTransferList();
}

void CTransferNotifier::OnUnavailable(const QString& title, const QString& body) {
    // The log is the last resort, used when there is no tray callback or it reports failure.
    if (seams_.trayMessage && seams_.trayMessage(title, body)) return;
    IVQKernel::GetInstance()->GetLogPtr()->Info()
        << L"传输通知未能显示：" << body.toStdWString() << std::endl;
}

}  // namespace kivo::ui
