// The library-wide search on 10,000 articles of about 5 KB: query latency of one-, two- and
// three-word prefix queries as the search window asks them (p99, target <= 16 ms), a full build of
// the index as a first start makes it against inserting the same texts into a bare FTS5 table
// (target <= 2x), and the index update after one save (median, target <= 2 ms).
#include "model/LibrarySearch.h"
#include "publish/SearchText.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SearchIndex.h"
#include "records/Statement.h"

#include "Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int articleCount = 10000;

const QStringList& vocabulary()
{
    static const QStringList words = [] {
        QStringList made;
        QRandomGenerator random(7);
        const QString letters = QStringLiteral("abcdefghijklmnoprstuvwyzéü");
        for (int i = 0; i < 20000; ++i) {
            QString word;
            const int length = 3 + int(random.bounded(8));
            for (int c = 0; c < length; ++c) {
                word += letters.at(int(random.bounded(letters.size())));
            }
            made.append(word);
        }
        return made;
    }();
    return words;
}

// About 5 KB of Markdown: a heading, paragraphs with some emphasis and a list.
QString articleText(QRandomGenerator& random)
{
    QString text = QStringLiteral("# ");
    const auto word = [&] { return vocabulary().at(int(random.bounded(vocabulary().size()))); };
    for (int i = 0; i < 5; ++i) {
        text += word() + QLatin1Char(' ');
    }
    text += QStringLiteral("\n\n");
    while (text.size() < 5000) {
        for (int i = 0; i < 60; ++i) {
            text += (i % 17 == 3 ? QStringLiteral("*") + word() + QStringLiteral("*") : word()) + QLatin1Char(' ');
        }
        text += QStringLiteral("\n\n- ") + word() + QStringLiteral("\n- ") + word() + QStringLiteral("\n\n");
    }
    return text;
}

// Processor time of the whole process so far (every thread), in milliseconds: steadier than the
// wall clock on a machine that is busy with other work.
double processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double p99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

// The wall and processor milliseconds of inserting the texts into a bare FTS5 table.
std::pair<double, double> bareInsertMs(const QString& folder, const QList<SearchIndex::Entry>& entries)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(folder + QStringLiteral("/bare.sqlite")).constData(), &db);
    execute(db, "PRAGMA journal_mode = WAL");
    execute(db, "CREATE VIRTUAL TABLE bare USING fts5(title, body)");
    QElapsedTimer timer;
    timer.start();
    const double processorStart = processorMs();
    execute(db, "BEGIN");
    {
        Statement insert(db, "INSERT INTO bare(title, body) VALUES(?, ?)");
        for (const SearchIndex::Entry& entry : entries) {
            insert.bind(1, entry.title);
            insert.bind(2, entry.body);
            insert.run();
            insert.reset();
        }
    }
    execute(db, "COMMIT");
    const std::pair<double, double> ms{timer.nsecsElapsed() / 1e6, processorMs() - processorStart};
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QRandomGenerator random(42);
    const Uuid blog = Uuid::create();
    QList<Article> articles;
    for (int i = 0; i < articleCount; ++i) {
        articles.append(Article(Uuid::create(), vocabulary().at(i) + QStringLiteral(" notes"), QStringLiteral("Ann"),
                                blog, articleText(random), DateTime(7.0e8 + i * 60.0), true));
    }

    // The full build as a first start makes it: the library handed to the search, which makes
    // every readable text and fingerprint and puts them in batches on its writer thread.
    auto library = std::make_shared<Blog>();
    library->uuid = blog;
    for (const Article& article : articles) {
        library->articles.append(std::make_shared<Article>(article));
    }
    QElapsedTimer timer;
    timer.start();
    const double processorStart = processorMs();
    {
        LibrarySearch search(dir.path());
        search.reconcile({library});
        search.waitUntilWritten(3600 * 1000);
    }
    const double buildMs = timer.nsecsElapsed() / 1e6;
    const double buildProcessorMs = processorMs() - processorStart;
    QList<SearchIndex::Entry> entries;
    entries.reserve(articles.size());
    timer.restart();
    for (const Article& article : articles) {
        entries.append(searchEntryFor(article));
    }
    const double entriesMs = timer.nsecsElapsed() / 1e6;
    const auto [bareMs, bareProcessorMs] = bareInsertMs(dir.path(), entries);
    std::printf("search: full build of %d articles %.0f ms (readable texts alone %.0f ms) vs bare FTS5 insert "
                "%.0f ms: %.2fx (target <= 2x); processor time %.0f ms vs %.0f ms: %.2fx\n",
                articleCount, buildMs, entriesMs, bareMs, buildMs / bareMs, buildProcessorMs, bareProcessorMs,
                buildProcessorMs / bareProcessorMs);
    SearchIndex index(dir.path(), SearchIndex::Access::Write);

    // Queries: prefixes of words the articles hold, on a reader of its own.
    SearchIndex reader(dir.path(), SearchIndex::Access::Read);
    for (int words = 1; words <= 3; ++words) {
        std::vector<double> times;
        QString slowest;
        double slowestMs = 0;
        for (int q = 0; q < 300; ++q) {
            const Article& source = articles.at(int(random.bounded(articleCount)));
            const QStringList parts = source.markdowntext.split(QRegularExpression(QStringLiteral("[\\s*#-]+")),
                                                                Qt::SkipEmptyParts);
            QStringList typed;
            for (int w = 0; w < words; ++w) {
                const QString& part = parts.at(int(random.bounded(parts.size())));
                typed.append(part.left(std::max<qsizetype>(3, part.size() - 2)));
            }
            QElapsedTimer one;
            one.start();
            reader.search(typed.join(QLatin1Char(' ')));
            times.push_back(one.nsecsElapsed() / 1e6);
            if (times.back() > slowestMs) {
                slowestMs = times.back();
                slowest = typed.join(QLatin1Char(' '));
            }
        }
        std::printf("search: %d-word prefix queries: median %.2f ms, p99 %.2f ms (target p99 <= 16 ms); slowest "
                    "%.2f ms: \"%s\"\n",
                    words, median(times), p99(times), slowestMs, qPrintable(SearchIndex::matchExpression(slowest)));
    }

    // One save: the article's entry made and put.
    std::vector<double> updates;
    for (int i = 0; i < 200; ++i) {
        Article& article = articles[int(random.bounded(articleCount))];
        article.markdowntext += QStringLiteral(" more");
        QElapsedTimer one;
        one.start();
        index.put(searchEntryFor(article));
        updates.push_back(one.nsecsElapsed() / 1e6);
    }
    std::printf("search: index update after one save: median %.2f ms, p99 %.2f ms (target <= 2 ms)\n",
                median(updates), p99(updates));
    return 0;
}
