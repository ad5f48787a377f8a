/*
 * Keeps the one loaded skin and turns it into Qt state. At load that is the application font and
 * style sheet; on each skinned widget, the item and type properties the sheet selects on. Apply
 * marks a widget and polishes it again. Dialogs and tip windows also pass through
 * ApplyDialogFrame, which reads the item's frameless, caption, buttons and title properties. Image
 * and Property read the loaded skin and give empty values when none is loaded.
 */
#include "skin_engine.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include "skin.h"
#include "skin_caption.h"

namespace kivo::skin {

// Built on the first call and shared by all callers.
CSkinEngine& CSkinEngine::Instance() {
    static CSkinEngine engine;
    return engine;
}

// The new skin is parsed into its own object, so a failed load keeps the previous skin in place.
bool CSkinEngine::Load(const QString& path, QString* error) {
    auto skin = std::make_unique<CSkinFile>();
    if (!skin->Load(path, error)) return false;
    skin_ = std::move(skin);
    // Without a QApplication the skin is kept but no font or style sheet is set. The font is set
    // only for a non-empty family, and its size only when above 0.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (!skin_->FontFamily().isEmpty()) {
            QFont font(skin_->FontFamily());
            if (skin_->FontPointSize() > 0) font.setPointSizeF(skin_->FontPointSize());
            font.setStyleStrategy(QFont::PreferAntialias);
            QApplication::setFont(font);
        }
        app->setStyleSheet(skin_->StyleSheet());
    }
    return true;
}

void CSkinEngine::Unload() {
    skin_.reset();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(QString());
}

void CSkinEngine::Apply(QWidget* widget, int type, const QString& item) {
    widget->setProperty(kItemProperty, item);
    widget->setProperty(kTypeProperty, type);
    if (type == kSkinDialog || type == kSkinTipWindow) {
        widget->setAttribute(Qt::WA_StyledBackground, true);
        ApplyDialogFrame(widget, item);
    }
    // Property selectors are matched when a widget is polished: polish it again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// A dialog whose item asks for it loses the window system's frame and gets the skin's
// caption strip instead.
void CSkinEngine::ApplyDialogFrame(QWidget* dialog, const QString& item) {
    if (!skin_) return;
    // Changing window flags on a shown window hides it, so a visible dialog is shown again
    // afterwards.
    if (Property(item, QStringLiteral("frameless")) == QLatin1String("1") && dialog->isWindow()) {
        const bool visible = dialog->isVisible();
        dialog->setWindowFlag(Qt::FramelessWindowHint, true);
        if (visible) dialog->show();
    }
    const int caption = Property(item, QStringLiteral("caption")).toInt();
    // A second Apply finds the existing strip, so a dialog never gets two. The property is the
    // strip's height: "36" gives 36 pixels, while 0 or a non-number gives no strip.
    if (caption > 0 && !dialog->findChild<CSkinCaption*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QStringList buttons =
            Property(item, QStringLiteral("buttons")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The title shows unless the property is exactly "0".
        const bool title = Property(item, QStringLiteral("title")) != QLatin1String("0");
        new CSkinCaption(dialog, caption, buttons, title);
    }
}

QPixmap CSkinEngine::Image(const QString& name, const QSize& size) const {
    if (!skin_) return {};
    const QString path = skin_->Images().value(name);
    if (path.isEmpty()) return {};
    // With a valid size the image goes through QIcon, so vector files render at that size. A null
    // result falls back to loading the file at its own size.
    if (size.isValid()) {
        // Vector images are drawn at the size asked for.
        QIcon icon(path);
        QPixmap pixmap = icon.pixmap(size);
        if (!pixmap.isNull()) return pixmap;
    }
    QPixmap pixmap(path);
    return pixmap;
}

// Empty when no skin is loaded, the item is unknown or the property is absent.
QString CSkinEngine::Property(const QString& item, const QString& property) const {
    if (!skin_) return {};
    const SkinItem* found = skin_->Item(item);
    return found ? found->properties.value(property) : QString();
}

}  // namespace kivo::skin
