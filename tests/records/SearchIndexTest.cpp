/*
 * Tests for SearchIndex, a full-text index of articles kept in a file under the fixture root and
 * opened for Write or Read. SetUp writes six articles in two blogs through a writer, and found()
 * opens a fresh reader and returns article ids in rank order. The tests cover how typed words
 * match (accents, case, prefixes, stray punctuation), title weighting and highlight marks, and
 * snippets filled in later by addPassages(). They also cover replacing and removing entries with
 * their fingerprints, remaking a damaged file, interrupting a search from another thread, and the
 * static firstMatch().
 */
#include "records/SearchIndex.h"
#include "records/StoreError.h"
#include "support/TempEnv.h"

#include <QFile>
#include <atomic>
#include <thread>

namespace {

class SearchIndexTest : public TempEnvTest
{
protected:
    // Six articles in two blogs (a word needs company to weigh something in the ranking).
    void SetUp() override
    {
        // The base SetUp must run first because root() comes from it.
        TempEnvTest::SetUp();
        SearchIndex index(root(), SearchIndex::Access::Write);
        ASSERT_TRUE(index.isOpen());
        // A freshly created index reports a reset, the signal that every article has to be put
        // into it.
        EXPECT_TRUE(index.wasReset()) << "a new index needs every article";
        index.put({entry(cafe, travel, QStringLiteral("Café mornings"), QStringLiteral("Coffee in Lisbon."), 10),
                   entry(travelling, travel, QStringLiteral("On the road"),
                         QStringLiteral("Travelling light with a c++ book and a self-host guide."), 20),
                   entry(soup, cooking, QStringLiteral("Soup"), QStringLiteral("Leeks, NOT potatoes. A lisbon recipe."), 30),
                   entry(bread, cooking, QStringLiteral("Bread"), QStringLiteral("Flour and water and lisbon salt."), 40),
                   entry(older, travel, QStringLiteral("Harbour"), QStringLiteral("The harbour at dawn."), 50),
                   entry(newer, travel, QStringLiteral("Harbour"), QStringLiteral("The harbour at dawn."), 60)});
    }

    // The fingerprint is the first 8 bytes of the id's UTF-8 text, which lets fingerprints() be
    // compared against a known value later on.
    static SearchIndex::Entry entry(const Uuid& id, const Uuid& blog, const QString& title, const QString& body,
                                    double date)
    {
        return {id, blog, title, body, DateTime(date), id.text().toUtf8().left(8)};
    }

    QList<Uuid> found(const QString& words) const
    {
        // A separate reader is opened on every call, so it sees each put and remove the test has
        // just made through its own writer.
        SearchIndex index(root(), SearchIndex::Access::Read);
        QList<Uuid> ids;
        for (const SearchIndex::Hit& hit : index.search(words)) {
            ids.append(hit.article);
        }
        return ids;
    }

    // These are default member initializers, so each test gets new ids, and they are already set
    // when SetUp uses them.
    const Uuid travel = Uuid::create();
    const Uuid cooking = Uuid::create();
    const Uuid cafe = Uuid::create();
    const Uuid travelling = Uuid::create();
    const Uuid soup = Uuid::create();
    const Uuid bread = Uuid::create();
    const Uuid older = Uuid::create();
    const Uuid newer = Uuid::create();
};

} // namespace

TEST_F(SearchIndexTest, FindsWordsAccentsPrefixesAndAnyPunctuationSafely)
{
    struct Case
    {
        const char* typed;
        QList<Uuid> expected; // in rank order; empty: nothing
    };
    // Accents and case fold ("CAFÉ" finds "Café"), and a short word matches as a prefix. Quotes,
    // parentheses, OR, NOT and * count as plain text, never query syntax: "leeks NOT" finds the
    // soup because its body holds the word NOT. Every typed word must occur, so "flour nothing"
    // finds nothing. The two harbour articles have identical texts, and the one dated 60 ranks
    // before the one dated 50.
    const Case cases[] = {
        {"cafe", {cafe}},
        {"CAFÉ", {cafe}},
        {"trav", {travelling}},
        {"c++ book", {travelling}},
        {"self-host", {travelling}},
        {"leeks NOT", {soup}},
        {"\"", {}},
        {"\"leeks", {soup}},
        {"qt: (a OR b) *", {}},
        {"harbour dawn", {newer, older}},
        {"flour water", {bread}},
        {"flour nothing", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        // found() must return a list for each case, including empty input and a lone quote, and
        // must not throw.
        EXPECT_EQ(found(QString::fromUtf8(c.typed)), c.expected) << c.typed;
    }
}

TEST_F(SearchIndexTest, TitlesWeighMoreAndTheMatchIsMarked)
{
    SearchIndex index(root(), SearchIndex::Access::Write);
    const Uuid notes = Uuid::create();
    // "Lisbon" now appears in one title and in three bodies (cafe, soup, bread), hence four hits,
    // with the title match ranked first.
    index.put(entry(notes, travel, QStringLiteral("Lisbon notes"), QStringLiteral("Seen twice."), 1));
    const QList<SearchIndex::Hit> hits = index.search(QStringLiteral("lisb"));
    ASSERT_EQ(hits.size(), 4);
    EXPECT_EQ(hits.first().article, notes) << "the word in a title before the same word in texts";
    // The whole word "Lisbon" is wrapped in the marks, even though only "lisb" was typed.
    const QString marked = QString(SearchIndex::markBegin) + QStringLiteral("Lisbon") + SearchIndex::markEnd;
    EXPECT_EQ(hits.first().title, marked + QStringLiteral(" notes"));
    // value(0) gives a default Hit when nothing matches, so the checks below fail instead of
    // crashing.
    const SearchIndex::Hit body = index.search(QStringLiteral("coffee")).value(0);
    EXPECT_EQ(body.article, cafe);
    EXPECT_EQ(body.snippet, QString(SearchIndex::markBegin) + QStringLiteral("Coffee") + SearchIndex::markEnd +
                                QStringLiteral(" in Lisbon."));
    EXPECT_EQ(body.title, QStringLiteral("Café mornings"));
    EXPECT_EQ(body.blog, travel);
    EXPECT_EQ(body.date, DateTime(10));
}

TEST_F(SearchIndexTest, PassagesLeftOutOfTheFirstAnswerAreTheOnesAFullSearchGives)
{
    SearchIndex index(root(), SearchIndex::Access::Write);
    // Article i has i*10 copies of "Boats. " before the harbour words, so the match lies ever
    // deeper in longer texts.
    for (int i = 0; i < 12; ++i) {
        index.put(entry(Uuid::create(), travel, QStringLiteral("Quay %1").arg(i),
                        QStringLiteral("Boats. ").repeated(i * 10) + QStringLiteral("Nets by the harbour wall."), 100 + i));
    }
    // A two-letter prefix, a single letter (no prefix index of its own) and two words.
    for (const QString& words : {QStringLiteral("ha"), QStringLiteral("h"), QStringLiteral("harb wall")}) {
        const QList<SearchIndex::Hit> whole = index.search(words, 200, 200);
        // The third argument limits snippets to the leading hits: with 3, hit 3 onward has an
        // empty snippet, while the hit count equals that of the full search.
        QList<SearchIndex::Hit> first = index.search(words, 200, 3);
        ASSERT_EQ(first.size(), whole.size()) << words.toStdString();
        ASSERT_GT(whole.size(), 5) << words.toStdString();
        EXPECT_TRUE(first.at(3).snippet.isEmpty()) << words.toStdString();
        // This fills snippets for rows 3 and 4 only. The next call starts at 5 and asks for as
        // many rows as the list holds, which runs past its end.
        index.addPassages(words, first, 3, 2);
        EXPECT_TRUE(first.at(5).snippet.isEmpty()) << "only the rows asked for";
        index.addPassages(words, first, 5, first.size());
        for (qsizetype i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(first.at(i).article, whole.at(i).article) << words.toStdString() << " " << i;
            EXPECT_EQ(first.at(i).snippet, whole.at(i).snippet) << words.toStdString() << " " << i;
            // After both calls, each row must match the full search in article and snippet, and
            // every snippet carries a mark.
            EXPECT_TRUE(whole.at(i).snippet.contains(SearchIndex::markBegin)) << words.toStdString() << " " << i;
        }
    }
}

TEST_F(SearchIndexTest, PutReplacesAndRemovalsTakeArticlesAndBlogsOut)
{
    SearchIndex index(root(), SearchIndex::Access::Write);
    // Putting an existing id replaces that entry: "leeks" is gone, "barley" is found, and the
    // count stays at 6.
    index.put(entry(soup, cooking, QStringLiteral("Soup"), QStringLiteral("Now with barley."), 30));
    EXPECT_EQ(found(QStringLiteral("leeks")), QList<Uuid>());
    EXPECT_EQ(found(QStringLiteral("barley")), QList<Uuid>{soup});
    EXPECT_EQ(index.fingerprints().size(), 6);

    index.remove({cafe});
    EXPECT_EQ(found(QStringLiteral("cafe")), QList<Uuid>());
    // removeBlog() drops every article of that blog (soup and bread); with cafe already removed, 6
    // − 1 − 2 leaves 3.
    index.removeBlog(cooking);
    EXPECT_EQ(found(QStringLiteral("barley flour")), QList<Uuid>());
    EXPECT_EQ(found(QStringLiteral("bread")), QList<Uuid>());
    const QHash<Uuid, QByteArray> left = index.fingerprints();
    EXPECT_EQ(left.size(), 3);
    EXPECT_EQ(left.value(travelling), travelling.text().toUtf8().left(8));
}

TEST_F(SearchIndexTest, ADamagedOrForeignFileIsMadeAnewAndReadersNeverOpenIt)
{
    const QString path = root() + QLatin1Char('/') + SearchIndex::fileName();
    {
        // Reopening a sound index for writing keeps its six entries and reports no reset.
        SearchIndex again(root(), SearchIndex::Access::Write);
        EXPECT_FALSE(again.wasReset()) << "a sound index is kept";
        EXPECT_EQ(again.fingerprints().size(), 6);
    }
    for (const QByteArray& content : {QByteArray("not a database at all"), QByteArray()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // The -wal file is deleted so no leftover log is applied to the replaced bytes.
        QFile::remove(path + QStringLiteral("-wal"));
        SearchIndex reader(root(), SearchIndex::Access::Read);
        // A reader refuses a file that is not a sound index, while a writer remakes it empty and
        // reports a reset.
        EXPECT_FALSE(reader.isOpen()) << content.constData();
        SearchIndex writer(root(), SearchIndex::Access::Write);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.wasReset()) << content.constData();
        EXPECT_TRUE(writer.fingerprints().isEmpty());
        EXPECT_TRUE(writer.search(QStringLiteral("harbour")).isEmpty());
    }
}

TEST_F(SearchIndexTest, AnInterruptedSearchStopsWithAnError)
{
    SearchIndex index(root(), SearchIndex::Access::Write);
    QList<SearchIndex::Entry> many;
    // There are 3000 long bodies, so a one-letter search runs long enough for an interrupt to land
    // during it.
    for (int i = 0; i < 3000; ++i) {
        many.append(entry(Uuid::create(), travel, QStringLiteral("Walk %1").arg(i),
                          QStringLiteral("walking wandering wayfaring words ").repeated(40), 100 + i));
    }
    index.put(many);
    SearchIndex reader(root(), SearchIndex::Access::Read);
    std::atomic<bool> stop{false};
    // The interrupt races with the search, so it is sent over and over, and up to 20 searches are
    // tried.
    std::thread interrupter([&] {
        while (!stop) {
            reader.interrupt();
            std::this_thread::yield();
        }
    });
    bool interrupted = false;
    for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
        try {
            reader.search(QStringLiteral("w"), 5000);
        } catch (const StoreError&) {
            interrupted = true;
        }
    }
    // The interrupting thread is stopped and joined first, so the final search cannot be hit.
    stop = true;
    interrupter.join();
    EXPECT_TRUE(interrupted);
    // The same reader still searches after the interruption, and the second argument caps the hits
    // at 10.
    EXPECT_EQ(reader.search(QStringLiteral("wayf"), 10).size(), 10) << "the next search runs";
}

TEST(SearchIndexMatch, TheFirstWordBeginningWithAWordTypedIsFoundAsTheIndexFindsIt)
{
    const struct
    {
        const char* text;
        const char* words;
        qsizetype start;
        qsizetype length;
    } cases[] = {
        {"Mornings in the Café de Paris", "cafe", 16, 4},
        {"# Travelling light", "TRAV", 2, 4},
        {"untravelled roads, then travel", "trav", 24, 4},
        {"Leeks and barley", "barl leek", 0, 4},
        {"c++ and more", "c++", 0, 1},
        {"nothing here", "absent", -1, 0},
        {"anything", "\"", -1, 0},
    };
    for (const auto& c : cases) {
        // firstMatch() returns the start and length of the first place where a word of the text
        // begins with a typed word, ignoring case and accents. The length is that of the typed
        // part, e.g. 16 and 4 for "cafe" in "Café". "untravelled" does not count, so "trav" lands
        // at 24. The earliest place over all typed words wins ("leek" at 0). Only "c" of "c++"
        // counts, giving length 1. No match gives -1 and 0.
        const auto [start, length] = SearchIndex::firstMatch(QString::fromUtf8(c.text), QString::fromUtf8(c.words));
        EXPECT_EQ(start, c.start) << c.text << " / " << c.words;
        EXPECT_EQ(length, c.length) << c.text << " / " << c.words;
    }
}
