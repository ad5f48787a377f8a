#pragma once
// The skin layer: every window asks it to draw itself under an item name; the loaded skin
// file (KivoSkin.dat) decides the look. Without a skin the windows keep Qt's own look and
// every operation still works.

#include <QPixmap>
#include <QRect>
#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QAction;
class QMenu;
class QWidget;

// Window types of dsSkinWindow.
enum SkinWindowType {
    kSkinDialog = 100,
    kSkinTipWindow = 102,
    kSkinButton = 103,
    kSkinCheckBox = 104,
    kSkinTabButton = 105,
    kSkinStatic = 106,
    kSkinEdit = 107,
    kSkinList = 109,
    kSkinMenu = 118,
    kSkinTree = 121,
    kSkinDropDownButton = 123,
};

// Notifications from the skin layer to a skinned window's owner.
constexpr unsigned kSkinDropDownMessage = 3006;  // wParam: the drop-down button
constexpr unsigned kSkinRowClickMessage = 3010;  // lParam: a SkinRowClick record

// What a click inside a skinned list row names; the receiver sets `handled` to 1.
struct SkinRowClick {
    int kind = 1;  // 1: a click
    const wchar_t* item = nullptr;
    int row = 0;  // the whole row index: a 16-bit index would name the wrong row past 65535
    int handled = 0;
};

// Loads the skin file at `path` and applies it to the whole program. 0 on success,
// -1 when the file is missing or unreadable (the program keeps Qt's default look).
int dsLoadSkin(const wchar_t* path, int flag);

// Draws `window` under `item`. Dialogs may become frameless with a caption strip of the
// skin. `flag` 1 re-skins a window that already had an item (a button switching items).
int dsSkinWindow(QWidget* window, int type, const wchar_t* item, int flag);

// Gives a frameless skinned window its own menu, opened from the icon at the left of its
// caption strip. -1 when the window has no caption strip (no skin loaded).
int dsSetSystemMenu(QWidget* window, QMenu* menu);

// The part of `window` inside the skin's frame and caption, in window coordinates.
int dsGetClientRect(QWidget* window, QRect* rect);

// Shows `menu` at (x, y) under `item` (nullptr: the menu's own item) and returns the chosen
// action, or nullptr.
QAction* dsTrackPopupMenu(QMenu* menu, int flags, int x, int y, QWidget* owner,
                          const wchar_t* item);

// Keeps `button` drawn pressed (1) or lets it go (0).
int dsLockState(QAbstractButton* button, int lock);

// Sets a named value that the skin draws on `window` (the login dialog's "bkimg").
int dsSetDrawItemValue(QWidget* window, const wchar_t* item, const wchar_t* value, int flag);
QString dsGetDrawItemValue(const QWidget* window, const QString& item);

// Rows of a skinned list (the transfer list): per cell a style name, named texts, named
// visible flags and a progress position, which the skin's row painter draws.
int dsSetItemStyle(QAbstractItemView* list, int row, int column, const wchar_t* style, int flag);
int dsSetDrawItemValueEx(QAbstractItemView* list, int row, int column, const wchar_t* item,
                         const wchar_t* text, int flag);
int dsSetDrawItemVisibleEx(QAbstractItemView* list, int row, int column, const wchar_t* item,
                           int visible, int flag);
int dsSetProgressItemPos(QAbstractItemView* list, int row, int column, int percent);

// Whether a skin is loaded, and one of its images by name (a null pixmap when unknown).
bool dsIsSkinLoaded();
QPixmap dsGetSkinImage(const QString& name, const QSize& size = QSize());
// An item property of the loaded skin ("" when absent).
QString dsGetItemProperty(const QString& item, const QString& property);
