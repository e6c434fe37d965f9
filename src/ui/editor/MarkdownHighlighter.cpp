// Styles the article editor's lines from the converter's spans and underlines misspellings.
#include "ui/editor/MarkdownHighlighter.h"

#include "ui/PaletteColours.h"
#include "ui/editor/SpellChecker.h"

#include <QFontDatabase>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

using Kind = MarkdownSpan::Kind;

// A colour between the text and the base colour of the palette: readable on either.
QColor blend(const QColor& a, const QColor& b, double amountOfB)
{
    // Mixes each channel in a straight line from `a` to `b`: with `amountOfB` 0.3, a black text on
    // a white base gives 0.3 grey in every channel; alpha is not mixed, and the result is opaque.
    return QColor::fromRgbF(float(a.redF() * (1 - amountOfB) + b.redF() * amountOfB),
                            float(a.greenF() * (1 - amountOfB) + b.greenF() * amountOfB),
                            float(a.blueF() * (1 - amountOfB) + b.blueF() * amountOfB));
}

bool isDark(const QPalette& palette)
{
    // Lightness is taken from the base colour alone, on the 0 to 1 scale, so a base exactly at
    // half counts as light.
    return palette.color(QPalette::Base).lightnessF() < 0.5;
}

// An accent that keeps its contrast: darker on a light base, lighter on a dark one.
QColor accent(const QPalette& palette, int hue)
{
    // Same hue, two shades: on a dark base a light one (lightness 170 of 255), on a light base a
    // dark one (lightness 85). Either is then passed to PaletteColours::readable together with the
    // base.
    return PaletteColours::readable(
        isDark(palette) ? QColor::fromHsl(hue, 170, 170) : QColor::fromHsl(hue, 200, 85),
        palette.color(QPalette::Base));
}

// Scans forward from `from` while characters are word characters or digits, then gives back any
// apostrophes the scan took at the end. The result can equal `from`, which is why misspelledIn
// always steps at least one character.
int wordEnd(const QString& text, int from)
{
    int end = from;
    while (end < text.size() && (SpellChecker::isWordCharacter(text.at(end)) ||
                                 text.at(end).isDigit())) {
        ++end;
    }
    // A trailing apostrophe closes a quotation; it is not part of the word.
    while (end > from && (text.at(end - 1) == u'\'' || text.at(end - 1) == u'\u2019')) {
        --end;
    }
    return end;
}

// A word glued to other characters (an address, a file name, a number) is not prose.
bool glued(const QString& text, int start, int end)
{
    const int size = int(text.size());
    // Before the word, any of / . @ _ glues it. After it, a dot glues only when a letter or digit
    // follows, so "file.txt" is skipped in both halves while "end." at a sentence's close is still
    // checked.
    return (start > 0 && (text.at(start - 1) == u'/' || text.at(start - 1) == u'.' ||
                          text.at(start - 1) == u'@' || text.at(start - 1) == u'_')) ||
           (end < size &&
            (text.at(end) == u'/' || text.at(end) == u'@' || text.at(end) == u'_' ||
             (text.at(end) == u'.' && end + 1 < size && text.at(end + 1).isLetterOrNumber())));
}

bool hasDigit(const QString& text, int start, int end)
{
    // A word with any digit in it is never spell-checked.
    for (int c = start; c < end; ++c) {
        if (text.at(c).isDigit()) {
            return true;
        }
    }
    return false;
}

} // namespace

MarkdownHighlighter::MarkdownHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    // Edits reach the base class's restyling through textChanged, which keeps a change of
    // many lines (a paste, a new text) from restyling all of them at once. The base class
    // connects its restyling by name; where a Qt version connects it otherwise, the
    // disconnection fails and every edit is restyled by the base class as it stands.
    if (disconnect(document, SIGNAL(contentsChange(int,int,int)), this,
                   SLOT(_q_reformatBlocks(int,int,int)))) {
        // Connected only once the base class's own connection is gone, so each edit is restyled
        // once, not twice.
        connect(document, &QTextDocument::contentsChange, this, &MarkdownHighlighter::textChanged);
    }
}

void MarkdownHighlighter::textChanged(int position, int removed, int added)
{
    QTextDocument* doc = document();
    // Blocks of the text as it now stands: removed text is gone, so only the added part's span of
    // blocks counts.
    const int first = doc->findBlock(position).blockNumber();
    const int last = doc->findBlock(position + added).blockNumber();
    // A small document always restyles at once. In a large one, an ordinary edit spanning fewer
    // than eagerBlocks blocks (a typed character: first equals last) also does; a bulk change or a
    // large span waits for the view.
    if (!stylesInView() || (!m_bulk && last - first < eagerBlocks)) {
        // Called by name because the base class's slot is private; DirectConnection runs it now,
        // inside this edit.
        QMetaObject::invokeMethod(this, "_q_reformatBlocks", Qt::DirectConnection,
                                  Q_ARG(int, position), Q_ARG(int, removed), Q_ARG(int, added));
        return;
    }
    // Many lines came: those in view are styled once the editor has placed them.
    QTimer::singleShot(0, this, &MarkdownHighlighter::styleVisible);
}

// Styling by view needs the visibleBlocks callback and a document above either size threshold;
// otherwise the whole document is styled as usual.
bool MarkdownHighlighter::stylesInView() const
{
    return visibleBlocks && document() &&
           (document()->blockCount() > eagerBlocks ||
            document()->characterCount() > eagerCharacters);
}

void MarkdownHighlighter::styleVisible()
{
    // m_styling keeps a nested call from starting another pass while this one runs.
    if (!stylesInView() || m_styling) {
        return;
    }
    m_styling = true;
    const QScopedValueRollback<int> restyling(m_restyling, m_restyling + 1);
    auto [first, last] = visibleBlocks();
    // A few lines on either side, so that a line scrolled in is styled before it is painted.
    for (int i = 0; i < 8 && first.previous().isValid(); ++i) {
        first = first.previous();
    }
    for (int i = 0; i < 8 && last.next().isValid(); ++i) {
        last = last.next();
    }
    // The loop stops at `last`, or at the document's end if `last` is never reached.
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        rehighlightBlock(block);
        if (block == last) {
            break;
        }
    }
    m_styling = false;
}

void MarkdownHighlighter::restyle()
{
    const QScopedValueRollback<int> restyling(m_restyling, m_restyling + 1);
    if (stylesInView()) {
        styleVisible();
    } else {
        // A small document is restyled whole; a large one only around the view.
        rehighlight();
    }
}

void MarkdownHighlighter::setPalette(const QPalette& palette)
{
    m_palette = palette;
    // Cached formats hold colours of the old palette; clearing the cache makes formatFor build
    // them again as the restyle asks.
    m_formats.clear();
    m_spellColour = isDark(palette) ? QColor(255, 110, 110) : QColor(210, 0, 0);
    restyle();
}

void MarkdownHighlighter::setSpellChecker(SpellChecker* checker)
{
    m_spell = checker;
    restyle();
}

const QTextCharFormat& MarkdownHighlighter::formatFor(quint32 kinds)
{
    // One format per distinct set of kinds, kept until the palette changes.
    const auto found = m_formats.constFind(kinds);
    if (found != m_formats.cend()) {
        return *found;
    }
    QTextCharFormat format;
    // Outer constructs first, so that what lies inside them wins.
    addBlockStyles(format, kinds);
    addInlineStyles(format, kinds);
    return *m_formats.insert(kinds, format);
}

// Later settings override earlier ones: a heading inside a quote keeps the quote's italics but
// takes the heading's colour. Heading1 gets size adjustment 2, Heading2 gets 1, the rest get 0.
void MarkdownHighlighter::addBlockStyles(QTextCharFormat& format, quint32 kinds) const
{
    const QColor text = m_palette.color(QPalette::Text);
    const QColor base = m_palette.color(QPalette::Base);
    const auto has = [kinds](Kind kind) { return (kinds & kindBit(kind)) != 0; };
    if (has(Kind::BlockQuote)) {
        format.setForeground(blend(text, base, 0.3));
        format.setFontItalic(true);
    }
    if (has(Kind::Table)) {
        format.setBackground(blend(base, text, 0.05));
    }
    if (has(Kind::TableHeader)) {
        format.setFontWeight(QFont::Bold);
    }
    for (int level = 0; level < 6; ++level) {
        if (has(Kind(int(Kind::Heading1) + level))) {
            format.setFontWeight(QFont::Bold);
            format.setForeground(accent(m_palette, 215));
            format.setProperty(QTextFormat::FontSizeAdjustment, level < 2 ? 2 - level : 0);
        }
    }
}

// Within this method the order also decides: a URL inside a link ends up grey rather than in the
// link's accent, and code is applied last, so code inside a link takes the code colours.
void MarkdownHighlighter::addInlineStyles(QTextCharFormat& format, quint32 kinds) const
{
    const QColor text = m_palette.color(QPalette::Text);
    const QColor base = m_palette.color(QPalette::Base);
    const auto has = [kinds](Kind kind) { return (kinds & kindBit(kind)) != 0; };
    if (has(Kind::Emphasis)) {
        format.setFontItalic(true);
    }
    if (has(Kind::Strong)) {
        format.setFontWeight(QFont::Bold);
    }
    if (has(Kind::Strikethrough)) {
        format.setFontStrikeOut(true);
    }
    if (has(Kind::ListMarker) || has(Kind::ThematicBreak)) {
        format.setForeground(accent(m_palette, 30));
        format.setFontWeight(QFont::Bold);
    }
    if (has(Kind::Link) || has(Kind::Image)) {
        format.setForeground(accent(m_palette, 200));
    }
    if (has(Kind::Url)) {
        format.setForeground(PaletteColours::readable(blend(text, base, 0.45), base));
        format.setFontUnderline(false);
    }
    if (has(Kind::Html)) {
        format.setForeground(accent(m_palette, 290));
    }
    if (has(Kind::CodeSpan) || has(Kind::CodeBlock)) {
        format.setFontFamilies(
            {QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        format.setFontFixedPitch(true);
        const QColor codeBase = blend(base, text, 0.06);
        format.setForeground(PaletteColours::readable(accent(m_palette, 140), codeBase));
        format.setBackground(codeBase);
    }
}

void MarkdownHighlighter::highlightBlock(const QString& text)
{
    // Runs come from the latest parse, shifted by followEdit, and may not match the text, so each
    // run is clipped: start 10 and length 8 in a 14-character line formats positions 10 to 13, and
    // a run starting past the text is skipped.
    const auto* data = dynamic_cast<BlockRuns*>(currentBlockUserData());
    if (data) {
        for (const KindRun& run : data->runs) {
            if (run.start < text.size()) {
                setFormat(run.start, std::min(run.length, int(text.size()) - run.start),
                          formatFor(run.kinds));
            }
        }
    }
    if (!m_spell || !m_spell->hasDictionary()) {
        return;
    }
    const int blockStart = currentBlock().position();
    // The typing position as an offset within this block; the bound is inclusive, so a cursor
    // right after the line's last character still counts.
    const int skipAt = (m_typingPosition >= blockStart &&
                        m_typingPosition <= blockStart + text.size())
                           ? m_typingPosition - blockStart
                           : -1;
    for (const auto& [start, length] : misspelledIn(text, data ? &data->runs : nullptr, skipAt)) {
        // Character by character, so each keeps the format its runs gave it and only gains the
        // underline.
        for (int i = start; i < start + length; ++i) {
            QTextCharFormat underlined = format(i);
            underlined.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            underlined.setUnderlineColor(m_spellColour);
            setFormat(i, 1, underlined);
        }
    }
}

QList<QPair<int, int>> MarkdownHighlighter::misspelledIn(const QString& text, const LineRuns* runs,
                                                         int skipAt) const
{
    QList<QPair<int, int>> words;
    if (!m_spell) {
        return words;
    }
    // Runs are in text order and words are visited in text order, so runIndex only ever moves
    // forward.
    size_t runIndex = 0;
    // A position is checked unless the run covering it has a kind in noSpellCheckKinds; positions
    // in gaps between runs, or lines without runs, are checked.
    const auto checkedAt = [&](int position) {
        if (!runs) {
            return true;
        }
        while (runIndex < runs->size() &&
               (*runs)[runIndex].start + (*runs)[runIndex].length <= position) {
            ++runIndex;
        }
        return !(runIndex < runs->size() && (*runs)[runIndex].start <= position &&
                 ((*runs)[runIndex].kinds & noSpellCheckKinds) != 0);
    };
    int i = 0;
    const int size = int(text.size());
    while (i < size) {
        // Words start only at letters, so leading digits and apostrophes are passed over.
        if (!text.at(i).isLetter()) {
            ++i;
            continue;
        }
        const int start = i;
        const int end = wordEnd(text, i);
        i = std::max(end, start + 1);
        // The word being typed is left alone even with the cursor right after it: for "helo" at 0
        // to 4 with skipAt 4, the word is skipped.
        if (glued(text, start, end) || (skipAt >= start && skipAt <= end)) {
            continue;
        }
        // Both the first and the last character must lie in checked runs, so a word that runs into
        // code is skipped.
        if (hasDigit(text, start, end) || !checkedAt(start) || !checkedAt(end - 1)) {
            continue;
        }
        const QString word = text.mid(start, end - start);
        if (!m_spell->isCorrect(word)) {
            words.append({start, end - start});
        }
    }
    return words;
}

QList<QPair<int, int>> MarkdownHighlighter::misspelledWords(const QTextBlock& block) const
{
    if (!m_spell || !m_spell->hasDictionary()) {
        return {};
    }
    const auto* data = dynamic_cast<BlockRuns*>(block.userData());
    // As in highlightBlock, but for any block; length() - 1 leaves out the block's break.
    const int skipAt = (m_typingPosition >= block.position() &&
                        m_typingPosition <= block.position() + block.length() - 1)
                           ? m_typingPosition - block.position()
                           : -1;
    return misspelledIn(block.text(), data ? &data->runs : nullptr, skipAt);
}

// The first run holding the position; 0 for a gap or a block with no runs.
quint32 MarkdownHighlighter::kindsAt(const QTextBlock& block, int positionInBlock)
{
    const auto* data = dynamic_cast<BlockRuns*>(block.userData());
    if (!data) {
        return 0;
    }
    for (const KindRun& run : data->runs) {
        if (run.start <= positionInBlock && positionInBlock < run.start + run.length) {
            return run.kinds;
        }
    }
    return 0;
}

// Runs carry document positions and come in text order, so one pass over the blocks hands each
// block its runs. A block at 100 with 20 characters takes runs starting before 120, shifted to
// start from 0.
void MarkdownHighlighter::applyRuns(const std::vector<KindRun>& runs)
{
    QTextDocument* doc = document();
    if (!doc) {
        return;
    }
    // A long text has only its lines in view styled; the others are when they come into view.
    const bool inView = stylesInView();
    const QScopedValueRollback<int> restyling(m_restyling, m_restyling + 1);
    auto next = runs.cbegin();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Runs never cross a line break, so each lies inside one block.
        const int start = block.position();
        const int end = start + block.length() - 1;
        LineRuns blockRuns;
        for (; next != runs.cend() && next->start < end; ++next) {
            blockRuns.push_back({next->start - start, next->length, next->kinds});
        }
        auto* data = dynamic_cast<BlockRuns*>(block.userData());
        // A block whose runs did not change is not restyled, so a parse that finds nothing new
        // repaints nothing.
        if (data ? data->runs == blockRuns : blockRuns.empty()) {
            continue;
        }
        if (data) {
            data->runs = std::move(blockRuns);
        } else {
            block.setUserData(new BlockRuns(std::move(blockRuns)));
        }
        // In a small document, each changed block is styled at once; in a large one, only the
        // blocks around the view are styled, after the loop.
        if (!inView) {
            rehighlightBlock(block);
        }
    }
    if (inView) {
        styleVisible();
    }
}

// Keeps the runs of the block where the edit begins in line with the text until the next parse.
// With runs at 5 (length 4) and 12 (length 3), inserting 2 characters at 8 touches the first run
// (length 6) and moves the second to 14. Runs that shrink to nothing or would start before 0 are
// dropped.
void MarkdownHighlighter::followEdit(int position, int removed, int added)
{
    QTextDocument* doc = document();
    if (!doc) {
        return;
    }
    const QTextBlock block = doc->findBlock(position);
    auto* data = dynamic_cast<BlockRuns*>(block.userData());
    if (!data) {
        return;
    }
    const int at = position - block.position();
    const int delta = added - removed;
    LineRuns shifted;
    for (KindRun run : data->runs) {
        const int end = run.start + run.length;
        if (end <= at) {
            // before the edit
        } else if (run.start >= at + removed) {
            run.start += delta;
        } else {
            // the edit touches this run: it keeps its start and takes the change in length
            run.length = std::max(0, run.length + delta);
        }
        if (run.length > 0 && run.start >= 0) {
            shifted.push_back(run);
        }
    }
    data->runs = std::move(shifted);
}

void MarkdownHighlighter::setTypingPosition(int position, bool repaint)
{
    const int previous = m_typingPosition;
    m_typingPosition = position;
    // Only when a typing position is cleared, and only if one was set before: the block that held
    // it is restyled, so its word is checked now.
    if (repaint && position < 0 && previous >= 0 && document()) {
        // Typing paused: the word that was being typed is checked now.
        const QTextBlock block = document()->findBlock(previous);
        if (block.isValid()) {
            const QScopedValueRollback<int> restyling(m_restyling, m_restyling + 1);
            rehighlightBlock(block);
        }
    }
}
