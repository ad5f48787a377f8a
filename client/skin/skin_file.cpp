/*
 * Parses the skin text into a name, a font, variables, image paths and items, and builds the
 * application style sheet from them. Parse walks the lines with one piece of state, the item block
 * that is open. Inside a block a line is a property, style text or "end"; outside it a line starts
 * with a keyword. StyleSheet goes over the items in file order. For each it puts a property
 * selector in place of "&", then resolves image(...) references and $variables through Resolve.
 */
#include "skin_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kivo::skin {

// The pointer points into items_ and holds only while items_ is unchanged.
const SkinItem* CSkinFile::Item(const QString& name) const {
    auto it = items_.constFind(name);
    return it == items_.constEnd() ? nullptr : &it.value();
}

bool CSkinFile::Load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // The bytes are read as UTF-8. The file's folder is passed on so image paths resolve next to
    // the skin file.
    return Parse(QString::fromUtf8(file.readAll()), QFileInfo(path).absolutePath(), error);
}

bool CSkinFile::Parse(const QString& text, const QString& folder, QString* error) {
    // Records the 1-based line number and returns false, so "return fail(...)" ends the parse.
    auto fail = [&](int line, const QString& what) {
        if (error) *error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return false;
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Splitting empty text gives one empty line, so an empty file fails here too.
    if (lines.isEmpty() || !lines.first().trimmed().startsWith(QLatin1String("KivoSkin 1"))) {
        return fail(1, QStringLiteral("not a KivoSkin 1 file"));
    }
    QDir dir(folder);
    SkinItem* current = nullptr;
    for (int i = 1; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        // Removing the trailing '\r' lets files with CRLF line ends parse the same way.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        // Checked before the block test, so a line starting with '#' is dropped inside items as
        // well.
        if (trimmed.startsWith(QLatin1Char('#'))) continue;
        if (current) {
            if (trimmed == QLatin1String("end")) {
                current = nullptr;
            } else if (trimmed.startsWith(QLatin1Char('@'))) {
                const int space = trimmed.indexOf(QLatin1Char(' '));
                // "@client 0 36 0 0" gives key "client" and value "0 36 0 0". A bare "@frameless"
                // gives the key an empty value. A repeated key overwrites the earlier one.
                const QString key = space < 0 ? trimmed.mid(1) : trimmed.mid(1, space - 1);
                current->properties.insert(
                    key, space < 0 ? QString() : trimmed.mid(space + 1).trimmed());
            } else if (!trimmed.isEmpty()) {
                // The untrimmed line is kept, indentation included.
                current->style += line + QLatin1Char('\n');
            }
            continue;
        }
        if (trimmed.isEmpty()) continue;
        const int space = trimmed.indexOf(QLatin1Char(' '));
        const QString keyword = space < 0 ? trimmed : trimmed.left(space);
        const QString rest = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
        if (keyword == QLatin1String("name")) {
            name_ = rest;
        } else if (keyword == QLatin1String("font")) {
            // The last comma splits, so "Noto Sans, 10" gives family "Noto Sans" and size 10.
            // Without a comma, or with a non-number size, the size is 0, and Load then keeps the
            // default size.
            const int comma = rest.lastIndexOf(QLatin1Char(','));
            fontFamily_ = (comma < 0 ? rest : rest.left(comma)).trimmed();
            fontPointSize_ = comma < 0 ? 0 : rest.mid(comma + 1).trimmed().toDouble();
        } else if (keyword == QLatin1String("set") || keyword == QLatin1String("image")) {
            const int sep = rest.indexOf(QLatin1Char(' '));
            if (sep < 0) return fail(lineNo, keyword + QStringLiteral(" needs a name and a value"));
            const QString key = rest.left(sep);
            const QString value = rest.mid(sep + 1).trimmed();
            if (keyword == QLatin1String("set")) {
                variables_.insert(key, value);
            } else {
                // "image logo img/logo.png" stores logo as the cleaned absolute path under the
                // skin's folder.
                images_.insert(key, QDir::cleanPath(dir.absoluteFilePath(value)));
            }
        } else if (keyword == QLatin1String("item")) {
            if (rest.isEmpty()) return fail(lineNo, QStringLiteral("item needs a name"));
            // A name already seen keeps its first place in the order and the same SkinItem, so its
            // properties merge and its style text is added to.
            if (!items_.contains(rest)) order_.append(rest);
            SkinItem& item = items_[rest];
            item.name = rest;
            current = &item;
        } else {
            return fail(lineNo, QStringLiteral("unknown keyword ") + keyword);
        }
    }
    // A block still open at the end of the text is an error, reported at the last line.
    if (current)
        return fail(lines.size(),
                    QStringLiteral("item ") + current->name + QStringLiteral(" has no end"));
    return true;
}

// Image references are replaced first, then variables. An unknown image name becomes url("")
// because a missing hash value is empty.
QString CSkinFile::Resolve(QString text) const {
    static const QRegularExpression image(QStringLiteral("image\\(\\s*([A-Za-z0-9_.\\-]+)\\s*\\)"));
    QString out;
    qsizetype last = 0;
    for (auto it = image.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QStringLiteral("url(\"%1\")").arg(images_.value(m.captured(1)));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // Longest names first, so that $accent-dark is not read as $accent followed by "-dark".
    QStringList names = variables_.keys();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : names) out.replace(QLatin1Char('$') + name, variables_.value(name));
    return out;
}

QString CSkinFile::ResolvedStyle(const SkinItem& item) const {
    // Item "button.login" gives *[kivoSkin="button.login"]. It matches the property that
    // CSkinEngine::Apply sets on widgets.
    const QString selector = QStringLiteral("*[kivoSkin=\"%1\"]").arg(item.name);
    QString style = item.style;
    style.replace(QLatin1Char('&'), selector);
    return Resolve(style);
}

QString CSkinFile::StyleSheet() const {
    QString sheet;
    for (const QString& name : order_) {
        const SkinItem& item = items_[name];
        // Each block is headed by a CSS comment naming its item.
        sheet += QStringLiteral("/* %1 */\n").arg(name);
        sheet += ResolvedStyle(item);
    }
    return sheet;
}

}  // namespace kivo::skin
