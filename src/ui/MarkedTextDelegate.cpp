// Paints a found article's title and passage with the matched words marked.
#include "ui/MarkedTextDelegate.h"

#include "records/SearchIndex.h"
#include "ui/PaletteColours.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Inset kept on each side of the item's rectangle; sizeHint adds it twice to the height, so the
// two lines fit.
constexpr int padding = 4;

// Draws `marked` from `left` along one line of `rect`, cut with an ellipsis at its end.
void drawMarkedLine(QPainter* painter, const QRect& rect, const QString& marked, const QFont& font,
                    const QColor& text, const PaletteColours::Tint& mark)
{
    QFont bold = font;
    bold.setBold(true);
    // Each run drawn by flush moves x on by its drawn width, so plain and marked runs sit side by
    // side on one line.
    int x = rect.left();
    bool inMark = false;
    QString part;
    // Draws the run collected so far in the current style, bold on the tint while inside a mark,
    // then empties it; once x has reached the right edge, later runs are dropped without drawing.
    const auto flush = [&] {
        if (part.isEmpty() || x >= rect.right()) {
            part.clear();
            return;
        }
        const QFont& used = inMark ? bold : font;
        const QFontMetrics metrics(used);
        // The run is cut to the room left: with rect.right() - x at 40 px, only what fits in 40 px
        // is kept, ending in an ellipsis.
        const QString shown = metrics.elidedText(part, Qt::ElideRight, rect.right() - x);
        const int width = metrics.horizontalAdvance(shown);
        const QRect box(x, rect.top(), width, rect.height());
        if (inMark) {
            painter->fillRect(box, mark.background);
        }
        painter->setFont(used);
        painter->setPen(inMark ? mark.text : text);
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        x += width;
        part.clear();
    };
    // A mark character is never drawn: it ends the current run, and a begin mark switches to the
    // marked style while an end mark switches back. Newlines become spaces, so a passage stays on
    // its single line.
    for (const QChar c : marked) {
        if (c == SearchIndex::markBegin || c == SearchIndex::markEnd) {
            flush();
            inMark = c == SearchIndex::markBegin;
        } else if (c == QLatin1Char('\n')) {
            part += QLatin1Char(' ');
        } else {
            part += c;
        }
    }
    flush();
}

} // namespace

QString MarkedTextDelegate::plain(QString marked)
{
    return marked.remove(SearchIndex::markBegin).remove(SearchIndex::markEnd);
}

void MarkedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The style paints the item's background, selection and hover with the text cleared; the
    // marked text is drawn by hand below.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const PaletteColours colours(option.palette);
    PaletteColours::Tint mark = colours.tint(option.palette.color(QPalette::Highlight));
    // On a selected row the tint would be lost in the highlight, so marks use the highlighted text
    // colour on the highlight made darker (value divided by 1.3).
    if (selected) {
        mark = {text, option.palette.color(QPalette::Highlight).darker(130)};
    }
    const QRect area = option.rect.adjusted(padding, padding, -padding, -padding);
    // Title and passage each get half of the padded area: a 48 px row leaves 40 px, so each line
    // is 20 px high.
    const int lineHeight = area.height() / 2;
    // drawMarkedLine changes the painter's font and pen; restore puts them back for whatever
    // paints next.
    painter->save();
    drawMarkedLine(painter, QRect(area.left(), area.top(), area.width(), lineHeight),
                   index.data(TitleRole).toString(), option.font, text, mark);
    // Unselected passages use the placeholder colour made readable on the base colour; selected
    // ones keep the highlighted text colour.
    QColor quiet = text;
    if (!selected) {
        quiet = PaletteColours::readable(option.palette.color(QPalette::PlaceholderText),
                                         option.palette.color(QPalette::Base));
    }
    drawMarkedLine(painter, QRect(area.left(), area.top() + lineHeight, area.width(), lineHeight),
                   index.data(PassageRole).toString(), option.font, quiet, mark);
    painter->restore();
}

QSize MarkedTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize one = QStyledItemDelegate::sizeHint(option, index);
    // The width comes from the base class; the height holds two lines of the font, padding above
    // and below, and 2 px more. A 16 px font gives 32 + 8 + 2 = 42.
    return {one.width(), 2 * QFontMetrics(option.font).height() + 2 * padding + 2};
}
