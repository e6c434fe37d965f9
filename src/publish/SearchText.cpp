/*
 * Makes the search index's view of an article: the plain words of its Markdown and a fingerprint
 * of what they come from. readableText parses the text with the shared converter and walks every
 * node of the tree; appendText keeps literal text and writes one space or one newline as
 * separators. searchFingerprintOf hashes a format tag and length-prefixed fields, and
 * searchEntryFor puts both into an entry.
 */
#include "publish/SearchText.h"

#include "publish/MarkdownConverter.h"
#include "records/Article.h"

#include <QCryptographicHash>
#include <cmark-gfm.h>

namespace {

// Raised when readableText changes what it makes, so that every entry is made again.
constexpr char entryFormat[] = "readable-text 1";

// Nodes whose end closes a line of readable text.
bool isBlock(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_BLOCK_QUOTE:
        return true;
    default:
        // Table rows and cells come from an extension and have no type of their own here.
        const char* name = cmark_node_get_type_string(node);
        // Extension nodes are recognised by their type name.
        return name && (qstrcmp(name, "table_row") == 0 || qstrcmp(name, "table_header") == 0);
    }
}

void appendText(QByteArray& out, cmark_node* node, cmark_event_type event)
{
    const cmark_node_type type = cmark_node_get_type(node);
    if (event == CMARK_EVENT_ENTER || event == CMARK_EVENT_NONE) {
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK) {
            out += cmark_node_get_literal(node);
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            out += ' ';
        } else if (qstrcmp(cmark_node_get_type_string(node), "table_cell") == 0 && !out.endsWith('\n') &&
                   !out.isEmpty()) {
            out += ' ';
        }
    }
    // Only one newline per line end: a paragraph inside a list item ends the line, and the item's
    // own exit then adds nothing.
    if (event == CMARK_EVENT_EXIT && isBlock(node) && !out.endsWith('\n')) {
        out += '\n';
    }
}

} // namespace

QString readableText(const QString& markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    QByteArray out;
    MarkdownConverter::instance().parse(std::string_view(utf8.constData(), size_t(utf8.size())),
                                        [&out](cmark_node* document, _cmark_llist*) {
        cmark_iter* iter = cmark_iter_new(document);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            appendText(out, cmark_iter_get_node(iter), event);
        }
        cmark_iter_free(iter);
    });
    // trimmed drops the newline the last block leaves.
    return QString::fromUtf8(out).trimmed();
}

QByteArray searchFingerprintOf(const Article& article)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The format tag goes first, so raising it changes every fingerprint.
    hash.addData(QByteArrayView(entryFormat));
    for (const QString& part : {article.title, article.markdowntext, article.bloguuid.text(),
                                QString::number(article.publisheddate.secondsSinceReference(), 'g', 17)}) {
        const QByteArray bytes = part.toUtf8();
        // The length prefix keeps field boundaries apart: "ab","c" hashes as "2:ab1:c", "a","bc"
        // as "1:a2:bc".
        hash.addData(QByteArray(QByteArray::number(bytes.size()) + ':'));
        hash.addData(bytes);
    }
    // The first 16 of SHA-256's 32 bytes.
    return hash.result().left(16);
}

SearchIndex::Entry searchEntryFor(const Article& article, QByteArray fingerprint)
{
    // An empty fingerprint means the caller has none, so it is made here.
    return {article.uuid,
            article.bloguuid,
            article.title,
            readableText(article.markdowntext),
            article.publisheddate,
            fingerprint.isEmpty() ? searchFingerprintOf(article) : std::move(fingerprint)};
}
