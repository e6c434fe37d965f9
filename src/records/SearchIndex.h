#pragma once

// The library-wide search index: a file of its own beside the store (search-index.sqlite),
// derived from it and never touching it. An FTS5 table holds every article's title and
// readable text, keyed by the article's UUID text, with a fingerprint per article so that
// an index that drifted from the store is found and brought back. Each thread opens its own.

#include "records/DateTime.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>

struct sqlite3;

class SearchIndex final
{
public:
    // What the index holds of one article.
    struct Entry
    {
        Uuid article;
        Uuid blog;
        QString title;
        QString body; // the readable text, without Markdown syntax
        DateTime date;
        QByteArray fingerprint; // changes whenever what the entry is made from changes
    };

    // One article found; its title and snippet with the matched words between markBegin and
    // markEnd (characters that never occur in an article).
    struct Hit
    {
        Uuid article;
        Uuid blog;
        QString title;
        QString snippet; // empty until its passage is asked for
        DateTime date;
        qint64 row = 0; // the index's own row, to ask for the passage later
    };
    static constexpr QChar markBegin = QChar(0x2);
    static constexpr QChar markEnd = QChar(0x3);

    static QString fileName() { return QStringLiteral("search-index.sqlite"); }

    // The one writer checks the file and makes it anew when needed; readers (the searches)
    // only open what the writer made.
    enum class Access { Write, Read };

    // Opens the index in `folder`. For writing, a missing file is created, and one that is
    // damaged, of another format or not an index at all is replaced by an empty one
    // (wasReset() says so: every article must then be put again). For reading, anything but
    // a sound index leaves it closed.
    SearchIndex(const QString& folder, Access access);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    bool wasReset() const { return m_reset; }

    // Each change is one transaction; a failure throws StoreError.
    void put(const Entry& entry);
    void put(const QList<Entry>& entries);
    void remove(const QList<Uuid>& articles);
    void removeBlog(const Uuid& blog);

    // Every article the index holds, with its fingerprint.
    QHash<Uuid, QByteArray> fingerprints() const;

    // The articles whose title or text hold every word typed, each also as the start of a
    // longer word, accents ignored: titles weigh more than text, newest first among equals.
    // Any punctuation typed is only a separator. The first `passages` hits come with their
    // passage (the costly part: each is found in the article's whole text); addPassages()
    // gives the others theirs. Throws StoreError when interrupted.
    QList<Hit> search(const QString& words, int limit = 200, int passages = firstPassages) const;
    // Enough passages to fill a window's list at once.
    static constexpr int firstPassages = 20;
    // Gives hits [from, from + count) of a search for `words` their passages. Throws
    // StoreError when interrupted.
    void addPassages(const QString& words, QList<Hit>& hits, qsizetype from, qsizetype count) const;
    // From any thread: stops the search running on this index now.
    void interrupt();

    // The FTS5 query for what was typed: each word quoted as a prefix, all required; empty
    // when nothing searchable was typed.
    static QString matchExpression(const QString& words);
    // Where in `text` the first word that begins with one of the words typed lies, as the
    // index matches them (case and accents ignored): its start and the length of the part
    // typed; {-1, 0} when there is none.
    static std::pair<qsizetype, qsizetype> firstMatch(const QString& text, const QString& words);

private:
    bool open(const QString& path, Access access);
    bool hasCurrentFormat(bool checkContents) const;
    void createTables();
    void close();
    // The best `limit` hits for an FTS5 query, without their passages.
    QList<Hit> rankedHits(const QString& match, int limit) const;

    sqlite3* m_db = nullptr;
    bool m_reset = false;
};
