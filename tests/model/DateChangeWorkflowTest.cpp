/*
 * Tests DateChange, which parses typed date text into an instant and handles an edit to the
 * selected article's date field. The parse test walks a table of accepted and rejected strings.
 * The workflow tests use the WorkflowFixture window, store and server. They cover edits that must
 * leave the article, the store and the server as they were, an edit that republishes under the new
 * date, and one whose publish fails. dateFieldEdited can take a callback for the end of its
 * background work, which the tests wait on.
 */
#include "WorkflowFixture.h"

#include "model/DateChange.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"

#include <QFile>

TEST(DateChangeParse, AcceptsOnlyInternetDateTimesWithAZone)
{
    struct Case
    {
        const char* text;
        // nullopt means parsing must fail; otherwise this is the instant in Unix seconds. The
        // three accepted rows name one instant, since 11:20:30+01:00 and 05:50:30-04:30 are both
        // 10:20:30Z.
        std::optional<double> unixSeconds;
    };
    const Case cases[] = {
        {"2024-03-01T10:20:30Z", 1709288430},
        {"2024-03-01T11:20:30+01:00", 1709288430},
        {"2024-03-01T05:50:30-04:30", 1709288430},
        {"2024-03-01T10:20:30", std::nullopt},       // no zone
        {"2024-03-01 10:20:30Z", std::nullopt},      // no T
        {"2024-03-01T10:20:30.5Z", std::nullopt},    // fraction
        {"2024-03-01T10:20:30+0100", std::nullopt},  // zone without colon
        {"2024-13-01T10:20:30Z", std::nullopt},      // no such month
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = DateChange::parse(QString::fromLatin1(c.text));
        // Stops at the first row whose accept or reject result is wrong, so the dereference below
        // only runs when both sides hold a value.
        ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->unixSeconds(), *c.unixSeconds) << c.text;
        }
    }
}

// Every case that ends without republishing: the article, the store and the server stay as
// they were; the field shows the stored date again where the rule says so.
TEST_F(WorkflowTest, DateChangesThatDoNotRepublish)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Dated"), QStringLiteral("d"));
    publishDirectly(article);
    // The extra quarter second makes the "same second" row differ from the stored date only below
    // whole seconds, and the expected outcome treats it as no change.
    article->publisheddate = DateTime::fromUnixSeconds(1700000000.25);
    const QString stored = isoDateText(article->publisheddate);
    // Never published, so a new date for it asks nothing and shows no panel.
    const ArticlePtr draft = addStoredArticle(QStringLiteral("Draft"), QStringLiteral("x"));

    struct Case
    {
        const char* name;
        ArticlePtr article;
        QString text;
        QList<bool> answers;
        QStringList errors;
        // How many confirm questions the case must ask.
        int questions;
        // Field text expected afterwards: either the typed value left as is, or the stored date
        // put back.
        QString fieldAfter;
    };
    const QString typed = QStringLiteral("2030-01-01T00:00:00Z");
    const Case cases[] = {
        {"unparsable", article, QStringLiteral("soon"), {}, {QStringLiteral("Bad date")}, 0, stored},
        {"no zone", article, QStringLiteral("2023-11-14T22:13:20"), {}, {QStringLiteral("Bad date")}, 0, stored},
        {"same second", article, QStringLiteral("2023-11-14T22:13:20Z"), {}, {}, 0, typed},
        {"unpublished", draft, typed, {}, {}, 0, typed},
        {"cancelled", article, typed, {false}, {}, 1, stored},
    };
    for (const Case& c : cases) {
        select(c.article);
        const DateTime before = c.article->publisheddate;
        // Presetting the field makes a reset to the stored date visible in fieldAfter.
        window->dateText = typed; // what the user left in the field, unless the rule resets it
        window->errors.clear();
        window->alerts.clear();
        window->questions.clear();
        // Scripted replies to confirm questions; false declines, as in "cancelled".
        window->confirmAnswers = c.answers;
        DateChange::dateFieldEdited(*window, c.text);
        // "Bad date" is an error notice with the expected form below it; it is logged.
        QStringList shown = window->errors;
        for (const QString& alert : std::as_const(window->alerts)) {
            // Keeps only the notice title before " | ", so errors and alerts compare as one list.
            shown.append(alert.section(QStringLiteral(" | "), 0, 0));
            EXPECT_TRUE(alert.contains(QStringLiteral(" | Write the date as"))) << c.name;
        }
        EXPECT_EQ(shown, c.errors) << c.name;
        EXPECT_EQ(window->questions.size(), c.questions) << c.name;
        EXPECT_EQ(window->dateText, c.fieldAfter) << c.name;
        EXPECT_EQ(c.article->publisheddate, before) << c.name;
        EXPECT_TRUE(window->panels.isEmpty()) << c.name;
    }
    // Logged once for each of the two rows that expect "Bad date".
    EXPECT_EQ(debugMessages().count(QStringLiteral("Bad date")), 2);
    // Questions are cleared on each pass, so this is what the last row, "cancelled", asked.
    EXPECT_EQ(window->questions,
              QStringList{QStringLiteral("You have changed the article date. Do you want to keep "
                                         "new date and republish? | ")});
    // Still two rows: no case deleted or added an article.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM article")), QStringList{"2"});
}

TEST_F(WorkflowTest, DateChangeRepublishesUnderTheNewDate)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Moved"), QStringLiteral("m"));
    publishDirectly(article);
    const QString oldFile = remoteFileOf(article);
    ASSERT_TRUE(QFile::exists(oldFile));
    select(article);

    bool done = false;
    DateChange::dateFieldEdited(*window, QStringLiteral("2030-06-01T12:00:00Z"),
                                [&done] { done = true; });
    // Before the background publish ends: new date shown under its own label, old row gone.
    EXPECT_EQ(article->publisheddate.unixSeconds(), 1906545600);
    EXPECT_EQ(window->dateLabel, QStringLiteral("User Date"));
    EXPECT_EQ(window->dateText, isoDateText(article->publisheddate));
    // Stops the test if the background publish never reports its end.
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    // The file under the old date went with the republish, in the same run on the server.
    EXPECT_FALSE(QFile::exists(oldFile));

    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(remoteFileOf(article)));
    // The remote path depends on the date, so the new date gives a different file.
    EXPECT_NE(remoteFileOf(article), oldFile);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT publisheddate FROM article")),
              QStringList{QStringLiteral("2030-06-01 12:00:00.000")});
    EXPECT_TRUE(debugMessages().contains(QStringLiteral("Deleting article because date changed")));
}

TEST_F(WorkflowTest, DateChangeStoresTheArticleAgainWhenThePublishFails)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Moved"), QStringLiteral("m"));
    publishDirectly(article);
    select(article);
    // With the server down, the republish has to fail.
    server->stop();

    bool done = false;
    DateChange::dateFieldEdited(*window, QStringLiteral("2030-06-01T12:00:00Z"),
                                [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&done] { return done; }));

    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error publishing: ")));
    // The new date stays stored even though the publish failed.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT publisheddate FROM article")),
              QStringList{QStringLiteral("2030-06-01 12:00:00.000")});
}
