#include "publish/MarkdownConverter.h"

#include "publish/ConversionArena.h"
#include "publish/MarkdownPieces.h"
#include "publish/PublishedText.h"

#include <QMutexLocker>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int converterOptions = CMARK_OPT_UNSAFE;
// The longest text parsed in the conversion arena.
constexpr size_t arenaTextSize = 1024 * 1024;

// Reads a line mark's value ("3:1-5:12" and its closing quote) at `value` into `numbers` and
// moves `value` past it; false, and nothing moved, when the text there is no line mark.
bool readMark(const char*& value, long (&numbers)[4])
{
    const char separators[4] = {':', '-', ':', '"'};
    const char* at = value;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        numbers[i] = std::strtol(at, &end, 10);
        if (end == at || *end != separators[i]) {
            return false;
        }
        at = end + 1;
    }
    value = at;
    return true;
}

// Appends the marked HTML of a piece, keeping only the line marks of the top-level blocks,
// their lines moved down by `linesBefore`. A mark that begins within the lines of the last mark
// kept (`lastLine`, across pieces) belongs to an element inside that block: the page keeps no
// such marks (they would change with every line typed above them), so they are left out here,
// where they made the marked article several times longer (a list marks each of its items).
void appendTopLevelLineMarks(QByteArray& out, const char* html, int linesBefore, long& lastLine)
{
    static const char mark[] = " data-sourcepos=\"";
    for (const char* found = std::strstr(html, mark); found; found = std::strstr(html, mark)) {
        const char* value = found + sizeof(mark) - 1;
        const char* after = value;
        long numbers[4];
        if (!readMark(after, numbers)) {
            out.append(html, qsizetype(value - html));
            html = value;
            continue;
        }
        if (numbers[0] + linesBefore <= lastLine) {
            out.append(html, qsizetype(found - html));
        } else {
            lastLine = numbers[2] + linesBefore;
            out.append(html, qsizetype(value - html));
            out.append(QByteArray::number(qlonglong(numbers[0]) + linesBefore) + ':' +
                       QByteArray::number(qlonglong(numbers[1])) + '-' +
                       QByteArray::number(qlonglong(numbers[2]) + linesBefore) + ':' +
                       QByteArray::number(qlonglong(numbers[3])) + '"');
        }
        html = after;
    }
    out.append(html);
}

int linesIn(std::string_view text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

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


void MarkdownConverter::parsePieces(std::string_view utf8Markdown, size_t pieceBytes,
                                    const std::function<void(const Piece& piece)>& use)
{
    const MarkdownPieces pieces(utf8Markdown, pieceBytes);
    size_t from = 0;
    int linesBefore = 0;
    do {
        size_t to = pieces.nextCut(from, pieces.pieceBytes());
        bool used = false;
        while (!used) {
            const std::string_view text = utf8Markdown.substr(from, to - from);
            const int lines = linesIn(text);
            parse(text, [&](cmark_node* document, cmark_llist* extensions) {
                if (to < utf8Markdown.size() && MarkdownPieces::endsOpen(document, lines)) {
                    return; // the text after the piece belongs to its last block
                }
                used = true;
                use(Piece{document, extensions, linesBefore, from});
            });
            if (!used) {
                to = pieces.nextCut(from, 2 * (to - from));
            } else {
                linesBefore += lines;
            }
        }
        from = to;
    } while (from < utf8Markdown.size());
}

void MarkdownConverter::toHTMLAndMarked(const QByteArray& utf8Markdown,
                                        const std::function<void(const QByteArray& html)>& html,
                                        const std::function<void(const QByteArray& marked)>& marked,
                                        size_t pieceBytes)
{
    long lastLine = 0;
    parsePieces(std::string_view(utf8Markdown.constData(), size_t(utf8Markdown.size())), pieceBytes,
                [this, &html, &marked, &lastLine](const Piece& piece) {
                    html(renderedHTML(piece.document, converterOptions, piece.extensions));
                    const QByteArray text =
                        renderedHTML(piece.document, converterOptions | CMARK_OPT_SOURCEPOS, piece.extensions);
                    QByteArray topLevel;
                    topLevel.reserve(text.size());
                    appendTopLevelLineMarks(topLevel, text.constData(), piece.linesBefore, lastLine);
                    marked(topLevel);
                });
}
