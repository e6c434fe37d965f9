#pragma once

#include "FakeWindow.h"
#include "support/SqlProbe.h"
#include "support/SshServer.h"

#include "records/Records.h"
#include "support/TestImages.h"

#include <QString>
#include <memory>

// A real sshd, a model started in the test's own application-support folder with the
// fixture's blog in it (support files from the resources, stored), and a scripted window with
// that blog current.
class WorkflowTest : public SshServerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A stored article at the end of the blog's list, flags clear (as loaded from the store).
    ArticlePtr addStoredArticle(const QString& title, const QString& markdown,
                                const BlogPtr& owner = nullptr);
    // A stored image of the article, also in its list.
    ImagePtr addStoredImage(const ArticlePtr& article, const QString& name,
                            const QByteArray& bytes = pngBytes());
    // Makes the article current with its fields in the window.
    void select(const ArticlePtr& article);
    // Sends the article, its images and the support files with the server operation itself.
    void publishDirectly(const ArticlePtr& article);
    // Path on this machine of a remote file of the blog ("articles/…", "images/…", "rss.xml").
    QString site(const QString& relative) const;
    QString remoteFileOf(const ArticlePtr& article) const;

    // Rows of the store, through a second connection.
    QStringList storeRows(const QString& sql) const;

    std::unique_ptr<FakeWindow> window;
};
