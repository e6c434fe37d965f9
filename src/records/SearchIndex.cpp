#include "records/SearchIndex.h"

#include "platform/DebugLog.h"
#include "records/Statement.h"
#include "records/StoreError.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Raised when the tables or their settings change; an index of another format is built anew.
constexpr int formatVersion = 2;

// A transaction around `work`, rolled back when it throws.
template <typename Work>
void inTransaction(sqlite3* db, Work work)
{
    execute(db, "BEGIN IMMEDIATE");
    try {
        work();
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void requireOpen(sqlite3* db)
{
    if (!db) {
        throw StoreError(QStringLiteral("the search index is not open"));
    }
}

} // namespace

SearchIndex::SearchIndex(const QString& folder, Access access)
{
    const QString path = folder + QLatin1Char('/') + fileName();
    if (open(path, access) && hasCurrentFormat(access == Access::Write)) {
        return;
    }
    close();
    if (access == Access::Read) {
        return;
    }
    // Missing, damaged or of another format: an index is only ever derived, so it starts anew.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(path + suffix);
    }
    m_reset = true;
    if (!open(path, access)) {
        close();
        return;
    }
    try {
        createTables();
    } catch (const StoreError& e) {
        debugLog(QStringLiteral("Search index cannot be made: ") + e.description());
        close();
    }
}

SearchIndex::~SearchIndex()
{
    close();
}

bool SearchIndex::open(const QString& path, Access access)
{
    const int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    // Searches on other threads never wait for the writer; the index is derived from the
    // store, so a commit need not wait for the disk (a lost tail is found and put again).
    return access == Access::Read ||
           (sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(m_db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK);
}

void SearchIndex::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SearchIndex::hasCurrentFormat(bool checkContents) const
{
    try {
        Statement version(m_db, "PRAGMA user_version");
        if (!version.step() || version.int64At(0) != formatVersion) {
            return false;
        }
        Statement marks(m_db, "SELECT count(*) FROM marks");
        if (!marks.step()) {
            return false;
        }
        if (checkContents) {
            Statement check(m_db, "INSERT INTO docs(docs, rank) VALUES('integrity-check', 0)");
            check.run();
        }
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void SearchIndex::createTables()
{
    inTransaction(m_db, [this] {
        execute(m_db, "CREATE VIRTUAL TABLE docs USING fts5(uuid UNINDEXED, blog UNINDEXED, date UNINDEXED, "
                      "title, body, tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3')");
        // Which docs row holds an article (an FTS5 table looks rows up only by rowid).
        execute(m_db, "CREATE TABLE marks(uuid TEXT PRIMARY KEY, blog TEXT NOT NULL, row INTEGER NOT NULL, "
                      "fingerprint BLOB NOT NULL) WITHOUT ROWID");
        execute(m_db, "CREATE INDEX marks_by_blog ON marks(blog)");
        // Titles weigh ten times the text; the three unindexed columns count for nothing. As the
        // table's own rank, so that a search sorts inside the index and marks only what it gives.
        execute(m_db, "INSERT INTO docs(docs, rank) VALUES('rank', 'bm25(0.0, 0.0, 0.0, 10.0, 1.0)')");
        // The terms of a batch are gathered in memory up to this size before they are written:
        // with the default (1 MB) a batch of articles is written as dozens of small segments
        // that are merged again and again, which more than doubles a build.
        execute(m_db, "INSERT INTO docs(docs, rank) VALUES('hashsize', 67108864)");
        execute(m_db, QByteArray("PRAGMA user_version = " + QByteArray::number(formatVersion)).constData());
    });
}

namespace {

// Takes articles' rows out of the docs table, its two statements prepared once for a whole
// transaction.
class RowDrop
{
public:
    explicit RowDrop(sqlite3* db)
        : m_find(db, "SELECT row FROM marks WHERE uuid = ?"), m_drop(db, "DELETE FROM docs WHERE rowid = ?")
    {
    }

    // The article's row, when the index holds one.
    void dropRowOf(const QString& article)
    {
        m_find.bind(1, article);
        if (m_find.step()) {
            dropRow(m_find.int64At(0));
        }
        m_find.reset();
    }

    void dropRow(qint64 row)
    {
        m_drop.bindRowId(1, row);
        m_drop.run();
        m_drop.reset();
    }

private:
    Statement m_find;
    Statement m_drop;
};

} // namespace

void SearchIndex::put(const Entry& entry)
{
    put(QList<Entry>{entry});
}

void SearchIndex::put(const QList<Entry>& entries)
{
    requireOpen(m_db);
    inTransaction(m_db, [&] {
        RowDrop drop(m_db);
        Statement add(m_db, "INSERT INTO docs(uuid, blog, date, title, body) VALUES(?, ?, ?, ?, ?)");
        Statement mark(m_db, "INSERT OR REPLACE INTO marks(uuid, blog, row, fingerprint) VALUES(?, ?, ?, ?)");
        for (const Entry& entry : entries) {
            const QString key = entry.article.text();
            drop.dropRowOf(key);
            add.bind(1, key);
            add.bind(2, entry.blog.text());
            add.bindDouble(3, entry.date.secondsSinceReference());
            add.bind(4, entry.title);
            add.bind(5, entry.body);
            add.run();
            add.reset();
            mark.bind(1, key);
            mark.bind(2, entry.blog.text());
            mark.bindRowId(3, sqlite3_last_insert_rowid(m_db));
            mark.bindBytes(4, entry.fingerprint);
            mark.run();
            mark.reset();
        }
    });
}

void SearchIndex::remove(const QList<Uuid>& articles)
{
    requireOpen(m_db);
    inTransaction(m_db, [&] {
        RowDrop drop(m_db);
        Statement unmark(m_db, "DELETE FROM marks WHERE uuid = ?");
        for (const Uuid& article : articles) {
            drop.dropRowOf(article.text());
            unmark.bind(1, article.text());
            unmark.run();
            unmark.reset();
        }
    });
}

void SearchIndex::removeBlog(const Uuid& blog)
{
    requireOpen(m_db);
    inTransaction(m_db, [&] {
        RowDrop drop(m_db);
        Statement rows(m_db, "SELECT row FROM marks WHERE blog = ?");
        rows.bind(1, blog.text());
        while (rows.step()) {
            drop.dropRow(rows.int64At(0));
        }
        Statement unmark(m_db, "DELETE FROM marks WHERE blog = ?");
        unmark.bind(1, blog.text());
        unmark.run();
    });
}

QHash<Uuid, QByteArray> SearchIndex::fingerprints() const
{
    requireOpen(m_db);
    QHash<Uuid, QByteArray> found;
    Statement rows(m_db, "SELECT uuid, fingerprint FROM marks");
    while (rows.step()) {
        if (const std::optional<Uuid> id = Uuid::fromText(rows.textAt(0))) {
            found.insert(*id, rows.bytesAt(1));
        }
    }
    return found;
}

QString SearchIndex::matchExpression(const QString& words)
{
    QStringList terms;
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty()) {
            terms.append(QLatin1Char('"') + word + QStringLiteral("\"*"));
            word.clear();
        }
    };
    for (const QChar c : words) {
        // Letters, digits and the marks that accents are made of belong to a word; anything
        // else (quotes and operators included) only separates words.
        if (c.isLetterOrNumber() || c.isMark()) {
            word.append(c);
        } else {
            endWord();
        }
    }
    endWord();
    return terms.join(QLatin1Char(' '));
}

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// One character as the index compares it: its base letter (accents taken off), lower case.
QChar folded(QChar c)
{
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_KD);
    return decomposed.isEmpty() ? c : decomposed.at(0).toCaseFolded();
}

QString foldedText(const QString& text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out[i] = folded(text.at(i));
    }
    return out;
}

} // namespace

std::pair<qsizetype, qsizetype> SearchIndex::firstMatch(const QString& text, const QString& words)
{
    const QString haystack = foldedText(text);
    std::pair<qsizetype, qsizetype> best{-1, 0};
    for (const QString& word : foldedText(words).split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}\\p{M}]+")),
                                                       Qt::SkipEmptyParts)) {
        for (qsizetype at = haystack.indexOf(word); at >= 0; at = haystack.indexOf(word, at + 1)) {
            if (at == 0 || !isWordCharacter(text.at(at - 1))) {
                if (best.first < 0 || at < best.first) {
                    best = {at, word.size()};
                }
                break;
            }
        }
    }
    return best;
}

QList<SearchIndex::Hit> SearchIndex::search(const QString& words, int limit, int passages) const
{
    requireOpen(m_db);
    const QString match = matchExpression(words);
    if (match.isEmpty()) {
        return {};
    }
    QList<Hit> hits = rankedHits(match, limit);
    addPassages(words, hits, 0, passages);
    return hits;
}

QList<SearchIndex::Hit> SearchIndex::rankedHits(const QString& match, int limit) const
{
    Statement query(m_db, "SELECT uuid, blog, date, rank, highlight(docs, 3, char(2), char(3)), rowid "
                          "FROM docs WHERE docs MATCH ? ORDER BY rank LIMIT ?");
    query.bind(1, match);
    query.bindRowId(2, limit);
    QList<std::pair<double, Hit>> ranked;
    while (query.step()) {
        const std::optional<Uuid> article = Uuid::fromText(query.textAt(0));
        const std::optional<Uuid> blog = Uuid::fromText(query.textAt(1));
        if (!article || !blog) {
            continue;
        }
        ranked.append({query.doubleAt(3),
                       {*article, *blog, query.textAt(4), QString(), DateTime(query.doubleAt(2)), query.int64At(5)}});
    }
    // Newest first among equals.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : a.second.date.secondsSinceReference() > b.second.date.secondsSinceReference();
    });
    QList<Hit> hits;
    hits.reserve(ranked.size());
    for (auto& [rank, hit] : ranked) {
        hits.append(std::move(hit));
    }
    return hits;
}

void SearchIndex::addPassages(const QString& words, QList<Hit>& hits, qsizetype from, qsizetype count) const
{
    requireOpen(m_db);
    const qsizetype to = std::min(hits.size(), from + std::max<qsizetype>(count, 0));
    if (from >= to) {
        return;
    }
    // The rows go in as numbers of the index's own, inside one scan of the matches: a row
    // list the table itself were asked for would run the whole match once per row. The
    // unary plus keeps the list out of the table's hands.
    QHash<qint64, qsizetype> wanted;
    QByteArray rows;
    qint64 lowest = hits.at(from).row;
    qint64 highest = lowest;
    for (qsizetype i = from; i < to; ++i) {
        wanted.insert(hits.at(i).row, i);
        rows += (rows.isEmpty() ? "" : ",") + QByteArray::number(hits.at(i).row);
        lowest = std::min(lowest, hits.at(i).row);
        highest = std::max(highest, hits.at(i).row);
    }
    Statement query(m_db, QByteArray("SELECT rowid, snippet(docs, 4, char(2), char(3), '\xE2\x80\xA6', 16) FROM docs "
                                     "WHERE docs MATCH ? AND rowid BETWEEN ? AND ? AND +rowid IN (" +
                                     rows + ")")
                              .constData());
    query.bind(1, matchExpression(words));
    query.bindRowId(2, lowest);
    query.bindRowId(3, highest);
    while (query.step()) {
        if (const auto found = wanted.constFind(query.int64At(0)); found != wanted.constEnd()) {
            hits[found.value()].snippet = query.textAt(1);
        }
    }
}

void SearchIndex::interrupt()
{
    if (m_db) {
        sqlite3_interrupt(m_db);
    }
}
