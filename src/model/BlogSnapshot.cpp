/*
 * Copies a blog for a background server task and later hands the task's flags back to the
 * originals. The constructor copies the blog record and its three support files, then each article
 * through addArticle, which records the original, its copy, and the change state and published
 * flag at that moment. copyOf reuses those pairs. applyFlags compares copy, original and recorded
 * state to decide which flags reach the originals.
 */
#include "model/BlogSnapshot.h"

#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"

BlogSnapshot::BlogSnapshot(const BlogPtr& original)
{
    if (!original) {
        return;
    }
    m_copy = std::make_shared<Blog>(*original);
    // The copied record would still share the original articles, so its list is cleared and
    // refilled with copies.
    m_copy->articles.clear();
    for (FilePtr Blog::*field : {&Blog::html, &Blog::css, &Blog::engine}) {
        const FilePtr& file = (*original).*field;
        if (!file) {
            continue;
        }
        auto copy = std::make_shared<File>(*file);
        (*m_copy).*field = copy;
        m_files.append({file, copy, file->changed});
    }
    for (const ArticlePtr& article : std::as_const(original->articles)) {
        m_copy->articles.append(addArticle(article));
    }
}

namespace {

// What the server holds of an article.
bool sameContent(const Article& a, const Article& b)
{
    return a.title == b.title && a.author == b.author && a.publisheddate == b.publisheddate &&
           a.markdowntext == b.markdowntext;
}

} // namespace

ArticlePtr BlogSnapshot::addArticle(const ArticlePtr& original)
{
    auto copy = std::make_shared<Article>(*original);
    // The copy points to the copied blog, so the task never reaches the original blog through its
    // articles.
    copy->blog = m_copy;
    m_articles.append({original, copy, original->changed, original->published});
    return copy;
}

ArticlePtr BlogSnapshot::copyOf(const ArticlePtr& original)
{
    for (const ArticlePair& pair : std::as_const(m_articles)) {
        if (pair.original == original) {
            return pair.copy;
        }
    }
    // An unknown article is copied and added to the list, so a later call for it returns this same
    // copy.
    return addArticle(original);
}

QList<ArticlePtr> BlogSnapshot::applyFlags() const
{
    QList<ArticlePtr> toStore;
    for (const ArticlePair& pair : m_articles) {
        const ArticlePtr& original = pair.original;
        // The copy's flag must have moved during the task, and the original must not already hold
        // the new value. Only then is the article written back.
        if (pair.copy->published != pair.publishedBefore && original->published != pair.copy->published) {
            original->published = pair.copy->published;
            toStore.append(original);
        }
        if (!pair.copy->changed.needsPublishing &&
            (original->changed.edits == pair.changedBefore.edits || sameContent(*original, *pair.copy))) {
            original->changed.needsPublishing = false;
        }
    }
    for (const FilePair& pair : m_files) {
        if (!pair.copy->changed.needsPublishing &&
            pair.original->changed.edits == pair.changedBefore.edits) {
            pair.original->changed.needsPublishing = false;
        }
    }
    return toStore;
}
