/*
 * Checks the RSS feed built from a blog: the exact document for a small blog, how article bodies
 * are escaped, where picture addresses point, how dates and zone names are written, and that odd
 * input still gives a feed readers accept. The channel's generation date changes on every run, so
 * withoutChannelDate masks it before whole-text comparisons. Tests that need an outside judgement
 * write the feed to a temporary file, pass it to xmllint and to the system Python's feedparser
 * through runTool, and compare the lines those tools print.
 */
#include "publish/RssFeed.h"

#include "RenderFixtures.h"
#include "publish/Rendering.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace renderfixtures;

namespace {

// Fixed article ids, so the guids and links in the expected text are known in advance.
const QString uuidA = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const QString uuidB = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B");

// A plain match finds the first pubDate, which is the channel's, because the channel head comes
// before every item.
const QRegularExpression channelDate(QStringLiteral("<pubDate>([^<]*)</pubDate>"));

// The channel's own date is "now"; the rest of the document is fixed.
QString withoutChannelDate(const QString& feed)
{
    QString copy = feed;
    const auto match = channelDate.match(copy);
    if (match.hasMatch()) {
        // Only the captured date text is replaced, so the tags stay and the item dates further on
        // keep their values.
        copy.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("NOW"));
    }
    return copy;
}

// Exit code and combined output of an outside program; exitCode stays -1 when the program never
// started.
struct ToolResult
{
    int exitCode = -1;
    QString output;
};

ToolResult runTool(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {})
{
    QProcess process;
    // Merging stderr into stdout lets a tool's error message reach the test's failure output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A missing program fails here within 10 s and reports itself in the output instead of hanging
    // the test.
    if (!process.waitForStarted(10000)) {
        return {-1, program + QStringLiteral(" did not start")};
    }
    process.write(input);
    // Closing stdin after writing gives the child end of input; with the default empty input it
    // sees an empty stdin at once.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

TEST(RssFeedTest, smallBlogPiecesInOrder)
{
    // In Berlin time, 13:07:09 UTC on 5 March is written 14:07:09 CET with offset +01:00, and
    // 08:00 UTC on 1 July is 10:00 CEST with +02:00.
    ScopedTimeZone zone("Europe/Berlin");
    auto blog = makeBlog(QStringLiteral("https://example.org/blog"));
    addArticle(blog, uuidA, QStringLiteral("Hello"), QStringLiteral("Hi, it's *me*."),
               utcDate(2024, 3, 5, 13, 7, 9));
    auto second = addArticle(blog, uuidB, QStringLiteral("Summer"), QStringLiteral("a < b & c"),
                             utcDate(2024, 7, 1, 8, 0, 0));
    // The feed gets an item for this unpublished article too.
    second->published = false; // listed all the same

    const QString feed = rssText(*blog);
    // Each item link is the blog address plus ?article= and a key made of the uuid, a dash and the
    // local ISO date, with every dash, colon and plus percent-encoded as %2D, %3A and %2B. Bodies
    // are turned into HTML and then escaped for XML, so "a < b & c" becomes "a &lt; b &amp; c" and
    // then "&amp;lt;" and "&amp;amp;", while the apostrophe becomes &apos;.
    const QString expected = QStringLiteral(
        "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
        "<channel>\n"
        "<link>https://example.org/blog</link>\n"
        "<atom:link href=\"https://example.org/blog/rss.xml\" rel=\"self\" "
        "type=\"application/rss+xml\" />\n"
        "<title>Notes</title>\n"
        "<description>Small things</description>\n"
        "<language>en</language>\n"
        "<pubDate>NOW</pubDate>\n"
        "<item>\n"
        "    <title>Hello</title>\n"
        "    "
        "<link>https://example.org/blog/"
        "?article=3F2504E0%2D4F89%2D41D3%2D9A0C%2D0305E82C3301%2D2024%2D03%2D05T14%3A07%3A09%2B01%"
        "3A00</link>\n"
        "    <guid isPermaLink=\"false\">3F2504E0-4F89-41D3-9A0C-0305E82C3301</guid>\n"
        "    <pubDate>Tue, 5 Mar 2024 14:07:09 CET</pubDate>\n"
        "    <description>\n"
        "    &lt;p&gt;Hi, it&apos;s &lt;em&gt;me&lt;/em&gt;.&lt;/p&gt;\n"
        "\n"
        "    </description>\n"
        "</item>\n"
        "<item>\n"
        "    <title>Summer</title>\n"
        "    "
        "<link>https://example.org/blog/"
        "?article=0A1B2C3D%2D0000%2D4000%2D8000%2D00000000000B%2D2024%2D07%2D01T10%3A00%3A00%2B02%"
        "3A00</link>\n"
        "    <guid isPermaLink=\"false\">0A1B2C3D-0000-4000-8000-00000000000B</guid>\n"
        "    <pubDate>Mon, 1 Jul 2024 10:00:00 CEST</pubDate>\n"
        "    <description>\n"
        "    &lt;p&gt;a &amp;lt; b &amp;amp; c&lt;/p&gt;\n"
        "\n"
        "    </description>\n"
        "</item>\n"
        "</channel>\n"
        "</rss>\n");
    // Comparing std::string values lets gtest print both texts when they differ.
    EXPECT_EQ(withoutChannelDate(feed).toStdString(), expected.toStdString());

    // The channel date is the time of generation, in the same form as the item dates.
    const auto match = channelDate.match(feed);
    ASSERT_TRUE(match.hasMatch());
    // The channel date takes the item date form: English day name, day of month without a leading
    // zero, English month, year, time, and CET or CEST, because the run may fall in either season.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9]\\d? [A-Z][a-z]{2} "
                                          "\\d{4} \\d\\d:\\d\\d:\\d\\d CES?T$"))
            .match(match.captured(1))
            .hasMatch())
        << match.captured(1).toStdString();
}

TEST(RssFeedTest, blogWithoutArticlesClosesRightAfterTheHead)
{
    // In UTC the zone is written GMT, which the second check looks for in the channel date.
    ScopedTimeZone zone("UTC");
    auto blog = makeBlog(QStringLiteral("http://h"));
    // An empty subtitle still gives an empty description element.
    blog->subtitle.clear();
    const QString feed = rssText(*blog);
    // With no articles the channel closes right after the pubDate line, with no item.
    EXPECT_TRUE(withoutChannelDate(feed).endsWith(QStringLiteral(
        "<description></description>\n<language>en</language>\n<pubDate>NOW</pubDate>\n"
        "</channel>\n</rss>\n")))
        << feed.toStdString();
    EXPECT_TRUE(feed.contains(QRegularExpression(
        QStringLiteral("<pubDate>\\w{3}, \\d+ \\w{3} \\d{4} [\\d:]{8} GMT</pubDate>"))));
}

TEST(RssFeedTest, descriptionEscapingReplacesAmpersandFirstAndLeavesQuotes)
{
    ScopedTimeZone zone("UTC");
    auto blog = makeBlog();
    // The body holds an apostrophe, raw HTML with a quoted attribute and existing entities, and an
    // IMAGEDIR path.
    addArticle(blog, uuidA, QStringLiteral("t"),
               QStringLiteral("it's\n\n<span title=\"x\">raw &lt; &amp;</span>\n\nIMAGEDIR/p.png"),
               utcDate(2024, 3, 5, 13, 7, 9));
    const QString feed = rssText(*blog);
    // Existing entities are escaped once more, &lt; to &amp;lt;, which holds only if & is replaced
    // before < and >. Double quotes stay as they are, apostrophes become &apos;, and IMAGEDIR
    // gives way to the blog's images address.
    EXPECT_TRUE(feed.contains(QStringLiteral(
        "    <description>\n"
        "    &lt;p&gt;it&apos;s&lt;/p&gt;\n"
        "&lt;p&gt;&lt;span title=\"x\"&gt;raw &amp;lt; &amp;amp;&lt;/span&gt;&lt;/p&gt;\n"
        "&lt;p&gt;https://example.org/blog/images/p.png&lt;/p&gt;\n"
        "\n"
        "    </description>\n")))
        << feed.toStdString();
}

// A feed reader resolves a relative picture address against the feed's own address, where
// the server answers with the blog's page: an item's pictures carry the absolute address the
// published pages give them, whichever way the body reaches the feed (converted here, or
// taken from the conversions Publish All shares with the fragments).
TEST(RssFeedTest, PicturesInItemsCarryTheAbsoluteAddressThePagesUse)
{
    ScopedTimeZone zone("UTC");
    // The & in the address has to be escaped in the feed and still be read back as & by a reader.
    auto blog = makeBlog(QStringLiteral("https://example.org/a&b"));
    const ArticlePtr article = addArticle(
        blog, uuidA, QStringLiteral("Cats"),
        QStringLiteral("Look:\n\n<img src=\"IMAGEDIR/cat-1.png\" width=\"640.0\" height=\"480.0\">\n\n"
                       "![dog](IMAGEDIR/dog-2.jpg)\n"),
        utcDate(2024, 3, 5, 13, 7, 9));
    // The page fragment sets the expectation: the address the published pages give the picture.
    const QString fragment = articleFragment(*blog, *article);
    ASSERT_TRUE(fragment.contains(QStringLiteral("<img src=\"https://example.org/a&b/images/cat-1.png\"")))
        << fragment.toStdString();

    const QByteArray converted = rssUtf8(*blog);
    // The second feed takes its bodies from a callback that converts the markdown itself, which is
    // how bodies converted elsewhere arrive. Both feeds must give the same picture addresses.
    const QByteArray shared = rssUtf8(*blog, blog->articles, [](const Article& a) {
        return markdownToHTML(a.markdowntext).toUtf8();
    });
    for (const QByteArray& feed : {converted, shared}) {
        EXPECT_FALSE(feed.contains("IMAGEDIR")) << feed.toStdString();
        // Inside the escaped description the address's & appears as &amp;, and the width and
        // height attributes pass through unchanged.
        EXPECT_TRUE(feed.contains(
            "&lt;img src=\"https://example.org/a&amp;b/images/cat-1.png\" width=\"640.0\" height=\"480.0\"&gt;"))
            << feed.toStdString();

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rss.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(feed);
        file.close();
        // What a reader takes from the item: the pictures' addresses, resolved against the
        // feed's own address as a reader does with relative ones.
        const QString script = QStringLiteral(
            "import sys, re, html, feedparser\n"
            "from urllib.parse import urljoin\n"
            "d = feedparser.parse(sys.argv[1])\n"
            "print(int(bool(d.bozo)))\n"
            "for src in re.findall(r'<img [^>]*src=\"([^\"]*)\"', d.entries[0].description):\n"
            "    print(urljoin('https://example.org/a&b/rss.xml', html.unescape(src)))\n");
        const ToolResult parsed =
            runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.output.toStdString();
        // Expected: no parse problem, then the cat picture and the dog picture from the markdown
        // image, both absolute.
        EXPECT_EQ(parsed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  QStringList({QStringLiteral("0"), QStringLiteral("https://example.org/a&b/images/cat-1.png"),
                               QStringLiteral("https://example.org/a&b/images/dog-2.jpg")}));
    }
}

TEST(RssFeedTest, dateNamesAreEnglishWhateverTheLocale)
{
    ScopedTimeZone zone("Europe/Berlin");
    // The previous default locale and LC_ALL are saved so both can be put back.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray previousLang = qgetenv("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    const QString text = rssDateText(utcDate(2024, 12, 1, 9, 5, 3));
    // Restoring right after the call keeps the German settings out of the rest of the run, even
    // when the expectation below fails.
    QLocale::setDefault(previous);
    qputenv("LC_ALL", previousLang);
    // 09:05:03 UTC on 1 December is 10:05:03 in Berlin winter time, and the day and month names
    // stay English although the locale is German.
    EXPECT_EQ(text, QStringLiteral("Sun, 1 Dec 2024 10:05:03 CET"));
}

TEST(RssFeedTest, zoneNames)
{
    const DateTime winter = utcDate(2024, 1, 15, 12, 0, 0);
    const DateTime summer = utcDate(2024, 7, 15, 12, 0, 0);
    struct Case
    {
        const char* zone;
        DateTime date;
        const char* text;
    };
    // Traced offsets: London in summer is +1 and gives 13:00 BST, New York in winter is -5 and
    // gives 07:00 EST, Kolkata is +5:30 and gives 17:30 IST. When the zone data has only a numeric
    // abbreviation, the offset is written after GMT, with minutes only when they are not zero:
    // GMT+5:45, GMT-3.
    const Case cases[] = {
        {"UTC", winter, "Mon, 15 Jan 2024 12:00:00 GMT"},
        {"Europe/London", winter, "Mon, 15 Jan 2024 12:00:00 GMT"},
        {"Europe/London", summer, "Mon, 15 Jul 2024 13:00:00 BST"},
        {"America/New_York", winter, "Mon, 15 Jan 2024 07:00:00 EST"},
        {"America/New_York", summer, "Mon, 15 Jul 2024 08:00:00 EDT"},
        {"Europe/Berlin", winter, "Mon, 15 Jan 2024 13:00:00 CET"},
        {"Asia/Kolkata", winter, "Mon, 15 Jan 2024 17:30:00 IST"},
        // Zones whose data has only a numeric abbreviation.
        {"Asia/Kathmandu", winter, "Mon, 15 Jan 2024 17:45:00 GMT+5:45"},
        {"America/Sao_Paulo", winter, "Mon, 15 Jan 2024 09:00:00 GMT-3"},
        {"Africa/Casablanca", winter, "Mon, 15 Jan 2024 13:00:00 GMT+1"},
        {"Pacific/Marquesas", winter, "Mon, 15 Jan 2024 02:30:00 GMT-9:30"},
    };
    for (const Case& c : cases) {
        // The zone object lives for one iteration only, so each case sets its own.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(rssDateText(c.date), QLatin1String(c.text)) << c.zone;
    }
}

TEST(RssFeedTest, hostileTitlesStillMakeAFeedThatReadersAccept)
{
    ScopedTimeZone zone("Asia/Kolkata");
    auto blog = makeBlog(QStringLiteral("https://example.org/a&b"));
    // The blog title and subtitle hold all of &, <, > and both kinds of quote.
    blog->title = QStringLiteral("Tom & Jerry's <best> \"bits\"");
    blog->subtitle = QStringLiteral("1 < 2 & 3 > 2");
    addArticle(blog, uuidA, QStringLiteral("Fish & <Chips>"),
               QStringLiteral("it's **5 > 4** & \"so\""), utcDate(2024, 3, 5, 13, 7, 9));
    // The second body has a table with < and & in its cells, and a script element.
    addArticle(blog, uuidB, QStringLiteral("'Quoted' \"title\""),
               QStringLiteral("| a | b |\n|---|---|\n| <x> | & |\n\n<script>alert('x')</script>"),
               utcDate(2023, 11, 30, 23, 59, 59));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rss.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rssText(*blog).toUtf8());
    file.close();

    // xmllint with --noout prints nothing and exits 0 for a well-formed file. Any parse error
    // makes the exit code nonzero, and its message lands in the output.
    const ToolResult lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();

    // The system's own Python: a version manager's shim in PATH may not see Debian's packages.
    const QString script =
        QStringLiteral("import sys, feedparser\n"
                       "d = feedparser.parse(sys.argv[1])\n"
                       "print('bozo', int(bool(d.bozo)), d.get('bozo_exception'))\n"
                       "print('title', d.feed.title)\n"
                       "print('count', len(d.entries))\n"
                       "for e in d.entries:\n"
                       "    print('item', e.title, e.link, e.id, e.guidislink)\n");
    const ToolResult parsed =
        runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.output.toStdString();
    const QStringList lines = parsed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Five lines: bozo flag with its exception, channel title, entry count, then one line per
    // item.
    ASSERT_EQ(lines.size(), 5) << parsed.output.toStdString();
    // "bozo 0 None" means feedparser found no problem in the document.
    EXPECT_EQ(lines[0], QStringLiteral("bozo 0 None"));
    // The title reads back exactly as written, so the escaping was undone without loss.
    EXPECT_EQ(lines[1], QStringLiteral("title Tom & Jerry's <best> \"bits\""));
    EXPECT_EQ(lines[2], QStringLiteral("count 2"));
    // guidislink False agrees with the isPermaLink="false" on each guid.
    EXPECT_EQ(lines[3], QStringLiteral("item Fish & <Chips> https://example.org/a&b/?article=") +
                            encodedArticleKey(*blog->articles[0]) + QLatin1Char(' ') + uuidA +
                            QStringLiteral(" False"));
    EXPECT_EQ(lines[4],
              QStringLiteral("item 'Quoted' \"title\" https://example.org/a&b/?article=") +
                  encodedArticleKey(*blog->articles[1]) + QLatin1Char(' ') + uuidB +
                  QStringLiteral(" False"));
}

// Pasted text carries control characters, and addresses and folders may hold a '"': none of
// them may make the feed something a reader drops.
TEST(RssFeedTest, FeedStaysWellFormedWhateverTheTextsHold)
{
    ScopedTimeZone zone("UTC");
    // Vertical tab, escape, form feed and U+0001 between letters; XML 1.0 allows none of them.
    const QString vtEscFf = QStringLiteral("a\x0B" "b\x1B" "c\x0C" "d\x01" "e");
    // U+FFFE and U+FFFF, which XML excludes as characters.
    const QString nonCharacters = QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("y");
    // A high surrogate with no low one after it, then a low one with no high one before it.
    const QString loneSurrogates = QStringLiteral("p") + QChar(0xD800) + QStringLiteral("q") + QChar(0xDC00);
    struct Case
    {
        const char* what;
        std::function<void(Blog&)> apply;
        QString selfLink;  // the self link feedparser reads back, when it is checked
        QString feedTitle; // the channel title feedparser reads back, when it is checked
    };
    // In the expected titles the tab stays while the other controls and the noncharacters vanish:
    // "T\t" plus the controls reads back as "T\tabcde", and "x", both noncharacters and "y" read
    // back as "xy". The quote case expects the self link back with its quotes, so the quote has to
    // be escaped in the href and not dropped.
    const Case cases[] = {
        {"quote in the address",
         [](Blog& b) { b.address = QStringLiteral("https://example.org/say\"hi\"/blog"); },
         QStringLiteral("https://example.org/say\"hi\"/blog/rss.xml"), {}},
        {"controls in the title", [&](Blog& b) { b.title = QStringLiteral("T\t") + vtEscFf; }, {},
         QStringLiteral("T\tabcde")},
        {"controls in the subtitle", [&](Blog& b) { b.subtitle = vtEscFf; }, {}, {}},
        {"controls in the address", [&](Blog& b) { b.address += vtEscFf; }, {}, {}},
        {"controls in an article title", [&](Blog& b) { b.articles[0]->title = vtEscFf; }, {}, {}},
        {"controls in an article body",
         [&](Blog& b) { b.articles[0]->markdowntext = QStringLiteral("**x**") + vtEscFf + QChar(0); },
         {}, {}},
        {"U+FFFE and U+FFFF", [&](Blog& b) { b.title = nonCharacters; }, {}, QStringLiteral("xy")},
        {"U+FFFE and U+FFFF in a body", [&](Blog& b) { b.articles[0]->markdowntext = nonCharacters; },
         {}, {}},
        {"lone surrogates", [&](Blog& b) {
             b.subtitle = loneSurrogates;
             b.articles[0]->title = loneSurrogates;
         }, {}, {}},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rss.xml"));
    // Four lines: bozo with its exception, self link href, channel title, entry count.
    const QString script =
        QStringLiteral("import sys, feedparser\n"
                       "d = feedparser.parse(sys.argv[1])\n"
                       "print(int(bool(d.bozo)), d.get('bozo_exception'))\n"
                       "print(''.join(l.href for l in d.feed.links if l.rel == 'self'))\n"
                       "print(d.feed.title)\n"
                       "print(len(d.entries))\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto blog = makeBlog();
        addArticle(blog, uuidA, QStringLiteral("First"), QStringLiteral("Hello *there*"),
                   utcDate(2024, 3, 5, 13, 7, 9));
        // Each case changes a fresh blog with one article, so no case carries over into the next.
        c.apply(*blog);
        QFile file(path);
        // Truncate, because the same path is written again for every case.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(rssUtf8(*blog));
        file.close();

        const ToolResult lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();

        const ToolResult parsed = runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.output.toStdString();
        // No SkipEmptyParts here, so an empty self link or title still takes its line and the
        // indices stay fixed.
        const QStringList lines = parsed.output.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 4) << parsed.output.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("0 None"));
        // An empty expected value skips that check.
        if (!c.selfLink.isEmpty()) {
            EXPECT_EQ(lines[1], c.selfLink);
        }
        if (!c.feedTitle.isEmpty()) {
            EXPECT_EQ(lines[2], c.feedTitle);
        }
        // The one article must still come through as a single entry, whatever its fields hold.
        EXPECT_EQ(lines[3], QStringLiteral("1"));
    }
}

// Bodies may come from a cache as bytes: bytes that are no UTF-8 become U+FFFD, and the rest
// of the text stays.
TEST(RssFeedTest, BodyBytesThatAreNoUtf8BecomeReplacementCharacters)
{
    ScopedTimeZone zone("UTC");
    auto blog = makeBlog();
    // Empty markdown: the body comes from the callback below instead.
    addArticle(blog, uuidA, QStringLiteral("First"), QString(), utcDate(2024, 3, 5, 13, 7, 9));
    // The callback returns bytes with invalid UTF-8 sequences mixed in with valid text.
    const QByteArray feed = rssUtf8(*blog, blog->articles, [](const Article&) {
        return QByteArray("<p>a\xED\xA0\x80" "b\xFF" "c\xC0\xAF" "d\x0B" "e\xE6\x97\xA5</p>");
    });
    // Each invalid sequence turns into U+FFFD, encoded as EF BF BD in the output, and the control
    // byte after d is dropped as in the test above. The valid sequence at the end passes through
    // unchanged.
    EXPECT_TRUE(feed.contains("&lt;p&gt;a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "de\xE6\x97\xA5&lt;/p&gt;"))
        << feed.toStdString();
}
