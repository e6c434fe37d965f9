// Lays a long text's lines into the editor's document in groups.
#include "ui/editor/LineGroups.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

LineGroups LineGroups::forText(const QString& text)
{
    LineGroups groups;
    // Grouping is decided once for the whole text: only from 20,000 '\n' on.
    groups.m_groups = text.count(QLatin1Char('\n')) >= fewestLines;
    return groups;
}

QString LineGroups::grouped(QStringView piece)
{
    QString text = piece.toString();
    if (!m_groups) {
        return text;
    }
    // Characters are changed in place, one for one, so every position stays as it was in the text.
    QChar* c = text.data();
    QChar* const end = c + text.size();
    for (; c != end; ++c) {
        ++m_characters;
        const char16_t u = c->unicode();
        // m_afterReturn lasts between calls, so a "\r" ending one piece and a "\n" starting the
        // next are still one break.
        const bool afterReturn = m_afterReturn;
        m_afterReturn = u == u'\r';
        if (u == u'\r' || u == QChar::ParagraphSeparator || (u == u'\n' && afterReturn)) {
            // The document breaks its blocks there ("\r\n" is one break): a new group.
            m_lines = m_characters = 0;
        } else if (u == u'\n') {
            // The 32nd '\n' of a group, or the first after 512 characters, stays a real break and
            // starts the next block.
            if (++m_lines >= mostLines || m_characters >= mostCharacters) {
                m_lines = m_characters = 0;
            } else {
                *c = QChar::LineSeparator;
            }
        }
    }
    return text;
}

int LineGroups::lineStartAbove(const QTextDocument* document, int position, int count)
{
    QTextBlock block = document->findBlock(position);
    int at = position - block.position();
    for (; block.isValid(); block = block.previous()) {
        const QString text = block.text();
        // Scanning backward from `position`, a separator is a line start. With count 0, the first
        // separator found gives the start of the current line.
        for (int i = std::min(at, int(text.size())) - 1; i >= 0; --i) {
            if (text.at(i) == QChar::LineSeparator && count-- == 0) {
                return block.position() + i + 1;
            }
        }
        // A block's start is also a line start. Reaching it uses one count, and the text's first
        // block ends the walk.
        if (count-- == 0 || !block.previous().isValid()) {
            return block.position();
        }
        // The walk goes on from the end of the previous block's text, before its break.
        at = block.previous().length() - 1;
    }
    return 0;
}

int LineGroups::lineEndBelow(const QTextDocument* document, int position, int count)
{
    QTextBlock block = document->findBlock(position);
    int at = position - block.position();
    for (; block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (int i = at; i < text.size(); ++i) {
            // Scanning forward, a separator ends a line; with count 0, the first one ends the
            // current line.
            if (text.at(i) == QChar::LineSeparator && count-- == 0) {
                return block.position() + i;
            }
        }
        if (count-- == 0 || !block.next().isValid()) {
            // The end of a block's text is a line end; the last block gives the text's end.
            return block.position() + int(text.size());
        }
        at = 0;
    }
    return document->characterCount() - 1;
}
