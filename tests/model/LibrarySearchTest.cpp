/*
 * Tests LibrarySearch, which keeps a full-text index of the articles in step with the library
 * under root() and answers numbered searches through its found and passagesFound signals. SetUp
 * builds two in-memory blogs of sample articles, and each test hands them to reconcile before
 * searching. The titles helper first asserts waitUntilWritten, so a search sees the effect of
 * earlier reconcile, articleSaved or removal calls. Answers arrive later than the search call.
 * Each listener is therefore tied to a scratch QObject context and drops out when that context
 * goes, and the test waits with waitUntil for the answer whose number the search returned.
 */
#include "FakeWindow.h"

#include "model/LibrarySearch.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "support/SampleRecords.h"
#include "support/TempEnv.h"

#include <QFile>

namespace {

class LibrarySearchTest : public TempEnvTest
{
protected:
    // The base SetUp runs first. The blogs and articles made here live only in memory and reach
    // the index only through reconcile or articleSaved.
    void SetUp() override
    {
        TempEnvTest::SetUp();
        travel = sample::blog(QStringLiteral("travel"));
        cooking = sample::blog(QStringLiteral("cooking"));
        lisbon = add(travel, QStringLiteral("A week in Lisbon"), QStringLiteral("Trams and *tiles*."));
        porto = add(travel, QStringLiteral("Porto"), QStringLiteral("Bridges over the river."));
        soup = add(cooking, QStringLiteral("Soup"), QStringLiteral("Leeks and barley."));
        bread = add(cooking, QStringLiteral("Bread"), QStringLiteral("Flour, water, salt."));
        cake = add(cooking, QStringLiteral("Cake"), QStringLiteral("Eggs and sugar."));
    }

    // The article gets author "Ann" and the blog's uuid. Appending it to blog->articles lets a
    // later reconcile of that blog see it, which the stale-index test relies on after SetUp.
    ArticlePtr add(const BlogPtr& blog, const QString& title, const QString& text)
    {
        auto article = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, text);
        blog->articles.append(article);
        return article;
    }

    // The titles found for `words`, as the window would get them.
    QStringList titles(LibrarySearch& search, const QString& words)
    {
        // Waits for pending writes first, so an answer never reflects an index from before the
        // calls the test just made.
        EXPECT_TRUE(search.waitUntilWritten());
        QStringList found;
        bool answered = false;
        // The connection ends when this object is destroyed at return, so a late answer can't
        // write into found or answered after they are gone.
        QObject context;
        const int number = search.search(words);
        QObject::connect(&search, &LibrarySearch::found, &context,
                         [&](int n, const QString&, const QList<SearchIndex::Hit>& hits, bool failed) {
                             EXPECT_FALSE(failed);
                             // Answers to any other, earlier search number are skipped, so only
                             // this search's hits are collected.
                             if (n != number) {
                                 return;
                             }
                             for (const SearchIndex::Hit& hit : hits) {
                                 // Strips the match marks from a copy of each title. A title with
                                 // "Lisbon" marked comes back as plain "A week in Lisbon" for
                                 // comparison.
                                 found.append(QString(hit.title).remove(SearchIndex::markBegin).remove(SearchIndex::markEnd));
                             }
                             answered = true;
                         });
        // On a timeout the words searched for are printed with the failure.
        EXPECT_TRUE(waitUntil([&] { return answered; })) << words.toStdString();
        return found;
    }

    BlogPtr travel, cooking;
    ArticlePtr lisbon, porto, soup, bread, cake;
};

} // namespace

TEST_F(LibrarySearchTest, FollowsSavesRemovalsAndBlogDeletions)
{
    LibrarySearch search(root());
    search.reconcile({travel, cooking});
    // The prefix "tile" finds the word "tiles" inside "*tiles*".
    EXPECT_EQ(titles(search, QStringLiteral("tile")), QStringList{QStringLiteral("A week in Lisbon")});
    EXPECT_EQ(titles(search, QStringLiteral("tiles*")), QStringList{QStringLiteral("A week in Lisbon")})
        << "the text as read, not its Markdown";

    // Only the in-memory text changes. articleSaved must replace the indexed text, so the old word
    // "barley" stops matching and "lentil" starts.
    soup->markdowntext = QStringLiteral("Leeks and lentils.");
    search.articleSaved(*soup);
    EXPECT_TRUE(titles(search, QStringLiteral("barley")).isEmpty());
    EXPECT_EQ(titles(search, QStringLiteral("lentil")), QStringList{QStringLiteral("Soup")});

    // Removal goes by uuid alone. Dropping the cooking blog must remove all of its articles, here
    // shown by "flour" from Bread, while travel's Lisbon is still found.
    search.articlesRemoved({porto->uuid});
    EXPECT_TRUE(titles(search, QStringLiteral("bridges")).isEmpty());
    search.blogRemoved(cooking->uuid);
    EXPECT_TRUE(titles(search, QStringLiteral("flour")).isEmpty());
    EXPECT_EQ(titles(search, QStringLiteral("lisbon")), QStringList{QStringLiteral("A week in Lisbon")});
}

TEST_F(LibrarySearchTest, AStaleOrDamagedIndexIsBroughtBackToTheLibrary)
{
    {
        // The inner scope destroys this search after its index is written, so the next one opens
        // an index file that already exists.
        LibrarySearch search(root());
        search.reconcile({travel, cooking});
        ASSERT_TRUE(search.waitUntilWritten());
    }
    // Changed while the index did not look: one text edited, one article gone, one new.
    bread->markdowntext = QStringLiteral("Rye and caraway.");
    // porto is dropped and Coimbra added only in memory. The second reconcile must notice both,
    // plus Bread's new text, by comparing the index with the blogs it is given.
    travel->articles.removeOne(porto);
    add(travel, QStringLiteral("Coimbra"), QStringLiteral("A river again."));
    {
        LibrarySearch search(root());
        search.reconcile({travel, cooking});
        EXPECT_EQ(titles(search, QStringLiteral("caraway")), QStringList{QStringLiteral("Bread")});
        EXPECT_TRUE(titles(search, QStringLiteral("flour")).isEmpty());
        EXPECT_TRUE(titles(search, QStringLiteral("bridges")).isEmpty());
        EXPECT_EQ(titles(search, QStringLiteral("river")), QStringList{QStringLiteral("Coimbra")});
    }
    // Damaged: made anew and filled again.
    QFile file(root() + QLatin1Char('/') + SearchIndex::fileName());
    // The index file is overwritten with 8192 'x' bytes and the "-wal" file beside it is removed,
    // so only unreadable content remains. reconcile must rebuild the index from the blogs.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    file.close();
    QFile::remove(file.fileName() + QStringLiteral("-wal"));
    LibrarySearch search(root());
    search.reconcile({travel, cooking});
    EXPECT_EQ(titles(search, QStringLiteral("eggs sugar")), QStringList{QStringLiteral("Cake")});
}

TEST_F(LibrarySearchTest, NoOlderSearchIsAnsweredAfterANewerOne)
{
    LibrarySearch search(root());
    search.reconcile({travel, cooking});
    ASSERT_TRUE(search.waitUntilWritten());
    QList<int> answered;
    QObject context;
    QObject::connect(&search, &LibrarySearch::found, &context,
                     [&](int number, const QString&, const QList<SearchIndex::Hit>&, bool) { answered.append(number); });
    int last = 0;
    // Five searches are started one after another without waiting, as if typed key by key. Only
    // the last number is kept.
    for (const char* typed : {"l", "le", "lee", "leek", "leeks"}) {
        last = search.search(QString::fromLatin1(typed));
    }
    ASSERT_TRUE(waitUntil([&] { return answered.contains(last); }));
    // A later answer to an older search would come after the newest one.
    search.search(QStringLiteral("leeks"));
    ASSERT_TRUE(waitUntil([&] { return answered.contains(last + 1); }));
    // Without the newest answer, the last one left must be the fifth search's. An older search
    // answered after it would have shown up here instead.
    answered.removeLast();
    EXPECT_EQ(answered.last(), last);
    // How many of the older searches the reader reached before a newer one came depends on
    // how the threads are scheduled; what holds always is that none is answered after a newer
    // one, nor twice.
    for (qsizetype i = 1; i < answered.size(); ++i) {
        EXPECT_LT(answered.at(i - 1), answered.at(i)) << "an older search was answered after a newer one";
    }
}

TEST_F(LibrarySearchTest, ManyHitsComeAtOnceAndTheirLaterPassagesFollow)
{
    // Eight more matching articles than firstPassages, all with the same text, so every one
    // matches "harb".
    for (int i = 0; i < SearchIndex::firstPassages + 8; ++i) {
        add(travel, QStringLiteral("Day %1").arg(i), QStringLiteral("Ferries leave the harbour early."));
    }
    LibrarySearch search(root());
    search.reconcile({travel, cooking});
    ASSERT_TRUE(search.waitUntilWritten());
    QList<SearchIndex::Hit> hits;
    QStringList later;
    int laterFrom = -1;
    QObject context;
    QObject::connect(&search, &LibrarySearch::found, &context,
                     [&](int, const QString&, const QList<SearchIndex::Hit>& found, bool) { hits = found; });
    QObject::connect(&search, &LibrarySearch::passagesFound, &context, [&](int, int from, const QStringList& passages) {
        laterFrom = from;
        later = passages;
    });
    search.search(QStringLiteral("harb"));
    // The later passages are awaited, not the hits, because they are sent after the first answer.
    ASSERT_TRUE(waitUntil([&] { return !later.isEmpty(); }));
    ASSERT_EQ(hits.size(), SearchIndex::firstPassages + 8);
    EXPECT_FALSE(hits.at(SearchIndex::firstPassages - 1).snippet.isEmpty());
    // Only the first firstPassages hits carry a snippet. If firstPassages were 10, hits 0 to 9
    // would have snippets, hits 10 to 17 would be empty, and passagesFound would bring those 8
    // passages from index 10.
    EXPECT_TRUE(hits.at(SearchIndex::firstPassages).snippet.isEmpty()) << "left for the second answer";
    EXPECT_EQ(laterFrom, SearchIndex::firstPassages);
    ASSERT_EQ(later.size(), 8);
    // Each passage must show the full word with marks around it, though only the prefix "harb" was
    // searched.
    const QString marked = QString(SearchIndex::markBegin) + QStringLiteral("harbour") + SearchIndex::markEnd;
    for (const QString& passage : later) {
        EXPECT_TRUE(passage.contains(marked)) << passage.toStdString();
    }
}
