// The article editor's highlighter.
#pragma once

#include "ui/editor/LineRuns.h"

#include <QHash>
#include <QPalette>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <functional>
#include <utility>

class SpellChecker;

// Paints the Markdown editor from the constructs the parser found (kept per text block as
// BlockRuns) and underlines misspelled words outside code, addresses and HTML. It never
// parses: MarkdownEditor parses in the background and hands the result to applyRuns.
// A long text (more than eagerBlocks lines or eagerCharacters characters) is styled only
// where it is in view: the lines shown are styled (and spell-checked) as they come into view,
// so that loading, pasting or parsing a long text never styles, checks and lays out every
// line of it at once.
class MarkdownHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit MarkdownHighlighter(QTextDocument* document);

    // Up to this many lines and characters, every line is styled as the text changes.
    static constexpr int eagerBlocks = 2000;
    static constexpr int eagerCharacters = 200000;
    // The first and last lines in view (the editor supplies them).
    std::function<std::pair<QTextBlock, QTextBlock>()> visibleBlocks;
    // True while only the lines in view are styled.
    bool stylesInView() const;
    // Styles the lines in view now (for a long text; a short one is always styled).
    void styleVisible();
    // Styles everything again: every line of a short text, the lines in view of a long one.
    void restyle();
    // While true, every change counts as one of many lines: a long text put in a slice at a
    // time is styled where it is shown, as if it had come at once.
    void setBulkChange(bool bulk) { m_bulk = bulk; }
    // True while lines are restyled on their own, not for an edit: the document then reports
    // a change of its contents that is no change of its text.
    bool isRestyling() const { return m_restyling > 0; }

    // Colours come from this palette (the editor's), so they read well on light and dark.
    void setPalette(const QPalette& palette);
    // Spelling is checked with `checker` (null: not at all).
    void setSpellChecker(SpellChecker* checker);
    SpellChecker* spellChecker() const { return m_spell; }

    // The runs of a parse of exactly the editor's current text (textRuns), shared out to the
    // text blocks they lie in. Only blocks whose runs differ are repainted.
    void applyRuns(const std::vector<KindRun>& runs);
    // Keeps the stored runs of the edited block in step with an edit inside it until the next
    // parse arrives.
    void followEdit(int position, int removed, int added);
    // The word being typed at `position` is not underlined until typing pauses; -1 ends that
    // and, with `repaint`, checks the word now.
    void setTypingPosition(int position, bool repaint = true);

    // The misspelled words of `block` as (start, length) inside the block.
    QList<QPair<int, int>> misspelledWords(const QTextBlock& block) const;
    // The constructs covering `positionInBlock` of `block`.
    static quint32 kindsAt(const QTextBlock& block, int positionInBlock);

protected:
    void highlightBlock(const QString& text) override;

private:
    void textChanged(int position, int removed, int added);
    const QTextCharFormat& formatFor(quint32 kinds);
    // The styles of block constructs (quotes, tables, headings), then of inline ones.
    void addBlockStyles(QTextCharFormat& format, quint32 kinds) const;
    void addInlineStyles(QTextCharFormat& format, quint32 kinds) const;
    QList<QPair<int, int>> misspelledIn(const QString& text, const LineRuns* runs,
                                        int skipAt) const;

    SpellChecker* m_spell = nullptr;
    QPalette m_palette;
    QHash<quint32, QTextCharFormat> m_formats;
    QColor m_spellColour;
    int m_typingPosition = -1;
    bool m_styling = false;
    bool m_bulk = false;
    int m_restyling = 0;
};
