#include "records/ArchiveComparison.h"

#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"

namespace ArchiveComparison {

namespace {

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
    if (a.images.size() != b.images.size()) {
        return QStringLiteral("number of images differs");
    }
    for (qsizetype i = 0; i < a.images.size(); ++i) {
        const Image& x = *a.images.at(i);
        const Image& y = *b.images.at(i);
        if (x.uuid != y.uuid || x.articleuuid != y.articleuuid || x.name != y.name) {
            return QStringLiteral("image ") + x.name + QStringLiteral(": name or identity differs");
        }
        if (x.bytes() != y.bytes()) {
            return QStringLiteral("image ") + x.name + QStringLiteral(": bytes differ");
        }
    }
    return QString();
}

} // namespace

QString firstDifference(const Blog& a, const Blog& b)
{
    if (a.uuid != b.uuid) {
        return QStringLiteral("the blog's identity differs");
    }
    const QString Blog::*fields[] = {&Blog::nickname, &Blog::title, &Blog::subtitle, &Blog::author,
                                     &Blog::address, &Blog::hostname, &Blog::remoteroot,
                                     &Blog::loginname, &Blog::publickeypath, &Blog::privatekeypath};
    for (const auto field : fields) {
        if (a.*field != b.*field) {
            return QStringLiteral("the blog's settings differ");
        }
    }
    if (a.articles.size() != b.articles.size()) {
        return QStringLiteral("the number of articles differs");
    }
    for (qsizetype i = 0; i < a.articles.size(); ++i) {
        const QString difference = articleDifference(*a.articles.at(i), *b.articles.at(i));
        if (!difference.isEmpty()) {
            return QStringLiteral("article ") + QString::number(i + 1) + QStringLiteral(" (") +
                   a.articles.at(i)->title + QStringLiteral("): ") + difference;
        }
    }
    for (const auto& [slot, field] :
         {std::pair{"html", &Blog::html}, std::pair{"css", &Blog::css}, std::pair{"engine", &Blog::engine}}) {
        const QString difference = fileDifference(slot, a.*field, b.*field);
        if (!difference.isEmpty()) {
            return difference;
        }
    }
    return QString();
}

} // namespace ArchiveComparison
