// The editor of the blog's style sheet and page template.
#pragma once

#include "ui/editor/CodeHighlighter.h"

#include <QPlainTextEdit>

// An editor for the blog's style sheet or page template: the system's fixed-width font, no
// wrapping, and CSS or HTML highlighting that follows the palette.
class CodeEditor final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);

    void setLanguage(CodeHighlighter::Language language);
    CodeHighlighter* highlighter() const { return m_highlighter; }

protected:
    void changeEvent(QEvent* event) override;

private:
    CodeHighlighter* m_highlighter = nullptr;
};
