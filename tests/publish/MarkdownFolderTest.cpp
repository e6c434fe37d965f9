// The Markdown-folder codec: quoting, dates, slugs, paths, front matter and generator escapes.
#include "publish/MarkdownFolder.h"

#include <gtest/gtest.h>

using namespace MarkdownFolder;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

// A quoted value comes back as it went in, whatever it holds, through YAML and TOML alike.
TEST(MarkdownFolderTest, QuotedTextReadsBackThroughYamlAndToml)
{
    const QString cases[] = {
        QStringLiteral("Plain title"),
        QStringLiteral("Colon: a title # not a comment"),
        QStringLiteral("Quote \" and backslash \\ and \\n as text"),
        QStringLiteral("Line\nbreak\tand tab\r"),
        QStringLiteral("Control \x01 and delete \x7f"),
        QString::fromUtf8("Ελληνικά, 日本語のタイトル, עברית, emoji 🙂"),
        QString::fromUtf8("Line separator \u2028 and BOM \ufeff"),
        QStringLiteral("'single' quotes and a trailing space "),
        QString(),
    };
    for (const QString& text : cases) {
        const QString yaml = QStringLiteral("---\ntitle: ") + quoted(text) + QStringLiteral("\n---\n\nbody");
        const FrontMatter fromYaml = readPost(yaml);
        EXPECT_EQ(s(fromYaml.value(QStringLiteral("title")).value_or(QStringLiteral("<none>"))), s(text)) << s(yaml);
        EXPECT_EQ(s(fromYaml.body), "body");
        const QString toml = QStringLiteral("+++\ntitle = ") + quoted(text) + QStringLiteral("\n+++\nbody");
        EXPECT_EQ(s(readPost(toml).value(QStringLiteral("title")).value_or(QStringLiteral("<none>"))), s(text)) << s(toml);
        // One line, whatever the text holds.
        EXPECT_FALSE(quoted(text).contains(QLatin1Char('\n')));
    }
    EXPECT_EQ(s(quoted(QStringLiteral("a\"b\\c\x01"))), "\"a\\\"b\\\\c\\u0001\"");
}

TEST(MarkdownFolderTest, DatesAreReadInTheFormsGeneratorsWrite)
{
    struct Case
    {
        const char* text;
        const char* utc; // empty: refused
    };
    const Case cases[] = {
        {"2024-03-07T10:00:00+01:00", "2024-03-07T09:00:00.000Z"},
        {"2024-03-07T10:00:00Z", "2024-03-07T10:00:00.000Z"},
        {"2024-03-07T10:00:00.250-05:30", "2024-03-07T15:30:00.250Z"},
        {"2024-03-07 10:00:00 +0100", "2024-03-07T09:00:00.000Z"}, // Jekyll
        {"2024-03-07T10:00", "2024-03-07T10:00:00.000Z"},          // no seconds, no offset: UTC
        {"2024-03-07", "2024-03-07T00:00:00.000Z"},
        {"  2024-03-07T10:00:00+00:00  ", "2024-03-07T10:00:00.000Z"},
        {"2024-02-30T10:00:00Z", ""},
        {"2024-03-07T25:00:00Z", ""},
        {"yesterday", ""},
        {"07/03/2024", ""},
        {"2024-03-07T10:00:00+25:00", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> date = parseDate(QString::fromUtf8(c.text));
        if (*c.utc == 0) {
            EXPECT_FALSE(date) << c.text;
        } else {
            ASSERT_TRUE(date) << c.text;
            EXPECT_EQ(s(date->toUTC().toString(Qt::ISODateWithMs)), c.utc) << c.text;
        }
    }
}

TEST(MarkdownFolderTest, DatesAreWrittenWithSecondsAndOffsetAndReadBack)
{
    const QDateTime east(QDate(2024, 3, 7), QTime(10, 0, 5), Qt::OffsetFromUTC, 3600 + 1800);
    const QDateTime west(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, -8 * 3600);
    const QDateTime utc(QDate(2024, 3, 7), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(s(dateText(east)), "2024-03-07T10:00:05+01:30");
    EXPECT_EQ(s(dateText(west)), "1999-12-31T23:59:59-08:00");
    EXPECT_EQ(s(dateText(utc)), "2024-03-07T00:00:00+00:00");
    for (const QDateTime& date : {east, west, utc}) {
        EXPECT_EQ(parseDate(dateText(date))->toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
    }
}

TEST(MarkdownFolderTest, SlugsKeepLettersOfEveryScript)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Hello, World!", "hello-world"},
        {"  Colons: and # hashes \"quoted\" \\ back  ", "colons-and-hashes-quoted-back"},
        {"Ελληνικά Γράμματα", "ελληνικά-γράμματα"},
        {"日本語のタイトル", "日本語のタイトル"},
        {"हिन्दी शीर्षक", "हिन्दी-शीर्षक"}, // combining vowel signs stay with their letters
        {"Café au lait 2024", "café-au-lait-2024"},
        {"🙂 !!! ...", "article"},
        {"", "article"},
        {"a/b\\c..d", "a-b-c-d"},
    };
    for (const auto& [title, slug] : cases) {
        EXPECT_EQ(s(slugOf(QString::fromUtf8(title))), slug) << title;
    }
    // Capped, and never ending in a hyphen where the cap falls.
    const QString longTitle = QStringLiteral("word ").repeated(40);
    EXPECT_LE(slugOf(longTitle).size(), maxSlugLength);
    EXPECT_FALSE(slugOf(longTitle).endsWith(QLatin1Char('-')));
    EXPECT_EQ(slugOf(QString(100, QLatin1Char('x'))).size(), maxSlugLength);
}

TEST(MarkdownFolderTest, RepeatedSlugsAreNumberedInOrder)
{
    const QStringList titles{QStringLiteral("Trip"), QStringLiteral("Trip!"), QStringLiteral("Trip 2"),
                             QStringLiteral("trip"), QStringLiteral("Other")};
    // "Trip 2" is a title's own slug: the numbering goes around it.
    EXPECT_EQ(uniqueSlugs(titles), (QStringList{QStringLiteral("trip"), QStringLiteral("trip-3"),
                                                QStringLiteral("trip-2"), QStringLiteral("trip-4"),
                                                QStringLiteral("other")}));
}

TEST(MarkdownFolderTest, PostsAndImagesHaveTheirLayoutsPaths)
{
    PostFields post;
    post.slug = QStringLiteral("trip");
    post.date = QDateTime(QDate(2024, 3, 7), QTime(23, 30), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(s(postPath(Layout::Hugo, post)), "content/posts/trip/index.md");
    EXPECT_EQ(s(postPath(Layout::Jekyll, post)), "_posts/2024-03-07-trip.md"); // the post's own day
    post.draft = true;
    EXPECT_EQ(s(postPath(Layout::Hugo, post)), "content/posts/trip/index.md");
    EXPECT_EQ(s(postPath(Layout::Jekyll, post)), "_drafts/trip.md");
    EXPECT_EQ(s(imageFolder(Layout::Hugo, post.slug)), "content/posts/trip");
    EXPECT_EQ(s(imageFolder(Layout::Jekyll, post.slug)), "assets/trip");
    EXPECT_EQ(s(imagePrefix(Layout::Hugo, post.slug)), "");
    EXPECT_EQ(s(imagePrefix(Layout::Jekyll, post.slug)), "/assets/trip/");
    EXPECT_EQ(dayOfFileName(QStringLiteral("2024-03-07-trip.md")), QDate(2024, 3, 7));
    EXPECT_FALSE(dayOfFileName(QStringLiteral("2024-13-07-trip.md")));
    EXPECT_FALSE(dayOfFileName(QStringLiteral("trip.md")));
}

TEST(MarkdownFolderTest, PostTextReadsBackWithItsBodyExactly)
{
    PostFields post;
    post.title = QString::fromUtf8("A \"title\": with # and \\ — ünïcödé");
    post.date = QDateTime(QDate(2024, 3, 7), QTime(10, 0), Qt::OffsetFromUTC, 3600);
    post.draft = true;
    post.author = QStringLiteral("Ann");
    post.slug = QStringLiteral("a-title");
    post.uuid = QStringLiteral("5B1C9E0A-1D2E-4F3A-8B4C-5D6E7F8A9B0C");
    const QString bodies[] = {
        QStringLiteral("Plain text\n"),
        QStringLiteral("\n\nStarts with blank lines and has no final newline"),
        QStringLiteral("---\nA rule first\n---\n"),
        QStringLiteral("Shortcode-like {{< youtube x >}} and {{% note %}}text{{% /note %}}"),
        QStringLiteral("Lone brackets: {{< and >}} and %}} and {{% at the end {{<"),
        QStringLiteral("Liquid-like {{ site.title }} and {% include x.html %}"),
        QStringLiteral("{% raw %}Liquid's own {% endraw %} inside{% endraw %}"),
        QString(),
    };
    for (const Layout layout : {Layout::Hugo, Layout::Jekyll}) {
        for (const QString& body : bodies) {
            const QString text = postText(layout, post, body);
            const FrontMatter read = readPost(text);
            ASSERT_TRUE(read.present) << s(text);
            EXPECT_TRUE(read.unread.isEmpty()) << s(text);
            EXPECT_EQ(s(*read.value(QStringLiteral("title"))), s(post.title));
            EXPECT_EQ(parseDate(*read.value(QStringLiteral("date"))), post.date);
            EXPECT_EQ(flagOf(*read.value(QStringLiteral("draft"))), true);
            EXPECT_EQ(s(*read.value(QStringLiteral("uuid"))), s(post.uuid));
            EXPECT_EQ(s(bodyFromGenerator(layout, read.body)), s(body)) << s(text);
            // What this application escaped is no generator tag of the folder.
            EXPECT_TRUE(generatorTags(layout, read.body).isEmpty()) << s(text);
        }
    }
}

TEST(MarkdownFolderTest, GeneratorTagsOfForeignPostsAreFound)
{
    EXPECT_EQ(generatorTags(Layout::Hugo, QStringLiteral("a {{< youtube  id=\"x\" >}} b {{% note %}} c {{</* kept */>}}")),
              (QStringList{QStringLiteral("{{< youtube id=\"x\" >}}"), QStringLiteral("{{% note %}}")}));
    EXPECT_EQ(generatorTags(Layout::Jekyll, QStringLiteral("{% include a.html %} and {{ page.title }}")),
              (QStringList{QStringLiteral("{% include a.html %}"), QStringLiteral("{{ page.title }}")}));
    EXPECT_TRUE(generatorTags(Layout::Jekyll, QStringLiteral("{% raw %}{{ kept }}{% endraw %}")).isEmpty());
    // A raw block's closing tag as earlier exports printed it is still read back as the tag.
    const QString before = QStringLiteral("{% raw %}a {% endraw %}{{ '{% endraw %}' }}{% raw %} b{% endraw %}");
    EXPECT_EQ(s(bodyFromGenerator(Layout::Jekyll, before)), "a {% endraw %} b");
    EXPECT_TRUE(generatorTags(Layout::Jekyll, before).isEmpty());
    EXPECT_TRUE(generatorTags(Layout::Hugo, QStringLiteral("{{ not a shortcode }}")).isEmpty());
}

TEST(MarkdownFolderTest, ForeignFrontMatterIsReadAndWhatIsNotAScalarIsNamed)
{
    const FrontMatter yaml = readPost(QStringLiteral(
        "---\r\ntitle: Plain: unquoted # comment\r\ndate: 2024-03-07\r\ntags:\r\n  - a\r\n  - b\r\n"
        "categories: [x, y]\r\nsummary: 'it''s'\r\ndraft: yes\r\n---\r\nBody\r\n"));
    EXPECT_EQ(s(*yaml.value(QStringLiteral("title"))), "Plain: unquoted");
    EXPECT_EQ(s(*yaml.value(QStringLiteral("summary"))), "it's");
    EXPECT_EQ(flagOf(*yaml.value(QStringLiteral("draft"))), true);
    EXPECT_EQ(yaml.unread, (QStringList{QStringLiteral("tags"), QStringLiteral("categories")}));
    EXPECT_EQ(s(yaml.body), "Body\n");

    const FrontMatter toml = readPost(QStringLiteral(
        "+++\ntitle = \"T\"\ndate = 2024-03-07T10:00:00+01:00\ndraft = false\ntags = [\"a\"]\n"
        "[params]\nmood = 'calm'\n+++\nBody"));
    EXPECT_EQ(s(*toml.value(QStringLiteral("date"))), "2024-03-07T10:00:00+01:00");
    EXPECT_EQ(s(*toml.value(QStringLiteral("params.mood"))), "calm");
    EXPECT_EQ(toml.unread, QStringList{QStringLiteral("tags")});

    for (const char* text : {"No front matter\n---\n", "---\ntitle: never closed\n", "--- \ntitle: x\n---\n"}) {
        const FrontMatter none = readPost(QString::fromUtf8(text));
        EXPECT_FALSE(none.present) << text;
        EXPECT_EQ(s(none.body), text);
    }
}

TEST(MarkdownFolderTest, SiteFilesCarryTheBlogsSettings)
{
    const SiteFields site{QString::fromUtf8("Travel: \"notes\""), QStringLiteral("Sub"), QStringLiteral("Ann"),
                          QStringLiteral("https://example.org/travel/")};
    const auto hugo = siteFiles(Layout::Hugo, site);
    ASSERT_EQ(hugo.size(), 3);
    EXPECT_EQ(s(hugo[0].first), "config.toml");
    const FrontMatter config = readConfig(hugo[0].second, true);
    EXPECT_EQ(s(*config.value(QStringLiteral("title"))), s(site.title));
    EXPECT_EQ(s(*config.value(QStringLiteral("baseURL"))), s(site.address));
    EXPECT_EQ(s(*config.value(QStringLiteral("params.author"))), "Ann");
    EXPECT_EQ(s(*config.value(QStringLiteral("markup.goldmark.renderer.unsafe"))), "true");
    for (const auto& [path, text] : hugo.mid(1)) {
        EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << s(path); // one line each
    }
    const auto jekyll = siteFiles(Layout::Jekyll, site);
    ASSERT_EQ(jekyll.size(), 1);
    const FrontMatter jekyllConfig = readConfig(jekyll[0].second, false);
    EXPECT_EQ(s(*jekyllConfig.value(QStringLiteral("title"))), s(site.title));
    EXPECT_EQ(s(*jekyllConfig.value(QStringLiteral("description"))), "Sub");
}

} // namespace
