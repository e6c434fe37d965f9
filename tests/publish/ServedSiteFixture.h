#pragma once

// A blog with the application's own templates, published into <root>/www/blog and served
// by php from <root>/www: the fixture of the tests that ask the engine for pages.

#include "SiteFixture.h"
#include "support/PhpServer.h"
#include "support/TempEnv.h"

#include <QRegularExpression>
#include <memory>

class ServedSiteTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        docRoot = root() + QStringLiteral("/www");
        QDir().mkpath(docRoot + QStringLiteral("/blog"));
        server = std::make_unique<PhpServer>(docRoot);
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        blog = site::blogWithTemplates(server->origin() + QStringLiteral("/blog"),
                                       docRoot + QStringLiteral("/blog"));
    }

    PhpServer::Reply engine(const QByteArray& query, const HttpHeaders& headers = {}) const
    {
        return server->get("/blog/blogengine.php" + query, headers);
    }

    // Titles of the articles in an engine answer, in page order.
    static QStringList titles(const QByteArray& body)
    {
        QStringList found;
        static const QRegularExpression title(
            QStringLiteral("<span class=\"articletitle\">([^<]*)</span>"));
        auto it = title.globalMatch(QString::fromUtf8(body));
        while (it.hasNext()) {
            found.append(it.next().captured(1));
        }
        return found;
    }

    QString docRoot;
    std::unique_ptr<PhpServer> server;
    BlogPtr blog;
};

// The same with the showcase articles published.
class ServedShowcaseTest : public ServedSiteTest
{
protected:
    void SetUp() override
    {
        ServedSiteTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        site::addShowcaseArticles(blog);
        ASSERT_TRUE(site::publishSite(*blog));
    }
};
