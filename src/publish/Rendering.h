#pragma once

#include "records/DateTime.h"

#include <QByteArray>
#include <QString>

#include <string_view>

class Article;
class Blog;

// The one Markdown conversion, used for fragments, the feed and the preview.
QString markdownToHTML(const QString& markdown);

// ISO 8601 internet date-time in the current time zone, no fraction, "Z" for offset zero.
QString isoDateText(const DateTime& date);
// UUID text, "-", isoDateText of the article's date.
QString articleKey(const Article& article);
// The article key with every non-alphanumeric character written as %XX (upper-case hex).
QString encodedArticleKey(const Article& article);
// remoteroot + "/articles/" + article key. Needs the article's blog.
QString remotePath(const Article& article);
// Where the blog's images are on the web, "<address>/images": every published document (the
// fragments and the feed) gives IMAGEDIR in an article's HTML this absolute address, so that
// a page, a feed reader or a mail client each finds the picture whatever address it read the
// document from.
QByteArray imagesAddressUtf8(const Blog& blog);
// Appends the converter's HTML of an article with every IMAGEDIR made imagesAddressUtf8.
void appendWithImagesAddress(QByteArray& out, std::string_view html, const QByteArray& imagesAddress);
// The published HTML fragment of an article of a blog.
QString articleFragment(const Blog& blog, const Article& article);
// The same as the UTF-8 bytes that are uploaded (built as such, without a round trip).
QByteArray articleFragmentUtf8(const Blog& blog, const Article& article);
// The same around HTML the converter made for the article's Markdown already.
QByteArray articleFragmentFromHtml(const Blog& blog, const Article& article, std::string_view html);

// The fragments of one blog's articles, one after another: what they share of the blog is
// encoded once, and each article's key is worked out once for its fragment and its path.
class FragmentWriter final
{
public:
    explicit FragmentWriter(const Blog& blog);

    // articleFragmentFromHtml; `key`, when given, receives the article's key.
    QByteArray fragment(const Article& article, std::string_view html, QString* key = nullptr) const;

private:
    QByteArray m_address;
    QByteArray m_imagesAddress;
};
