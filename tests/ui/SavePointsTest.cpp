/*
 * Checks when the main window's edits reach the store: the autosave timer tick, selecting an item,
 * quitting, and an explicit saveCurrentEdits. Results are read back as rows with SQL; cssRow and
 * articleRow cast the stored columns to text so they compare with strings. The style sheet and
 * index page editors are copied into their file records only when a text-change signal has flagged
 * them. A save clears needsSaving and leaves needsPublishing set, and a failed save shows an alert
 * and keeps the flags.
 */
#include "UiFixture.h"

#include "support/SqlProbe.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"
#include "ui/AppDelegate.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>

namespace {
const QString cssRow =
    QStringLiteral("SELECT CAST(filetext AS TEXT) FROM file WHERE filename = 'styles.css'");
const QString articleRow = QStringLiteral("SELECT CAST(markdowntext AS TEXT) FROM article");
} // namespace

// The timer is running with a one-minute interval right after start. Firing it by hand with only a
// blog selected saves nothing, even though the style sheet is flagged.
TEST_F(UiTest, AutosaveTimerSavesOnlyWhileAnArticleIsCurrent)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"), QStringLiteral("old css"));
    seedArticle(seeded, QStringLiteral("Post"), QStringLiteral("old text"));
    start();
    ASSERT_NE(delegate->articleTimer(), nullptr);
    EXPECT_TRUE(delegate->articleTimer()->isActive());
    EXPECT_EQ(delegate->articleTimer()->interval(), 60 * 1000);
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));

    // Only a blog current: a style-sheet edit waits for another save point.
    click(indexOf(blog));
    delegate->cssTextView()->setPlainText(QStringLiteral("new css"));
    EXPECT_TRUE(blog->css->changed.needsSaving);
    delegate->articleTimerFired();
    EXPECT_EQ(storeRows(cssRow), QStringList{QStringLiteral("old css")});

    // With an article current the tick saves the article and the flagged support file.
    click(indexOf(blog->articles.first()));
    EXPECT_EQ(storeRows(cssRow), QStringList{QStringLiteral("new css")})
        << "saved by the selection";
    delegate->markdownTextView()->setPlainText(QStringLiteral("new text"));
    delegate->cssTextView()->setPlainText(QStringLiteral("newer css"));
    delegate->articleTimerFired();
    EXPECT_EQ(storeRows(articleRow), QStringList{QStringLiteral("new text")});
    EXPECT_EQ(storeRows(cssRow), QStringList{QStringLiteral("newer css")});
    // The save clears needsSaving but leaves needsPublishing set, so the file is still due for
    // publishing.
    EXPECT_FALSE(blog->css->changed.needsSaving);
    EXPECT_TRUE(blog->css->changed.needsPublishing);
}

TEST_F(UiTest, SupportFileEditorsAreCopiedOnlyWhenFlagged)
{
    seedBlog(QStringLiteral("blog"), QStringLiteral("stored css"), QStringLiteral("stored html"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(blog));
    {
        // Text that did not come from typing sets no flag and is not copied.
        const QSignalBlocker blocker(delegate->htmlTextView());
        delegate->htmlTextView()->setPlainText(QStringLiteral("not typed"));
    }
    // The unflagged editor text is not copied, so the record keeps its stored text.
    delegate->saveCurrentEdits();
    EXPECT_EQ(blog->html->filetext, QStringLiteral("stored html"));

    // With signals flowing this time, only the html file is flagged; the css flag stays clear.
    delegate->htmlTextView()->setPlainText(QStringLiteral("typed html"));
    EXPECT_TRUE(blog->html->changed.needsSaving);
    EXPECT_FALSE(blog->css->changed.needsSaving);
    delegate->applicationWillTerminate(); // quitting is a save point
    EXPECT_EQ(blog->html->filetext, QStringLiteral("typed html"));
    EXPECT_EQ(storeRows(QStringLiteral(
                  "SELECT CAST(filetext AS TEXT) FROM file WHERE filename = 'index.html'")),
              QStringList{QStringLiteral("typed html")});
    EXPECT_FALSE(blog->html->changed.needsSaving);
}

TEST_F(UiTest, QuittingSavesTheCurrentArticle)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Post"), QStringLiteral("before"));
    start();
    click(indexOf(blogNamed(QStringLiteral("blog"))->articles.first()));
    delegate->markdownTextView()->setPlainText(QStringLiteral("after"));
    delegate->applicationWillTerminate();
    EXPECT_EQ(storeRows(articleRow), QStringList{QStringLiteral("after")});
}

// Dropping both tables makes the article save and the support file save fail separately. Each
// failure gives its own alert, the article first, and also goes to the debug log. Both flags stay
// set, so the edits still count as unsaved.
TEST_F(UiTest, SaveFailuresAreShownAndTheFlagsStay)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Doomed"), QStringLiteral("text"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(blog->articles.first()));
    delegate->markdownTextView()->setPlainText(QStringLiteral("edited"));
    delegate->cssTextView()->setPlainText(QStringLiteral("edited css"));
    // The probe opens the store file directly, beside the app's own connection, so the tables
    // vanish under the running app.
    SqlProbe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"))
        .exec(QStringLiteral("DROP TABLE article; DROP TABLE file;"));

    delegate->saveCurrentEdits();
    const QStringList messages = alertMessages();
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Error saving article Doomed: ")));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral(
        "Error saving support files: ModelError(msg: \"Error saving support files to database: ")))
        << messages[1].toStdString();
    EXPECT_TRUE(debugMessages().contains(messages[0])) << "errors go to the debug log";
    EXPECT_TRUE(blog->articles.first()->changed.needsSaving);
    EXPECT_TRUE(blog->css->changed.needsSaving);
}
