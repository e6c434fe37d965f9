#pragma once

#include "records/ArchiveReader.h"

#include <QString>

// Whether an archive read back is exactly the blog that was written: every field of the blog,
// its articles with their images (every byte) and its support files. Takes the records as a
// reader hands them over, so each picture read back is compared and let go at once.
class ArchiveComparison final : public ArchiveReader::Records
{
public:
    explicit ArchiveComparison(const Blog& written) : m_written(written) {}

    void image(ImagePtr image) override;
    void article(ArticlePtr article) override;
    void blog(const BlogPtr& blog) override;

    // The first difference in words ("article 3 (Title): text differs"), or an empty text
    // when the whole archive was read and is the blog.
    QString difference() const { return m_complete ? m_difference : QStringLiteral("the archive ended early"); }

private:
    const Article* writtenArticle() const;
    void note(const QString& difference);
    void noteInArticle(const QString& difference);

    const Blog& m_written;
    qsizetype m_article = 0; // index of the article being read back
    qsizetype m_image = 0;   // index of the image being read back in it
    bool m_complete = false;
    QString m_difference;
};
