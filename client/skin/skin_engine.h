#pragma once
// Holds the loaded skin and applies it to widgets (UI thread only).

#include <QPixmap>
#include <QString>
#include <memory>

#include "skin_file.h"

class QWidget;

namespace kivo::skin {

class CSkinEngine {
public:
    static CSkinEngine& Instance();

    bool Load(const QString& path, QString* error);
    void Unload();
    bool IsLoaded() const { return skin_ != nullptr; }
    const CSkinFile* Skin() const { return skin_.get(); }

    // Marks `widget` with `item` and lets the style sheet pick the rules up again.
    void Apply(QWidget* widget, int type, const QString& item);
    QPixmap Image(const QString& name, const QSize& size) const;
    QString Property(const QString& item, const QString& property) const;

private:
    void ApplyDialogFrame(QWidget* dialog, const QString& item);

    std::unique_ptr<CSkinFile> skin_;
};

// Qt property names the skin layer keeps on widgets.
inline constexpr char kItemProperty[] = "kivoSkin";
inline constexpr char kTypeProperty[] = "kivoSkinType";
inline constexpr char kLockedProperty[] = "kivoLocked";

}  // namespace kivo::skin
