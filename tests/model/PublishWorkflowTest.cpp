/*
 * Tests the three publishing workflows and the change preview through the WorkflowTest fixture,
 * which gives a blog, a fake window and a server whose files lie under site(). A workflow is
 * started with a done callback, and the test waits until that callback fires. It then checks the
 * files on the server, the records' flags, the store rows, and what the window recorded: panels,
 * events, alerts, errors and questions. server->stop() forces connection failures, and
 * confirmAnswers scripts the yes or no answers to the window's questions in order. Image,
 * changed-file and concurrency cases run both publish paths where they differ.
 */
#include "WorkflowFixture.h"

#include "model/PublishWorkflows.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"
#include "support/PhpServer.h"
#include "support/TestImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Reads markdowntext as text, whatever form the column holds it in, so the rows compare as
// strings.
const QString articleTextRows = QStringLiteral("SELECT CAST(markdowntext AS TEXT) FROM article");

} // namespace

// An article read from the store that was never published has both flags clear; it must
// still be sent, dated now, and only then called published.
TEST_F(WorkflowTest, PublishArticleSendsANeverPublishedArticleDatedNow)
{
    // Stored with empty text and never published.
    const ArticlePtr article = addStoredArticle(QStringLiteral("First Post"), QString());
    select(article);
    window->markdownText = QStringLiteral("Hello *world*");
    // Taken before the run; the date given must fall within the next minute.
    const double before = DateTime::now().unixSeconds();

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishArticle(*window, done); }));

    EXPECT_GE(article->publisheddate.unixSeconds(), before);
    EXPECT_LT(article->publisheddate.unixSeconds(), before + 60);
    // The date field shows the new date as ISO text, and its label changes to the published
    // wording.
    EXPECT_EQ(window->dateText, isoDateText(article->publisheddate));
    EXPECT_EQ(window->dateLabel, QStringLiteral("Published Date"));
    EXPECT_TRUE(article->published);
    EXPECT_FALSE(article->changed.needsPublishing);

    const QString fragment = QString::fromUtf8(readFile(remoteFileOf(article)));
    EXPECT_TRUE(fragment.contains(QStringLiteral("<em>world</em>"))) << fragment.toStdString();
    // A first publish also sends the page, styles, engine and feed, which clears both support
    // files' publishing marks.
    for (const char* name : {"index.html", "styles.css", "blogengine.php", "rss.xml"}) {
        EXPECT_TRUE(QFile::exists(site(QString::fromLatin1(name)))) << name;
    }
    EXPECT_FALSE(blog->css->changed.needsPublishing);
    EXPECT_FALSE(blog->html->changed.needsPublishing);

    const auto panel = window->lastPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->msg, QStringLiteral("Publishing: First Post"));
    // Three steps, each counted by an increment made off the main thread.
    EXPECT_EQ(panel->max, 3);
    EXPECT_EQ(panel->received, 3);
    EXPECT_TRUE(panel->shown);
    EXPECT_TRUE(panel->incrementOffMainThread);

    // The events from markPublished onward are the closing steps, in order.
    const QStringList closing = window->events.mid(window->events.indexOf("markPublished"));
    EXPECT_EQ(closing.value(0), QStringLiteral("markPublished"));
    // The article is stored whichever article is current, then the window's edits.
    EXPECT_EQ(closing.value(1), QStringLiteral("saveArticle"));
    EXPECT_EQ(closing.value(2), QStringLiteral("saveCurrentEdits"));
    EXPECT_TRUE(closing.contains(QStringLiteral("updateWindowTitle")));
    // The panel closes before the success alert.
    EXPECT_EQ(closing.mid(closing.size() - 2),
              QStringList({QStringLiteral("close"), QStringLiteral("alert: Article published")}));
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("Article published | First Post")});
    EXPECT_TRUE(window->errors.isEmpty());

    // The new date and the published flag reach the store: the next start finds the article
    // under the name it has on the server.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT publisheddate, published FROM article")),
              QStringList{article->publisheddate.storeText() + QStringLiteral("|1")});
}

TEST_F(WorkflowTest, PublishArticleKeepsTheDateOfAPublishedArticle)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Old"), QStringLiteral("text"));
    // publishDirectly gives the article a published date before the workflow runs.
    publishDirectly(article);
    const DateTime date = article->publisheddate;
    select(article);
    window->markdownText = QStringLiteral("new text");
    // Marks it as needing both saving and publishing, as an edit would.
    article->changed.setBoth();

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishArticle(*window, done); }));
    // A published article keeps its first date when published again.
    EXPECT_EQ(article->publisheddate, date);
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("new text"));
    // needsSaving was set, so the closing step wrote the article.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")),
              QStringList{QStringLiteral("new text")});
}

// A title typed and published before its field ended its editing is sent, and stored. The
// field then says "changed" while the task runs (it loses the focus to the progress panel),
// with the text that was sent: the article is not marked as needing publishing for that. Text
// typed while the task runs is a real change: the mark stays.
TEST_F(WorkflowTest, TheMarkFollowsWhatWasSentNotHowOftenTheFieldsSaidTheyChanged)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Post"), QStringLiteral("as typed"));
    select(article);
    window->articleTitle = QStringLiteral("Typed title");
    // Publishes once, running meanwhile at the first progress increment, after the workflow has
    // taken its copy of the fields.
    const auto publishWhileTheFieldsSay = [&](const std::function<void()>& meanwhile) {
        bool done = false;
        PublishWorkflows::publishArticle(*window, [&done] { done = true; });
        const auto panel = window->lastPanel();
        EXPECT_TRUE(panel);
        bool said = false;
        // After the copy was taken, while the task sends it.
        panel->onIncrement = [&](int) {
            if (!said) {
                said = true;
                meanwhile();
                // setBoth stands for the field reporting a change, whether or not the text really
                // changed.
                article->changed.setBoth();
            }
        };
        // True only if the workflow ended and the hook ran, so a run with no increment counts as a
        // failure.
        return waitUntil([&done] { return done; }) && said;
    };

    ASSERT_TRUE(publishWhileTheFieldsSay([] {}));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("Typed title"));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '|' || published FROM article")),
              QStringList{QStringLiteral("Typed title|1")});
    EXPECT_TRUE(article->published);
    // The field's report alone does not keep the mark, because the text sent equals the text held.
    EXPECT_FALSE(article->changed.needsPublishing);

    ASSERT_TRUE(publishWhileTheFieldsSay([&] { window->markdownText = QStringLiteral("typed meanwhile"); }));
    // The file holds the text from before the edit; the edit keeps the mark and reaches the store
    // through the closing save.
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("as typed"));
    EXPECT_TRUE(article->changed.needsPublishing);
    EXPECT_EQ(storeRows(articleTextRows), QStringList{QStringLiteral("typed meanwhile")});
}

TEST_F(WorkflowTest, PublishArticleFailureShowsOneAlertAndStillCloses)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Down"), QStringLiteral("text"));
    // The article's text does not reference this image, so the clean-up deletes it.
    addStoredImage(article, QStringLiteral("unused-image"));
    select(article);
    server->stop();

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishArticle(*window, done); }));
    // The image clean-up runs as a background task; waiting lets its result be checked.
    waitForBackgroundTasks();

    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error publishing: Failed to connect! - ")))
        << window->errors[0].toStdString();
    // The error also names the blog, testblog.
    EXPECT_TRUE(window->errors[0].contains(QStringLiteral(" - testblog")))
        << window->errors[0].toStdString();
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_FALSE(window->events.contains(QStringLiteral("markPublished")));
    // The events after the error alert are the closing steps.
    const QStringList closing = window->events.mid(window->events.indexOf(
        QStringLiteral("error: ") + window->errors[0]));
    // The fields are read before the flags are compared with them. The date given at the
    // start stays and is stored, as is the unpublished state.
    EXPECT_EQ(closing.mid(1), QStringList({QStringLiteral("readArticleFields"),
                                           QStringLiteral("saveArticle"),
                                           QStringLiteral("saveCurrentEdits"),
                                           QStringLiteral("readArticleFields"),
                                           QStringLiteral("saveArticle"),
                                           QStringLiteral("updateWindowTitle"),
                                           QStringLiteral("close")}));
    EXPECT_FALSE(article->published);
    // The failure came at the first step, so only one increment arrived.
    EXPECT_EQ(window->lastPanel()->received, 1);

    // The image clean-up ran anyway: the record is gone, the server could not be reached.
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
    EXPECT_TRUE(debugMessages().contains(QStringLiteral("Deleting unused image unused-image from article Down")));
}

TEST_F(WorkflowTest, PublishAllCancelTouchesNeitherServerNorModel)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("A"), QStringLiteral("a"));
    select(article);
    // The first question is answered no.
    window->confirmAnswers = {false};

    PublishWorkflows::publishAll(*window);

    EXPECT_EQ(window->questions,
              QStringList{QStringLiteral("Publish all articles in this blog? testblog | Are you sure?")});
    // Edits are saved before the question is asked.
    EXPECT_TRUE(window->events.contains(QStringLiteral("saveCurrentEdits")));
    ASSERT_TRUE(window->lastPanel());
    // The panel exists but was never shown.
    EXPECT_FALSE(window->lastPanel()->shown);
    // Background tasks are drained first, so that any late upload would show.
    waitForBackgroundTasks();
    // The remote root was never created, so nothing was sent.
    EXPECT_FALSE(QDir(remoteRoot()).exists());
    EXPECT_FALSE(article->published);
}

TEST_F(WorkflowTest, PublishAllSyncsTheSiteAndMarksEveryArticle)
{
    const ArticlePtr first = addStoredArticle(QStringLiteral("One"), QStringLiteral("one"));
    const ArticlePtr second = addStoredArticle(QStringLiteral("Two"), QStringLiteral("two"));
    addStoredImage(second, QStringLiteral("Two-AAAAAAAA-0000-4000-8000-000000000001"));
    // first is published already, so only second's fragment and image still need sending.
    publishDirectly(first);
    // An article deleted elsewhere, and a file of somebody else's.
    const QString orphan = site(QStringLiteral("articles/11111111-2222-4333-8444-555555555555-2023-01-01T00:00:00Z"));
    writeFile(orphan, "left over");
    writeFile(site(QStringLiteral("articles/stale")), "not ours");

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishAll(*window, done); }));

    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("articles/stale"))));
    EXPECT_TRUE(readFile(remoteFileOf(first)).contains("one"));
    EXPECT_TRUE(readFile(remoteFileOf(second)).contains("two"));
    // The image arrives byte for byte.
    EXPECT_EQ(readFile(site(QStringLiteral("images/Two-AAAAAAAA-0000-4000-8000-000000000001"))), pngBytes());
    EXPECT_TRUE(second->published);
    EXPECT_FALSE(second->changed.needsPublishing);

    const auto panel = window->lastPanel();
    // The panel tells what travels: the second fragment, the image, the index, the feed and
    // the support files the first publish had not sent yet.
    EXPECT_TRUE(panel->msg.startsWith(QStringLiteral("Publishing all articles in blog: testblog\nSending ")))
        << panel->msg.toStdString();
    EXPECT_TRUE(panel->msg.endsWith(QStringLiteral(", removing 1"))) << panel->msg.toStdString();
    // Five increments arrive against a maximum of 4, and the value ends at 4.
    EXPECT_EQ(panel->max, 4);
    EXPECT_EQ(panel->received, 5);
    EXPECT_EQ(panel->value, 4);
    EXPECT_TRUE(panel->closed);
    EXPECT_EQ(window->alerts,
              QStringList{QStringLiteral("All articles published to server  from testblog | ")});
}

TEST_F(WorkflowTest, PublishAllAsksBeforeOverwritingAFileChangedOnTheServer)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("one"));
    // A first publish all records what it sent.
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishAll(*window, done); }));
    // The remote file now differs from what was sent.
    writeFile(remoteFileOf(article), "fixed by hand on the server, and longer");
    window->questions.clear();
    window->alerts.clear();

    window->confirmAnswers = {true, false}; // publish all: yes; overwrite the changed file: no
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishAll(*window, done); }));
    // The second question lists the changed file and its state.
    ASSERT_EQ(window->questions.size(), 2);
    EXPECT_TRUE(window->questions[1].startsWith(
        QStringLiteral("Files on the server were changed since they were published: testblog | articles/")))
        << window->questions[1].toStdString();
    EXPECT_TRUE(window->questions[1].contains(QStringLiteral("(changed on the server, would be replaced)")));
    // Declining keeps the hand-made text and ends with neither alert nor error, with the panel
    // closed.
    EXPECT_EQ(readFile(remoteFileOf(article)), "fixed by hand on the server, and longer");
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_TRUE(window->errors.isEmpty());
    EXPECT_TRUE(window->lastPanel()->closed);

    window->confirmAnswers = {true, true};
    // Answering yes to both replaces the file with the article's text.
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishAll(*window, done); }));
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("one"));
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("All articles published to server  from testblog | ")});
}

TEST_F(WorkflowTest, TwoPublishAllOfOneBlogRunOneAfterTheOther)
{
    // Thirty articles keep the first run busy while the second one starts.
    for (int i = 0; i < 30; ++i) {
        addStoredArticle(QStringLiteral("Article %1").arg(i), QStringLiteral("text %1").arg(i));
    }
    bool firstDone = false;
    bool secondDone = false;
    // Both runs start back to back on the same blog, without waiting.
    PublishWorkflows::publishAll(*window, [&] { firstDone = true; });
    PublishWorkflows::publishAll(*window, [&] { secondDone = true; });
    // Allows up to 60000 ms for both runs to end.
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }, 60000));

    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_EQ(window->alerts.size(), 2);
    int waited = 0;
    for (const auto& panel : window->panels) {
        waited += panel->messages.contains(QStringLiteral("Waiting for another task on this blog's server to finish…"));
    }
    // Exactly one of the runs had to wait for the other.
    EXPECT_EQ(waited, 1);
    for (const ArticlePtr& article : blog->articles) {
        EXPECT_TRUE(readFile(remoteFileOf(article)).contains("text")) << article->title.toStdString();
    }
}

TEST_F(WorkflowTest, UploadSupportFilesSendsAllThreeWhateverTheirFlags)
{
    QDir().mkpath(remoteRoot());
    // Every flag is cleared first, to show that the upload does not depend on the flags.
    for (const FilePtr& file : {blog->html, blog->css, blog->engine}) {
        file->changed = Changed{};
    }
    // The styles sent are the editor's text.
    window->cssText = QStringLiteral("body { color: teal; }");

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::uploadSupportFiles(*window, done); }));

    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_EQ(readFile(site(QStringLiteral("styles.css"))), "body { color: teal; }");
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("index.html"))));
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("blogengine.php"))));
    // The feed is not one of the support files.
    EXPECT_FALSE(QFile::exists(site(QStringLiteral("rss.xml"))));
    for (const FilePtr& file : {blog->html, blog->css, blog->engine}) {
        // The flags stay cleared after the upload.
        EXPECT_EQ(file->changed, Changed{}) << file->filename.toStdString();
    }
    EXPECT_EQ(window->lastPanel()->msg, QStringLiteral("Uploading support files"));
    // One increment per file.
    EXPECT_EQ(window->lastPanel()->received, 3);
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("Files uploaded | ")});
}

// With the server gone each workflow shows exactly one alert in its own words and no success.
TEST_F(WorkflowTest, ConnectionFailureMessages)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("A"), QStringLiteral("a"));
    select(article);
    server->stop();
    struct Case
    {
        std::function<void(PublishWorkflows::Done)> workflow;
        QString prefix;
        // How many increments the panel had received when the connection failed.
        int progressBeforeFailure;
    };
    const Case cases[] = {
        {[&](auto done) { PublishWorkflows::publishAll(*window, done); },
         QStringLiteral("Error publishing all articles: Failed to connect! - "), 2},
        {[&](auto done) { PublishWorkflows::uploadSupportFiles(*window, done); },
         QStringLiteral("Error uploading: PublishError(msg: \"Failed to connect!\", info: \""), 1},
    };
    for (const Case& c : cases) {
        window->errors.clear();
        window->alerts.clear();
        ASSERT_TRUE(runWorkflow(c.workflow));
        ASSERT_EQ(window->errors.size(), 1) << c.prefix.toStdString();
        EXPECT_TRUE(window->errors[0].startsWith(c.prefix)) << window->errors[0].toStdString();
        EXPECT_TRUE(window->alerts.isEmpty());
        EXPECT_TRUE(window->lastPanel()->closed);
        EXPECT_EQ(window->lastPanel()->received, c.progressBeforeFailure);
    }
}

TEST_F(WorkflowTest, MissingSelectionStopsBeforeAnyPanel)
{
    // With no current blog, both blog-level workflows stop with an alert.
    window->model().currentBlog.reset();
    PublishWorkflows::publishAll(*window);
    PublishWorkflows::uploadSupportFiles(*window);
    window->selectBlog(blog);
    // A blog is selected but no article, so publishing an article stops too.
    PublishWorkflows::publishArticle(*window);
    EXPECT_EQ(window->alerts, QStringList({QStringLiteral("Select a blog first. | "),
                                           QStringLiteral("Select a blog first. | "),
                                           QStringLiteral("Select an article first. | ")}));
    // No workflow got as far as creating a panel.
    EXPECT_TRUE(window->panels.isEmpty());
}

// The user keeps typing, and save points keep copying the editors into the records, while the
// task runs: it sends the text as it stood when the command was given, and the edits stay.
TEST_F(WorkflowTest, EditsWhileATaskRunsNeitherReachItNorGetLost)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Busy"), QStringLiteral("as sent"));
    select(article);
    QDir().mkpath(site(QStringLiteral("articles"))); // publish all starts by listing it
    bool done = false;
    // The loop below keeps editing until done fires.
    PublishWorkflows::publishAll(*window, [&done] { done = true; });
    int edits = 0;
    while (!done) {
        window->articleTitle = QStringLiteral("Busy %1").arg(++edits);
        window->markdownText = QStringLiteral("typed %1").arg(edits);
        window->cssText = window->markdownText;
        article->changed.setBoth();
        blog->css->changed.setBoth();
        // Each pass is a save point that copies the editors into the records while the task runs.
        window->saveCurrentEdits();
        // Lets the workflow's queued steps run between edits.
        QCoreApplication::processEvents();
    }
    ASSERT_GT(edits, 0);
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    // The server has the text from when the command was given, while the records hold the last
    // edit.
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("as sent"));
    EXPECT_EQ(article->markdowntext, QStringLiteral("typed %1").arg(edits));
    EXPECT_EQ(blog->css->filetext, QStringLiteral("typed %1").arg(edits));
    EXPECT_TRUE(article->published);
}

TEST_F(WorkflowTest, ShowChangesListsWhatPublishAllWouldDoAndChangesNothing)
{
    const ArticlePtr kept = addStoredArticle(QStringLiteral("Kept"), QStringLiteral("kept"));
    const ArticlePtr edited = addStoredArticle(QStringLiteral("Edited"), QStringLiteral("before"));
    // A first publish all sets the baseline that showChanges compares against.
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishAll(*window, done); }));
    const QString orphan = site(QStringLiteral("articles/11111111-2222-4333-8444-555555555555-2023-01-01T00:00:00Z"));
    writeFile(orphan, "gone locally");
    writeFile(remoteFileOf(kept), "changed by hand");
    edited->markdowntext = QStringLiteral("after");
    // The manifest and the edited article's remote file are read now, to show afterwards that
    // looking changed nothing.
    const QByteArray manifest = readFile(site(QStringLiteral(".htscrivlet-manifest.json")));
    const QByteArray editedBefore = readFile(remoteFileOf(edited));
    window->alerts.clear();

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::showChanges(*window, done); }));

    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    ASSERT_EQ(window->textWindows.size(), 1);
    const QString text = window->textWindows[0];
    const QString keptPath = QStringLiteral("articles/") + articleKey(*kept);
    const QString editedPath = QStringLiteral("articles/") + articleKey(*edited);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Changes to publish: testblog | Publish All would send 4 files (")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(keptPath + QStringLiteral(" (changed on the server, would be replaced)")));
    EXPECT_TRUE(text.contains(QStringLiteral("  ") + editedPath + QStringLiteral("  (")));
    // "gone locally" is 12 characters, hence 12 bytes.
    EXPECT_TRUE(text.contains(QStringLiteral("To remove:\n  articles/11111111-2222-4333-8444-555555555555-2023-01-01T00:00:00Z  (12 bytes)")))
        << text.toStdString();
    // Looking changed nothing.
    EXPECT_EQ(readFile(site(QStringLiteral(".htscrivlet-manifest.json"))), manifest);
    EXPECT_EQ(readFile(remoteFileOf(edited)), editedBefore);
    EXPECT_EQ(readFile(remoteFileOf(kept)), "changed by hand");
    EXPECT_TRUE(QFile::exists(orphan));
    EXPECT_TRUE(window->alerts.isEmpty());
}

// An image a store holds from before import checked names and bytes (an archive planted
// ".htaccess" or "shell.php"): neither publishing path places it in the server's images/
// folder, where the web server would obey or run it; the error names it.
TEST_F(WorkflowTest, NoPublishingPathUploadsAnImageTheImagesFolderRefuses)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {{".htaccess", pngBytes("AddHandler php-script .png")},
                 {"shell.PHP", pngBytes("<?php system($_GET['c']);")},
                 {"notes.png", QByteArray("<?php system($_GET['c']);")}};
    for (const auto& c : cases) {
        for (const bool all : {false, true}) {
            // Three names, each published both ways: six runs in all.
            SCOPED_TRACE(std::string(c.name) + (all ? " publish all" : " publish article"));
            const ArticlePtr article = addStoredArticle(
                QStringLiteral("Planted"),
                QStringLiteral("<img src=\"IMAGEDIR/") + QString::fromUtf8(c.name) + QStringLiteral("\" width=\"5\">"));
            addStoredImage(article, QString::fromUtf8(c.name), c.bytes);
            select(article);
            window->errors.clear();
            ASSERT_TRUE(runWorkflow([&](auto done) {
                all ? PublishWorkflows::publishAll(*window, done) : PublishWorkflows::publishArticle(*window, done);
            }));
            // Each run fails once, with an error naming the refused image.
            ASSERT_EQ(window->errors.size(), 1);
            EXPECT_TRUE(window->errors[0].contains(QStringLiteral("Image \"") + QString::fromUtf8(c.name) +
                                                   QStringLiteral("\" refused: ")))
                << window->errors[0].toStdString();
            EXPECT_FALSE(QFile::exists(site(QStringLiteral("images/") + QString::fromUtf8(c.name))));
            // Gone from the blog again, so the next case starts clean.
            blog->articles.removeAll(article);
            window->model().db->deleteArticleRecord(*article);
        }
    }
}

// A picture whose row was removed elsewhere after it was loaded: each way of publishing fails
// with a message naming it, and no file, empty or not, reaches the server in its place.
TEST_F(WorkflowTest, APictureRemovedFromTheStoreMeanwhileFailsThePublishByName)
{
    const QString name = QStringLiteral("Gone-AAAAAAAA-0000-4000-8000-000000000001");
    const ArticlePtr article = addStoredArticle(
        QStringLiteral("Gone"), QStringLiteral("<img src=\"IMAGEDIR/") + name + QStringLiteral("\" width=\"5\">"));
    addStoredImage(article, name);
    // The image rows are deleted while the records loaded before stay in memory.
    storeRows(QStringLiteral("DELETE FROM image"));
    select(article);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "publish all" : "publish article");
        window->errors.clear();
        ASSERT_TRUE(runWorkflow([&](auto done) {
            all ? PublishWorkflows::publishAll(*window, done) : PublishWorkflows::publishArticle(*window, done);
        }));
        ASSERT_EQ(window->errors.size(), 1);
        EXPECT_TRUE(window->errors[0].contains(QStringLiteral("The image \"") + name +
                                               QStringLiteral("\" is no longer in the store")))
            << window->errors[0].toStdString();
        // No file takes the missing picture's place on the server.
        EXPECT_FALSE(QFile::exists(site(QStringLiteral("images/") + name)));
        // The failed run leaves the article unpublished.
        EXPECT_FALSE(article->published);
    }
}

// A feed reader follows an item's picture to where the feed says it is: the feed on the
// server gives each picture the absolute address the published pages give it, and the web
// server answers it with the picture, after Publish and after Publish All.
TEST_F(WorkflowTest, PicturesInTheFeedOnTheServerResolveToThePictures)
{
    ASSERT_TRUE(QDir().mkpath(remoteRoot()));
    // A web server over the remote root, so the published site can be fetched like a reader would.
    const PhpServer web(remoteRoot());
    ASSERT_TRUE(web.isRunning()) << web.output().toStdString();
    // The blog's address becomes the server's origin and is stored, so rendered links point at
    // that server.
    blog->address = web.origin();
    window->model().db->saveBlogRecord(*blog);
    const ArticlePtr article = addStoredArticle(
        QStringLiteral("Cats"),
        QStringLiteral("Look:\n\n<img src=\"IMAGEDIR/cat-1.png\" width=\"5.0\" height=\"5.0\">\n\n"
                       "A dog <img src=\"IMAGEDIR/dog-2.png\" width=\"4.0\" alt=\"a dog\"> too.\n"));
    addStoredImage(article, QStringLiteral("cat-1.png"), pngBytes("a cat"));
    addStoredImage(article, QStringLiteral("dog-2.png"), pngBytes("a dog"));
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Publish All" : "Publish");
        select(article);
        ASSERT_TRUE(runWorkflow([&](auto done) {
            all ? PublishWorkflows::publishAll(*window, done) : PublishWorkflows::publishArticle(*window, done);
        }));
        EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();

        const PhpServer::Reply feed = web.get("/rss.xml");
        ASSERT_EQ(feed.status, 200);
        EXPECT_FALSE(feed.body.contains("IMAGEDIR")) << feed.body.toStdString();
        // The description carries the item's HTML as text: its quotes stay, '<' is "&lt;".
        QStringList pictures;
        // In the feed the img tag appears with '<' escaped and its quotes kept, and the src value
        // is captured.
        static const QRegularExpression picture(QStringLiteral("&lt;img src=\"([^\"]*)\""));
        for (auto it = picture.globalMatch(QString::fromUtf8(feed.body)); it.hasNext();) {
            pictures.append(it.next().captured(1));
        }
        // Both pictures get absolute addresses under /images/, in the order they appear in the
        // text.
        ASSERT_EQ(pictures, QStringList({web.origin() + QStringLiteral("/images/cat-1.png"),
                                         web.origin() + QStringLiteral("/images/dog-2.png")}))
            << feed.body.toStdString();
        // The same address the published page gives the picture.
        EXPECT_TRUE(readFile(remoteFileOf(article)).contains(("<img src=\"" + pictures.first() + "\"").toUtf8()));
        for (const auto& [address, bytes] : {std::pair{pictures.at(0), pngBytes("a cat")},
                                             std::pair{pictures.at(1), pngBytes("a dog")}}) {
            // Only the path is requested from the server, and the reply must be the stored
            // picture's bytes.
            const PhpServer::Reply reply = web.get(QUrl(address).path().toUtf8());
            EXPECT_EQ(reply.status, 200) << address.toStdString();
            EXPECT_EQ(reply.body, bytes) << address.toStdString();
        }
    }
}
