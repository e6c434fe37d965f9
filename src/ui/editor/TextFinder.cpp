// Finds and replaces text in a document for the find bar.
#include "ui/editor/TextFinder.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

// Translates the find bar's options into QTextDocument's search flags; an option that is off adds
// no flag.
QTextDocument::FindFlags flagsOf(const TextFinder::Options& options)
{
    QTextDocument::FindFlags flags;
    if (options.caseSensitive) {
        flags |= QTextDocument::FindCaseSensitively;
    }
    if (options.wholeWords) {
        flags |= QTextDocument::FindWholeWords;
    }
    if (options.backward) {
        flags |= QTextDocument::FindBackward;
    }
    return flags;
}

} // namespace

TextFinder::Found TextFinder::find(QTextDocument* document, const QTextCursor& from,
                                   const QString& text, const Options& options)
{
    Found found;
    if (!document || text.isEmpty()) {
        return found;
    }
    const QTextDocument::FindFlags flags = flagsOf(options);
    // The first search starts at `from`. Only when it finds nothing is the document searched again
    // from the far edge. So wrapped is true only for a match found by that second search, and a
    // null match after both means there is none at all.
    found.match = document->find(text, from, flags);
    if (found.match.isNull()) {
        QTextCursor edge(document);
        edge.movePosition(options.backward ? QTextCursor::End : QTextCursor::Start);
        found.match = document->find(text, edge, flags);
        found.wrapped = !found.match.isNull();
    }
    return found;
}

int TextFinder::replaceAll(QTextDocument* document, const QString& text, const QString& replacement,
                           const Options& options)
{
    if (!document || text.isEmpty()) {
        return 0;
    }
    Options forward = options;
    // Replacing always goes forward, so each search starts past the last replacement and the loop
    // ends at the end of the document without wrapping.
    forward.backward = false;
    const QTextDocument::FindFlags flags = flagsOf(forward);
    int count = 0;
    QTextCursor edit(document);
    QTextCursor at(document);
    edit.beginEditBlock();
    while (true) {
        const QTextCursor match = document->find(text, at, flags);
        if (match.isNull()) {
            break;
        }
        // The edit cursor selects the match, and insertText replaces it and leaves the cursor
        // after the inserted text. Replacing "a" with "aa" in "aa" therefore makes two
        // replacements, not an endless loop.
        edit.setPosition(match.selectionStart());
        edit.setPosition(match.selectionEnd(), QTextCursor::KeepAnchor);
        edit.insertText(replacement);
        at = edit; // continue after the replacement, never inside it
        at.clearSelection();
        ++count;
    }
    edit.endEditBlock();
    return count;
}

QList<int> TextFinder::matchesInBlock(const QTextBlock& block, const QString& text,
                                      const Options& options)
{
    QList<int> starts;
    if (!block.isValid() || text.isEmpty()) {
        return starts;
    }
    const QString line = block.text();
    const Qt::CaseSensitivity sensitivity =
        options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A whole word is not part of a longer word on either side, as QTextDocument::find has it.
    const auto wordAt = [&line](qsizetype index) {
        // Positions before the start of the line or past its end count as no word character, so a
        // match at either edge of the line can still be a whole word.
        return index >= 0 && index < line.size() && line.at(index).isLetterOrNumber();
    };
    for (qsizetype at = line.indexOf(text, 0, sensitivity); at >= 0;
         at = line.indexOf(text, at + 1, sensitivity)) {
        // In "cat concat", with "cat" as a whole word, the match at 0 is kept and the one at 7 is
        // skipped because 'n' comes before it.
        if (options.wholeWords && (wordAt(at - 1) || wordAt(at + text.size()))) {
            continue;
        }
        starts.append(block.position() + int(at));
        // With the loop's at + 1, the next search begins just past this match: "aa" is found once
        // in "aaa", at 0.
        at += text.size() - 1; // matches do not overlap
    }
    return starts;
}

bool TextFinder::selects(const QTextCursor& cursor, const QString& text, const Options& options)
{
    if (!cursor.hasSelection() || text.isEmpty()) {
        return false;
    }
    const QString selected = cursor.selectedText();
    // The whole selected text must equal `text`, ignoring case unless caseSensitive is set.
    return options.caseSensitive ? selected == text
                                 : selected.compare(text, Qt::CaseInsensitive) == 0;
}
