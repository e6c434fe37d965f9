#include "publish/MarkdownConverter.h"

#include "publish/ConversionArena.h"
#include "publish/PublishedText.h"

#include <QMutexLocker>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int converterOptions = CMARK_OPT_UNSAFE;
// The longest text parsed in the conversion arena.
constexpr size_t arenaTextSize = 1024 * 1024;

} // namespace

MarkdownConverter& MarkdownConverter::instance()
{
    static MarkdownConverter converter;
    return converter;
}

MarkdownConverter::MarkdownConverter()
{
    cmark_gfm_core_extensions_ensure_registered();
    m_table = cmark_find_syntax_extension("table");
    m_strikethrough = cmark_find_syntax_extension("strikethrough");
    m_autolink = cmark_find_syntax_extension("autolink");
}

void MarkdownConverter::convert(const QByteArray& utf8Markdown,
                                const std::function<void(std::string_view html)>& use)
{
    convertUtf8(std::string_view(utf8Markdown.constData(), static_cast<size_t>(utf8Markdown.size())), use);
}

void MarkdownConverter::convert(const QString& markdown,
                                const std::function<void(std::string_view html)>& use)
{
    thread_local std::vector<char> buffer;
    convertUtf8(PublishedText::encodeUtf8(markdown, buffer), use);
}

void MarkdownConverter::parse(std::string_view utf8Markdown,
                              const std::function<void(cmark_node*, _cmark_llist*)>& use)
{
    QMutexLocker lock(&m_mutex);
    // The parser, the tree and whatever `use` makes of it live in the arena until it returns.
    // A text of megabytes is parsed with the system's allocator: its tree is large enough for
    // the memory cmark-gfm frees on the way to matter.
    const ConversionArena::Scope scope(m_arena);
    const bool inArena = utf8Markdown.size() <= arenaTextSize;
    m_mem = inArena ? ConversionArena::mem() : cmark_get_default_mem_allocator();
    cmark_parser* parser = cmark_parser_new_with_mem(converterOptions, m_mem);
    for (cmark_syntax_extension* extension : {m_table, m_strikethrough, m_autolink}) {
        if (extension) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    cmark_parser_feed(parser, utf8Markdown.data(), utf8Markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    use(document, cmark_parser_get_syntax_extensions(parser));
    // Freeing the tree and the parser only gives back their memory, which the arena does at
    // once when the scope ends.
    if (!inArena) {
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
}

QByteArray MarkdownConverter::renderedHTML(cmark_node* document, int options, _cmark_llist* extensions)
{
    char* html = cmark_render_html_with_mem(document, options, extensions, m_mem);
    QByteArray result(html);
    m_mem->free(html);
    return result;
}

void MarkdownConverter::convertUtf8(std::string_view utf8Markdown,
                                    const std::function<void(std::string_view html)>& use)
{
    // The output belongs to this call alone; the caller's work needs no lock.
    const QByteArray html = toHTML(utf8Markdown);
    use(std::string_view(html.constData(), static_cast<size_t>(html.size())));
}

QByteArray MarkdownConverter::toHTML(const QByteArray& utf8Markdown)
{
    return toHTML(std::string_view(utf8Markdown.constData(), static_cast<size_t>(utf8Markdown.size())));
}

QByteArray MarkdownConverter::toHTML(std::string_view utf8Markdown)
{
    QByteArray html;
    parse(utf8Markdown, [this, &html](cmark_node* document, cmark_llist* extensions) {
        html = renderedHTML(document, converterOptions, extensions);
    });
    return html;
}

QString MarkdownConverter::toHTML(const QString& markdown)
{
    return QString::fromUtf8(toHTML(markdown.toUtf8()));
}


MarkdownConverter::MarkedHTML MarkdownConverter::toHTMLAndMarked(const QByteArray& utf8Markdown)
{
    MarkedHTML result;
    parse(std::string_view(utf8Markdown.constData(), static_cast<size_t>(utf8Markdown.size())),
          [this, &result](cmark_node* document, cmark_llist* extensions) {
              result.html = renderedHTML(document, converterOptions, extensions);
              result.marked = renderedHTML(document, converterOptions | CMARK_OPT_SOURCEPOS, extensions);
          });
    return result;
}
