#include "ui/editor/CodeHighlighter.h"

#include "ui/PaletteColours.h"

#include <QScopedValueRollback>

namespace {

// Block states: bit 0 inside a comment, bit 1 inside a CSS rule's braces, bit 2 inside an
// HTML tag, bit 3 inside a <style> element.
constexpr int inCommentState = 1;
constexpr int inRuleState = 2;
constexpr int inTagState = 4;
constexpr int inStyleState = 8;

QColor tone(const QPalette& palette, int hue)
{
    const QColor base = palette.color(QPalette::Base);
    const bool dark = base.lightnessF() < 0.5;
    return PaletteColours::readable(
        dark ? QColor::fromHsl(hue, 160, 170) : QColor::fromHsl(hue, 200, 80), base);
}

QTextCharFormat coloured(const QColor& colour, bool bold = false, bool italic = false)
{
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold) {
        format.setFontWeight(QFont::Bold);
    }
    format.setFontItalic(italic);
    return format;
}

} // namespace

CodeHighlighter::CodeHighlighter(QTextDocument* document, Language language)
    : QSyntaxHighlighter(document), m_language(language)
{
    setPalette(QPalette());
}

void CodeHighlighter::setPalette(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    m_comment = coloured(PaletteColours::readable(PaletteColours::mix(text, base, 0.5), base),
                         false, true);
    m_string = coloured(tone(palette, 110));
    m_tag = coloured(tone(palette, 215), true);
    m_attribute = coloured(tone(palette, 30));
    m_selector = coloured(tone(palette, 215), true);
    m_property = coloured(tone(palette, 290));
    m_number = coloured(tone(palette, 20));
    m_entity = coloured(tone(palette, 330));
    const QScopedValueRollback<bool> restyling(m_restyling, true);
    rehighlight();
}

void CodeHighlighter::highlightBlock(const QString& text)
{
    if (m_language == Language::Css) {
        const int previous = std::max(previousBlockState(), 0);
        bool inComment = previous & inCommentState;
        bool inRule = previous & inRuleState;
        highlightCss(text, 0, int(text.size()), inComment, inRule);
        setCurrentBlockState((inComment ? inCommentState : 0) | (inRule ? inRuleState : 0));
    } else {
        highlightHtml(text);
    }
}

void CodeHighlighter::highlightCss(const QString& text, int from, int to, bool& inComment,
                                   bool& inRule)
{
    int i = from;
    while (i < to) {
        if (inComment) {
            const int end = int(text.indexOf(QLatin1String("*/"), i));
            const int stop = (end < 0 || end + 2 > to) ? to : end + 2;
            setFormat(i, stop - i, m_comment);
            inComment = end < 0 || end + 2 > to;
            i = stop;
            continue;
        }
        const QChar c = text.at(i);
        if (c == u'/' && i + 1 < to && text.at(i + 1) == u'*') {
            inComment = true;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            int end = i + 1;
            while (end < to && text.at(end) != c) {
                end += text.at(end) == u'\\' ? 2 : 1;
            }
            end = std::min(end + 1, to);
            setFormat(i, end - i, m_string);
            i = end;
            continue;
        }
        if (c == u'{') {
            inRule = true;
            ++i;
            continue;
        }
        if (c == u'}') {
            inRule = false;
            ++i;
            continue;
        }
        if (!inRule && !c.isSpace() && c != u',' && c != u';') {
            int end = i;
            while (end < to && text.at(end) != u'{' && text.at(end) != u',' &&
                   !(text.at(end) == u'/' && end + 1 < to && text.at(end + 1) == u'*')) {
                ++end;
            }
            setFormat(i, end - i, m_selector);
            i = end;
            continue;
        }
        if (inRule && (c.isLetter() || c == u'-')) {
            int end = i;
            while (end < to && (text.at(end).isLetterOrNumber() || text.at(end) == u'-')) {
                ++end;
            }
            int after = end;
            while (after < to && text.at(after).isSpace()) {
                ++after;
            }
            if (after < to && text.at(after) == u':') {
                setFormat(i, end - i, m_property);
            }
            i = end;
            continue;
        }
        if (inRule && (c.isDigit() || c == u'#')) {
            int end = i + 1;
            while (end < to && (text.at(end).isLetterOrNumber() || text.at(end) == u'.' ||
                                text.at(end) == u'%')) {
                ++end;
            }
            setFormat(i, end - i, m_number);
            i = end;
            continue;
        }
        ++i;
    }
}

void CodeHighlighter::highlightHtml(const QString& text)
{
    const int previous = std::max(previousBlockState(), 0);
    bool inComment = previous & inCommentState;
    bool inTag = previous & inTagState;
    bool inStyle = previous & inStyleState;
    bool inRule = previous & inRuleState;
    bool inCssComment = false;
    int i = 0;
    const int size = int(text.size());
    while (i < size) {
        if (inComment) {
            const int end = int(text.indexOf(QLatin1String("-->"), i));
            const int stop = end < 0 ? size : end + 3;
            setFormat(i, stop - i, m_comment);
            inComment = end < 0;
            i = stop;
            continue;
        }
        if (inTag) {
            const QChar c = text.at(i);
            if (c == u'>') {
                setFormat(i, 1, m_tag);
                inTag = false;
                ++i;
            } else if (c == u'"' || c == u'\'') {
                int end = int(text.indexOf(c, i + 1));
                end = end < 0 ? size : end + 1;
                setFormat(i, end - i, m_string);
                i = end;
            } else if (c.isLetter()) {
                int end = i;
                while (end < size && (text.at(end).isLetterOrNumber() || text.at(end) == u'-' ||
                                      text.at(end) == u':')) {
                    ++end;
                }
                setFormat(i, end - i, m_attribute);
                i = end;
            } else {
                ++i;
            }
            continue;
        }
        if (text.mid(i, 4) == QLatin1String("<!--")) {
            inComment = true;
            continue;
        }
        if (text.at(i) == u'<') {
            int end = i + 1;
            if (end < size && text.at(end) == u'/') {
                ++end;
            }
            while (end < size && (text.at(end).isLetterOrNumber() || text.at(end) == u'!')) {
                ++end;
            }
            const QString name = text.mid(i, end - i).toLower();
            if (name == QLatin1String("<style")) {
                inStyle = true;
            } else if (name == QLatin1String("</style")) {
                inStyle = false;
            }
            setFormat(i, end - i, m_tag);
            inTag = true;
            i = end;
            continue;
        }
        if (inStyle) {
            // A style sheet inside the page: CSS up to the closing tag.
            int end = int(text.indexOf(QLatin1String("</style"), i, Qt::CaseInsensitive));
            end = end < 0 ? size : end;
            highlightCss(text, i, end, inCssComment, inRule);
            i = end;
            continue;
        }
        if (text.at(i) == u'&') {
            const int end = int(text.indexOf(u';', i));
            if (end > i && end - i < 12) {
                setFormat(i, end - i + 1, m_entity);
                i = end + 1;
                continue;
            }
        }
        ++i;
    }
    setCurrentBlockState((inComment ? inCommentState : 0) | (inTag ? inTagState : 0) |
                         (inStyle ? inStyleState : 0) | (inRule ? inRuleState : 0));
}
