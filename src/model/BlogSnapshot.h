#pragma once

#include "records/Changed.h"
#include "records/Records.h"

#include <QList>

// A private copy of a blog with its support files and articles, taken on the main thread for a
// background task. The task reads and marks only the copies while the user keeps editing the
// originals; the flags the server operations set on the copies are handed back to the
// originals on the main thread. Image records are shared: nothing changes them once made.
class BlogSnapshot final
{
public:
    // Main thread. A null blog gives an empty snapshot (articles are then copied alone).
    explicit BlogSnapshot(const BlogPtr& original);

    const BlogPtr& blog() const { return m_copy; }
    // Main thread. The copy of one article of the blog; an article not in its list is copied
    // on its own, tied to the copied blog.
    ArticlePtr copyOf(const ArticlePtr& original);

    // Main thread, once the window's fields have been read into the records. Applies what the
    // server operations changed on the copies: an article that became published (or was taken
    // off the server), a cleared needsPublishing flag of an article or a support file. A
    // record edited after the copy was taken stays marked for publishing, as the server holds
    // the text of the copy; except an article whose title, author, text and date are the
    // copy's again: the mark follows what was sent, not how often the fields said they
    // changed. Gives the articles whose stored state changed, which the caller writes to the
    // store.
    QList<ArticlePtr> applyFlags() const;

private:
    struct ArticlePair
    {
        ArticlePtr original;
        ArticlePtr copy;
        Changed changedBefore;
        bool publishedBefore = false;
    };
    struct FilePair
    {
        FilePtr original;
        FilePtr copy;
        Changed changedBefore;
    };

    ArticlePtr addArticle(const ArticlePtr& original);

    BlogPtr m_copy;
    QList<ArticlePair> m_articles;
    QList<FilePair> m_files;
};
