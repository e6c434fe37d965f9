/*
 * Tests the version history and the trash that sit beside the main store. Saving an article
 * records versions, and HistoryCommands::restoreVersion brings one back as a new edit. Articles
 * and blogs removed by the deletion workflows land in the trash and come back through
 * TrashCommands::restore. Several tests replace the window with a new FakeWindow and call startUp
 * to see what a restart reloads, then read the store with SQL and the server's site folder through
 * its feed and published files. The last tests cover restores that must apply whole or not at all,
 * an article whose blog is gone, and a history file that cannot be opened.
 */
#include "WorkflowFixture.h"

#include "model/DeletionWorkflows.h"
#include "model/HistoryCommands.h"
#include "model/PublishWorkflows.h"
#include "model/TrashCommands.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/HistoryStore.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Restores the item and waits for the end; true when it came back.
bool restored(FakeWindow& window, const HistoryStore::TrashItem& item)
{
    // The outcome stays empty until the restore's callback runs. The result is false on a time-out
    // as well as when the callback reports failure.
    std::optional<bool> outcome;
    TrashCommands::restore(window, item, [&outcome](bool back) { outcome = back; });
    return waitUntil([&] { return outcome.has_value(); }) && *outcome;
}


// The user types into the editor and a save point comes.
void typeAndSave(FakeWindow& window, const ArticlePtr& article, const QString& text)
{
    window.markdownText = text;
    // setBoth is needed because readArticleFields marks an article changed only for a new title or
    // author; without it, saveCurrentEdits would not save new markdown text.
    article->changed.setBoth();
    window.saveCurrentEdits();
}

// The articles the server's feed lists, by title, in its order.
QStringList feedTitles(const QByteArray& feed)
{
    QStringList titles;
    const QString text = QString::fromUtf8(feed);
    // Captures the title that directly follows each item tag; for example, "<item>\n
    // <title>Other</title>" gives "Other". A title containing '<' would not match.
    static const QRegularExpression item(QStringLiteral("<item>\\s*<title>([^<]*)</title>"));
    for (auto it = item.globalMatch(text); it.hasNext();) {
        titles.append(it.next().captured(1));
    }
    return titles;
}

// The blog's article with this title, or null.
ArticlePtr articleTitled(const BlogPtr& blog, const QString& title)
{
    // The first article with that exact title is returned. std::as_const keeps the Qt list from
    // detaching.
    for (const ArticlePtr& article : std::as_const(blog->articles)) {
        if (article->title == title) {
            return article;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(WorkflowTest, HistoryRestoresTheFirstVersionAsANewEditAndLosesNothing)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Notes"), QStringLiteral("first draft"));
    select(article);
    // Three saves, the second repeating the first's text; the final version list shows that this
    // repeat added no version.
    typeAndSave(*window, article, QStringLiteral("second draft"));
    typeAndSave(*window, article, QStringLiteral("second draft"));
    typeAndSave(*window, article, QStringLiteral("third draft, kept"));
    HistoryStore& history = *window->model().history;
    QList<HistoryStore::Version> versions = history.versions(article->uuid);
    // The list runs newest first, so versions.last() is the oldest version, "first draft".
    ASSERT_EQ(versions.size(), 3);

    // Unsaved typing is part of what Restore replaces: it is kept as a version too.
    window->markdownText = QStringLiteral("typed, never saved");
    // Editor text that was never saved, marked changed, so the restore must keep it as a version
    // before replacing it.
    article->changed.setBoth();
    ASSERT_TRUE(HistoryCommands::restoreVersion(*window, article, versions.last()));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_EQ(article->markdowntext, QStringLiteral("first draft"));
    EXPECT_EQ(window->markdownText, QStringLiteral("first draft"));
    EXPECT_TRUE(article->changed.needsPublishing);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")),
              QStringList{QStringLiteral("first draft")});

    // Across a restart, every text is still there, the restored one newest.
    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    versions = window->model().history->versions(article->uuid);
    QStringList texts;
    for (const HistoryStore::Version& v : versions) {
        texts.append(window->model().history->versionText(v.id));
    }
    // Newest first: the restored text, then the unsaved typing kept at restore time, then the
    // three earlier versions.
    EXPECT_EQ(texts, QStringList({QStringLiteral("first draft"), QStringLiteral("typed, never saved"),
                                  QStringLiteral("third draft, kept"), QStringLiteral("second draft"),
                                  QStringLiteral("first draft")}));
}

// The delete removed the article's server copy: restored, it is a draft again, stored
// unpublished and marked as needing publishing, so that the next feed (another article's
// publish, after a restart too) does not list it with a dead link. Publishing it sends it
// again, dated anew as any first publication, with its image.
TEST_F(WorkflowTest, DeletedArticleComesBackFromTheTrashUnpublishedAndNeedsPublishing)
{
    // The text shows the image, so tidying unused images leaves it with the article.
    const ArticlePtr article = addStoredArticle(
        QStringLiteral("Sent"), QStringLiteral("<img src=\"IMAGEDIR/sent-image\" width=\"10.0\" height=\"10.0\">"));
    addStoredImage(article, QStringLiteral("sent-image"), pngBytes("PNG bytes"));
    publishDirectly(article);
    // Each article is saved again after publishing, so its store row holds the published state.
    window->model().db->saveArticleRecord(*article);
    const ArticlePtr other = addStoredArticle(QStringLiteral("Other"), QStringLiteral("stays"));
    publishDirectly(other);
    window->model().db->saveArticleRecord(*other);
    const QString oldFile = remoteFileOf(article);
    ASSERT_TRUE(QFile::exists(oldFile));
    select(article);

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteArticle(*window, done); }));
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM article")), QStringList{QStringLiteral("Other")});
    // The feed rebuilt by the delete lists only the remaining published article.
    EXPECT_EQ(feedTitles(readFile(site(QStringLiteral("rss.xml")))), QStringList{QStringLiteral("Other")});

    // Across a restart the trash still holds it.
    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    const BlogPtr reloaded = window->model().blogs->first();
    window->selectBlog(reloaded);
    const QList<HistoryStore::TrashItem> items = window->model().history->trashItems();
    ASSERT_EQ(items.size(), 1);
    // The trash item is labelled with the article's title.
    EXPECT_EQ(items.first().label, QStringLiteral("Sent"));

    ASSERT_TRUE(restored(*window, items.first()));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_TRUE(window->model().history->trashItems().isEmpty());
    const ArticlePtr back = window->model().currentArticle;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uuid, article->uuid);
    // The restored article keeps its old publication date until it is published again.
    EXPECT_EQ(back->publisheddate, article->publisheddate);
    EXPECT_EQ(reloaded->articles.size(), 2);
    EXPECT_TRUE(reloaded->articles.contains(back));
    ASSERT_EQ(back->images.size(), 1);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT name FROM image")), QStringList{QStringLiteral("sent-image")});
    EXPECT_FALSE(back->published);
    EXPECT_TRUE(back->changed.needsPublishing);
    // The window shows the restored article with the label for an unpublished one.
    EXPECT_EQ(window->dateLabel, QStringLiteral("Date"));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '|' || published FROM article ORDER BY title")),
              QStringList({QStringLiteral("Other|1"), QStringLiteral("Sent|0")}));

    // After a restart another article's publish lists only what is on the server.
    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    const BlogPtr again = window->model().blogs->first();
    ArticlePtr draft;
    ArticlePtr listed;
    for (const ArticlePtr& each : std::as_const(again->articles)) {
        (each->uuid == article->uuid ? draft : listed) = each;
    }
    ASSERT_TRUE(draft && listed);
    EXPECT_FALSE(draft->published);
    select(listed);
    // Publishing the other article rebuilds the feed, and the unpublished draft must not appear in
    // it.
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishArticle(*window, done); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_EQ(feedTitles(readFile(site(QStringLiteral("rss.xml")))), QStringList{QStringLiteral("Other")});

    // Publishing it sends it again, under a date of now, with its image.
    const double before = DateTime::now().unixSeconds();
    select(draft);
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishArticle(*window, done); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_TRUE(draft->published);
    EXPECT_GE(draft->publisheddate.unixSeconds(), before);
    EXPECT_TRUE(QFile::exists(remoteFileOf(draft)));
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_EQ(readFile(site(QStringLiteral("images/sent-image"))), pngBytes("PNG bytes"));
    // The feed now lists both articles.
    EXPECT_EQ(feedTitles(readFile(site(QStringLiteral("rss.xml")))).size(), 2);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '|' || published FROM article ORDER BY title")),
              QStringList({QStringLiteral("Other|1"), QStringLiteral("Sent|1")}));
}

// Every article of a restored blog comes back unpublished and needing publishing: the delete
// took the blog's site off the server.
TEST_F(WorkflowTest, EveryArticleOfARestoredBlogComesBackUnpublished)
{
    const ArticlePtr first = addStoredArticle(QStringLiteral("First"), QStringLiteral("one"));
    const ArticlePtr second = addStoredArticle(QStringLiteral("Second"), QStringLiteral("two"));
    for (const ArticlePtr& article : {first, second}) {
        publishDirectly(article);
        window->model().db->saveArticleRecord(*article);
    }
    ASSERT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList({"1", "1"}));
    window->selectBlog(blog);
    // The server is up here, so the delete removes both published files from the site.
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    for (const ArticlePtr& article : {first, second}) {
        EXPECT_FALSE(QFile::exists(remoteFileOf(article))) << article->title.toStdString();
    }
    // rss.xml is still there but lists no items.
    EXPECT_TRUE(feedTitles(readFile(site(QStringLiteral("rss.xml")))).isEmpty());

    const QList<HistoryStore::TrashItem> items = window->model().history->trashItems();
    // The whole blog is a single trash item, not one per article.
    ASSERT_EQ(items.size(), 1);
    ASSERT_TRUE(restored(*window, items.first()));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    const BlogPtr back = window->model().blogs->first();
    ASSERT_EQ(back->articles.size(), 2);
    for (const ArticlePtr& article : std::as_const(back->articles)) {
        EXPECT_FALSE(article->published) << article->title.toStdString();
        EXPECT_TRUE(article->changed.needsPublishing) << article->title.toStdString();
    }
    EXPECT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList({"0", "0"}));

    // After a restart, publishing one article lists that one alone.
    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    const BlogPtr stored = window->model().blogs->first();
    ASSERT_EQ(stored->articles.size(), 2);
    for (const ArticlePtr& article : std::as_const(stored->articles)) {
        EXPECT_FALSE(article->published) << article->title.toStdString();
    }
    // Publishing only "Second" must leave "First" out of the feed and unpublished in the store.
    select(articleTitled(stored, QStringLiteral("Second")));
    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishArticle(*window, done); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_EQ(feedTitles(readFile(site(QStringLiteral("rss.xml")))), QStringList{QStringLiteral("Second")});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '|' || published FROM article ORDER BY title")),
              QStringList({QStringLiteral("First|0"), QStringLiteral("Second|1")}));
}

TEST_F(WorkflowTest, DeletedBlogComesBackWithImagesAndSupportFilesAndTheTrashEmpties)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Pictures"), QStringLiteral("![a](a.png)"));
    addStoredImage(article, QStringLiteral("a.png"), QByteArray(5000, 'x'));
    blog->css->filetext = QStringLiteral("body { color: teal }");
    window->model().db->saveFileRecord(*blog->css);
    const Uuid blogId = blog->uuid;
    server->stop(); // the server steps fail and are reported; the records still go to the trash

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));
    EXPECT_TRUE(window->model().blogs->isEmpty());
    // With the blog gone, no file rows remain in the store.
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT count(*) FROM file")) == QStringList{"0"});

    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    // After a restart there is no blog, but the trash still holds it.
    ASSERT_TRUE(window->model().blogs->isEmpty());
    const QList<HistoryStore::TrashItem> items = window->model().history->trashItems();
    ASSERT_EQ(items.size(), 1);
    ASSERT_TRUE(restored(*window, items.first()));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    ASSERT_EQ(window->model().blogs->size(), 1);
    const BlogPtr back = window->model().blogs->first();
    EXPECT_EQ(back->uuid, blogId);
    EXPECT_EQ(window->model().currentBlog, back);
    EXPECT_EQ(back->css->filetext, QStringLiteral("body { color: teal }"));
    // The engine and html support files come back along with the edited css.
    EXPECT_TRUE(back->engine && back->html);

    // What a restart finds in the store.
    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    ASSERT_EQ(window->model().blogs->size(), 1);
    const BlogPtr stored = window->model().blogs->first();
    ASSERT_EQ(stored->articles.size(), 1);
    EXPECT_EQ(stored->articles.first()->uuid, article->uuid);
    ASSERT_EQ(stored->articles.first()->images.size(), 1);
    // The image's 5000 bytes survive the delete, the restore and a second restart.
    EXPECT_EQ(stored->articles.first()->images.first()->bytes(), QByteArray(5000, 'x'));
    EXPECT_EQ(stored->css->filetext, QStringLiteral("body { color: teal }"));

    // Delete again, then empty the trash: "Cancel" keeps it, "Ok" erases it with the history.
    window->selectBlog(stored);
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));
    HistoryStore& history = *window->model().history;
    ASSERT_EQ(history.trashItems().size(), 1);
    // A false answer makes emptyTrash return false and leave the item in place.
    window->confirmAnswers = {false};
    EXPECT_FALSE(TrashCommands::emptyTrash(*window));
    EXPECT_EQ(history.trashItems().size(), 1);
    // With the answer queue now empty, confirm answers Ok.
    EXPECT_TRUE(TrashCommands::emptyTrash(*window));
    // section keeps the text before " | ", which is the question without its informative part.
    EXPECT_EQ(window->questions.last().section(QLatin1String(" | "), 0, 0), QStringLiteral("Empty the trash?"));
    EXPECT_TRUE(history.trashItems().isEmpty());
    // Emptying the trash also erases the deleted article's version history.
    EXPECT_TRUE(history.versions(article->uuid).isEmpty());
}

// A blog comes back whole or not at all: a store that refuses one of its records (an image
// here) keeps none of them, and the blog stays in the trash for the next try.
TEST_F(WorkflowTest, ABlogRestoreThatFailsPartWayStoresNothing)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Pictures"), QStringLiteral("![a](a.png)"));
    addStoredImage(article, QStringLiteral("a.png"), QByteArray(100, 'x'));
    server->stop();
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));
    window->errors.clear();
    // The four counts are joined into one string in the order blog, article, image, file.
    ASSERT_EQ(storeRows(QStringLiteral("SELECT (SELECT count(*) FROM blog) || (SELECT count(*) FROM article) || "
                                       "(SELECT count(*) FROM image) || (SELECT count(*) FROM file)")),
              QStringList{"0000"});
    const QList<HistoryStore::TrashItem> items = window->model().history->trashItems();
    ASSERT_EQ(items.size(), 1);

    {
        const SqlProbe probe(window->model().db->databasePath());
        // The trigger aborts every image insert with this message, so the restore fails part-way.
        probe.exec(QStringLiteral("CREATE TRIGGER refuse_images BEFORE INSERT ON image BEGIN "
                                  "SELECT RAISE(ABORT, 'no images today'); END"));
    }
    EXPECT_FALSE(restored(*window, items.first()));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.first().contains(QStringLiteral("no images today")))
        << window->errors.first().toStdString();
    // Still all zeros: no blog, article or file row stayed behind from the failed attempt.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT (SELECT count(*) FROM blog) || (SELECT count(*) FROM article) || "
                                       "(SELECT count(*) FROM image) || (SELECT count(*) FROM file)")),
              QStringList{"0000"});
    EXPECT_TRUE(window->model().blogs->isEmpty());
    // The item stays in the trash, so the restore can be tried again.
    EXPECT_EQ(window->model().history->trashItems().size(), 1);

    {
        const SqlProbe probe(window->model().db->databasePath());
        probe.exec(QStringLiteral("DROP TRIGGER refuse_images"));
    }
    window->errors.clear();
    ASSERT_TRUE(restored(*window, items.first()));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    // One blog, one article, one image and two file rows are back.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT (SELECT count(*) FROM blog) || (SELECT count(*) FROM article) || "
                                       "(SELECT count(*) FROM image) || (SELECT count(*) FROM file)")),
              QStringList{"1112"});
}

TEST_F(WorkflowTest, AnArticleWhoseBlogIsGoneIsNotRestored)
{
    // The article is deleted while the server is up; then the server is stopped and the blog is
    // deleted too, leaving two trash items.
    const ArticlePtr article = addStoredArticle(QStringLiteral("Orphan"), QStringLiteral("o"));
    select(article);
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteArticle(*window, done); }));
    server->stop();
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));
    window->errors.clear();
    const QList<HistoryStore::TrashItem> items = window->model().history->trashItems();
    ASSERT_EQ(items.size(), 2);
    // The item at index 1 is the article and the one at index 0 is the blog.
    ASSERT_EQ(items.at(1).label, QStringLiteral("Orphan"));
    // Restoring the article before its blog fails with an error, and both items stay in the trash.
    EXPECT_FALSE(restored(*window, items.at(1)));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.first().startsWith(QStringLiteral("Error restoring Orphan: ")));
    EXPECT_EQ(window->model().history->trashItems().size(), 2);
    // Blog first, then the article.
    EXPECT_TRUE(restored(*window, items.at(0)));
    EXPECT_TRUE(restored(*window, items.at(1)));
    EXPECT_EQ(window->model().blogs->first()->articles.size(), 1);
}

TEST_F(WorkflowTest, ADamagedHistoryFileLeavesTheStoreWorking)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Safe"), QStringLiteral("one"));
    // The window and its model are destroyed before the history file is overwritten.
    window.reset();
    const QString historyFile = appSupport() + QStringLiteral("/history.sqlite");
    // SQLite's -wal and -shm side files are removed so that only the overwritten history file is
    // left to open.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(historyFile + suffix);
    }
    const QByteArray garbage = QByteArray("\x13garbage, not SQLite ").repeated(300);
    writeFile(historyFile, garbage);

    window = std::make_unique<FakeWindow>();
    window->model().startUp();
    // The history is reported unavailable, while the main store still loads.
    EXPECT_FALSE(window->model().history->isAvailable());
    const ArticlePtr loaded = window->model().blogs->first()->articles.first();
    select(loaded);
    // Editing and saving still work without history.
    typeAndSave(*window, loaded, QStringLiteral("two"));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")), QStringList{QStringLiteral("two")});
    // The damaged history file is left byte for byte as it was.
    EXPECT_EQ(readFile(historyFile), garbage);
    // Deleting still works; without a trash the article is gone for good, as before.
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteArticle(*window, done); }));
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT title FROM article")).isEmpty());
    // The debug log carries a line beginning "History is off: ".
    const QStringList lines = debugMessages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("History is off: "));
    }));
}
