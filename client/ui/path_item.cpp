#include "path_item.h"

#include <VQKernel/VQKernel.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>
#include <mutex>

namespace kivo::ui {

CPathItem::CPathItem(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    resize(50, 50);
}

void CPathItem::SetIds(std::string workspaceId, std::string folderId) {
    workspaceId_ = std::move(workspaceId);
    folderId_ = std::move(folderId);
}

int CPathItem::MeasureText(const QFont& font, const QString& text) {
    QString measured = text;
    if (!measured.isEmpty() && measured.back().isSpace()) measured += QLatin1Char('a');
    return QFontMetrics(font).horizontalAdvance(measured);
}

void CPathItem::Refresh() {
    std::wstring name;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard guard(kernel->GetModelLock());
        name = kernel->GetWorkSpacePtr()->GetFileName(workspaceId_, folderId_);
    }
    QString text = QString::fromStdWString(name);
    if (!last_) text += QStringLiteral(" >");
    setText(text);
    // The skin draws the last item apart; polish again so that its rules take effect before
    // the text is measured.
    if (property("kivoLast").toBool() != (last_ != 0)) {
        setProperty("kivoLast", last_ != 0);
        style()->unpolish(this);
        style()->polish(this);
    }
    // The width the text needs in the font the item is drawn with, plus the skin's padding.
    ensurePolished();
    const int chrome = width() - contentsRect().width();
    resize(MeasureText(font(), text) + chrome, height());
    setAccessibleName(QString::fromStdWString(name));
}

void CPathItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Clicked(this);
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace kivo::ui
