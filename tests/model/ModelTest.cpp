/*
 * Tests the model's start-up, article adding and deleting, and support-file saving against a store
 * file in a temporary folder. The fixture's seed writes blogs, articles, images and support-file
 * rows through a SqliteDB of its own before any Model exists. Its useResources points Resources at
 * a folder holding only chosen files, so the fallback and failure paths of start-up can be
 * reached. Each test then builds a Model, calls startUp before anything else, and checks the
 * in-memory records against rows read back with SqlProbe. Triggers created through SqlProbe make
 * chosen writes abort, so the error reports can be checked.
 */
#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/ModelError.h"
#include "records/SqliteDB.h"
#include "platform/Resources.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>

namespace {

// Both helpers write before any Model exists, so a later startUp reads whatever they leave behind.
class ModelTest : public TempEnvTest
{
protected:
    // Stores blogs with the given nicknames (each with one article and one image) through a
    // store of its own, as an earlier run would have.
    QList<BlogPtr> seed(const QStringList& nicknames, bool withStoredCss = false)
    {
        // Blogs come back in the order of the nicknames, as the objects written here rather than
        // the ones a Model loads later.
        QList<BlogPtr> blogs;
        // Opens the same default store file that a Model's startUp uses later, which is why
        // StartUpLoadsEverything finds both seeded blogs there.
        SqliteDB db;
        for (const QString& nickname : nicknames) {
            auto blog = std::make_shared<Blog>();
            blog->nickname = nickname;
            blog->author = QStringLiteral("Ann");
            // The blog is saved before its article, because the article takes blog->uuid as its
            // blog id.
            db.saveBlogRecord(*blog);
            auto article = std::make_shared<Article>(blog, QStringLiteral("A ") + nickname, QStringLiteral("Ann"), blog->uuid, QStringLiteral("text"));
            db.saveArticleRecord(*article);
            // Exactly one image per article, keyed by the article's uuid; StartUpLoadsEverything
            // expects images.size() to be 1.
            db.saveImageRecord(Image(Uuid::create(), article->uuid, QStringLiteral("i.png"), QByteArray("png")));
            // Only with withStoredCss does the store hold a css row; without it, startUp must take
            // the css from the resources.
            if (withStoredCss) {
                db.saveFileRecord(File(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("stored css")));
            }
            // An engine row is always written with the text "stored engine", so a test can show
            // that startUp neither loads it nor overwrites it.
            db.saveFileRecord(File(Uuid::create(), blog->uuid, File::engineName, QStringLiteral("stored engine")));
            blogs.append(blog);
        }
        return blogs;
    }

    // A resources folder holding the given files; the others are missing.
    void useResources(const QMap<QString, QByteArray>& files)
    {
        // Keys are file names such as index.html, written under root()/res; an empty map leaves
        // every resource missing.
        const QString folder = root() + QStringLiteral("/res");
        QDir().mkpath(folder);
        for (auto it = files.begin(); it != files.end(); ++it) {
            writeFile(folder + QLatin1Char('/') + it.key(), it.value());
        }
        // Done after the files exist, so every later Resources::read in the test looks in this
        // folder.
        Resources::setFolder(folder);
    }
};

} // namespace

TEST_F(ModelTest, EmptyDatabaseGivesNoBlogsAndTheFiveDocs)
{
    Model model;
    // On an empty store, startUp still creates the store file and sets blogs to an empty list
    // rather than leaving it unset.
    model.startUp();
    ASSERT_TRUE(model.blogs.has_value());
    EXPECT_TRUE(model.blogs->isEmpty());
    ASSERT_TRUE(model.docs.has_value());
    QStringList names;
    for (const Doc& doc : *model.docs) {
        names.append(doc.name);
    }
    // The docs list holds exactly these five names, in this order.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Markdown Help"), QStringLiteral("CSS Colors"), QStringLiteral("Scrivlet Help"),
                                  QStringLiteral("Sample HTML File"), QStringLiteral("Sample CSS File")}));
    // The second doc, CSS Colors, is a web address rather than a local file name.
    EXPECT_TRUE(model.docs->at(1).filename.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(QFile::exists(appSupport() + QStringLiteral("/scrivlet-v2.sqlite")));
    // Start-up selects neither a blog nor an article.
    EXPECT_FALSE(model.currentBlog || model.currentArticle);
}

TEST_F(ModelTest, StartUpLoadsEverythingAndFillsInMissingSupportFiles)
{
    // Both blogs have stored css, so css comes from the store while html must come from the
    // resources.
    const QList<BlogPtr> stored = seed({QStringLiteral("one"), QStringLiteral("two")}, true);
    Model model;
    model.startUp();
    ASSERT_EQ(model.blogs->size(), 2);
    for (const BlogPtr& blog : *model.blogs) {
        ASSERT_EQ(blog->articles.size(), 1);
        EXPECT_EQ(blog->articles.first()->owner(), blog);
        EXPECT_EQ(blog->articles.first()->images.size(), 1);
        ASSERT_TRUE(blog->html && blog->css && blog->engine);
        EXPECT_EQ(blog->css->filetext, QStringLiteral("stored css"));
        // Changed is {needsSaving, needsPublishing}, as the saveSupportFiles test shows; a file
        // read from the store needs neither.
        EXPECT_EQ(blog->css->changed, (Changed{false, false}));
        // html came from the resources: stored at once, marked for publishing only.
        EXPECT_EQ(blog->html->filetext, Resources::read(File::htmlName).text);
        EXPECT_EQ(blog->html->changed, (Changed{false, true}));
        // The engine is never taken from the store nor written to it.
        EXPECT_EQ(blog->engine->filetext, Resources::read(File::engineName).text);
        EXPECT_EQ(blog->engine->changed, (Changed{false, true}));
    }
    SqlProbe probe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"));
    // One index.html row per blog, written by startUp because seed stored none.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT count(*) FROM file WHERE filename = 'index.html'")), QStringLiteral("2"));
    // Both engine rows still hold the seeded text, while each loaded engine holds the resource
    // text.
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT filetext FROM file WHERE filename = 'blogengine.php'")),
              (QStringList{QStringLiteral("stored engine"), QStringLiteral("stored engine")}));
}

TEST_F(ModelTest, MissingResourcesGivePlaceholderTextsThatAreStored)
{
    // One blog without stored css, and below it a resources folder with no files at all.
    seed({QStringLiteral("one")});
    useResources({});
    Model model;
    model.startUp();
    const BlogPtr blog = model.blogs->first();
    // Each missing resource gives a fixed placeholder text instead of an error.
    EXPECT_EQ(blog->html->filetext, QStringLiteral("html file error"));
    EXPECT_EQ(blog->css->filetext, QStringLiteral("css error"));
    EXPECT_EQ(blog->engine->filetext, QStringLiteral("blogengine error"));
    SqlProbe probe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"));
    // The css placeholder is stored just as a resource text would be.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT filetext FROM file WHERE filename = 'styles.css'")), QStringLiteral("css error"));
}

TEST_F(ModelTest, AnUnreadableResourceStopsStartUpAtTheFirstBlog)
{
    seed({QStringLiteral("one"), QStringLiteral("two")});
    // index.html is readable, styles.css is made unreadable below, and blogengine.php is missing.
    useResources({{QStringLiteral("index.html"), "<html>"}});
    QDir().mkpath(root() + QStringLiteral("/res/styles.css")); // exists, cannot be read as a file
    Model model;
    try {
        model.startUp();
        FAIL() << "startUp should fail";
    } catch (const ModelError& e) {
        // The error from reading styles.css is wrapped, in its printed ModelError form, inside the
        // load-blogs message.
        EXPECT_TRUE(e.msg().startsWith(QStringLiteral("Load blogs error: ModelError(msg: \"Error getting sampelefile styles.css: ")))
            << e.msg().toStdString();
        // printed() wraps msg once more in the ModelError(msg: "...") form.
        EXPECT_TRUE(e.printed().startsWith(QStringLiteral("ModelError(msg: \"Load blogs error: ")));
    }
    // The blog list was set before per-blog loading failed, so both blogs are present, but the
    // docs were never reached.
    ASSERT_EQ(model.blogs->size(), 2);
    EXPECT_FALSE(model.docs.has_value());
    const BlogPtr first = model.blogs->at(0);
    // The first blog got its articles and html before its css failed; nothing after the css was
    // loaded.
    EXPECT_EQ(first->articles.size(), 1);
    EXPECT_TRUE(first->html);
    EXPECT_FALSE(first->css);
    EXPECT_TRUE(model.blogs->at(1)->articles.isEmpty()); // never reached
}

TEST_F(ModelTest, UnopenableStoreFailsWithTheStoresError)
{
    // A regular file where the store's folder should be makes opening the store fail.
    writeFile(root() + QStringLiteral("/data/Scrivlet"), "a file where the folder belongs");
    Model model;
    EXPECT_THROW(model.startUp(), ModelError);
    // blogs stays unset when the store never opened.
    EXPECT_FALSE(model.blogs.has_value());
}

TEST_F(ModelTest, AddArticleStandsFirstIsCurrentAndIsStoredWithItsBlog)
{
    seed({QStringLiteral("one")});
    Model model;
    model.startUp();
    const BlogPtr blog = model.blogs->first();
    // The author is changed after start-up, so the new article's author is read from the blog at
    // the moment of adding.
    blog->author = QStringLiteral("Bea");
    model.currentBlog = blog;
    const Model::NewArticle added = model.addArticle(blog);
    // On success both error fields are empty.
    EXPECT_FALSE(added.articleSaveError || added.blogSaveError);
    // The new article stands first in the blog's list.
    EXPECT_EQ(blog->articles.first(), added.article);
    EXPECT_EQ(model.currentArticle, added.article);
    EXPECT_EQ(added.article->title, QStringLiteral("Article Title"));
    EXPECT_EQ(added.article->author, QStringLiteral("Bea"));
    EXPECT_EQ(added.article->markdowntext, QStringLiteral("Your article text here"));
    EXPECT_EQ(added.article->changed, (Changed{true, true})); // saving leaves the flags
    const QStringList log = debugMessages();
    // The last two debug messages show the article written before the blog.
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QStringLiteral("article saved: Article Title"), QStringLiteral("blog saved: one")}));
}

TEST_F(ModelTest, AddArticleReportsBothFailedWrites)
{
    seed({QStringLiteral("one")});
    Model model;
    model.startUp();
    {
        SqlProbe probe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"));
        probe.exec(QStringLiteral("CREATE TRIGGER a BEFORE INSERT ON article BEGIN SELECT RAISE(ABORT, 'no articles'); END"));
        // The blog trigger fires on UPDATE, so this failure shows addArticle rewrites the existing
        // blog row rather than inserting one.
        probe.exec(QStringLiteral("CREATE TRIGGER b BEFORE UPDATE ON blog BEGIN SELECT RAISE(ABORT, 'no blogs'); END"));
    }
    // addArticle does not throw; each failed write comes back as a message with its own prefix.
    const Model::NewArticle added = model.addArticle(model.blogs->first());
    EXPECT_EQ(added.articleSaveError, QStringLiteral("Error saving article Article Title: no articles"));
    EXPECT_EQ(added.blogSaveError, QStringLiteral("Error saving new article to database: no blogs"));
    // The article stays in memory although neither write reached the store.
    EXPECT_EQ(model.blogs->first()->articles.first(), added.article);
}

TEST_F(ModelTest, DeleteArticleRemovesImagesArticleAndListEntry)
{
    seed({QStringLiteral("one")});
    Model model;
    model.startUp();
    const BlogPtr blog = model.blogs->first();
    const ArticlePtr article = blog->articles.first();
    model.deleteArticleFromDatabase(article);
    EXPECT_TRUE(blog->articles.isEmpty());
    SqlProbe probe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"));
    // Both counts are joined as text, so "00" means no article rows and no image rows; one of each
    // left over would read "11".
    EXPECT_EQ(probe.value(QStringLiteral("SELECT (SELECT count(*) FROM article) || (SELECT count(*) FROM image)")), QStringLiteral("00"));
}

TEST_F(ModelTest, SaveSupportFilesWritesOnlyMarkedFilesAndStopsAtAFailure)
{
    seed({QStringLiteral("one")});
    Model model;
    model.startUp();
    const BlogPtr blog = model.blogs->first();
    // css is edited and marked for saving; html is edited but left unmarked.
    blog->css->filetext = QStringLiteral("edited css");
    blog->css->changed.setBoth();
    blog->html->filetext = QStringLiteral("edited html");
    // Only css is written: its needsSaving clears and its needsPublishing stays.
    model.saveSupportFiles(blog);
    EXPECT_EQ(blog->css->changed, (Changed{false, true}));
    SqlProbe probe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"));
    EXPECT_EQ(probe.value(QStringLiteral("SELECT filetext FROM file WHERE filename = 'styles.css'")), QStringLiteral("edited css"));
    // Unmarked html text never reaches the store.
    EXPECT_NE(probe.value(QStringLiteral("SELECT filetext FROM file WHERE filename = 'index.html'")), QStringLiteral("edited html"));

    // From here on, every update of a file row aborts.
    probe.exec(QStringLiteral("CREATE TRIGGER f BEFORE UPDATE ON file BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
    blog->css->changed.needsSaving = true;
    blog->html->changed.needsSaving = true;
    // With both files marked, the first failing write throws and the remaining files are skipped.
    try {
        model.saveSupportFiles(blog);
        FAIL() << "save should fail";
    } catch (const ModelError& e) {
        EXPECT_EQ(e.msg(), QStringLiteral("Error saving support files to database: read-only"));
    }
    // A failed write leaves its flag set, so a later save tries again.
    EXPECT_TRUE(blog->css->changed.needsSaving);
    EXPECT_TRUE(blog->html->changed.needsSaving); // not attempted
}
