// Find and replace over a text document, with no widgets of its own.
#pragma once

#include <QList>
#include <QString>
#include <QTextCursor>

class QTextBlock;
class QTextDocument;

// Find and replace over a text document, as the find bar does it.
class TextFinder final
{
public:
    TextFinder() = delete;

    struct Options
    {
        bool caseSensitive = false;
        bool wholeWords = false;
        bool backward = false;
    };
    struct Found
    {
        QTextCursor match; // null when there is none
        bool wrapped = false;
    };

    // The next match after `from` (before it, going backward), wrapping around the end (the
    // start) of the document once.
    static Found find(QTextDocument* document, const QTextCursor& from, const QString& text,
                      const Options& options);
    // Replaces every match in one edit block (a single undo step); the number replaced.
    static int replaceAll(QTextDocument* document, const QString& text, const QString& replacement,
                          const Options& options);
    // Where the matches in one block start (document positions, in order); matches are never
    // longer than a block, as with find.
    static QList<int> matchesInBlock(const QTextBlock& block, const QString& text,
                                     const Options& options);
    // True when `cursor`'s selection is a match of `text`.
    static bool selects(const QTextCursor& cursor, const QString& text, const Options& options);
};
