#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/HistoryStore.h"
#include "records/HistoryThinning.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "records/VersionCodec.h"
#include "support/TempEnv.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr double hour = 3600;
constexpr double day = 24 * hour;

// A text of about `size` bytes whose words differ, like prose.
QString prose(int size, int seed = 0)
{
    QString text;
    for (int i = 0; text.size() < size; ++i) {
        text += QStringLiteral("word%1 ").arg((i * 7919 + seed) % 1000);
        if (i % 12 == 11) {
            text += QStringLiteral("\n");
        }
    }
    return text;
}

ArticlePtr article(const QString& text)
{
    auto blog = std::make_shared<Blog>();
    auto a = std::make_shared<Article>(blog, QStringLiteral("Title"), QStringLiteral("Author"),
                                       blog->uuid, text);
    return a;
}

class HistoryStoreTest : public TempEnvTest
{
};

} // namespace

TEST(VersionCodec, RoundTripsWithAndWithoutDictionaryAndRefusesDamage)
{
    const QByteArray before = prose(10000).toUtf8();
    QByteArray after = before;
    after.insert(5000, "a small edit ");
    for (const QByteArray& dictionary : {QByteArray(), before}) {
        const QByteArray packed = VersionCodec::compress(after, dictionary);
        EXPECT_EQ(VersionCodec::decompress(packed, after.size(), dictionary), after);
        EXPECT_THROW(VersionCodec::decompress(packed, after.size() - 1, dictionary), std::exception);
    }
    // Against the version before it, an edit costs a small fraction of a snapshot.
    EXPECT_LT(VersionCodec::compress(after, before).size() * 10, VersionCodec::compress(after).size());
    QByteArray damaged = VersionCodec::compress(after);
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
    EXPECT_THROW(VersionCodec::decompress(damaged, after.size()), std::exception);
}

TEST(HistoryThinning, FollowsTheScheduleOnASyntheticTimeline)
{
    const double now = 1'000'000'000;
    QList<HistoryThinning::Entry> entries;
    qint64 id = 0;
    // Two years of saves, one every 10 minutes.
    for (double t = now - 730 * day; t <= now; t += 600) {
        entries.append({++id, t});
    }
    const QSet<qint64> kept = HistoryThinning::keep(entries, now);
    EXPECT_TRUE(kept.contains(entries.first().id)) << "the first version always stays";
    EXPECT_TRUE(kept.contains(entries.last().id)) << "the newest always stays";

    int lastDay = 0, week = 0, year = 0, older = 0;
    QSet<qint64> hours, days;
    for (const auto& e : std::as_const(entries)) {
        if (!kept.contains(e.id)) {
            continue;
        }
        const double age = now - e.savedAt;
        if (age <= day) {
            ++lastDay;
        } else if (age <= 7 * day) {
            ++week;
            EXPECT_FALSE(hours.contains(qint64(e.savedAt / hour))) << "one an hour";
            hours.insert(qint64(e.savedAt / hour));
        } else if (age <= 365 * day) {
            ++year;
            EXPECT_FALSE(days.contains(qint64(e.savedAt / day))) << "one a day";
            days.insert(qint64(e.savedAt / day));
        } else {
            ++older;
        }
    }
    EXPECT_EQ(lastDay, 145); // every version of the last 24 hours (both ends)
    EXPECT_NEAR(week, 6 * 24, 1);
    EXPECT_NEAR(year, 358, 1);
    EXPECT_EQ(older, 1); // only the first
    // The version kept for an hour (a day) is the last one saved in it.
    for (int i = 0; i + 1 < entries.size(); ++i) {
        const auto& e = entries.at(i);
        const double age = now - e.savedAt;
        const double bucket = age <= 7 * day ? hour : day;
        const double nextAge = now - entries.at(i + 1).savedAt;
        const bool sameZone = (age <= 7 * day) == (nextAge <= 7 * day) && nextAge > day;
        if (age > day && age <= 365 * day && i > 0 && sameZone && kept.contains(e.id)) {
            EXPECT_NE(qint64(entries.at(i + 1).savedAt / bucket), qint64(e.savedAt / bucket)) << i;
        }
    }
    // Thinning again later never loses the first version.
    EXPECT_TRUE(HistoryThinning::keep(entries, now + 3000 * day).contains(entries.first().id));
}

TEST_F(HistoryStoreTest, KeepsEveryDistinctVersionOnceAndReadsEachBack)
{
    const ArticlePtr a = article(prose(3000));
    QStringList texts;
    {
        HistoryStore history(appSupport());
        ASSERT_TRUE(history.isAvailable());
        for (int i = 0; i < 80; ++i) { // crosses several snapshots
            a->markdowntext.insert((i * 37) % a->markdowntext.size(), QStringLiteral("edit%1 ").arg(i));
            history.recordArticle(*a, DateTime(1000.0 + i));
            history.recordArticle(*a, DateTime(1000.5 + i)); // an unchanged save adds nothing
            texts.prepend(a->markdowntext);
        }
        a->title = QStringLiteral("Retitled"); // the title alone makes a version
        history.recordArticle(*a, DateTime(2000));
        texts.prepend(a->markdowntext);
    }
    HistoryStore history(appSupport()); // across a restart
    const QList<HistoryStore::Version> versions = history.versions(a->uuid);
    ASSERT_EQ(versions.size(), 81);
    EXPECT_EQ(versions.first().title, QStringLiteral("Retitled"));
    EXPECT_EQ(versions.first().added, 0);
    EXPECT_EQ(versions.at(1).added, 7); // "edit79 "
    EXPECT_EQ(versions.at(1).words, texts.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    for (int i = 0; i < versions.size(); ++i) {
        ASSERT_EQ(history.versionText(versions.at(i).id), texts.at(i)) << i;
    }

    // Going back to an earlier text shares its stored copy.
    const qint64 sizeBefore = QFileInfo(history.path()).size();
    a->markdowntext = texts.last();
    history.recordArticle(*a, DateTime(3000));
    EXPECT_EQ(history.versions(a->uuid).size(), 82);
    EXPECT_EQ(history.versionText(history.versions(a->uuid).first().id), texts.last());
    EXPECT_LE(QFileInfo(history.path()).size(), sizeBefore + 4096);
}

TEST_F(HistoryStoreTest, ChangeSizeCountsTheCharactersTypedAndTakenOut)
{
    const QString text = prose(10000);
    struct Case
    {
        const char* name;
        QString before;
        QString after;
        int added;
        int removed;
    };
    const QList<Case> cases{
        {"typed at the end", QStringLiteral("It rained."), QStringLiteral("It rained, then it stopped."), 17, 0},
        {"taken out in the middle", QStringLiteral("one two three"), QStringLiteral("one three"), 0, 4},
        {"a word replaced", QStringLiteral("twenty minutes"), QStringLiteral("half an hour"), 9, 11},
        {"two small edits far apart", text,
         QStringLiteral("X") + text.left(5000) + text.mid(5003) + QStringLiteral("YZ"), 3, 3},
        {"everything new", QStringLiteral("abc"), QStringLiteral("xyz"), 3, 3},
        {"a long text rewritten", QString(10000, QLatin1Char('a')), QString(9000, QLatin1Char('b')), 9000, 10000},
    };
    int round = 0;
    for (const Case& c : cases) {
        const ArticlePtr a = article(c.before);
        HistoryStore history(appSupport());
        history.recordArticle(*a, DateTime(1000.0 + round));
        a->markdowntext = c.after;
        history.recordArticle(*a, DateTime(1001.0 + round));
        round += 10;
        const QList<HistoryStore::Version> versions = history.versions(a->uuid);
        ASSERT_EQ(versions.size(), 2) << c.name;
        EXPECT_EQ(versions.first().added, c.added) << c.name;
        EXPECT_EQ(versions.first().removed, c.removed) << c.name;
    }
}

TEST_F(HistoryStoreTest, ThinningDropsOldVersionsAndTheirTextsButKeepsEveryOneStillReadable)
{
    const ArticlePtr a = article(prose(2000));
    const double now = DateTime::now().unixSeconds();
    HistoryStore history(appSupport());
    QHash<double, QString> textAt;
    for (int i = 0; i < 200; ++i) { // 200 saves, one every 3 hours, ending now
        a->markdowntext += QStringLiteral("line %1\n").arg(i);
        const double at = now - (199 - i) * 3 * hour;
        history.recordArticle(*a, DateTime::fromUnixSeconds(at));
        textAt.insert(at, a->markdowntext);
    }
    history.thin(DateTime::fromUnixSeconds(now));
    const QList<HistoryStore::Version> versions = history.versions(a->uuid);
    EXPECT_LT(versions.size(), 200);
    EXPECT_GT(versions.size(), 60);
    EXPECT_EQ(history.versionText(versions.first().id), a->markdowntext);
    for (const HistoryStore::Version& v : versions) {
        EXPECT_EQ(history.versionText(v.id), textAt.value(v.savedAt.unixSeconds())) << v.id;
    }
}

TEST_F(HistoryStoreTest, ADamagedFileTurnsHistoryOffAndIsLeftAlone)
{
    const QByteArray garbage = QByteArray("this is not a database ").repeated(400);
    writeFile(appSupport() + QStringLiteral("/history.sqlite"), garbage);
    HistoryStore history(appSupport());
    EXPECT_FALSE(history.isAvailable());
    const ArticlePtr a = article(QStringLiteral("text"));
    history.recordArticle(*a); // no throw
    EXPECT_FALSE(history.trashArticle(*a));
    EXPECT_THROW(history.versions(a->uuid), std::exception);
    EXPECT_EQ(readFile(appSupport() + QStringLiteral("/history.sqlite")), garbage);
    bool logged = false;
    for (const QString& line : debugMessages()) {
        logged = logged || line.startsWith(QStringLiteral("History is off: ") + appSupport());
    }
    EXPECT_TRUE(logged) << debugMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(HistoryStoreTest, TrashKeepsIdentitiesAndErasesWithHistories)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("travel");
    auto a = std::make_shared<Article>(blog, QStringLiteral("Lisbon"), QStringLiteral("Ana"),
                                       blog->uuid, QStringLiteral("Trams and tiles"));
    a->publisheddate = DateTime(12345.678);
    a->published = true;
    a->images.append(std::make_shared<Image>(Uuid::create(), a->uuid, QStringLiteral("tram.png"),
                                             QByteArray("\x89PNG\0\1\2", 7)));
    blog->articles.append(a);
    blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("body{}"));

    HistoryStore history(appSupport());
    history.recordArticle(*a);
    const double now = DateTime::now().secondsSinceReference();
    ASSERT_TRUE(history.trashArticle(*a, DateTime(now - 40 * day)));
    ASSERT_TRUE(history.trashBlog(*blog, DateTime(now)));

    const QList<HistoryStore::TrashItem> items = history.trashItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).kind, HistoryStore::TrashItem::Kind::Blog);
    EXPECT_EQ(items.at(0).label, QStringLiteral("travel"));
    EXPECT_EQ(items.at(1).label, QStringLiteral("Lisbon"));
    EXPECT_EQ(items.at(1).bloguuid, blog->uuid);

    const BlogPtr back = history.trashedRecords(items.at(0).id);
    EXPECT_EQ(back->uuid, blog->uuid);
    EXPECT_EQ(back->nickname, QStringLiteral("travel"));
    ASSERT_EQ(back->articles.size(), 1);
    const ArticlePtr& ba = back->articles.first();
    EXPECT_EQ(ba->uuid, a->uuid);
    EXPECT_EQ(ba->publisheddate, a->publisheddate);
    ASSERT_EQ(ba->images.size(), 1);
    EXPECT_EQ(ba->images.first()->uuid, a->images.first()->uuid);
    EXPECT_EQ(ba->images.first()->imagedata, a->images.first()->imagedata);
    ASSERT_TRUE(back->css);
    EXPECT_EQ(back->css->uuid, blog->css->uuid);

    // The 40-day-old item goes; the article's history stays while the blog item holds it.
    EXPECT_EQ(history.eraseTrashOlderThan(DateTime(now - 30 * day)), 1);
    EXPECT_EQ(history.versions(a->uuid).size(), 1);
    EXPECT_EQ(history.emptyTrash(), 1);
    EXPECT_TRUE(history.trashItems().isEmpty());
    EXPECT_TRUE(history.versions(a->uuid).isEmpty());
}

TEST_F(HistoryStoreTest, TheStoreFeedsCommittedSavesOnly)
{
    SqliteDB db(appSupport());
    HistoryStore history(appSupport());
    db.setArticleSavedObserver([&](const Article& saved) { history.recordArticle(saved); });
    const ArticlePtr a = article(QStringLiteral("one"));
    db.saveArticleRecord(*a);
    a->markdowntext = QStringLiteral("two");
    db.saveArticleRecord(*a);
    EXPECT_EQ(history.versions(a->uuid).size(), 2);
}
