#include "ServedSiteFixture.h"
#include "publish/SiteLayout.h"
#include "publish/SitePlan.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace renderfixtures;

namespace {

// The showcase blog in <root>/www/blog, served by php, with and without the index of
// articles that publishing leaves beside articles/.
class EngineIndexTest : public ServedShowcaseTest
{
protected:
    void SetUp() override
    {
        ServedShowcaseTest::SetUp();
        indexPath = blog->remoteroot + QLatin1Char('/') + SiteLayout::indexName;
    }

    QStringList keys(int count = -1) const
    {
        QStringList found;
        for (const ArticlePtr& article : blog->articles) {
            if (count >= 0 && found.size() == count) {
                break;
            }
            found.append(articleKey(*article));
        }
        return found;
    }

    // Moves the file's modification time back, as if written before the folder last changed.
    static void age(const QString& path, int seconds)
    {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        utimbuf times{info.st_atime, static_cast<time_t>(info.st_mtime - seconds)};
        ::utime(QFile::encodeName(path).constData(), &times);
    }

    QString indexPath;
};

TEST_F(EngineIndexTest, PagesFromTheIndexAreThePagesOfTheScan)
{
    const QByteArray queries[] = {"", "?page=1", "?page=2", "?page=3", "?page=0", "?page=x",
                                  "?article=" + QUrl::toPercentEncoding(keys(1).at(0)), "?article=nope"};
    QList<PhpServer::Reply> scanned;
    for (const QByteArray& query : queries) {
        scanned.append(engine(query));
    }
    ASSERT_TRUE(site::writeText(indexPath, articleIndexText(keys())));
    for (size_t i = 0; i < std::size(queries); ++i) {
        const PhpServer::Reply indexed = engine(queries[i]);
        EXPECT_EQ(indexed.status, scanned[qsizetype(i)].status) << queries[i].constData();
        EXPECT_EQ(indexed.body, scanned[qsizetype(i)].body) << queries[i].constData();
    }
    EXPECT_EQ(titles(engine("?page=2").body).size(), 3);
}

TEST_F(EngineIndexTest, AStaleOrDamagedIndexIsIgnored)
{
    // An index naming only two articles shows itself when it is used.
    const QByteArray partial = articleIndexText(keys(2));
    ASSERT_TRUE(site::writeText(indexPath, partial));
    EXPECT_EQ(titles(engine("").body).size(), 2) << "a fresh index is used";

    age(indexPath, 30); // the folder changed after it was written
    EXPECT_EQ(titles(engine("").body).size(), 10);

    const QByteArray damaged[] = {
        partial.left(partial.size() - 5),                            // cut short
        QByteArray("other-index 1\n") + partial.mid(26),             // not ours
        partial.left(26) + QByteArray(63, 'x'),                      // a record that is no key
        partial.left(26) + QByteArray("../../outside.txt").leftJustified(62, ' ') + '\n',
    };
    for (const QByteArray& bytes : damaged) {
        ASSERT_TRUE(site::writeText(indexPath, bytes));
        const PhpServer::Reply reply = engine("");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(titles(reply.body).size(), 10) << bytes.constData();
        EXPECT_FALSE(reply.body.contains("SECRET"));
    }
}

} // namespace
