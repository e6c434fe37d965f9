#include "publish/RssFeed.h"

#include "publish/LocalTime.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"

#include <cstdlib>

namespace {

// Feed dates are read by machines: English names whatever the user's language.
const char* const weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isAlphabetic(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))) {
            return false;
        }
    }
    return true;
}

// "GMT" at offset zero, the zone's own abbreviation when it has an alphabetic one, else
// "GMT" with the signed offset in hours (and minutes when there are any).
QString zoneName(const LocalTime& local)
{
    if (local.offsetSeconds == 0) {
        return QStringLiteral("GMT");
    }
    if (isAlphabetic(local.zoneAbbreviation)) {
        return local.zoneAbbreviation;
    }
    const long minutes = std::labs(local.offsetSeconds) / 60;
    QString name = QStringLiteral("GMT") + QLatin1Char(local.offsetSeconds < 0 ? '-' : '+') +
                   QString::number(minutes / 60);
    if (minutes % 60 != 0) {
        name += QLatin1Char(':') + QString::number(minutes % 60).rightJustified(2, QLatin1Char('0'));
    }
    return name;
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Makes a text safe as XML character data.
QString xmlText(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    result.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    result.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return result;
}

// The article's HTML as the text of <description>.
QString escapedBody(const QString& html)
{
    QString result = html;
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    result.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    result.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    result.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return result;
}

} // namespace

QString rssDateText(const DateTime& date)
{
    const LocalTime local = LocalTime::of(date);
    return QLatin1String(weekdayNames[local.weekday]) + QStringLiteral(", ") +
           QString::number(local.day) + QLatin1Char(' ') + QLatin1String(monthNames[local.month - 1]) +
           QLatin1Char(' ') + QString::number(local.year) + QLatin1Char(' ') + twoDigits(local.hour) +
           QLatin1Char(':') + twoDigits(local.minute) + QLatin1Char(':') + twoDigits(local.second) +
           QLatin1Char(' ') + zoneName(local);
}

QString rssText(const Blog& blog)
{
    const QString channelDate = rssDateText(DateTime::now());
    // Titles and the address are the user's free text; a bare '&' or '<' in them would make the
    // whole document unreadable to every feed reader.
    const QString address = xmlText(blog.address);

    QString feed;
    feed.reserve(1024 + blog.articles.size() * 2048);
    feed += QStringLiteral("<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n<link>") +
            address + QStringLiteral("</link>\n<atom:link href=\"") + address +
            QStringLiteral("/rss.xml\" rel=\"self\" type=\"application/rss+xml\" />\n<title>") +
            xmlText(blog.title) + QStringLiteral("</title>\n<description>") + xmlText(blog.subtitle) +
            QStringLiteral("</description>\n<language>en</language>\n<pubDate>") + channelDate +
            QStringLiteral("</pubDate>\n");

    for (const ArticlePtr& article : blog.articles) {
        feed += QStringLiteral("<item>\n    <title>") + xmlText(article->title) +
                QStringLiteral("</title>\n    <link>") + address + QStringLiteral("/?article=") +
                encodedArticleKey(*article) + QStringLiteral("</link>\n    <guid isPermaLink=\"false\">") +
                article->uuid.text() + QStringLiteral("</guid>\n    <pubDate>") +
                rssDateText(article->publisheddate) + QStringLiteral("</pubDate>\n    <description>\n    ") +
                escapedBody(markdownToHTML(article->markdowntext)) +
                QStringLiteral("\n    </description>\n</item>\n");
    }
    feed += QStringLiteral("</channel>\n</rss>\n");
    return feed;
}
