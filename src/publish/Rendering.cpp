#include "publish/Rendering.h"

#include "publish/LocalTime.h"
#include "publish/MarkdownConverter.h"
#include "records/Article.h"
#include "records/Blog.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Letters and digits stay, every other UTF-8 byte becomes %XX.
QString percentEncodeAllButAlphanumerics(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString result;
    result.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            result.append(QLatin1Char(c));
        } else {
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(hex[byte >> 4]));
            result.append(QLatin1Char(hex[byte & 0x0F]));
        }
    }
    return result;
}

} // namespace

QString markdownToHTML(const QString& markdown)
{
    return MarkdownConverter::instance().toHTML(markdown);
}

QString isoDateText(const DateTime& date)
{
    const LocalTime local = LocalTime::of(date);
    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", local.year,
                               local.month, local.day, local.hour, local.minute, local.second);
    if (local.offsetSeconds == 0) {
        buffer[length++] = 'Z';
        buffer[length] = '\0';
    } else {
        const long offsetMinutes = std::labs(local.offsetSeconds) / 60;
        std::snprintf(buffer + length, sizeof buffer - static_cast<size_t>(length), "%c%02ld:%02ld",
                      local.offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    }
    return QString::fromLatin1(buffer);
}

QString articleKey(const Article& article)
{
    return article.uuid.text() + QLatin1Char('-') + isoDateText(article.publisheddate);
}

QString encodedArticleKey(const Article& article)
{
    return percentEncodeAllButAlphanumerics(articleKey(article));
}

QString remotePath(const Article& article)
{
    const BlogPtr blog = article.owner();
    const QString root = blog ? blog->remoteroot : QString();
    return root + QStringLiteral("/articles/") + articleKey(article);
}

QString articleFragment(const Blog& blog, const Article& article)
{
    QString body = markdownToHTML(article.markdowntext);
    // Images sit in the Markdown as <img src="IMAGEDIR/name">; on the server they live in the
    // blog's images folder.
    body.replace(QStringLiteral("IMAGEDIR"), blog.address + QStringLiteral("/images"));
    const QString dateText = isoDateText(article.publisheddate);
    const QString encodedKey =
        percentEncodeAllButAlphanumerics(article.uuid.text() + QLatin1Char('-') + dateText);

    return QStringLiteral("<div id=\"article\">\n<span class=\"articletitle\">") + article.title +
           QStringLiteral("</span><a class=\"chain\" href=\"") + blog.address +
           QStringLiteral("?article=") + encodedKey +
           QStringLiteral("\">&#9741;</a>\n<br />\n<span class=\"articleauthor\">") + article.author +
           QStringLiteral("</span> - <span  class=\"articledate\">") + dateText +
           QStringLiteral("</span><br />\n") + body + QStringLiteral("\n</div>");
}
