#pragma once

// A blog with three small support files, published to a real sshd whose remote folder is a
// folder of this machine (R): the fixture of the tests that run the commands' plans there.

#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "support/SampleRecords.h"
#include "support/SshServer.h"

#include <QFile>

class SiteOnServerTest : public SshServerTest
{
protected:
    void SetUp() override
    {
        SshServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        R = remoteRoot();
        blog->address = QStringLiteral("https://example.org/blog");
        sample::giveSmallSupportFiles(blog);
    }

    // A new article at the end of the blog, dated `minutesAgo` before now.
    ArticlePtr addArticle(const QString& title, const QString& markdown, int minutesAgo = 0)
    {
        auto article = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, markdown);
        article->publisheddate = DateTime(article->publisheddate.secondsSinceReference() - 60.0 * minutesAgo);
        article->blog = blog;
        blog->articles.append(article);
        return article;
    }

    ImagePtr addImage(const ArticlePtr& article, const QString& name, const QByteArray& bytes)
    {
        auto image = std::make_shared<Image>(Uuid::create(), article->uuid, name, bytes);
        article->addImage(image);
        return image;
    }

    void clearLog() { QFile::remove(debugLogPath()); }

    QString site(const QString& relative) const { return R + QLatin1Char('/') + relative; }

    QString R;
};
