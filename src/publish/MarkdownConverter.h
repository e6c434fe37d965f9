#pragma once

#include "publish/ConversionArena.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <string_view>

struct _cmark_llist;
struct cmark_mem;
struct cmark_node;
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
    QByteArray toHTML(std::string_view utf8Markdown);
    // Hands the UTF-8 HTML to `use` before releasing it, for callers that
    // transform it anyway (escaping, replacing) and need no copy of their own.
    void convert(const QByteArray& utf8Markdown,
                 const std::function<void(std::string_view html)>& use);
    void convert(const QString& markdown, const std::function<void(std::string_view html)>& use);
    // Both from one parse, a piece at a time (see MarkdownPieces), in order: the HTML as
    // toHTML makes it to `html`, and the same with each top-level block element carrying the
    // lines it came from (data-sourcepos) to `marked`, so a live page can find the part being
    // edited.
    void toHTMLAndMarked(const QByteArray& utf8Markdown,
                         const std::function<void(const QByteArray& html)>& html,
                         const std::function<void(const QByteArray& marked)>& marked,
                         size_t pieceBytes = defaultPieceBytes);
    // Parses with exactly the options and extensions of the conversion and hands the document
    // tree (with the parser's extension list, which rendering needs) to `use`, under the
    // converter's lock; the tree is gone when `use` returns.
    void parse(std::string_view utf8Markdown,
               const std::function<void(cmark_node* document, _cmark_llist* extensions)>& use);
    // The same a piece at a time, each piece's tree gone before the next is parsed: `use` gets
    // the tree of each piece in order, with the lines and bytes of the text before it.
    static constexpr size_t defaultPieceBytes = 64 * 1024;
    struct Piece
    {
        cmark_node* document;
        _cmark_llist* extensions;
        int linesBefore;
        size_t bytesBefore;
    };
    void parsePieces(std::string_view utf8Markdown, size_t pieceBytes,
                     const std::function<void(const Piece& piece)>& use);

private:
    MarkdownConverter();
    void convertUtf8(std::string_view utf8Markdown, const std::function<void(std::string_view html)>& use);
    // The document's HTML, copied out of the conversion's memory. Under m_mutex, inside parse.
    QByteArray renderedHTML(cmark_node* document, int options, _cmark_llist* extensions);

    Q_DISABLE_COPY_MOVE(MarkdownConverter)

    // cmark-gfm toggles a process-wide table of special characters while an extension-aware
    // parser runs, so two conversions must never overlap.
    QMutex m_mutex;
    ConversionArena m_arena; // under m_mutex
    cmark_mem* m_mem = nullptr; // the parse's allocator, under m_mutex
    cmark_syntax_extension* m_table = nullptr;
    cmark_syntax_extension* m_strikethrough = nullptr;
    cmark_syntax_extension* m_autolink = nullptr;
};
