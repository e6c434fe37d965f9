#pragma once

#include "records/ArchiveReader.h"

// Puts the records an archive reader hands over together into the blog they came from.
class ArchiveAssembly final : public ArchiveReader::Records
{
public:
    void image(ImagePtr image) override;
    void article(ArticlePtr article) override;
    void blog(const BlogPtr& blog) override;

    // The whole blog once the archive has been read to its end; null before.
    BlogPtr result() const { return m_blog; }

private:
    QList<ArticlePtr> m_articles;
    QList<ImagePtr> m_images; // of the article to come
    BlogPtr m_blog;
};
