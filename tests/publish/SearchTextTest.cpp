/*
 * Checks readableText, which turns markdown into plain words, and the fingerprint and search entry
 * built from an article. The fingerprint must stay the same when the author or publish flag
 * changes and must change when any field the entry is made of changes.
 */
#include "publish/SearchText.h"
#include "records/Article.h"

#include <gtest/gtest.h>

TEST(SearchText, ReadableTextHasTheWordsWithoutTheSyntax)
{
    // Emphasis, link and code marks go, an image keeps its alt text while an img tag vanishes,
    // lines within a paragraph join with a space, and list items, quotes and table rows each take
    // a line.
    const struct
    {
        const char* markdown;
        const char* readable;
    } cases[] = {
        {"# A *fine* day\n\nWith **bold** and `code`,\nand a [link](https://example.org).",
         "A fine day\nWith bold and code, and a link."},
        {"<img src=\"IMAGEDIR/x.png\" width=\"3\"> Before <b>tags</b> after", "Before tags after"},
        {"![A sunrise](IMAGEDIR/sun.svg)", "A sunrise"},
        {"- one\n- two\n\n> quoted", "one\ntwo\nquoted"},
        {"```cpp\nint main();\n```", "int main();"},
        {"| Bird | Count |\n|---|---|\n| Robin | 3 |", "Bird Count\nRobin 3"},
        {"~~gone~~ www.example.org", "gone www.example.org"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readableText(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.readable)) << c.markdown;
    }
}

TEST(SearchText, TheFingerprintFollowsEverythingTheEntryIsMadeOf)
{
    Article article(Uuid::create(), QStringLiteral("Title"), QStringLiteral("Ann"), Uuid::create(),
                    QStringLiteral("Text"), DateTime(100.0), false);
    const QByteArray first = searchFingerprintOf(article);
    EXPECT_EQ(searchFingerprintOf(article), first);
    article.author = QStringLiteral("Bo");
    article.published = true;
    EXPECT_EQ(searchFingerprintOf(article), first) << "nothing the index holds changed";
    const std::function<void(Article&)> changes[] = {
        [](Article& a) { a.title += QLatin1Char('!'); },
        [](Article& a) { a.markdowntext += QLatin1Char('!'); },
        [](Article& a) { a.publisheddate = DateTime(101.0); },
        [](Article& a) { a.bloguuid = Uuid::create(); },
        // The parts are kept apart: moving a character from one to the other is a change.
        [](Article& a) { a.title = QStringLiteral("Titl"); a.markdowntext = QStringLiteral("eText"); },
    };
    for (const auto& change : changes) {
        Article changed = article;
        change(changed);
        EXPECT_NE(searchFingerprintOf(changed), first);
    }
    // The entry's body is the readable text, and its fingerprint equals the one computed earlier
    // for the same article.
    const SearchIndex::Entry entry = searchEntryFor(article);
    EXPECT_EQ(entry.article, article.uuid);
    EXPECT_EQ(entry.body, QStringLiteral("Text"));
    EXPECT_EQ(entry.fingerprint, first);
}
