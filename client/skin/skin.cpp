// The skin operations over the engine.

#include "skin.h"

#include <QAbstractButton>
#include <QMenu>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "skin_caption.h"
#include "skin_engine.h"

using kivo::skin::CSkinEngine;

namespace {

// A null pointer becomes an empty QString, so callers may pass nullptr for "no text".
QString Text(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

// A draw-item value lives in a dynamic property named "kivoValue." plus the item, e.g.
// "kivoValue.bkimg". dsGetDrawItemValue reads it back under the same name.
QByteArray ValueProperty(const QString& item) { return "kivoValue." + item.toUtf8(); }

}  // namespace

// The flag is ignored and the parse error text is dropped; callers only see 0 or -1.
int dsLoadSkin(const wchar_t* path, int /*flag*/) {
    QString error;
    return CSkinEngine::Instance().Load(Text(path), &error) ? 0 : -1;
}

// Returns -1 for a null window or item; any other call returns 0 once the engine has applied the
// item.
int dsSkinWindow(QWidget* window, int type, const wchar_t* item, int flag) {
    if (!window || !item) return -1;
    const QString name = Text(item);
    // A re-skin to the item the window already has changes nothing; skipping it spares the
    // style sheet's matching (the transfer button is re-skinned after every notification).
    if (flag == 1 && window->property(kivo::skin::kItemProperty).toString() == name &&
        window->property(kivo::skin::kTypeProperty).toInt() == type)
        return 0;
    CSkinEngine::Instance().Apply(window, type, name);
    return 0;
}

int dsSetSystemMenu(QWidget* window, QMenu* menu) {
    if (!window) return -1;
    auto* caption =
        window->findChild<kivo::skin::CSkinCaption*>(QString(), Qt::FindDirectChildrenOnly);
    if (!caption) return -1;
    caption->SetSystemMenu(menu);
    return 0;
}

// The "client" property holds four space-separated margins: left, top, right, bottom. For example
// "0 36 0 0" on a 400×300 window gives (0,36) with size 400×264. Any other count keeps the whole
// rect, and a non-number margin counts as 0.
int dsGetClientRect(QWidget* window, QRect* rect) {
    if (!window || !rect) return -1;
    QRect area = window->rect();
    const QString item = window->property(kivo::skin::kItemProperty).toString();
    const QStringList margins = CSkinEngine::Instance()
                                    .Property(item, QStringLiteral("client"))
                                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (margins.size() == 4) {
        area.adjust(margins[0].toInt(), margins[1].toInt(), -margins[2].toInt(),
                    -margins[3].toInt());
    }
    *rect = area;
    return 0;
}

QAction* dsTrackPopupMenu(QMenu* menu, int /*flags*/, int x, int y, QWidget* owner,
                          const wchar_t* item) {
    if (!menu) return nullptr;
    // Skinning with flag 1 lets a menu shown again under the same item skip the re-polish.
    if (item) dsSkinWindow(menu, kSkinMenu, item, 1);
    if (owner) owner->activateWindow();
    return menu->exec(QPoint(x, y));
}

int dsLockState(QAbstractButton* button, int lock) {
    if (!button) return -1;
    // The property lets style rules select locked buttons. Unpolish and polish make the style
    // sheet match it again, and setDown draws the pressed state.
    button->setProperty(kivo::skin::kLockedProperty, lock != 0);
    button->setDown(lock != 0);
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
    return 0;
}

int dsSetDrawItemValue(QWidget* window, const wchar_t* item, const wchar_t* value, int /*flag*/) {
    if (!window || !item) return -1;
    // A null value is stored as an empty string; update() makes the window repaint with it.
    window->setProperty(ValueProperty(Text(item)).constData(), Text(value));
    window->update();
    return 0;
}

// Empty when the window is null or the value was never set.
QString dsGetDrawItemValue(const QWidget* window, const QString& item) {
    return window ? window->property(ValueProperty(item).constData()).toString() : QString();
}

bool dsIsSkinLoaded() { return CSkinEngine::Instance().IsLoaded(); }

QPixmap dsGetSkinImage(const QString& name, const QSize& size) {
    return CSkinEngine::Instance().Image(name, size);
}

QString dsGetItemProperty(const QString& item, const QString& property) {
    return CSkinEngine::Instance().Property(item, property);
}
