#include "publish/MarkdownConverter.h"

#include "publish/MarkdownPieces.h"

#include <QMutexLocker>
#include <QStringEncoder>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int converterOptions = CMARK_OPT_UNSAFE;

// A line mark's value ("3:1-5:12" and its closing quote) at `value` with its lines moved down
// by `linesBefore`; false, and nothing appended, when the text there is no line mark.
bool appendMovedMark(QByteArray& out, const char*& value, int linesBefore)
{
    long numbers[4];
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
    out.append(QByteArray::number(qlonglong(numbers[0]) + linesBefore) + ':' +
               QByteArray::number(qlonglong(numbers[1])) + '-' +
               QByteArray::number(qlonglong(numbers[2]) + linesBefore) + ':' +
               QByteArray::number(qlonglong(numbers[3])) + '"');
    value = at;
    return true;
}

// Appends the marked HTML of a piece with its line marks moved down by `linesBefore`.
void appendMovingLineMarks(QByteArray& out, const char* html, int linesBefore)
{
    static const char mark[] = " data-sourcepos=\"";
    const char* at = html;
    for (const char* found = std::strstr(at, mark); linesBefore > 0 && found;
         found = std::strstr(at, mark)) {
        at = found + sizeof(mark) - 1;
        out.append(html, qsizetype(at - html));
        appendMovedMark(out, at, linesBefore);
        html = at;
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
    cmark_parser* parser = cmark_parser_new(converterOptions);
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
        html = cmark_render_html(document, converterOptions | extraOptions, extensions);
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
    parsePieces(std::string_view(utf8Markdown.constData(), size_t(utf8Markdown.size())), pieceBytes,
                [&html, &marked](const Piece& piece) {
                    char* text =
                        cmark_render_html(piece.document, converterOptions, piece.extensions);
                    html(QByteArray(text));
                    std::free(text);
                    text = cmark_render_html(piece.document, converterOptions | CMARK_OPT_SOURCEPOS,
                                             piece.extensions);
                    QByteArray moved;
                    appendMovingLineMarks(moved, text, piece.linesBefore);
                    std::free(text);
                    marked(moved);
                });
}
