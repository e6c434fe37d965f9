/*
 * Builds the published forms of an article: its key (UUID text, '-', ISO date in the local zone),
 * the key percent-encoded, its remote path, and its HTML fragment, which wraps the converter's
 * output with a header and replaces IMAGEDIR with the blog's images address. KeyText writes the
 * key into a stack buffer once per use, and every public function that needs a key builds one.
 * FragmentWriter encodes the blog's address and images address once, then reuses both for each
 * article's fragment. Local time is refreshed before every date is written.
 */
#include "publish/Rendering.h"

#include "publish/LocalTime.h"
#include "publish/MarkdownConverter.h"
#include "publish/PublishedText.h"
#include "publish/SiteLayout.h"
#include "records/Article.h"
#include "records/Blog.h"

namespace {

// UUID text, "-", date text: written on the stack, the key is built for every article.
struct KeyText
{
    // Room for the UUID text, the dash and the longest ISO date; no terminator is written, because
    // `length` bounds every view.
    char text[PublishedText::uuidTextLength + 1 + isoDateCapacity];
    int length = 0;
    // The date begins right after the dash at index uuidTextLength.
    int dateStart = PublishedText::uuidTextLength + 1;

    explicit KeyText(const Article& article)
    {
        LocalTime::refreshZone();
        PublishedText::writeUuidText(text, article.uuid);
        text[PublishedText::uuidTextLength] = '-';
        // writeIsoDate returns the count it wrote, so `length` is the dash's end plus the date's
        // own length.
        length = dateStart + writeIsoDate(text + dateStart, LocalTime::of(article.publisheddate));
    }

    std::string_view key() const { return std::string_view(text, static_cast<size_t>(length)); }
    // The key is read one byte per character, as isoDateText reads the same kind of buffer.
    QLatin1String keyText() const { return QLatin1String(text, length); }
    QByteArrayView dateBytes() const
    {
        // Only the date part, without the UUID and the dash.
        return QByteArrayView(text + dateStart, length - dateStart);
    }
    QByteArray encoded() const
    {
        QByteArray out;
        PublishedText::appendPercentEncoded(out, key());
        return out;
    }
};

} // namespace

QString markdownToHTML(const QString& markdown)
{
    return MarkdownConverter::instance().toHTML(markdown);
}

QString isoDateText(const DateTime& date)
{
    LocalTime::refreshZone();
    char buffer[isoDateCapacity];
    return QString::fromLatin1(buffer, writeIsoDate(buffer, LocalTime::of(date)));
}

QString articleKey(const Article& article)
{
    return KeyText(article).keyText();
}

QString encodedArticleKey(const Article& article)
{
    return QString::fromLatin1(KeyText(article).encoded());
}

QString remotePath(const Article& article)
{
    const BlogPtr blog = article.owner();
    // An article without an owning blog gets an empty root, so its path starts with "/articles/".
    const QString root = blog ? blog->remoteroot : QString();
    return root + QStringLiteral("/articles/") + KeyText(article).keyText();
}

QString articleFragment(const Blog& blog, const Article& article)
{
    return QString::fromUtf8(articleFragmentUtf8(blog, article));
}

QByteArray articleFragmentUtf8(const Blog& blog, const Article& article)
{
    QByteArray fragment;
    // The fragment is built inside the callback, where the converter hands over its HTML.
    MarkdownConverter::instance().convert(article.markdowntext, [&](std::string_view html) {
        fragment = articleFragmentFromHtml(blog, article, html);
    });
    return fragment;
}

QByteArray imagesAddressUtf8(const Blog& blog)
{
    return blog.address.toUtf8() + '/' + SiteLayout::imagesFolder.toUtf8();
}

void appendWithImagesAddress(QByteArray& out, std::string_view html, const QByteArray& imagesAddress)
{
    // Images sit in the Markdown as <img src="IMAGEDIR/name">; on the server they live in
    // the blog's images folder.
    PublishedText::appendReplaced(out, html, "IMAGEDIR", PublishedText::view(imagesAddress));
}

QByteArray articleFragmentFromHtml(const Blog& blog, const Article& article, std::string_view html)
{
    // A writer made for one call, so the blog's addresses are encoded on every call; callers with
    // many articles keep one FragmentWriter.
    return FragmentWriter(blog).fragment(article, html);
}

FragmentWriter::FragmentWriter(const Blog& blog)
    : m_address(blog.address.toUtf8()), m_imagesAddress(imagesAddressUtf8(blog))
{
}

QByteArray FragmentWriter::fragment(const Article& article, std::string_view html, QString* key) const
{
    // Worked out once: used both for the link below and for the optional `key` out-parameter.
    const KeyText keyText(article);
    if (key) {
        *key = keyText.keyText();
    }
    // Built as UTF-8 around the converter's own output and turned into text once.
    QByteArray fragment;
    // The HTML plus room for the fixed markup, title, author and date, plus the address twice.
    fragment.reserve(static_cast<qsizetype>(html.size()) + 512 + 2 * m_address.size());
    fragment += "<div id=\"article\">\n<span class=\"articletitle\">";
    fragment += article.title.toUtf8();
    fragment += "</span><a class=\"chain\" href=\"";
    fragment += m_address;
    fragment += "?article=";
    // The same bytes encodedArticleKey gives, so the link finds the article by its key.
    PublishedText::appendPercentEncoded(fragment, keyText.key());
    fragment += "\">&#9741;</a>\n<br />\n<span class=\"articleauthor\">";
    fragment += article.author.toUtf8();
    fragment += "</span> - <span  class=\"articledate\">";
    // The shown date is taken from the key, so it always matches the date in the link.
    fragment += keyText.dateBytes();
    fragment += "</span><br />\n";
    appendWithImagesAddress(fragment, html, m_imagesAddress);
    fragment += "\n</div>";
    return fragment;
}
