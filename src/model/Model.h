#pragma once

#include "records/DateTime.h"
#include "records/Doc.h"
#include "records/Records.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

class HistoryStore;
class LibrarySearch;
class SqliteDB;

// The application's state while it runs: the store, every blog with its articles, images and
// support files, the help documents, and the blog and article being worked on. Its lists and
// the selection belong to the main thread.
class Model final
{
    Q_DISABLE_COPY_MOVE(Model)

public:
    Model();
    ~Model();

    // What addArticle made and the messages of its failed writes, for the caller to show.
    struct NewArticle
    {
        ArticlePtr article;
        std::optional<QString> articleSaveError; // "Error saving article …"
        std::optional<QString> blogSaveError;    // "Error saving new article to database: …"
    };

    // Opens the store in the application-support folder (or `folder`, when given) and loads
    // every blog and the help documents. Throws ModelError.
    void startUp();
    void startUp(const QString& folder);
    // The same without the history, which openHistory() opens later: its check reads the
    // whole file, and a window need not wait for it. Saves made meanwhile go into the history
    // once it is open. Throws ModelError.
    void startUpWithoutHistory();
    // Opens the history beside the store, keeps every committed article save in it (those
    // made since the start included), thins old versions and erases trash items older than
    // 30 days. Does nothing when it is open already.
    void openHistory();
    // Opens the search index beside the store, brings it to the loaded blogs in the
    // background, and has it follow every committed save and removal. startUp() opens it;
    // after startUpWithoutHistory() the caller does, when it likes. Does nothing when it is
    // open already.
    void openSearch();

    // Gives the blog each support file it lacks from the application's resources. Throws
    // ModelError, or StoreError when storing one fails.
    void loadMissingSupportFiles(const BlogPtr& blog);
    // The same without storing them: the caller stores the css and html with the blog.
    // Throws ModelError.
    void supplyMissingSupportFiles(const BlogPtr& blog);
    // Writes the blog's support files that are marked for saving. Throws ModelError.
    void saveSupportFiles(const BlogPtr& blog);
    // Appends an already saved blog.
    void addBlog(const BlogPtr& blog);
    // A new article at the front of the blog, made current and stored with its blog.
    NewArticle addArticle(const BlogPtr& blog);
    // Removes the article and its images from the store and from its blog, and marks it
    // deleted so that it is never stored again. Throws ModelError.
    void deleteArticleFromDatabase(const ArticlePtr& article);

    // Any thread (a task's): the store part of deleteArticleFromDatabase, without the list
    // change, which the caller makes on the main thread. Throws ModelError.
    void deleteArticleRecords(const ArticlePtr& article);

    // Server-side removals, each one sync of the blog's site; they show nothing and throw
    // ModelError (or another error unchanged). Any thread: a task runs them on the copies of
    // its snapshot. Defined in ModelServerOperations.cpp.
    // Removes a published article's fragment and images from its blog's server and sends the
    // feed and the index without it; the article is then not published.
    void deleteArticleAndImagesFromServer(const ArticlePtr& article);
    // Removes every fragment of the blog's remote articles folder and the images of all its
    // articles, and sends a feed and an index without them; no article is then published.
    void deleteAllArticlesAndImagesFromServer(const BlogPtr& blog);
    // The steps of deleting a blog, for a task: first its published articles and their
    // images off the server (a failure is logged and the deletion goes on), then every record
    // of the blog off the store in one transaction, all or none (ModelError "Error deleting
    // blog …"), then what is left of its site (ModelError "Error deleting blog on server …",
    // which says the blog was removed locally). The caller takes the blog out of `blogs` on
    // the main thread.
    void deleteBlogFromServer(const BlogPtr& blog);
    void deleteBlogRecords(const BlogPtr& blog);
    void deleteBlogFolder(const BlogPtr& blog);
    // Another listed blog that publishes to the same host and remote folder, if any.
    BlogPtr blogSharingFolder(const Blog& blog) const;

    // The five help documents, in outline order.
    static QList<Doc> helpDocs();

    std::unique_ptr<SqliteDB> db;
    // Earlier versions of articles and the trash, beside the store; never blocks a save.
    std::unique_ptr<HistoryStore> history;
    // The index of every article's words beside the store, following every save and removal;
    // searches run off the window's thread.
    std::unique_ptr<LibrarySearch> search;
    std::optional<QList<BlogPtr>> blogs;
    // Who this store is to the sites it publishes (recorded beside each file it places).
    QString storeIdentity;
    std::optional<QList<Doc>> docs;
    BlogPtr currentBlog;
    ArticlePtr currentArticle;

private:
    void openStore(std::unique_ptr<SqliteDB> store);
    void loadAll();
    void addMissingSupportFiles(const BlogPtr& blog, bool store);
    void tidyHistory();
    // Any thread (a save's): into the history, or kept until it opens.
    void keepVersion(const Article& article);

    // Guards `history` being set against saves on other threads, and the saves it has not
    // taken yet.
    QMutex m_historyMutex;
    QList<std::pair<std::shared_ptr<Article>, DateTime>> m_earlyVersions;
};
