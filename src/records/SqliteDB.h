// The store: blogs, articles, images and support files in one SQLite file.
#pragma once

#include "records/Records.h"
#include "records/SqliteConnection.h"
#include "records/Uuid.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class StoredImages;

// The store: one SQLite database file holding blogs, articles, images and support files.
// One connection, one mutex; every operation is one write transaction and may be called from
// any thread. Operations throw StoreError.
class SqliteDB final
{
    Q_DISABLE_COPY_MOVE(SqliteDB)

public:
    // Opens (creating if need be) the database in the application-support folder. Never
    // throws: a failure is logged and leaves the store unopened, failing every operation.
    SqliteDB();
    // The same in another folder (which takes the place of the application-support folder's
    // "Scrivlet").
    explicit SqliteDB(const QString& folder);
    ~SqliteDB();

    bool isOpen() const { return m_connection.isOpen(); }
    const QString& folder() const { return m_folder; }
    QString databasePath() const;

    QList<BlogPtr> loadBlogRecords();
    void loadArticleRecords(const BlogPtr& blog);
    void loadSupportFileRecord(const BlogPtr& blog, const QString& filename);
    // Whether an article with this identity is stored (in any blog).
    bool holdsArticle(const Uuid& uuid);

    void saveBlogRecord(const Blog& blog);
    // A deleted article (its `deleted` flag set) is not written.
    void saveArticleRecord(const Article& article);
    // Several articles in one transaction: all or none. Once committed, the article-saved
    // observer runs for each article written.
    void saveArticleRecords(const QList<ArticlePtr>& articles);
    // Only the published flag of each article (not deleted), in one transaction: what a
    // publishing or deleting task changed, without writing every text again.
    void savePublishedFlags(const QList<ArticlePtr>& articles);
    // An image that holds its bytes (not stored yet) is written whole and lets them go once
    // committed, reading them from this store from then on. One that does not is already in a
    // store: only its identity, article and name are written, into its row; when the row is
    // gone it is not written (logged), as its bytes are nowhere else.
    void saveImageRecord(const Image& image);
    // The bytes of the image's row; nullopt when there is no such row. What image records
    // read through; a few at a time, never a blog's pictures at once.
    std::optional<QByteArray> readImageBytes(const Uuid& image);
    // Every article of the blog, each followed by its images, then its support files (css,
    // html, engine), in one transaction: all or none. `goOn` runs after each record with the
    // number stored so far (inside the transaction: it must not call the store); when it
    // returns false everything is rolled back and the call returns false. Once committed, the
    // article-saved observer runs for each article.
    bool saveBlogChildren(const Blog& blog, const std::function<bool(qsizetype stored)>& goOn);
    // The blog record, every article with its images, and the css and html files, in one
    // transaction: all or none (the engine is never stored). Once committed, the
    // article-saved observer runs for each article.
    void saveBlogWithChildren(const Blog& blog);
    // The article and its images in one transaction: all or none. A deleted article is not
    // written.
    void saveArticleWithImages(const Article& article);
    void saveFileRecord(const File& file);

    void deleteBlogRecord(const Blog& blog);
    // The blog with everything it holds: every article with its images, its support files
    // (html, css, engine) and the blog record, in one transaction: all or none.
    void deleteBlogWithChildren(const Blog& blog);
    void deleteArticleRecord(const Article& article);
    // The article and its images in one transaction: all or none, so an article that stays
    // keeps its pictures (their bytes are only in the store).
    void deleteArticleWithImages(const Article& article);
    void deleteArticleRecordByUUID(const Uuid& uuid);
    void deleteImageRecord(const Image& image);
    void deleteFileRecord(const File& file);

    // Called with every article whose save has been committed, on the saving thread, outside
    // the store's lock (the history keeps its versions through it). It must not throw.
    void setArticleSavedObserver(std::function<void(const Article&)> observer)
    {
        m_articleSaved = std::move(observer);
    }
    // Called with the identity of every article (blog) whose removal has been committed, on
    // the removing thread, outside the store's lock (the search index follows through them).
    // They must not throw.
    void setArticleRemovedObserver(std::function<void(const Uuid&)> observer)
    {
        m_articleRemoved = std::move(observer);
    }
    void setBlogRemovedObserver(std::function<void(const Uuid&)> observer)
    {
        m_blogRemoved = std::move(observer);
    }

    static constexpr const char* fileName = "scrivlet-v2.sqlite";
    static constexpr const char* legacyFileName = "scrivlet.sqlite";
    // The table definitions, in creation order.
    static const QStringList& schema();

private:
    // Row ids of a table's rows by the owner identifier they hold.
    struct OwnerIndex
    {
        bool built = false;
        qint64 dataVersion = 0;
        qint64 changes = 0;
        QHash<Uuid, QList<qint64>> rows;
    };
    const QHash<Uuid, QList<qint64>>& ownerIndex(OwnerIndex& index, const char* ownerColumnSql);

    sqlite3* db() const { return m_connection.handle(); }
    void openStore();
    QList<ArticlePtr> readArticlesOf(const Uuid& blog);
    QList<QList<ImagePtr>> readImagesOf(const QList<ArticlePtr>& articles);
    // The images a transaction wrote, for what follows its commit.
    struct ImageWrites;
    // Inside a transaction: the articles with their images, then `files`; `next` after each.
    void storeChildren(const Blog& blog, const QList<FilePtr>& files, ImageWrites& writes,
                       const std::function<void()>& next);
    // Once committed: the images' bytes let go, the log lines and the article-saved observer.
    void childrenSaved(const QList<ArticlePtr>& articles, const QList<FilePtr>& files, const ImageWrites& writes);
    void transaction(const std::function<void()>& work);
    // The same, as a read: it leaves the write lock to others.
    void readTransaction(const std::function<void()>& work);
    // Once committed: the images that held their bytes let them go.
    void imagesCommitted(const ImageWrites& writes);
    void deleteByUuid(const char* table, const Uuid& uuid);
    // The same inside a transaction already begun.
    void removeByUuid(const char* table, const Uuid& uuid);
    void removeFile(const File& file);

    QString m_folder;
    SqliteConnection m_connection;
    QMutex m_mutex;
    OwnerIndex m_articleOwners;
    OwnerIndex m_imageOwners;
    std::function<void(const Article&)> m_articleSaved;
    std::function<void(const Uuid&)> m_articleRemoved;
    std::function<void(const Uuid&)> m_blogRemoved;
    // How loaded image records reach their bytes; closed when the store goes away.
    std::shared_ptr<StoredImages> m_storedImages;
};
