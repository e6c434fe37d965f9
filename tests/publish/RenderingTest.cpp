/*
 * Tests the rendering helpers that derive an article's key, URL-encoded key, remote path, date
 * text and HTML fragment, together with the Markdown converter beneath them. Date text follows the
 * process time zone at call time, so each test sets TZ through ScopedTimeZone before rendering.
 * The converter is checked three ways: against hand-written HTML for each construct, against
 * cmark-gfm driven directly through bareHtml for texts from one line to megabytes, and across
 * threads. The last test checks that the preview call delivers both plain HTML and HTML keeping
 * source positions only on top-level blocks.
 */
#include "publish/Rendering.h"
#include "publish/MarkdownConverter.h"

#include "RenderFixtures.h"

#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace renderfixtures;

namespace {

const QString helloUuid = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

} // namespace

// In Berlin on 5 March the offset is +01:00, so 13:07:09 UTC is written 14:07:09+01:00. The key is
// the 36-character uuid, a hyphen and the 25-character date: 36 + 1 + 25 = 62.
TEST(RenderingTest, workedExampleOneHourAheadOfUtc)
{
    ScopedTimeZone zone("Europe/Berlin");
    auto blog = makeBlog(QStringLiteral("https://example.org/blog"));
    auto article = addArticle(blog, helloUuid, QStringLiteral("Hello"), QStringLiteral("Hi"),
                              utcDate(2024, 3, 5, 13, 7, 9));

    EXPECT_EQ(isoDateText(article->publisheddate), QStringLiteral("2024-03-05T14:07:09+01:00"));
    EXPECT_EQ(articleKey(*article), helloUuid + QStringLiteral("-2024-03-05T14:07:09+01:00"));
    EXPECT_EQ(articleKey(*article).size(), 62);
    // Everything but letters and digits is escaped with upper-case hex: '-' becomes %2D, ':'
    // becomes %3A and '+' becomes %2B.
    EXPECT_EQ(encodedArticleKey(*article),
              QStringLiteral("3F2504E0%2D4F89%2D41D3%2D9A0C%2D0305E82C3301%2D2024%2D03%2D05T14%"
                             "3A07%3A09%2B01%3A00"));
    // The remote path joins remoteroot, "/articles/" and the raw, unencoded key.
    EXPECT_EQ(remotePath(*article), QStringLiteral("/var/www/blog/articles/") + helloUuid +
                                        QStringLiteral("-2024-03-05T14:07:09+01:00"));

    // The link is the blog address plus "?article=" and the encoded key. The double space in
    // "<span  class" is part of the expected text, and the Markdown "Hi" becomes "<p>Hi</p>\n"
    // before the closing line.
    const QString expected =
        QStringLiteral("<div id=\"article\">\n"
                       "<span class=\"articletitle\">Hello</span><a class=\"chain\" "
                       "href=\"https://example.org/blog?article="
                       "3F2504E0%2D4F89%2D41D3%2D9A0C%2D0305E82C3301%2D2024%2D03%2D05T14%3A07%3A09%"
                       "2B01%3A00\">&#9741;</a>\n"
                       "<br />\n"
                       "<span class=\"articleauthor\">Ann</span> - <span  "
                       "class=\"articledate\">2024-03-05T14:07:09+01:00</span><br />\n"
                       "<p>Hi</p>\n"
                       "\n"
                       "</div>");
    EXPECT_EQ(articleFragment(*blog, *article).toUtf8(), expected.toUtf8());
}

TEST(RenderingTest, dateTextFollowsTheZoneAtRenderingTime)
{
    // The 870 ms are not shown in the date text.
    const DateTime date = utcDate(2024, 1, 15, 23, 30, 5, 870); // fraction is dropped
    struct Case
    {
        const char* zone;
        const char* text;
    };
    // London in January is at offset zero and is written Z like UTC. New York is -05:00, giving
    // 18:30:05. Kolkata is +05:30 and Chatham +13:45, which carry the time into 16 January: 23:30
    // + 5:30 = 05:00 and 23:30 + 13:45 = 13:15.
    const Case cases[] = {
        {"UTC", "2024-01-15T23:30:05Z"},
        {"Europe/London", "2024-01-15T23:30:05Z"},
        {"America/New_York", "2024-01-15T18:30:05-05:00"},
        {"Asia/Kolkata", "2024-01-16T05:00:05+05:30"},
        {"Pacific/Chatham", "2024-01-16T13:15:05+13:45"},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case restores TZ before the next one sets its own.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(isoDateText(date), QLatin1String(c.text)) << c.zone;
    }
}

TEST(RenderingTest, zeroOffsetKeyEndsInZ)
{
    ScopedTimeZone zone("UTC");
    auto blog = makeBlog();
    auto article = addArticle(blog, helloUuid, QStringLiteral("Hello"), QString(),
                              utcDate(2024, 3, 5, 13, 7, 9));
    // A zero offset is written Z and not +00:00, so the date takes 20 characters and the key 36 +
    // 1 + 20 = 57.
    EXPECT_EQ(articleKey(*article), helloUuid + QStringLiteral("-2024-03-05T13:07:09Z"));
    EXPECT_EQ(articleKey(*article).size(), 57);
    EXPECT_TRUE(encodedArticleKey(*article).endsWith(QStringLiteral("T13%3A07%3A09Z")));
}

TEST(RenderingTest, encodedKeyHoldsOnlyLettersDigitsAndPercentEscapes)
{
    // The whole key may hold only letters, digits, or % followed by two upper-case hex digits.
    const QRegularExpression shape(QStringLiteral("^(?:[A-Za-z0-9]|%[0-9A-F]{2})+$"));
    auto blog = makeBlog();
    auto article =
        addArticle(blog, helloUuid, QString(), QString(), utcDate(1999, 12, 31, 23, 59, 59));
    // St John's and Kathmandu add half-hour and quarter-hour offsets, whose colons and signs must
    // be escaped like the rest.
    for (const char* zoneName : {"UTC", "America/St_Johns", "Asia/Kathmandu", "Europe/Berlin"}) {
        ScopedTimeZone zone(zoneName);
        const QString encoded = encodedArticleKey(*article);
        EXPECT_TRUE(shape.match(encoded).hasMatch()) << encoded.toStdString();
        // Decoding the encoded key must give back the raw key exactly.
        EXPECT_EQ(QUrl::fromPercentEncoding(encoded.toUtf8()), articleKey(*article));
    }
}

TEST(RenderingTest, fragmentEdgeCases)
{
    ScopedTimeZone zone("UTC");
    auto blog = makeBlog(QStringLiteral("https://example.org/b"));
    // The title holds markup, an ampersand and IMAGEDIR, and the date has a 450 ms fraction.
    auto article = addArticle(blog, helloUuid, QStringLiteral("A <b>&</b> IMAGEDIR"), QString(),
                              utcDate(2024, 3, 5, 13, 7, 9, 450));
    article->author = QStringLiteral("Ann & <Bob>");

    // Empty text: the whole header, then the converter's nothing, then the closing line.
    const QString empty = articleFragment(*blog, *article);
    // With empty Markdown the converter adds nothing, so the header's date line is followed
    // directly by "\n</div>".
    EXPECT_TRUE(empty.endsWith(QStringLiteral("2024-03-05T13:07:09Z</span><br />\n\n</div>")))
        << empty.toStdString();
    // Title and author unescaped and never subject to the images replacement.
    EXPECT_TRUE(
        empty.contains(QStringLiteral("<span class=\"articletitle\">A <b>&</b> IMAGEDIR</span>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("<span class=\"articleauthor\">Ann & <Bob></span>")));
    // Same article, same zone: identical text.
    EXPECT_EQ(articleFragment(*blog, *article), empty);

    // IMAGEDIR in the body becomes the blog address plus "/images", both in prose and inside raw
    // HTML attributes. Lower-case "imagedir" is left as it is.
    article->markdowntext = QStringLiteral(
        "See IMAGEDIR and imagedir.\n\n<img src=\"IMAGEDIR/cat.png\" alt=\"cat\">\n");
    const QString body = articleFragment(*blog, *article);
    EXPECT_TRUE(
        body.contains(QStringLiteral("<p>See https://example.org/b/images and imagedir.</p>")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(
        QStringLiteral("<img src=\"https://example.org/b/images/cat.png\" alt=\"cat\">")));
    // The fragment ends with the closing tag and no newline.
    EXPECT_FALSE(body.endsWith(QLatin1Char('\n')));
}

// Covers the three GFM extensions (tables with alignment, strikethrough, www autolinks), raw HTML
// passed through unescaped, and empty input giving empty output.
TEST(RenderingTest, converterHandlesEveryConstructTheEditorOffers)
{
    struct Case
    {
        const char* markdown;
        const char* html;
    };
    const Case cases[] = {
        {"# One\n### Three", "<h1>One</h1>\n<h3>Three</h3>\n"},
        {"*it* **bold** ~~gone~~", "<p><em>it</em> <strong>bold</strong> <del>gone</del></p>\n"},
        {"line  \nnext", "<p>line<br />\nnext</p>\n"},
        {"`x < y`", "<p><code>x &lt; y</code></p>\n"},
        {"```cpp\nint a;\n```", "<pre><code class=\"language-cpp\">int a;\n</code></pre>\n"},
        {"> quoted", "<blockquote>\n<p>quoted</p>\n</blockquote>\n"},
        {"3. three\n4. four", "<ol start=\"3\">\n<li>three</li>\n<li>four</li>\n</ol>\n"},
        {"- a\n  - b", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
        {"[x][r]\n\n[r]: http://r.example", "<p><a href=\"http://r.example\">x</a></p>\n"},
        {"[d](http://d.example \"T\")", "<p><a href=\"http://d.example\" title=\"T\">d</a></p>\n"},
        {"![alt](pic.png)", "<p><img src=\"pic.png\" alt=\"alt\" /></p>\n"},
        {"---", "<hr />\n"},
        {"<div class=\"x\">raw</div>", "<div class=\"x\">raw</div>\n"},
        {"see www.example.com",
         "<p>see <a href=\"http://www.example.com\">www.example.com</a></p>\n"},
        {"| a | b | c | d |\n|---|:--|:-:|--:|\n| 1 | 2 | 3 | 4 |",
         "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"left\">b</th>\n<th "
         "align=\"center\">c</th>\n"
         "<th align=\"right\">d</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td "
         "align=\"left\">2</td>\n"
         "<td align=\"center\">3</td>\n<td align=\"right\">4</td>\n</tr>\n</tbody>\n</table>\n"},
        {"", ""},
        {"Grüße – 日本", "<p>Grüße – 日本</p>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markdownToHTML(QString::fromUtf8(c.markdown)).toStdString(), std::string(c.html))
            << c.markdown;
    }
}

TEST(RenderingTest, converterIsSafeFromSeveralThreads)
{
    // Long enough for conversions on different threads to overlap.
    const QString table = QStringLiteral("| a | b |\n|---|--:|\n") +
                          QStringLiteral("| ~~x~~ | www.example.com |\n").repeated(200);
    const QString expected = markdownToHTML(table);
    // Confirms that the input really exercises the extensions before the threads compare against
    // it.
    ASSERT_EQ(expected.count(QStringLiteral("<del>x</del>")), 200);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Four threads each convert the text 100 times. Any result that differs from the
    // single-threaded one is counted in the atomic.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                if (markdownToHTML(table) != expected) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

namespace {

// cmark-gfm's own HTML for the text, with its own allocator and the converter's extensions.
std::string bareHtml(const QByteArray& markdown, int renderOptions = CMARK_OPT_UNSAFE)
{
    // The same three extensions as the converter are attached. Parsing always keeps raw HTML, and
    // only the render options vary, so SOURCEPOS affects rendering alone.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "autolink"}) {
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, markdown.constData(), size_t(markdown.size()));
    cmark_node* document = cmark_parser_finish(parser);
    // The parser's extension list is passed so that tables and strikethrough are rendered rather
    // than dropped.
    char* html = cmark_render_html(document, renderOptions, cmark_parser_get_syntax_extensions(parser));
    std::string result(html);
    // The rendered string is released with std::free, which matches cmark's default allocator.
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

} // namespace

TEST(RenderingTest, converterMatchesCmarkForTextsOfEverySize)
{
    // From a line to megabytes, in an order where a short text follows a long one: the
    // converter's memory is kept between texts and must hold nothing of the one before.
    QByteArray part = "Day *one* and **two** ~~three~~, [map][m] at www.example.org.\n\n"
                      "| Bird | Count |\n|:-----|------:|\n| Heron | 3 |\n\n"
                      "1. Left\n2. Walked\n   - mud `a < b`\n\n"
                      "```python\nprint(\"x\")\n```\n\n> quiet\n\n[m]: https://example.org/map\n\n";
    // Paragraphs and code of many lines, each longer than the one before, grow their buffers
    // while other allocations come between.
    for (const char* fence : {"", "```\n"}) {
        // The first pass adds the growing lines as paragraphs and the second adds them inside a
        // code fence.
        part += fence;
        for (int line = 1; line <= 40; ++line) {
            // Line n repeats "word *and* " n times, so each line is longer than the one before it.
            part += QByteArray("word *and* ").repeated(line) + '\n';
        }
        part += fence;
        part += '\n';
    }
    // Sizes go up and down, with 1 after 60 as the last check, so that state left over from a
    // large text would show in a small one.
    for (const int repeats : {1, 30, 3, 60, 1}) {
        const QByteArray markdown = part.repeated(repeats);
        EXPECT_EQ(markdownToHTML(QString::fromUtf8(markdown)).toStdString(), bareHtml(markdown)) << repeats;
    }
}

TEST(RenderingTest, previewGetsBothHtmlsOfOneParseAsCmarkMakesThem)
{
    const QByteArray markdown = "# Title\n\n| a | b |\n|---|--:|\n| ~~x~~ | www.example.org |\n\n- one\n- two\n";
    QByteArray html;
    QByteArray marked;
    // Each callback may be called several times, so the parts are appended and compared whole.
    MarkdownConverter::instance().toHTMLAndMarked(
        markdown, [&html](const QByteArray& part) { html += part; }, [&marked](const QByteArray& part) { marked += part; });
    EXPECT_EQ(html.toStdString(), bareHtml(markdown));
    // The marked article keeps the marks of its top-level blocks (the heading, the table, the
    // list) and none of the elements inside them.
    const QString allMarks =
        QString::fromStdString(bareHtml(markdown, CMARK_OPT_UNSAFE | CMARK_OPT_SOURCEPOS));
    QString topLevelMarks = allMarks;
    // Strips data-sourcepos from every opening tag except h1, table and ul, which leaves the marks
    // only on the three top-level blocks.
    topLevelMarks.replace(QRegularExpression(QStringLiteral("(<(?!h1|table|ul)\\w+[^>]*?) data-sourcepos=\"[^\"]*\"")),
                          QStringLiteral("\\1"));
    // Exactly one mark for each top-level block: the heading, the table and the list.
    EXPECT_EQ(topLevelMarks.count(QStringLiteral("data-sourcepos")), 3) << allMarks.toStdString();
    EXPECT_EQ(marked.toStdString(), topLevelMarks.toStdString());
}
