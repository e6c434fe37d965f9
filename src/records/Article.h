#pragma once

#include "records/Changed.h"
#include "records/DateTime.h"
#include "records/Records.h"
#include "records/Uuid.h"

#include <QList>
#include <QString>

// One article of a blog, written in Markdown.
class Article final
{
public:
    // A new article: fresh identity, dated now, not published, no images, flags clear.
    Article(const BlogPtr& owner, QString titleText, QString authorText, Uuid blogId,
            QString markdown);
    // An article with every stored field given (store and archive).
    Article(Uuid id, QString titleText, QString authorText, Uuid blogId, QString markdown,
            DateTime date, bool isPublished);

    // Appends the image and marks the article for saving and publishing. Does not store it.
    void addImage(const ImagePtr& image);

    // The owning blog, or null when it is gone or was never set.
    BlogPtr owner() const { return blog.lock(); }

    Uuid uuid;
    QString title;
    QString author;
    Uuid bloguuid;
    QString markdowntext;
    DateTime publisheddate;
    bool published = false;
    QList<ImagePtr> images;
    std::weak_ptr<Blog> blog; // back-reference; does not keep the blog alive
    Changed changed;
    // Removed from the store: it is never written there again, whoever still holds it.
    bool deleted = false;
};
