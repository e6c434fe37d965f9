/*
 * Tests creating a blog, either blank or as a copy of the current one, through a FakeWindow whose
 * model was started in the test's folder. NewBlog's steps build the blog and hand it to a settings
 * opener. FakeSheet records each opening; only its save, which calls NewBlog::settingsSaved with
 * the recorded completion, stores the blog, adds it to the model and selects it. Not calling save
 * stands for a cancelled sheet. Results are checked on the objects, on rows read through SqlProbe,
 * and on the window's recorded events, alerts and errors. The address rules copiedAddress and
 * copiedRemoteRoot are also tested on their own.
 */
#include "ModelWindowTest.h"

#include "model/NewBlog.h"
#include "platform/InMemoryKeychain.h"
#include "platform/Resources.h"
#include "publish/BlogSettings.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"
#include "support/SampleRecords.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"

#include <QDir>

namespace {

// The settings sheet as the new-blog steps meet it: each opening is recorded, and the test
// saves it (running the controller's after-save steps) or cancels it by doing nothing.
struct FakeSheet
{
    // One call of the opener: the blog shown, the passphrase handed to the sheet if there is one,
    // and the completion to run on save.
    struct Opening
    {
        BlogPtr blog;
        std::optional<QString> passphraseOverride;
        std::function<void()> completion;
    };
    QList<Opening> openings;

    // The lambda captures this, so the FakeSheet must outlive the opener; as a fixture member it
    // lives for the whole test.
    NewBlog::SettingsOpener opener()
    {
        return [this](const BlogPtr& blog, const std::optional<QString>& passphrase,
                      std::function<void()> completion) {
            openings.append({blog, passphrase, std::move(completion)});
        };
    }
    // Saves the last opening, so at least one opening is needed. The same recorded blog goes into
    // both blog arguments of settingsSaved, together with that opening's completion.
    void save(WindowOperations& window, bool htmlNeedsRepublish = false)
    {
        const Opening& last = openings.last();
        NewBlog::settingsSaved(window, last.blog, last.blog, htmlNeedsRepublish, last.completion);
    }
};

class NewBlogTest : public ModelWindowTest
{
protected:
    // Opens a new probe on the model's database file for each query, so every query sees what the
    // model has written up to then.
    QStringList rows(const QString& sql) const
    {
        return SqlProbe(window->model().db->databasePath()).rows(sql);
    }

    // A stored blog with one article and its support files, current in the window.
    BlogPtr storedSource()
    {
        const BlogPtr blog = sample::blog(QStringLiteral("travel"));
        // Support files are loaded before the record is stored, so the blog has html, css and
        // engine when it is saved.
        window->model().loadMissingSupportFiles(blog);
        window->model().db->saveBlogRecord(*blog);
        window->model().addBlog(blog);
        window->model().addArticle(blog);
        // addArticle leaves its new article current; clearing it means only the blog is selected
        // when a test starts.
        window->model().currentArticle = nullptr;
        window->selectBlog(blog);
        return blog;
    }

    FakeSheet sheet;
};

} // namespace

TEST(CopyOfBlog, AddressAndRemoteFolderEndInNewblog)
{
    const std::pair<const char*, const char*> addresses[] = {
        {"https://example.org/blog/", "https://example.org/NEWBLOG"},
        {"https://example.org/blog", "https://example.org/NEWBLOG"},
        {"https://example.org/sites/blog/", "https://example.org/sites/NEWBLOG"},
        {"http://example.org:8080/a/blog?page=2#top", "http://example.org:8080/a/NEWBLOG"},
        {"https://example.org/caf%C3%A9/blog", "https://example.org/caf%C3%A9/NEWBLOG"},
        // Not a URL with a path: the same rule on the text.
        {"example.org/blog/", "example.org/NEWBLOG"},
        {"my blog/travel", "my blog/NEWBLOG"},
        {"https://example.org/", "https://NEWBLOG"},
        {"blog", "NEWBLOG"},
        {"", "NEWBLOG"},
    };
    for (const auto& [source, copy] : addresses) {
        EXPECT_EQ(NewBlog::copiedAddress(QString::fromUtf8(source)), QString::fromUtf8(copy)) << source;
    }
    // Trailing slashes, even two of them, are dropped before the last part is replaced; the result
    // always starts with "/", so "blog" becomes "/NEWBLOG".
    const std::pair<const char*, const char*> folders[] = {
        {"/www/blog", "/www/NEWBLOG"},
        {"/www/blog/", "/www/NEWBLOG"},
        {"/var/www/html/blog//", "/var/www/html/NEWBLOG"},
        {"/blog", "/NEWBLOG"},
        {"blog", "/NEWBLOG"},
    };
    for (const auto& [source, copy] : folders) {
        EXPECT_EQ(NewBlog::copiedRemoteRoot(QString::fromUtf8(source)), QString::fromUtf8(copy)) << source;
    }
}

TEST_F(NewBlogTest, CopyHasItsOwnIdentityFilesAndPlaceholdersAndLeavesTheSourceAlone)
{
    const BlogPtr source = storedSource();
    const FilePtr sourceCss = source->css;
    const QString sourceCssText = sourceCss->filetext;
    const ArticlePtr sourceArticle = source->articles.first();

    const BlogPtr copy = NewBlog::copyOf(*source);
    EXPECT_NE(copy->uuid, source->uuid);
    EXPECT_EQ(copy->nickname, QStringLiteral("NEWBLOG_NICKNAME"));
    EXPECT_TRUE(copy->articles.isEmpty());
    EXPECT_EQ(copy->address, QStringLiteral("https://example.org/NEWBLOG"));
    EXPECT_EQ(copy->remoteroot, QStringLiteral("/www/NEWBLOG"));
    // Address and remote folder now end in the same NEWBLOG name, so the settings check finds no
    // mismatch.
    EXPECT_FALSE(BlogSettings::folderMismatch(*copy).has_value());
    // Pointers to members run one check over each field that is copied unchanged.
    for (QString Blog::*field : {&Blog::title, &Blog::subtitle, &Blog::author, &Blog::hostname,
                                 &Blog::loginname, &Blog::publickeypath, &Blog::privatekeypath}) {
        EXPECT_EQ((*copy).*field, (*source).*field);
    }
    // Each support file must be a separate object with a new uuid, owned by the copy, with the
    // same name and text.
    for (FilePtr Blog::*file : {&Blog::html, &Blog::css, &Blog::engine}) {
        const FilePtr& mine = (*copy).*file;
        const FilePtr& theirs = (*source).*file;
        ASSERT_TRUE(mine);
        EXPECT_NE(mine, theirs);
        EXPECT_NE(mine->uuid, theirs->uuid);
        EXPECT_EQ(mine->bloguuid, copy->uuid);
        EXPECT_EQ(mine->filename, theirs->filename);
        EXPECT_EQ(mine->filetext, theirs->filetext);
        EXPECT_EQ(mine->changed.needsSaving, file != &Blog::engine); // the engine is never stored
        EXPECT_TRUE(mine->changed.needsPublishing);
    }
    // Editing the copy's css afterwards shows that the file objects are not shared.
    copy->css->filetext = QStringLiteral("body { color: blue; }");
    EXPECT_EQ(source->css, sourceCss);
    EXPECT_EQ(source->css->filetext, sourceCssText);
    // The source keeps its one article, while the copy started with none.
    EXPECT_EQ(source->articles, QList<ArticlePtr>{sourceArticle});
    EXPECT_EQ(source->nickname, QStringLiteral("travel"));
    EXPECT_EQ(source->remoteroot, QStringLiteral("/www/travel"));
}

TEST_F(NewBlogTest, SavedCopyIsStoredWithItsOwnSupportFilesAndCarriesThePassphrase)
{
    const BlogPtr source = storedSource();
    // The passphrase is stored under the source blog's own account.
    keychain->write(source->passphraseAccount(), QStringLiteral("s3cret"));

    NewBlog::newBlogFromCopy(*window, sheet.opener());
    ASSERT_EQ(sheet.openings.size(), 1);
    const BlogPtr copy = sheet.openings[0].blog;
    EXPECT_EQ(sheet.openings[0].passphraseOverride, QStringLiteral("s3cret"));
    // Nothing is stored or added before the sheet is saved.
    EXPECT_EQ(window->model().blogs->size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{QStringLiteral("1")});

    copy->css->filetext = QStringLiteral("body { color: blue; }");
    // Saving runs the completion: the copy is stored, appended to the model's list and made
    // current, with no article selected.
    sheet.save(*window);
    EXPECT_EQ(window->model().blogs->last(), copy);
    EXPECT_EQ(window->model().currentBlog, copy);
    EXPECT_FALSE(window->model().currentArticle);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{QStringLiteral("2")});

    // Each blog's files are stored under its own identity.
    SqliteDB reopened(window->model().db->folder());
    const QList<BlogPtr> stored = reopened.loadBlogRecords();
    for (const BlogPtr& blog : stored) {
        reopened.loadSupportFileRecord(blog, File::cssName);
        ASSERT_TRUE(blog->css) << blog->nickname.toStdString();
        // The copy's row has the edited css; the source's row keeps its own text.
        EXPECT_EQ(blog->css->filetext, blog->uuid == copy->uuid ? QStringLiteral("body { color: blue; }")
                                                                : source->css->filetext);
    }
    EXPECT_NE(source->css->filetext, QStringLiteral("body { color: blue; }"));

    // Without a stored passphrase there is nothing to carry over.
    window->selectBlog(source);
    keychain->remove(source->passphraseAccount());
    NewBlog::newBlogFromCopy(*window, sheet.opener());
    ASSERT_EQ(sheet.openings.size(), 2);
    EXPECT_FALSE(sheet.openings[1].passphraseOverride.has_value());
}

TEST_F(NewBlogTest, CopyNeedsACurrentBlog)
{
    NewBlog::newBlogFromCopy(*window, sheet.opener());
    EXPECT_TRUE(sheet.openings.isEmpty());
    // The alert joins title and informative text with " | "; the informative part is empty here.
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("Select a blog first. | ")});
}

TEST_F(NewBlogTest, NewBlogJoinsOnlyWhenTheSheetIsSaved)
{
    NewBlog::newBlog(*window, sheet.opener());
    ASSERT_EQ(sheet.openings.size(), 1);
    const BlogPtr cancelled = sheet.openings[0].blog;
    EXPECT_FALSE(sheet.openings[0].passphraseOverride.has_value());
    // A blank blog starts with an empty nickname but already has all three support files.
    EXPECT_TRUE(cancelled->nickname.isEmpty());
    ASSERT_TRUE(cancelled->html && cancelled->css && cancelled->engine);
    // The two templates are stored at once; the blog is not.
    EXPECT_EQ(rows(QStringLiteral("SELECT filename FROM file ORDER BY filename")),
              (QStringList{QStringLiteral("index.html"), QStringLiteral("styles.css")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{QStringLiteral("0")});
    EXPECT_TRUE(window->model().blogs->isEmpty());

    // Cancelled: nothing more happens. A second new blog is saved.
    NewBlog::newBlog(*window, sheet.opener());
    // Only the second opening is saved; the first, cancelled, is never added.
    const BlogPtr blog = sheet.openings[1].blog;
    blog->nickname = QStringLiteral("fresh");
    // Cleared so that only the save's events are compared.
    window->events.clear();
    // htmlNeedsRepublish is true here, yet the events below hold no reminder.
    sheet.save(*window, true);
    EXPECT_EQ(*window->model().blogs, QList<BlogPtr>{blog});
    EXPECT_EQ(window->model().currentBlog, blog);
    EXPECT_EQ(rows(QStringLiteral("SELECT nickname FROM blog")), QStringList{QStringLiteral("fresh")});
    // Each selection is a save point that shows exactly the new selection. A blog that was
    // never published has nothing to republish: no reminder.
    EXPECT_EQ(window->events, (QStringList{QStringLiteral("saveCurrentEdits"), QStringLiteral("clearArticleFields"),
                                           QStringLiteral("saveCurrentEdits"), QStringLiteral("clearArticleFields"),
                                           QStringLiteral("saveCurrentEdits"), QStringLiteral("reloadOutline fresh"),
                                           QStringLiteral("reloadOutline")}));
    // The html keeps its publishing mark for the first publish.
    EXPECT_TRUE(blog->html->changed.needsPublishing);
}

TEST_F(NewBlogTest, UnreadableTemplateStopsBeforeTheSheet)
{
    const QString resources = root() + QStringLiteral("/resources");
    // A directory named index.html exists but cannot be read as a file.
    QDir().mkpath(resources + QStringLiteral("/index.html"));
    Resources::setFolder(resources);
    NewBlog::newBlog(*window, sheet.opener());
    EXPECT_TRUE(sheet.openings.isEmpty());
    // The read error arrives as the printed ModelError inside the support-files message, and no
    // sheet opens.
    EXPECT_EQ(window->errors,
              QStringList{QStringLiteral("Error getting support files: ModelError(msg: \"Error getting sampelefile "
                                         "index.html: Is a directory\")")});
    EXPECT_TRUE(window->model().blogs->isEmpty());
}

TEST_F(NewBlogTest, AFailedBlogSaveIsReportedAndTheBlogStillJoins)
{
    NewBlog::newBlog(*window, sheet.opener());
    // The blog table is dropped after the sheet opened, so only the blog write in settingsSaved
    // can fail.
    SqlProbe(window->model().db->databasePath()).exec(QStringLiteral("DROP TABLE blog"));
    sheet.save(*window);
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error saving blog: "))) << window->errors[0].toStdString();
    // The blog still joins the model, and the outline is reloaded last.
    EXPECT_EQ(window->model().blogs->size(), 1);
    EXPECT_EQ(window->events.last(), QStringLiteral("reloadOutline"));
}
