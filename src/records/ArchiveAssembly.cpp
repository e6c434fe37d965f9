/*
 * Images are held until their article arrives and articles until their blog arrives, so each owner
 * must be handed over after its parts.
 */
#include "records/ArchiveAssembly.h"

#include "records/Article.h"
#include "records/Blog.h"

void ArchiveAssembly::image(ImagePtr image)
{
    m_images.append(std::move(image));
}

void ArchiveAssembly::article(ArticlePtr article)
{
    article->images = std::move(m_images);
    m_images.clear();
    m_articles.append(std::move(article));
}

void ArchiveAssembly::blog(const BlogPtr& blog)
{
    blog->articles = std::move(m_articles);
    m_articles.clear();
    m_blog = blog;
}
