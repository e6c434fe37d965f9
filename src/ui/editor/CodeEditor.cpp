// The style-sheet and page-template editor: fixed-width font, no wrapping, highlighting.
#include "ui/editor/CodeEditor.h"

#include <QEvent>
#include <QFontDatabase>

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Four spaces wide, in pixels of the current font: with a 7-pixel space a tab stop falls every
    // 28 pixels.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
}

void CodeEditor::setLanguage(CodeHighlighter::Language language)
{
    // Deleting the previous highlighter first leaves only one formatting the document when the
    // language is set more than once.
    delete m_highlighter;
    m_highlighter = new CodeHighlighter(document(), language);
    m_highlighter->setPalette(palette());
}

void CodeEditor::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_highlighter) {
        m_highlighter->setPalette(palette());
    }
    // A new font changes the width of a space, so the tab distance is measured again.
    if (event->type() == QEvent::FontChange) {
        setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    }
}
