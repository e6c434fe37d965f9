// Highlights CSS and HTML with a small tokeniser, line by line.
#include "ui/editor/CodeHighlighter.h"

#include "ui/PaletteColours.h"

#include <QScopedValueRollback>

namespace {

// Block states: bit 0 inside a comment, bit 1 inside a CSS rule's braces, bit 2 inside an
// HTML tag, bit 3 inside a <style> element.
constexpr int inCommentState = 1;
// HTML reuses the rule bit, so a style sheet inside a <style> element keeps its brace state from
// one line to the next.
constexpr int inRuleState = 2;
constexpr int inTagState = 4;
constexpr int inStyleState = 8;

// Picks a light, softer tone on a dark base and a darker, more saturated one on a light base, then
// hands it to PaletteColours::readable against that base; hue 215 on a white base starts from
// fromHsl(215, 200, 80).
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

// Where the CSS string opening at `i` (quote included) ends, escapes skipped.
int quotedEnd(const QString& text, int i, int to)
{
    // A backslash skips two characters so an escaped quote does not end the string; an unclosed
    // string runs to `to`. For `"ab"` at 0 with `to` 4, the scan stops on the quote at 3 and
    // returns 4, closing quote included.
    const QChar quote = text.at(i);
    int end = i + 1;
    while (end < to && text.at(end) != quote) {
        end += text.at(end) == u'\\' ? 2 : 1;
    }
    return std::min(end + 1, to);
}

// A selector runs up to its rule's brace, a comma or a comment.
int selectorEnd(const QString& text, int i, int to)
{
    // Stops before the brace, comma or comment opener so the main loop handles each of them
    // itself.
    int end = i;
    while (end < to && text.at(end) != u'{' && text.at(end) != u',' &&
           !(text.at(end) == u'/' && end + 1 < to && text.at(end + 1) == u'*')) {
        ++end;
    }
    return end;
}

int nameEnd(const QString& text, int i, int to)
{
    int end = i;
    while (end < to && (text.at(end).isLetterOrNumber() || text.at(end) == u'-')) {
        ++end;
    }
    return end;
}

// A name in a rule is a property when a colon follows it.
bool colonFollows(const QString& text, int end, int to)
{
    // Spaces are skipped, so "color :" still counts as a property.
    int after = end;
    while (after < to && text.at(after).isSpace()) {
        ++after;
    }
    return after < to && text.at(after) == u':';
}

// A number with its unit, or a colour ("#fff").
int numberEnd(const QString& text, int i, int to)
{
    // The first character (a digit or '#') is taken without checking; "12.5px;" from 0 ends at 6,
    // before the semicolon, and "#fff" ends at 4.
    int end = i + 1;
    while (end < to &&
           (text.at(end).isLetterOrNumber() || text.at(end) == u'.' || text.at(end) == u'%')) {
        ++end;
    }
    return end;
}

} // namespace

CodeHighlighter::CodeHighlighter(QTextDocument* document, Language language)
    : QSyntaxHighlighter(document), m_language(language)
{
    // Formats start from a default palette; the editor passes its own palette right after
    // construction and on every palette change.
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
    // m_restyling is true only while this rehighlight runs and returns to its previous value when
    // the function returns.
    const QScopedValueRollback<bool> restyling(m_restyling, true);
    rehighlight();
}

void CodeHighlighter::highlightBlock(const QString& text)
{
    if (m_language == Language::Css) {
        // The first block has no previous state (-1), which the max turns into "nothing open".
        const int previous = std::max(previousBlockState(), 0);
        bool inComment = previous & inCommentState;
        bool inRule = previous & inRuleState;
        highlightCss(text, 0, int(text.size()), inComment, inRule);
        // Storing what is still open lets the next line continue a comment or a rule;
        // QSyntaxHighlighter rehighlights the following block when this state changes.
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
            inComment = end < 0 || end + 2 > to;
            i = formatUpTo(i, inComment ? to : end + 2, m_comment);
            continue;
        }
        const QChar c = text.at(i);
        if (c == u'/' && i + 1 < to && text.at(i + 1) == u'*') {
            // The index does not move; the next pass enters the comment branch and colours from
            // the opener onward.
            inComment = true;
        } else if (c == u'"' || c == u'\'') {
            i = formatUpTo(i, quotedEnd(text, i, to), m_string);
        } else if (c == u'{' || c == u'}') {
            inRule = c == u'{';
            ++i;
        } else if (!inRule && !c.isSpace() && c != u',' && c != u';') {
            i = formatUpTo(i, selectorEnd(text, i, to), m_selector);
        } else if (inRule && (c.isLetter() || c == u'-')) {
            const int end = nameEnd(text, i, to);
            // Names with no colon after them (values such as "solid") are skipped whole,
            // uncoloured.
            if (colonFollows(text, end, to)) {
                setFormat(i, end - i, m_property);
            }
            i = end;
        } else if (inRule && (c.isDigit() || c == u'#')) {
            i = formatUpTo(i, numberEnd(text, i, to), m_number);
        } else {
            ++i;
        }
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
            // The comment ends three characters past the start of "-->", or runs to the end of the
            // line and stays open for the next.
            const int end = int(text.indexOf(QLatin1String("-->"), i));
            inComment = end < 0;
            i = formatUpTo(i, end < 0 ? size : end + 3, m_comment);
        } else if (inTag) {
            // Checked before '<' so quotes, attribute names and the closing '>' inside an open tag
            // are read as such.
            i = insideTag(text, i, inTag);
        } else if (text.mid(i, 4) == QLatin1String("<!--")) {
            // Tested before the plain '<' case so a comment is not taken for a tag; the next pass
            // colours it from here.
            inComment = true;
        } else if (text.at(i) == u'<') {
            i = tagName(text, i, inStyle);
            inTag = true;
        } else if (inStyle) {
            // A style sheet inside the page: CSS up to the closing tag.
            int end = int(text.indexOf(QLatin1String("</style"), i, Qt::CaseInsensitive));
            end = end < 0 ? size : end;
            highlightCss(text, i, end, inCssComment, inRule);
            i = end;
        } else if (text.at(i) == u'&') {
            i = entity(text, i);
        } else {
            ++i;
        }
    }
    setCurrentBlockState((inComment ? inCommentState : 0) | (inTag ? inTagState : 0) |
                         (inStyle ? inStyleState : 0) | (inRule ? inRuleState : 0));
}

// Returning the end lets callers colour a run and advance past it in one step.
int CodeHighlighter::formatUpTo(int from, int end, const QTextCharFormat& format)
{
    setFormat(from, end - from, format);
    return end;
}

int CodeHighlighter::insideTag(const QString& text, int i, bool& inTag)
{
    const int size = int(text.size());
    const QChar c = text.at(i);
    if (c == u'>') {
        inTag = false;
        return formatUpTo(i, i + 1, m_tag);
    }
    if (c == u'"' || c == u'\'') {
        // An unclosed value is coloured to the end of the line, while the tag itself stays open.
        const int end = int(text.indexOf(c, i + 1));
        return formatUpTo(i, end < 0 ? size : end + 1, m_string);
    }
    if (c.isLetter()) {
        int end = i;
        // Colons are allowed so prefixed names such as "xlink:href" colour as one attribute.
        while (end < size &&
               (text.at(end).isLetterOrNumber() || text.at(end) == u'-' || text.at(end) == u':')) {
            ++end;
        }
        return formatUpTo(i, end, m_attribute);
    }
    // Anything else in a tag ('=', '/', spaces) is stepped over uncoloured.
    return i + 1;
}

int CodeHighlighter::tagName(const QString& text, int i, bool& inStyle)
{
    const int size = int(text.size());
    int end = i + 1;
    // A leading slash joins the name, and '!' is allowed so "<!DOCTYPE" colours as one name.
    if (end < size && text.at(end) == u'/') {
        ++end;
    }
    while (end < size && (text.at(end).isLetterOrNumber() || text.at(end) == u'!')) {
        ++end;
    }
    // Lower-cased so "<STYLE" also switches CSS on; "<styles" differs from "<style" and does not.
    const QString name = text.mid(i, end - i).toLower();
    if (name == QLatin1String("<style")) {
        inStyle = true;
    } else if (name == QLatin1String("</style")) {
        inStyle = false;
    }
    return formatUpTo(i, end, m_tag);
}

int CodeHighlighter::entity(const QString& text, int i)
{
    // Only a semicolon at most 11 characters after the ampersand makes an entity: "&amp;" at 0 has
    // its semicolon at 4 and colours 5 characters; otherwise only the '&' is passed over.
    const int end = int(text.indexOf(u';', i));
    if (end > i && end - i < 12) {
        return formatUpTo(i, end + 1, m_entity);
    }
    return i + 1;
}
