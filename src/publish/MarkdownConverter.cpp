#include "publish/MarkdownConverter.h"

#include "publish/ConversionArena.h"

#include <QMutexLocker>
#include <QStringEncoder>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int converterOptions = CMARK_OPT_UNSAFE;
// The longest text parsed in the conversion arena.
constexpr size_t arenaTextSize = 1024 * 1024;

// The document's HTML in memory of its own, which outlives the conversion's arena; std::free
// releases it.
char* renderOutsideArena(cmark_node* document, int options, cmark_llist* extensions)
{
    return cmark_render_html_with_mem(document, options, extensions, cmark_get_default_mem_allocator());
}

} // namespace

MarkdownConverter& MarkdownConverter::instance()
{
    static MarkdownConverter converter;
    return converter;
}

QByteArray MarkdownConverter::settingsName()
{
    return QByteArray(" options ") + QByteArray::number(converterOptions) + " table strikethrough autolink";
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
    convertUtf8(
        std::string_view(utf8Markdown.constData(), static_cast<size_t>(utf8Markdown.size())), 0,
        use);
}

void MarkdownConverter::convert(const QString& markdown,
                                const std::function<void(std::string_view html)>& use)
{
    // Encoded into a buffer each thread keeps: a fresh one per article costs the allocator
    // more than the encoding itself.
    thread_local std::vector<char> buffer;
    QStringEncoder encoder(QStringConverter::Utf8);
    buffer.resize(static_cast<size_t>(encoder.requiredSpace(markdown.size())));
    char* end = encoder.appendToBuffer(buffer.data(), markdown);
    convertUtf8(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())), 0, use);
}

void MarkdownConverter::parse(std::string_view utf8Markdown,
                              const std::function<void(cmark_node*, _cmark_llist*)>& use)
{
    QMutexLocker lock(&m_mutex);
    // The parser, the tree and whatever `use` makes of it live in the arena until it returns.
    // A text of megabytes is parsed with the system's allocator: its tree is large enough for
    // the memory cmark-gfm frees on the way to matter.
    const ConversionArena::Scope scope(m_arena);
    cmark_parser* parser = cmark_parser_new_with_mem(
        converterOptions,
        utf8Markdown.size() <= arenaTextSize ? ConversionArena::mem() : cmark_get_default_mem_allocator());
    for (cmark_syntax_extension* extension : {m_table, m_strikethrough, m_autolink}) {
        if (extension) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    cmark_parser_feed(parser, utf8Markdown.data(), utf8Markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    use(document, cmark_parser_get_syntax_extensions(parser));
    cmark_node_free(document);
    cmark_parser_free(parser);
}

void MarkdownConverter::convertUtf8(std::string_view utf8Markdown, int extraOptions,
                                    const std::function<void(std::string_view html)>& use)
{
    char* html = nullptr;
    parse(utf8Markdown, [&html, extraOptions](cmark_node* document, cmark_llist* extensions) {
        html = renderOutsideArena(document, converterOptions | extraOptions, extensions);
    });
    // The output belongs to this call alone; the caller's work needs no lock.
    use(std::string_view(html));
    std::free(html);
}

QByteArray MarkdownConverter::toHTML(const QByteArray& utf8Markdown)
{
    QByteArray result;
    convert(utf8Markdown, [&result](std::string_view html) {
        result = QByteArray(html.data(), static_cast<qsizetype>(html.size()));
    });
    return result;
}

QString MarkdownConverter::toHTML(const QString& markdown)
{
    return QString::fromUtf8(toHTML(markdown.toUtf8()));
}


MarkdownConverter::MarkedHTML MarkdownConverter::toHTMLAndMarked(const QByteArray& utf8Markdown)
{
    MarkedHTML result;
    parse(std::string_view(utf8Markdown.constData(), static_cast<size_t>(utf8Markdown.size())),
          [&result](cmark_node* document, cmark_llist* extensions) {
              for (const int options : {converterOptions, converterOptions | CMARK_OPT_SOURCEPOS}) {
                  char* html = renderOutsideArena(document, options, extensions);
                  (options == converterOptions ? result.html : result.marked) = QByteArray(html);
                  std::free(html);
              }
          });
    return result;
}
