#pragma once
// The skin file KivoSkin.dat: a UTF-8 text of our own making.
//
//   KivoSkin 1                       first line: the format and its version
//   # a comment                      (only at the start of a line)
//   name <text>                      the skin's display name
//   font <family>, <point size>      the program's font
//   set <variable> <value>           a value that style text names as $variable
//   image <name> <relative path>     an image of the skin, e.g. login.window.bk1
//   item <item name>                 starts the block of one skin item, e.g. button.login
//     @<property> <value>            a property of the item (client margins, caption, ...)
//     <style sheet text>             Qt style sheet rules; "&" stands for the item itself,
//                                    image(<name>) for the url of a skin image
//   end                              ends the item block
//
// Items are looked up by the names that the windows use (logindialog, edit.usrname, ...).

#include <QHash>
#include <QString>
#include <QStringList>

namespace kivo::skin {

struct SkinItem {
    QString name;
    QHash<QString, QString> properties;  // "@client" -> "0 36 0 0"
    QString style;                       // style text with "&" still in place
};

class CSkinFile {
public:
    // Reads and parses `path`; false (with `error` set) when the file is missing or is not a
    // skin file. Image paths are resolved against the file's folder.
    bool Load(const QString& path, QString* error);
    bool Parse(const QString& text, const QString& folder, QString* error);

    const QString& Name() const { return name_; }
    const QString& FontFamily() const { return fontFamily_; }
    double FontPointSize() const { return fontPointSize_; }
    const QHash<QString, QString>& Variables() const { return variables_; }
    const QHash<QString, QString>& Images() const { return images_; }  // name -> absolute path
    const QHash<QString, SkinItem>& Items() const { return items_; }
    const SkinItem* Item(const QString& name) const;

    // The whole program's style sheet: every item's rules with "&" replaced by a selector of
    // the widgets skinned with that item, $variables and image(...) resolved.
    QString StyleSheet() const;

    // The style rules of one item, resolved (tests and tools).
    QString ResolvedStyle(const SkinItem& item) const;

private:
    QString Resolve(QString text) const;

    QString name_;
    QString fontFamily_;
    double fontPointSize_ = 0;
    QHash<QString, QString> variables_;
    QHash<QString, QString> images_;
    QHash<QString, SkinItem> items_;
    QStringList order_;  // item names in file order, so later rules win as written
};

}  // namespace kivo::skin
