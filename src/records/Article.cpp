/*
 * Builds articles in two ways: a new one with a fresh identity, dated now and linked to its blog,
 * or one with every stored field given. addImage appends an image and flags the article.
 */
#include "records/Article.h"

Article::Article(const BlogPtr& owner, QString titleText, QString authorText, Uuid blogId,
                 QString markdown)
    : uuid(Uuid::create()), title(std::move(titleText)), author(std::move(authorText)),
      bloguuid(blogId), markdowntext(std::move(markdown)), publisheddate(DateTime::now()),
      blog(owner)
{
}

// Leaves the blog back-reference empty; callers such as the archive reader set it afterwards.
Article::Article(Uuid id, QString titleText, QString authorText, Uuid blogId, QString markdown,
                 DateTime date, bool isPublished)
    : uuid(id), title(std::move(titleText)), author(std::move(authorText)), bloguuid(blogId),
      markdowntext(std::move(markdown)), publisheddate(date), published(isPublished)
{
}

void Article::addImage(const ImagePtr& image)
{
    images.append(image);
    changed.setBoth();
}
