// The blog's RSS feed: the channel and one item per article, dates as feed readers want them.
#include "publish/RssFeed.h"

#include "publish/LocalTime.h"
#include "publish/MarkdownConverter.h"
#include "publish/PublishedText.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Feed dates are read by machines: English names whatever the user's language.
const char* const weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isAlphabetic(const char* text)
{
    if (!*text) {
        return false;
    }
    for (; *text; ++text) {
        const char c = *text;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

constexpr int rssDateCapacity = 96;

// "EEE, d MMM yyyy HH:mm:ss zzz". The zone is "GMT" at offset zero, the zone's own
// abbreviation when its data has an alphabetic one, else "GMT" with the signed offset in
// hours (and minutes when there are any).
int writeRssDate(char* to, const LocalTime& local)
{
    char* p = to;
    std::memcpy(p, weekdayNames[local.weekday], 3);
    p += 3;
    *p++ = ',';
    *p++ = ' ';
    if (local.day >= 10) {
        *p++ = static_cast<char>('0' + local.day / 10);
    }
    *p++ = static_cast<char>('0' + local.day % 10);
    *p++ = ' ';
    std::memcpy(p, monthNames[local.month - 1], 3);
    p += 3;
    *p++ = ' ';
    // The year and time in the ISO form are the same digits.
    char iso[isoDateCapacity];
    const int isoLength = writeIsoDate(iso, local);
    const char* dateEnd = std::find(iso, iso + isoLength, 'T');
    const int yearLength = static_cast<int>(std::find(iso + 1, iso + isoLength, '-') - iso);
    std::memcpy(p, iso, static_cast<size_t>(yearLength));
    p += yearLength;
    *p++ = ' ';
    std::memcpy(p, dateEnd + 1, 8);
    p += 8;
    *p++ = ' ';
    const size_t room = static_cast<size_t>(rssDateCapacity - (p - to));
    if (local.offsetSeconds == 0) {
        p += std::snprintf(p, room, "GMT");
    } else if (isAlphabetic(local.zoneAbbreviation)) {
        p += std::snprintf(p, room, "%.16s", local.zoneAbbreviation);
    } else {
        const long minutes = std::labs(local.offsetSeconds) / 60;
        const char sign = local.offsetSeconds < 0 ? '-' : '+';
        if (minutes % 60 == 0) {
            p += std::snprintf(p, room, "GMT%c%ld", sign, minutes / 60);
        } else {
            p += std::snprintf(p, room, "GMT%c%ld:%02ld", sign, minutes / 60, minutes % 60);
        }
    }
    return static_cast<int>(p - to);
}

} // namespace

QString rssDateText(const DateTime& date)
{
    LocalTime::refreshZone();
    char buffer[rssDateCapacity];
    return QString::fromLatin1(buffer, writeRssDate(buffer, LocalTime::of(date)));
}

QString rssText(const Blog& blog)
{
    return QString::fromUtf8(rssUtf8(blog));
}

QByteArray rssUtf8(const Blog& blog)
{
    return rssUtf8(blog, blog.articles);
}

QByteArray rssUtf8(const Blog& blog, const QList<ArticlePtr>& items)
{
    return rssUtf8(blog, items, {});
}

namespace {

// The channel's own elements, up to its first item.
void appendChannelHead(QByteArray& feed, const Blog& blog, const QByteArray& address)
{
    using namespace PublishedText;
    char channelDate[rssDateCapacity];
    const int channelDateLength = writeRssDate(channelDate, LocalTime::of(DateTime::now()));
    // In the self link the address is an attribute value, where a '"' would end it.
    QByteArray addressAttribute;
    appendXmlAttribute(addressAttribute, view(blog.address.toUtf8()));

    feed += "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n<link>";
    feed += address;
    feed += "</link>\n<atom:link href=\"";
    feed += addressAttribute;
    feed += "/rss.xml\" rel=\"self\" type=\"application/rss+xml\" />\n<title>";
    appendXmlText(feed, view(blog.title.toUtf8()));
    feed += "</title>\n<description>";
    appendXmlText(feed, view(blog.subtitle.toUtf8()));
    feed += "</description>\n<language>en</language>\n<pubDate>";
    feed.append(channelDate, channelDateLength);
    feed += "</pubDate>\n";
}

// An item up to the start of its description, which the caller writes and closes.
void appendItemHead(QByteArray& feed, const Article& article, const QByteArray& address)
{
    using namespace PublishedText;
    const LocalTime local = LocalTime::of(article.publisheddate);
    char key[uuidTextLength + 1 + isoDateCapacity];
    writeUuidText(key, article.uuid);
    key[uuidTextLength] = '-';
    const int keyLength = uuidTextLength + 1 + writeIsoDate(key + uuidTextLength + 1, local);
    char date[rssDateCapacity];
    const int dateLength = writeRssDate(date, local);

    feed += "<item>\n    <title>";
    appendXmlText(feed, view(article.title.toUtf8()));
    feed += "</title>\n    <link>";
    feed += address;
    feed += "/?article=";
    appendPercentEncoded(feed, std::string_view(key, static_cast<size_t>(keyLength)));
    feed += "</link>\n    <guid isPermaLink=\"false\">";
    feed.append(key, uuidTextLength);
    feed += "</guid>\n    <pubDate>";
    feed.append(date, dateLength);
    feed += "</pubDate>\n    <description>\n    ";
}

} // namespace

QByteArray rssUtf8(const Blog& blog, const QList<ArticlePtr>& items,
                   const std::function<QByteArray(const Article&)>& htmlOf)
{
    using namespace PublishedText;
    LocalTime::refreshZone();
    // Titles and the address are the user's free text; a bare '&' or '<' in them would make the
    // whole document unreadable to every feed reader.
    QByteArray address;
    appendXmlText(address, view(blog.address.toUtf8()));

    QByteArray feed;
    feed.reserve(1024 + items.size() * 3072);
    // An item's pictures at the address the published pages give them: a reader resolves the
    // Markdown's IMAGEDIR/name against the feed's own address, where nothing is.
    // The converter's HTML is whole UTF-8 and IMAGEDIR is ASCII, so escaping the parts around
    // each IMAGEDIR and putting the address in escaped once gives what escaping the HTML with
    // the address in place would.
    QByteArray imagesAddress;
    appendEscapedHtml(imagesAddress, view(imagesAddressUtf8(blog)));
    const auto appendBody = [&](std::string_view html) {
        constexpr std::string_view placeholder = "IMAGEDIR";
        size_t from = 0;
        for (size_t found = html.find(placeholder); found != std::string_view::npos;
             found = html.find(placeholder, from)) {
            appendEscapedHtml(feed, html.substr(from, found - from));
            feed += imagesAddress;
            from = found + placeholder.size();
        }
        appendEscapedHtml(feed, html.substr(from));
    };
    appendChannelHead(feed, blog, address);
    for (const ArticlePtr& article : items) {
        appendItemHead(feed, *article, address);
        if (htmlOf) {
            appendBody(view(htmlOf(*article)));
        } else {
            MarkdownConverter::instance().convert(article->markdowntext, appendBody);
        }
        feed += "\n    </description>\n</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}
