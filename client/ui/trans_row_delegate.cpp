/*
 * Paints the rows of the transfer lists and finds which clickable element lies under a point.
 * Column 0 gets a tinted tile chosen by the file's suffix, or a folder glyph when there is none,
 * plus a fail mark. Column 1 gets the name and, when the row has a progress, description or finish
 * time, a second line below it. Later columns get the buttons and links named by the row's style
 * string. Elements() lays these out the same way for painting, for hit tests (ElementAt) and for
 * tooltips, so what is drawn and what is clicked agree, while hover and press state come from the
 * list.
 */
#include "trans_row_delegate.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "list_ctrl_ex.h"
#include "skin/skin.h"
#include "skin/skin_engine.h"
#include "skin/skin_row_roles.h"

namespace kivo::ui {
namespace {

using namespace kivo::skin;

// The skin's colour `name`, else `fallback` (no skin loaded, or no such variable).
QColor SkinColor(const char* name, const char* fallback) {
    // With no skin loaded, or no such variable, the value is empty and gives an invalid QColor, so
    // the fallback is used; surrounding spaces in the skin value are trimmed first.
    const CSkinFile* skin = CSkinEngine::Instance().Skin();
    const QString value = skin ? skin->Variables().value(QLatin1String(name)) : QString();
    const QColor color(value.trimmed());
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

// A missing key yields an empty string, which the painters treat as "nothing to show".
QString Value(const QModelIndex& cell, const char* name) {
    return cell.data(kRowValuesRole).toMap().value(QLatin1String(name)).toString();
}

// The fail flag is read from column 0 of the same row, so every column paints a failed row alike;
// a missing flag means not failed.
bool RowFailed(const QModelIndex& index) {
    return index.sibling(index.row(), 0)
        .data(kRowVisibleRole)
        .toMap()
        .value(QStringLiteral("item.status.fail"))
        .toBool();
}

// Tile colour by kind of file, so a list of mixed files reads at a glance.
QColor TileColor(const QString& suffix) {
    // Built once; the suffix is compared case-insensitively and the first matching kind wins, e.g.
    // "DOCX" takes the first colour.
    static const struct {
        const char* color;
        std::initializer_list<const char*> suffixes;
    } kinds[] = {
        {"#2f6bff", {"doc", "docx", "txt", "rtf", "md", "odt", "pdf"}},
        {"#1f9d55", {"xls", "xlsx", "csv", "ods"}},
        {"#f08a24", {"ppt", "pptx", "odp", "key"}},
        {"#8a5cf6", {"png", "jpg", "jpeg", "gif", "bmp", "tga", "psd", "svg", "webp"}},
        {"#d9a400", {"zip", "rar", "7z", "jar", "gz", "tar", "xz"}},
        {"#0e9aa7", {"dwg", "dxf", "ifc", "rvt", "rfa", "skp", "stp", "step", "stl", "nwd"}},
    };
    for (const auto& kind : kinds) {
        for (const char* s : kind.suffixes) {
            if (suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
                return QColor(QLatin1String(kind.color));
        }
    }
    // Unknown suffixes, and files with no suffix, get the grey.
    return QColor(QStringLiteral("#8f959e"));
}

// Sizes of the clickable elements of column 2.
constexpr int kPadding = 7;  // on either side of a link's text
// Also used to widen the text links: each link is its text width plus twice kPadding.
constexpr int kGap = 4;      // between two elements
constexpr int kLinkHeight = 26;
// Icon buttons are square and shorter than text links, so both are centred vertically in the cell
// on their own heights.
constexpr int kIcon = 24;  // an icon button's square

// Names starting with "btn_" are drawn as glyphs; "retry", "openfile" and "openfolder" are drawn
// as text links.
bool IsIconButton(const QString& name) { return name.startsWith(QLatin1String("btn_")); }

}  // namespace

// Colours are read from the skin only here, so a skin loaded after the delegate is built does not
// change them.
CTransRowDelegate::CTransRowDelegate(CListCtrlEx* list) : QStyledItemDelegate(list), list_(list) {
    colors_.accent = SkinColor("accent", "#2f6bff");
    colors_.accentHover = SkinColor("accent-hover", "#4a80ff");
    colors_.accentSoftBack = QColor(QStringLiteral("#eef3ff"));
    colors_.text = SkinColor("text", "#1f2329");
    colors_.text2 = SkinColor("text-2", "#646a73");
    colors_.text3 = SkinColor("text-3", "#8f959e");
    colors_.line = QColor(QStringLiteral("#eef0f3"));
    colors_.surface = SkinColor("surface", "#ffffff");
    colors_.rowHover = SkinColor("surface-soft", "#f5f7fa");
    colors_.error = SkinColor("error", "#f54a45");
    colors_.track = QColor(QStringLiteral("#e8ebf0"));
    colors_.done = QColor(QStringLiteral("#1f9d55"));
}

// Every row has the same height whatever its content; the width follows the view.
QSize CTransRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

// Half a point below the list font. A font sized in pixels reports a point size of -1, so it falls
// back to 9 points.
QFont CTransRowDelegate::LinkFont() const {
    QFont font = list_->font();
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() - 0.5 : 9);
    return font;
}

// Maps a row's style to its elements, with rects still empty; an unknown or empty style gives
// none, and such a cell is not clickable.
std::vector<CTransRowDelegate::Element> CTransRowDelegate::ElementsOfStyle(const QString& style) {
    const Element pause{QStringLiteral("btn_pause"), QStringLiteral("暂停"), {}};
    const Element start{QStringLiteral("btn_start"), QStringLiteral("开始"), {}};
    const Element remove{QStringLiteral("btn_remove"), QStringLiteral("删除"), {}};
    if (style == QLatin1String("column2_doing")) return {pause, remove};
    if (style == QLatin1String("column2_paused")) return {start, remove};
    // A failed row offers a text link to retry plus the start and remove icons.
    if (style == QLatin1String("column2_retry"))
        return {{QStringLiteral("retry"), QStringLiteral("重试"), {}}, start, remove};
    if (style == QLatin1String("column2_openlnk")) {
        return {{QStringLiteral("openfile"), QStringLiteral("打开文件"), {}},
                {QStringLiteral("openfolder"), QStringLiteral("打开文件夹"), {}}};
    }
    return {};
}

std::vector<CTransRowDelegate::Element> CTransRowDelegate::Elements(const QRect& cell,
                                                                    const QString& style) const {
    std::vector<Element> elements = ElementsOfStyle(style);
    // Returning early also keeps elements.size() - 1 from wrapping round on an empty list.
    if (elements.empty()) return elements;
    // Measured with the same font PaintElements draws with, so a link's text fits its rect.
    const QFontMetrics metrics(LinkFont());
    // One gap between each pair: for pause and remove the total is 4 + 24 + 24 = 52.
    int total = kGap * static_cast<int>(elements.size() - 1);
    for (Element& e : elements) {
        e.rect.setWidth(IsIconButton(e.name) ? kIcon
                                             : metrics.horizontalAdvance(e.label) + 2 * kPadding);
        total += e.rect.width();
    }
    // Right-aligned with a margin, as the actions of a download row usually are.
    int x = std::max(cell.left() + 2, cell.right() - 12 - total);
    // Second pass: left to right from x, each centred vertically. With cell.right() at 400, x =
    // 400 - 12 - 52 = 336, pause spans 336–359 and remove starts at 364. The std::max keeps a
    // narrow cell's elements from starting left of the cell.
    for (Element& e : elements) {
        const int height = IsIconButton(e.name) ? kIcon : kLinkHeight;
        e.rect = QRect(x, cell.top() + (cell.height() - height) / 2, e.rect.width(), height);
        x += e.rect.width() + kGap;
    }
    return elements;
}

QString CTransRowDelegate::ElementAt(const QRect& cell, const QModelIndex& index,
                                     const QPoint& pos) const {
    // Recomputes the layout from the row's style, exactly as painting does; returns the first
    // element containing pos, or an empty name.
    for (const Element& e : Elements(cell, index.data(kRowStyleRole).toString())) {
        if (e.rect.contains(pos)) return e.name;
    }
    return {};
}

void CTransRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Saved and restored so the pen, brush, font and hints set for one cell never leak into the
    // next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRect cell = option.rect;
    // The hovered row is tinted across all its cells, and a 1-pixel line is drawn along each
    // cell's bottom edge.
    painter->fillRect(cell,
                      index.row() == list_->HoveredRow() ? colors_.rowHover : colors_.surface);
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), colors_.line);
    switch (index.column()) {
        case 0:
            PaintTile(painter, cell, index);
            break;
        case 1:
            PaintText(painter, cell, index);
            break;
        // Every column from 2 on is painted as the element column.
        default:
            PaintElements(painter, cell, index);
            break;
    }
    painter->restore();
}

void CTransRowDelegate::PaintTile(QPainter* painter, const QRect& cell,
                                  const QModelIndex& index) const {
    // The name comes from column 1's values; QFileInfo takes the last suffix, so "a.tar.gz" gives
    // "gz".
    const QString name = Value(index.sibling(index.row(), 1), "filename");
    const QString suffix = QFileInfo(name).suffix();
    constexpr int kTile = 34;
    // A 34-pixel tile centred in the cell and nudged 4 pixels right.
    const QRect tile(cell.left() + (cell.width() - kTile) / 2 + 4,
                     cell.top() + (cell.height() - kTile) / 2, kTile, kTile);
    const QColor color = TileColor(suffix);
    // The same hue at low alpha (30 of 255) serves as the tile's backing.
    QColor back = color;
    back.setAlpha(30);
    painter->setPen(Qt::NoPen);
    painter->setBrush(back);
    painter->drawRoundedRect(tile, 7, 7);
    // The no-suffix branch paints a second backing over the first and a folder shape in place of a
    // label, then still adds the fail mark.
    if (suffix.isEmpty()) {
        // No extension: most likely a folder (a folder download's own task).
        const QColor folder(QStringLiteral("#e3a008"));
        QColor folderBack = folder;
        folderBack.setAlpha(34);
        painter->setPen(Qt::NoPen);
        painter->setBrush(folderBack);
        painter->drawRoundedRect(tile, 7, 7);
        const QRectF body(tile.left() + 8, tile.top() + 11, tile.width() - 16, tile.height() - 20);
        QPainterPath shape;
        shape.moveTo(body.left(), body.top() + 2);
        shape.lineTo(body.left() + 6, body.top() - 2);
        shape.lineTo(body.left() + 9, body.top() + 1);
        shape.lineTo(body.right(), body.top() + 1);
        shape.lineTo(body.right(), body.bottom());
        shape.lineTo(body.left(), body.bottom());
        shape.closeSubpath();
        painter->setBrush(folder);
        painter->drawPath(shape);
        PaintFailMark(painter, tile, index);
        return;
    }
    // At most four letters, upper-cased; four letters ("JPEG") use 6.5 points, shorter ones 7.5,
    // so the label fits the tile.
    const QString label = suffix.left(4).toUpper();
    QFont font = list_->font();
    font.setBold(true);
    font.setPointSizeF(label.size() > 3 ? 6.5 : 7.5);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(tile, Qt::AlignCenter, label);
    PaintFailMark(painter, tile, index);
}

void CTransRowDelegate::PaintFailMark(QPainter* painter, const QRect& tile,
                                      const QModelIndex& index) const {
    const bool failed =
        index.data(kRowVisibleRole).toMap().value(QStringLiteral("item.status.fail")).toBool();
    if (failed) {
        constexpr int kMark = 16;
        // The mark sits over the tile's bottom-right corner, reaching 5 pixels past it on both
        // edges.
        const QRect mark(tile.right() - kMark + 5, tile.bottom() - kMark + 5, kMark, kMark);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors_.surface);
        // A surface-coloured disc 2 pixels wider separates the mark from the tile beneath it.
        painter->drawEllipse(mark.adjusted(-2, -2, 2, 2));
        // The skin's image is used when it has one; otherwise a red disc with a white cross is
        // drawn.
        const QPixmap image = dsGetSkinImage(QStringLiteral("item.status.fail"), mark.size());
        if (!image.isNull()) {
            painter->drawPixmap(mark, image);
        } else {
            painter->setBrush(colors_.error);
            painter->drawEllipse(mark);
            painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(mark.center() + QPoint(-3, -3), mark.center() + QPoint(3, 3));
            painter->drawLine(mark.center() + QPoint(3, -3), mark.center() + QPoint(-3, 3));
        }
    }
}

void CTransRowDelegate::PaintText(QPainter* painter, const QRect& cell,
                                  const QModelIndex& index) const {
    const QString name = Value(index, "filename");
    const QString desc = Value(index, "desc");
    const QString doneTime = Value(index, "DoneTimer");
    const QVariant progress = index.data(kRowProgressRole);
    const bool failed = RowFailed(index);
    const int left = cell.left() + 6;
    // A 16-pixel right margin; the width is never negative, even in a very narrow cell.
    const int width = std::max(0, cell.right() - 16 - left);

    QFont nameFont = list_->font();
    // Half a point above the list font, or 10 points for a pixel-sized font.
    nameFont.setPointSizeF(nameFont.pointSizeF() > 0 ? nameFont.pointSizeF() + 0.5 : 10);
    nameFont.setWeight(QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    // Without any second-line content the name is centred in the whole cell; otherwise it takes a
    // 20-pixel band near the top.
    const bool secondLine = progress.isValid() || !desc.isEmpty() || !doneTime.isEmpty();
    const QRect nameRect = secondLine ? QRect(left, cell.top() + 7, width, 20)
                                      : QRect(left, cell.top(), width, cell.height());
    painter->setFont(nameFont);
    painter->setPen(colors_.text);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(name, Qt::ElideMiddle, width));
    if (!secondLine) return;

    QFont small = list_->font();
    small.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() - 1 : 8.5);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    // A row with progress shows a bar and its description and returns, so a finish time is never
    // drawn on such a row.
    if (progress.isValid()) {
        const QRectF track(left, cell.top() + 30, width, 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors_.track);
        painter->drawRoundedRect(track, 2, 2);
        // Clamped to 0–100; anything above 0 fills at least 4 pixels, so on a 300-pixel track 1%
        // still shows while 50% fills 150.
        const int percent = std::clamp(progress.toInt(), 0, 100);
        if (percent > 0) {
            QRectF filled = track;
            filled.setWidth(std::max(4.0, track.width() * percent / 100.0));
            // A failed row's bar and description turn the error colour.
            painter->setBrush(failed ? colors_.error : colors_.accent);
            painter->drawRoundedRect(filled, 2, 2);
        }
        const QRect descRect(left, cell.top() + 36, width, 16);
        painter->setPen(failed ? colors_.error : colors_.text2);
        painter->drawText(descRect, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(desc, Qt::ElideRight, width));
        return;
    }
    // The second line of a row without progress: the finish time, then the description.
    QRect line(left, cell.top() + 30, width, 17);
    if (!doneTime.isEmpty()) {
        // A finished transfer: a small check and the time it finished.
        const QRectF check(left, line.center().y() - 5.5, 11, 11);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors_.done);
        painter->drawEllipse(check);
        painter->setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(check.left() + 3, check.center().y());
        tick.lineTo(check.left() + 4.8, check.center().y() + 1.9);
        tick.lineTo(check.right() - 2.7, check.top() + 3.6);
        painter->drawPath(tick);
        // The time starts 17 pixels in, past the 11-pixel check and a 6-pixel gap.
        line.setLeft(left + 17);
        painter->setPen(colors_.text3);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, doneTime);
        // The description follows the time after a 12-pixel gap and is elided to the width left
        // over.
        line.setLeft(line.left() + smallMetrics.horizontalAdvance(doneTime) + 12);
    }
    if (!desc.isEmpty()) {
        painter->setPen(failed ? colors_.error : colors_.text2);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(desc, Qt::ElideRight, line.width()));
    }
}

void CTransRowDelegate::PaintElements(QPainter* painter, const QRect& cell,
                                      const QModelIndex& index) const {
    const bool hoveredRow = index.row() == list_->HoveredRow();
    painter->setFont(LinkFont());
    const QString style = index.data(kRowStyleRole).toString();
    const std::vector<Element> elements = Elements(cell, style);
    // Progress is stored on column 1, so it is fetched from that sibling of this cell.
    const QVariant progress = index.sibling(index.row(), 1).data(kRowProgressRole);
    // The percentage appears only on rows with progress that have not failed.
    if (progress.isValid() && !RowFailed(index)) {
        // A transfer under way or stopped: its percentage left of its buttons (where a
        // finished one has its actions).
        const int right = elements.empty() ? cell.right() - 16 : elements.front().rect.left() - 8;
        painter->setPen(colors_.text2);
        painter->drawText(
            QRect(cell.left(), cell.top(), std::max(0, right - cell.left()), cell.height()),
            Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("%1%").arg(std::clamp(progress.toInt(), 0, 100)));
    }
    for (const Element& e : elements) {
        // Only the element under the pointer in the hovered row gets the soft backing, slightly
        // darker while it is pressed.
        const bool hovered = hoveredRow && list_->HoveredElement() == e.name;
        if (hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(list_->IsElementPressed() ? colors_.accentSoftBack.darker(106)
                                                        : colors_.accentSoftBack);
            painter->drawRoundedRect(e.rect, 4, 4);
        }
        // Glyph buttons skip the text; their label is used only as a tooltip.
        if (IsIconButton(e.name)) {
            PaintIcon(painter, e, hovered);
            continue;
        }
        painter->setPen(hovered ? colors_.accentHover : colors_.accent);
        painter->drawText(e.rect, Qt::AlignCenter, e.label);
    }
}

// The glyph of an icon button: two bars (pause), a triangle (start), a cross (remove).
void CTransRowDelegate::PaintIcon(QPainter* painter, const Element& element, bool hovered) const {
    // The cross turns to the error colour on hover; the bars and triangle use the accent or its
    // hover shade.
    const QPointF c = QRectF(element.rect).center();
    if (element.name == QLatin1String("btn_remove")) {
        painter->setPen(
            QPen(hovered ? colors_.error : colors_.text2, 1.6, Qt::SolidLine, Qt::RoundCap));
        constexpr double kArm = 4.0;
        painter->drawLine(c + QPointF(-kArm, -kArm), c + QPointF(kArm, kArm));
        painter->drawLine(c + QPointF(kArm, -kArm), c + QPointF(-kArm, kArm));
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(hovered ? colors_.accentHover : colors_.accent);
    if (element.name == QLatin1String("btn_pause")) {
        painter->drawRoundedRect(QRectF(c.x() - 4.5, c.y() - 5, 3, 10), 1, 1);
        painter->drawRoundedRect(QRectF(c.x() + 1.5, c.y() - 5, 3, 10), 1, 1);
        return;
    }
    // Any icon name other than remove or pause falls through to the triangle, which is what
    // btn_start gets.
    QPainterPath triangle;
    triangle.moveTo(c.x() - 3.5, c.y() - 5.5);
    triangle.lineTo(c.x() + 5.5, c.y());
    triangle.lineTo(c.x() - 3.5, c.y() + 5.5);
    triangle.closeSubpath();
    painter->drawPath(triangle);
}

bool CTransRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Uses the same layout as painting, so the tip names exactly the element under the pointer.
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        for (const Element& e : Elements(option.rect, index.data(kRowStyleRole).toString())) {
            if (e.rect.contains(event->pos())) {
                // Passing the element's rect hides the tip once the pointer leaves that element;
                // icons get their word here since they show no text.
                QToolTip::showText(event->globalPos(), e.label, view->viewport(), e.rect);
                return true;
            }
        }
    }
    // Outside the elements the view's default tooltip handling applies.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace kivo::ui
