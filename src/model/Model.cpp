/*
 * Builds and keeps the running library: startUp opens the SQLite store, then the history, loads
 * every blog with its articles and support files, and last opens the search index. The store's
 * article-saved observer is the shared hook for committed saves. openStore points it at
 * keepVersion, and openSearch replaces it with one that also feeds the index. Saves made before
 * the history opens are held in m_earlyVersions under m_historyMutex and replayed with their own
 * times once it opens. Support files a blog lacks are made from the application's resources.
 */
#include "model/Model.h"

#include "records/ModelError.h"
#include "platform/MainThread.h"
#include "platform/Resources.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/HistoryStore.h"
#include "model/LibrarySearch.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "records/StoreIdentity.h"
#include "platform/DebugLog.h"

Model::Model() = default;
Model::~Model() = default;

QList<Doc> Model::helpDocs()
{
    return {Doc(QStringLiteral("Markdown Help"), QStringLiteral("MarkdownHelp.txt")),
            Doc(QStringLiteral("CSS Colors"),
                QStringLiteral("https://developer.mozilla.org/en-US/docs/Web/CSS/named-color")),
            Doc(QStringLiteral("Scrivlet Help"), QStringLiteral("ScrivletHelp.txt")),
            Doc(QStringLiteral("Sample HTML File"), File::htmlName),
            Doc(QStringLiteral("Sample CSS File"), File::cssName)};
}

void Model::startUp()
{
    openStore(std::make_unique<SqliteDB>());
    openHistory();
    loadAll();
    // Comes after loadAll, so that blogs is set and the new index can reconcile against it.
    openSearch();
}

void Model::startUp(const QString& folder)
{
    openStore(std::make_unique<SqliteDB>(folder));
    openHistory();
    loadAll();
    openSearch();
}

void Model::openSearch()
{
    // The index lives in the store's folder, so it cannot open before a store exists.
    if (search || !db) {
        return;
    }
    search = std::make_unique<LibrarySearch>(db->folder());
    LibrarySearch* index = search.get();
    // This replaces the observer openStore set, so it must still call keepVersion, or the history
    // would stop recording saves. The raw index pointer stays valid while search owns it.
    db->setArticleSavedObserver([this, index](const Article& article) {
        keepVersion(article);
        index->articleSaved(article);
    });
    db->setArticleRemovedObserver([index](const Uuid& article) { index->articlesRemoved({article}); });
    db->setBlogRemovedObserver([index](const Uuid& blog) { index->blogRemoved(blog); });
    if (blogs) {
        index->reconcile(*blogs);
    }
}

void Model::startUpWithoutHistory()
{
    openStore(std::make_unique<SqliteDB>());
    loadAll();
}

void Model::openStore(std::unique_ptr<SqliteDB> store)
{
    db = std::move(store);
    storeIdentity = StoreIdentity::of(db->folder());
    // From here on every committed save reaches keepVersion, even before the history exists.
    db->setArticleSavedObserver([this](const Article& article) { keepVersion(article); });
}

void Model::keepVersion(const Article& article)
{
    // openHistory holds the same mutex while it creates the history and drains the queue, so a
    // save lands either in the queue before the drain or in the history after it, never in
    // between.
    QMutexLocker lock(&m_historyMutex);
    if (history) {
        history->recordArticle(article);
    } else {
        // The article is copied together with the current time, so the replay keeps the time of
        // the save even if the live record changes later.
        m_earlyVersions.append({std::make_shared<Article>(article), DateTime::now()});
    }
}

void Model::openHistory()
{
    if (history || !db) {
        return;
    }
    {
        QMutexLocker lock(&m_historyMutex);
        history = std::make_unique<HistoryStore>(db->folder());
        // Replayed in the order the saves were made, each with its recorded time.
        for (const auto& [article, at] : std::as_const(m_earlyVersions)) {
            history->recordArticle(*article, at);
        }
        m_earlyVersions.clear();
    }
    // Runs outside the lock, so thinning and trash erasure do not hold up saves waiting in
    // keepVersion.
    tidyHistory();
}

void Model::tidyHistory()
{
    if (!history->isAvailable()) {
        return;
    }
    history->thin();
    try {
        // With trashDays at 30, the limit is 30*24*3600 = 2,592,000 seconds before now.
        const DateTime limit(DateTime::now().secondsSinceReference() -
                             HistoryStore::trashDays * 24 * 3600);
        const int erased = history->eraseTrashOlderThan(limit);
        if (erased > 0) {
            debugLog(QStringLiteral("Trash: erased ") + QString::number(erased) +
                     QStringLiteral(" items deleted more than 30 days ago"));
        }
    } catch (const std::exception& e) {
        // A failed erase is only logged and start-up goes on.
        debugLog(QStringLiteral("Trash: could not erase old items: ") + printedError(e));
    }
}

void Model::loadAll()
{
    // The first failing blog stops the whole load with this prefix, and blogs is left set but only
    // partly loaded.
    const auto fail = [](const QString& printed) {
        return ModelError(QStringLiteral("Load blogs error: ") + printed);
    };
    try {
        blogs = db->loadBlogRecords();
    } catch (const std::exception& e) {
        throw fail(printedError(e));
    }
    for (const BlogPtr& blog : std::as_const(*blogs)) {
        try {
            db->loadArticleRecords(blog);
            db->loadSupportFileRecord(blog, File::htmlName);
            db->loadSupportFileRecord(blog, File::cssName);
            loadMissingSupportFiles(blog);
        } catch (const std::exception& e) {
            throw fail(printedError(e));
        }
    }
    // The help documents are set only after every blog has loaded.
    docs = helpDocs();
}

void Model::loadMissingSupportFiles(const BlogPtr& blog)
{
    addMissingSupportFiles(blog, true);
}

void Model::supplyMissingSupportFiles(const BlogPtr& blog)
{
    addMissingSupportFiles(blog, false);
}

void Model::addMissingSupportFiles(const BlogPtr& blog, bool store)
{
    struct Slot
    {
        FilePtr Blog::*field;
        QString name;
        QString placeholder;
    };
    const Slot slots[] = {
        {&Blog::html, File::htmlName, QStringLiteral("html file error")},
        {&Blog::css, File::cssName, QStringLiteral("css error")},
        {&Blog::engine, File::engineName, QStringLiteral("blogengine error")},
    };
    for (const Slot& slot : slots) {
        // The pointer to member selects the Blog field, so a single loop handles html, css and
        // engine alike.
        FilePtr& field = (*blog).*(slot.field);
        if (field) {
            continue;
        }
        // Only an unreadable resource throws. Any other status that is not Found falls back to the
        // placeholder text, so the blog still gets a file.
        const Resources::Text resource = Resources::read(slot.name);
        if (resource.status == Resources::Status::Unreadable) {
            throw ModelError(QStringLiteral("Error getting sampelefile ") + slot.name +
                             QStringLiteral(": ") + resource.error);
        }
        const QString text =
            resource.status == Resources::Status::Found ? resource.text : slot.placeholder;
        field = std::make_shared<File>(Uuid::create(), blog->uuid, slot.name, text);
        // The engine always comes from the resources and is never stored.
        if (slot.field != &Blog::engine) {
            if (store) {
                db->saveFileRecord(*field);
            }
            // html and css are cleared in both modes; in supply mode the caller writes them with
            // the blog.
            field->changed.needsSaving = false;
        }
        // Every file made here, the engine included, is marked for publishing.
        field->changed.markForPublishing();
    }
}

void Model::saveSupportFiles(const BlogPtr& blog)
{
    // A failed write throws at that file, and the files before it stay written and cleared.
    for (const FilePtr& file : {blog->css, blog->html, blog->engine}) {
        if (!file || !file->changed.needsSaving) {
            continue;
        }
        try {
            db->saveFileRecord(*file);
        } catch (const std::exception& e) {
            throw ModelError(QStringLiteral("Error saving support files to database: ") +
                             printedError(e));
        }
        // Cleared only after a successful write, so a failed file keeps its mark.
        file->changed.needsSaving = false;
    }
}

void Model::addBlog(const BlogPtr& blog)
{
    if (!blogs) {
        // Creates the list when no load has set it.
        blogs.emplace();
    }
    blogs->append(blog);
}

Model::NewArticle Model::addArticle(const BlogPtr& blog)
{
    // Store errors do not throw: each write is tried on its own and its message is returned. The
    // article stays in the blog and stays current even when both writes fail.
    NewArticle result;
    auto article = std::make_shared<Article>(blog, QStringLiteral("Article Title"), blog->author,
                                             blog->uuid, QStringLiteral("Your article text here"));
    blog->articles.prepend(article);
    currentArticle = article;
    article->changed.setBoth();
    result.article = article;
    try {
        db->saveArticleRecord(*article);
    } catch (const std::exception& e) {
        result.articleSaveError = QStringLiteral("Error saving article ") + article->title +
                                  QStringLiteral(": ") + printedError(e);
    }
    try {
        db->saveBlogRecord(*blog);
    } catch (const std::exception& e) {
        result.blogSaveError =
            QStringLiteral("Error saving new article to database: ") + printedError(e);
    }
    return result;
}

void Model::deleteArticleRecords(const ArticlePtr& article)
{
    try {
        db->deleteArticleWithImages(*article);
    } catch (const std::exception& e) {
        throw ModelError(QStringLiteral("Error deleting article from database ") + article->title +
                         QStringLiteral(": ") + printedError(e));
    }
    // Set only after the store deletion succeeds; on failure the article is left unchanged.
    article->deleted = true;
}

void Model::deleteArticleFromDatabase(const ArticlePtr& article)
{
    deleteArticleRecords(article);
    // The store work may run on a background task; the list belongs to the main thread.
    if (const BlogPtr blog = article->owner()) {
        // runAndWait blocks until the main thread has removed the article by uuid, which is why
        // capturing by reference is sound and why the list has changed by the time this returns.
        MainThread::runAndWait([&] {
            blog->articles.removeIf([&](const ArticlePtr& a) { return a->uuid == article->uuid; });
        });
    }
}
