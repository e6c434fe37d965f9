// The highlighter of the style-sheet and page-template editors.
#pragma once

#include <QPalette>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// A small tokeniser-based highlighter for the blog's style sheet (CSS) and page template
// (HTML): comments, strings, tags and attributes, selectors, properties, numbers.
class CodeHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum class Language { Css, Html };

    CodeHighlighter(QTextDocument* document, Language language);
    void setPalette(const QPalette& palette);
    // True while every line is restyled for new colours: a change of the document's contents
    // that is no change of its text.
    bool isRestyling() const { return m_restyling; }

protected:
    void highlightBlock(const QString& text) override;

private:
    bool m_restyling = false;
    void highlightCss(const QString& text, int from, int to, bool& inComment, bool& inBlock);
    void highlightHtml(const QString& text);
    // Each styles from `i` and returns where the text after it starts.
    int formatUpTo(int from, int end, const QTextCharFormat& format);
    int insideTag(const QString& text, int i, bool& inTag);
    int tagName(const QString& text, int i, bool& inStyle);
    int entity(const QString& text, int i);

    Language m_language;
    QTextCharFormat m_comment;
    QTextCharFormat m_string;
    QTextCharFormat m_tag;
    QTextCharFormat m_attribute;
    QTextCharFormat m_selector;
    QTextCharFormat m_property;
    QTextCharFormat m_number;
    QTextCharFormat m_entity;
};
