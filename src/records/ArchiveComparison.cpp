/*
 * Checks an archive, as it is read back, against the blog it was written from. The reader hands
 * over each article's images, then the article, and the blog last. m_article and m_image count the
 * position, so each record is matched with the written one at the same index. Only the first
 * difference is kept, and m_complete is set once the blog arrives.
 */
#include "records/ArchiveComparison.h"

#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"

namespace {

// Empty when both slots are null or the two files agree. Otherwise it names the slot and the first
// difference found, checked in the order identity, file name, text.
QString fileDifference(const char* slot, const FilePtr& a, const FilePtr& b)
{
    const QString name = QString::fromLatin1(slot);
    if (!a || !b) {
        return a || b ? name + QStringLiteral(": present on one side only") : QString();
    }
    if (a->uuid != b->uuid || a->bloguuid != b->bloguuid) {
        return name + QStringLiteral(": identity differs");
    }
    if (a->filename != b->filename) {
        return name + QStringLiteral(": file name differs");
    }
    if (a->filetext != b->filetext || a->filteredtext != b->filteredtext) {
        return name + QStringLiteral(": text differs");
    }
    return QString();
}

// The article's own fields; its images are compared one by one as they are read.
QString articleDifference(const Article& a, const Article& b)
{
    if (a.uuid != b.uuid || a.bloguuid != b.bloguuid) {
        return QStringLiteral("identity differs");
    }
    if (a.title != b.title || a.author != b.author) {
        return QStringLiteral("title or author differs");
    }
    if (a.markdowntext != b.markdowntext) {
        return QStringLiteral("text differs");
    }
    // Compared bit for bit: the archive must carry the date at full precision.
    if (!(a.publisheddate.secondsSinceReference() == b.publisheddate.secondsSinceReference())) {
        return QStringLiteral("date differs");
    }
    if (a.published != b.published) {
        return QStringLiteral("published flag differs");
    }
    return QString();
}

QString imageDifference(const Image& x, const Image& y)
{
    // One message covers any mismatch of uuid, article or name. The bytes are compared only when
    // these agree.
    if (x.uuid != y.uuid || x.articleuuid != y.articleuuid || x.name != y.name) {
        return QStringLiteral("image ") + x.name + QStringLiteral(": name or identity differs");
    }
    if (x.bytes() != y.bytes()) {
        return QStringLiteral("image ") + x.name + QStringLiteral(": bytes differ");
    }
    return QString();
}

// The blog's own fields and support files; its articles are compared as they are read.
QString blogDifference(const Blog& a, const Blog& b)
{
    if (a.uuid != b.uuid) {
        return QStringLiteral("the blog's identity differs");
    }
    // Pointers to members let the ten text settings be compared in one loop, and any mismatch
    // gives the same message without naming the field.
    const QString Blog::*fields[] = {&Blog::nickname, &Blog::title, &Blog::subtitle, &Blog::author,
                                     &Blog::address, &Blog::hostname, &Blog::remoteroot,
                                     &Blog::loginname, &Blog::publickeypath, &Blog::privatekeypath};
    for (const auto field : fields) {
        if (a.*field != b.*field) {
            return QStringLiteral("the blog's settings differ");
        }
    }
    // The three support files are checked in this order, and the first slot that differs is the
    // one reported.
    for (const auto& [slot, field] :
         {std::pair{"html", &Blog::html}, std::pair{"css", &Blog::css}, std::pair{"engine", &Blog::engine}}) {
        const QString difference = fileDifference(slot, a.*field, b.*field);
        if (!difference.isEmpty()) {
            return difference;
        }
    }
    return QString();
}

} // namespace

void ArchiveComparison::image(ImagePtr image)
{
    // An article's images come before the article itself, so they are matched against the written
    // article at m_article, which is not yet counted.
    const Article* written = writtenArticle();
    if (!written) {
        note(QStringLiteral("the number of articles differs"));
    } else if (m_image >= written->images.size()) {
        noteInArticle(QStringLiteral("number of images differs"));
    } else {
        noteInArticle(imageDifference(*written->images.at(m_image), *image));
    }
    ++m_image;
}

void ArchiveComparison::article(ArticlePtr article)
{
    const Article* written = writtenArticle();
    if (!written) {
        note(QStringLiteral("the number of articles differs"));
    } else {
        noteInArticle(articleDifference(*written, *article));
        // Fewer images than written: with two written and one read, m_image is 1 here.
        if (m_image != written->images.size()) {
            noteInArticle(QStringLiteral("number of images differs"));
        }
    }
    ++m_article;
    // The next article's images count from zero.
    m_image = 0;
}

void ArchiveComparison::blog(const BlogPtr& blog)
{
    m_complete = true;
    // Articles the archive left out show up here, when m_article stayed below the written count.
    if (m_article != m_written.articles.size()) {
        note(QStringLiteral("the number of articles differs"));
    }
    note(blogDifference(m_written, *blog));
}

const Article* ArchiveComparison::writtenArticle() const
{
    // Null once the archive carries more articles than were written.
    return m_article < m_written.articles.size() ? m_written.articles.at(m_article).get() : nullptr;
}

// Keeps the first difference found.
void ArchiveComparison::note(const QString& difference)
{
    // An empty difference records nothing, so callers pass results without checking them first.
    if (m_difference.isEmpty()) {
        m_difference = difference;
    }
}

void ArchiveComparison::noteInArticle(const QString& difference)
{
    if (!difference.isEmpty()) {
        // Reached only where writtenArticle() is non-null. The number is one-based, so the first
        // article reads as "article 1".
        note(QStringLiteral("article ") + QString::number(m_article + 1) + QStringLiteral(" (") +
             writtenArticle()->title + QStringLiteral("): ") + difference);
    }
}
