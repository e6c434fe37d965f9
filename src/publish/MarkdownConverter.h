#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <string_view>

struct cmark_syntax_extension;

// GitHub-flavoured Markdown to an HTML fragment (tables, strikethrough, autolinks; raw HTML
// passes through because the author writes it on purpose). One instance serves the article
// fragments, the feed and the preview, from any thread.
class MarkdownConverter final
{
public:
    static MarkdownConverter& instance();

    QString toHTML(const QString& markdown);
    QByteArray toHTML(const QByteArray& utf8Markdown);
    // Hands the converter's own UTF-8 output to `use` before releasing it, for callers that
    // transform it anyway (escaping, replacing) and need no copy of their own.
    void convert(const QByteArray& utf8Markdown,
                 const std::function<void(std::string_view html)>& use);
    void convert(const QString& markdown, const std::function<void(std::string_view html)>& use);

private:
    MarkdownConverter();
    void convertUtf8(std::string_view utf8Markdown,
                     const std::function<void(std::string_view html)>& use);

    Q_DISABLE_COPY_MOVE(MarkdownConverter)

    // cmark-gfm toggles a process-wide table of special characters while an extension-aware
    // parser runs, so two conversions must never overlap.
    QMutex m_mutex;
    cmark_syntax_extension* m_table = nullptr;
    cmark_syntax_extension* m_strikethrough = nullptr;
    cmark_syntax_extension* m_autolink = nullptr;
};
