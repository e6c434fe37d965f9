// How a long text's lines are laid into the editor's document: a few dozen to a block.
#pragma once

#include <QString>
#include <QStringView>

class QTextDocument;

// Qt's document spends a few hundred bytes on every text block (its entry, the fragment of its
// break, its layout), many times what a short line holds: a text of 200,000 short lines took
// over thirty times its size. A long text therefore goes in with its lines in groups, one
// block per group, the lines inside a block parted by line separators (U+2028). The editor
// shows them as line breaks, moves through them as lines and gives them back as '\n'
// (QTextDocument::toPlainText), and a separator takes the place of its '\n' one for one, so
// every position in the document is the position in the text. A group ends at the first
// line break after it holds mostLines lines or mostCharacters characters.
// Only a text of fewestLines lines or more is grouped: typing in a group lays out and styles
// the whole group again with each key, so groups are for texts whose lines would otherwise
// cost many megabytes, and kept short.
class LineGroups
{
public:
    static constexpr int mostLines = 32;
    static constexpr int mostCharacters = 512;
    static constexpr qsizetype fewestLines = 20000;

    // How `text`, going in whole, is laid in: grouped if it has lines enough.
    static LineGroups forText(const QString& text);
    bool groups() const { return m_groups; }

    // `piece`, the next stretch of the text after the ones given before, with the breaks
    // inside a group turned into line separators.
    QString grouped(QStringView piece);

    // Lines in a document whose blocks may hold many (grouped or not). Where the line `count`
    // lines above the one at `position` begins (or the text's start), and where the line
    // `count` lines below it ends, before its break (or the text's end).
    static int lineStartAbove(const QTextDocument* document, int position, int count);
    static int lineEndBelow(const QTextDocument* document, int position, int count);

private:
    bool m_groups = true;
    int m_lines = 0;
    int m_characters = 0;
    bool m_afterReturn = false;
};
