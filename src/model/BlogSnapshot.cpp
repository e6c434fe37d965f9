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

ArticlePtr BlogSnapshot::addArticle(const ArticlePtr& original)
{
    auto copy = std::make_shared<Article>(*original);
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
    return addArticle(original);
}

void BlogSnapshot::applyFlags() const
{
    for (const ArticlePair& pair : m_articles) {
        if (pair.copy->published && !pair.publishedBefore) {
            pair.original->published = true;
        }
        if (pair.changedBefore.needsPublishing && !pair.copy->changed.needsPublishing) {
            pair.original->changed.needsPublishing = false;
        }
    }
    for (const FilePair& pair : m_files) {
        if (pair.changedBefore.needsPublishing && !pair.copy->changed.needsPublishing) {
            pair.original->changed.needsPublishing = false;
        }
    }
}
