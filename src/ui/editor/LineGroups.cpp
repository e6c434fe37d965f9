// Lays a long text's lines into the editor's document in groups.
#include "ui/editor/LineGroups.h"

LineGroups LineGroups::forText(const QString& text)
{
    LineGroups groups;
    groups.m_groups = text.count(QLatin1Char('\n')) >= fewestLines;
    return groups;
}

QString LineGroups::grouped(QStringView piece)
{
    QString text = piece.toString();
    if (!m_groups) {
        return text;
    }
    QChar* c = text.data();
    QChar* const end = c + text.size();
    for (; c != end; ++c) {
        ++m_characters;
        const char16_t u = c->unicode();
        const bool afterReturn = m_afterReturn;
        m_afterReturn = u == u'\r';
        if (u == u'\r' || u == QChar::ParagraphSeparator || (u == u'\n' && afterReturn)) {
            // The document breaks its blocks there ("\r\n" is one break): a new group.
            m_lines = m_characters = 0;
        } else if (u == u'\n') {
            if (++m_lines >= mostLines || m_characters >= mostCharacters) {
                m_lines = m_characters = 0;
            } else {
                *c = QChar::LineSeparator;
            }
        }
    }
    return text;
}
