// Start-up load: Model::startUp against a bare SQLite scan of the same four tables into memory,
// alternating in one process, for the same blogs without pictures, with small ones and with
// large ones. Prints the ratio of the medians and the heap the loaded model holds.
#include "model/Model.h"
#include "platform/DebugLog.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include "Median.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// 20 blogs of 500 articles make 10,000 article rows, and with a picture at every fifth article (a
// % 5 == 0, so 100 per blog) they hold up to 2,000 pictures, which is exactly the count the cases
// ask for.
constexpr int blogCount = 20;
constexpr int articlesPerBlog = 500;

// One store to load: the same blogs and articles, with `imageCount` pictures of `imageBytes`.
struct Case
{
    const char* name;
    int imageCount;
    // Size of each picture's blob in bytes; 0 together with an imageCount of 0 gives the store
    // without pictures.
    int imageBytes;
};

// Writes the rows in the store's own encoding in one transaction (saving them one by one
// through the store would take minutes of fsyncs).
void buildDatabase(const QString& folder, int imageCount, int imageBytes)
{
    {
        // The store is opened and closed in its own scope before the raw connection below opens
        // the same file; the INSERTs that follow assume the tables it leaves there.
        SqliteDB schema(folder);
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder + QStringLiteral("/scrivlet-v2.sqlite")).toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* blogRow = nullptr;
    sqlite3_stmt* fileRow = nullptr;
    sqlite3_stmt* articleRow = nullptr;
    sqlite3_stmt* imageRow = nullptr;
    // The INSERTs list values by position, so they follow the column order and count of the
    // store's tables: 11 for a blog, where only the uuid and the nickname vary, and 7 for an
    // article.
    sqlite3_prepare_v2(db, "INSERT INTO blog VALUES (?, ?, 't', 's', 'a', 'https://example.org', 'h', '/r', 'l', 'p', 'k')", -1, &blogRow, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO file VALUES (?, ?, ?, 'template text BLOG_TITLE_HERE')", -1, &fileRow, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO article VALUES (?, ?, 'Ann', ?, ?, ?, ?)", -1, &articleRow, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO image VALUES (?, ?, ?, ?)", -1, &imageRow, nullptr);
    const QByteArray body = QByteArray("Some *Markdown* text with a [link](https://example.org). ").repeated(20);
    const QByteArray imageData(imageBytes, 'x');
    int images = 0;
    for (int b = 0; b < blogCount; ++b) {
        const QByteArray blogId = Uuid::create().bytes();
        const QByteArray nickname = "blog" + QByteArray::number(b);
        // Ids are bound as 16-byte blobs; SQLITE_TRANSIENT makes SQLite copy them, because each
        // QByteArray is destroyed at the end of its loop iteration.
        sqlite3_bind_blob(blogRow, 1, blogId.constData(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_text(blogRow, 2, nickname.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(blogRow);
        sqlite3_reset(blogRow);
        for (const char* name : {"index.html", "styles.css"}) {
            const QByteArray fileId = Uuid::create().bytes();
            sqlite3_bind_blob(fileRow, 1, fileId.constData(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_blob(fileRow, 2, blogId.constData(), 16, SQLITE_TRANSIENT);
            // The name is a string literal that lives for the whole program, so SQLITE_STATIC
            // needs no copy.
            sqlite3_bind_text(fileRow, 3, name, -1, SQLITE_STATIC);
            sqlite3_step(fileRow);
            sqlite3_reset(fileRow);
        }
        for (int a = 0; a < articlesPerBlog; ++a) {
            const QByteArray articleId = Uuid::create().bytes();
            const QByteArray title = "Article " + QByteArray::number(a);
            // Dates are an hour apart and restart for each blog, so article a of every blog has
            // the same date.
            const QByteArray date = DateTime(7e8 + a * 3600.0).storeText().toUtf8();
            sqlite3_bind_blob(articleRow, 1, articleId.constData(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_text(articleRow, 2, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(articleRow, 3, blogId.constData(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_text(articleRow, 4, date.constData(), -1, SQLITE_TRANSIENT);
            // a % 2 marks every other article, giving the flag column an even split of 0 and 1.
            sqlite3_bind_int(articleRow, 5, a % 2);
            sqlite3_bind_text(articleRow, 6, body.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(articleRow);
            sqlite3_reset(articleRow);
            // Pictures are spread over the articles in order until the case's count is reached,
            // e.g. imageCount 2,000 fills blogs 0 to 19 with 100 each.
            if (images < imageCount && a % 5 == 0) {
                const QByteArray imageId = Uuid::create().bytes();
                const QByteArray name = "img" + QByteArray::number(images) + ".png";
                sqlite3_bind_blob(imageRow, 1, imageId.constData(), 16, SQLITE_TRANSIENT);
                sqlite3_bind_blob(imageRow, 2, articleId.constData(), 16, SQLITE_TRANSIENT);
                sqlite3_bind_text(imageRow, 3, name.constData(), -1, SQLITE_TRANSIENT);
                // SQLITE_STATIC is enough here because imageData lives until the function returns,
                // well after the statement is finalized.
                sqlite3_bind_blob(imageRow, 4, imageData.constData(), imageData.size(), SQLITE_STATIC);
                sqlite3_step(imageRow);
                sqlite3_reset(imageRow);
                ++images;
            }
        }
    }
    // Each statement is finalized before COMMIT, so none of them still holds the transaction open.
    for (sqlite3_stmt* s : {blogRow, fileRow, articleRow, imageRow}) {
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Blob columns go to blobs and every other column to texts; sqlite3_column_text gives integers as
// their decimal text.
struct Row
{
    std::vector<QString> texts;
    std::vector<QByteArray> blobs;
};

// What any loader must at least do: read every row of the four tables into memory.
size_t bareScan(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<Row> rows;
    for (const char* sql : {"SELECT * FROM blog", "SELECT * FROM file", "SELECT * FROM article", "SELECT * FROM image"}) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_BLOB) {
                    row.blobs.emplace_back(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
                } else {
                    row.texts.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                          sqlite3_column_bytes(stmt, i)));
                }
            }
            // The rows are kept until the function returns, so the scan pays for holding the data
            // as a loader would, not only for reading it.
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    // Row count over all four tables, e.g. 20 + 40 + 10,000 + 2,000 = 12,060 with pictures.
    return rows.size();
}

// Blocks of the arena and the ones malloc maps on their own (every allocation of 128 KB or more).
long heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

struct Measured
{
    // Both times are medians over the rounds; heapKb is the largest heap growth seen in any round.
    double modelMs = 0;
    double bareMs = 0;
    long heapKb = 0;
};

Measured measure(const Case& c, const QString& folder)
{
    std::printf("building %d blogs x %d articles, %d images of %d KB...\n", blogCount, articlesPerBlog,
                c.imageCount, c.imageBytes / 1024);
    // Every case builds into the same folder; the folder is removed at the end of measure so the
    // next build starts empty.
    buildDatabase(folder, c.imageCount, c.imageBytes);
    std::vector<double> model;
    std::vector<double> bare;
    Measured result;
    // Five rounds, so each median is the third of the five sorted times; the bare scan and the
    // model load alternate within each round.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const size_t rows = bareScan(folder + QStringLiteral("/scrivlet-v2.sqlite"));
        bare.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // Gives freed heap back to the system between the two loaders, so each starts with no
        // leftovers from the other.
        malloc_trim(0);

        // The baseline is read after the bare scan's rows are freed, so the difference counts only
        // what the Model holds.
        const long before = heapInUseKb();
        timer.restart();
        {
            Model m;
            m.startUp(folder);
            // Time is read inside the scope, so neither the heap reading nor the Model's
            // destructor counts towards the load.
            model.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            // Heap is read while m is still alive, before its destructor frees what it loaded.
            result.heapKb = std::max(result.heapKb, heapInUseKb() - before);
            if (round == 0) {
                std::printf("rows scanned: %zu, blogs loaded: %lld\n", rows, static_cast<long long>(m.blogs->size()));
            }
        }
        malloc_trim(0);
    }
    result.modelMs = median(model);
    result.bareMs = median(bare);
    // The ratio is model over bare, e.g. 150 ms against 100 ms prints 1.50, the target's limit.
    std::printf("%s: Model::startUp median %.1f ms, bare scan median %.1f ms, ratio %.2f (target <= 1.5); "
                "heap held by the loaded model: %.1f MB\n",
                c.name, result.modelMs, result.bareMs, result.modelMs / result.bareMs, result.heapKb / 1024.0);
    QDir(folder).removeRecursively();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The empty handler drops every Qt message, so only the printed figures reach the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir dir;
    DebugLog::setPath(dir.path() + QStringLiteral("/debug.txt"));
    const QString folder = dir.path() + QStringLiteral("/Scrivlet");

    // The first case is the baseline that results.front() is compared against, and the last is the
    // one the 1.2 target reads through results.back(), so their order matters.
    const Case cases[] = {
        {"no pictures", 0, 0},
        {"2,000 pictures of 50 KB", 2000, 50 * 1024},
        {"2,000 pictures of 500 KB", 2000, 500 * 1024},
    };
    std::vector<Measured> results;
    for (const Case& c : cases) {
        results.push_back(measure(c, folder));
    }
    const Measured& none = results.front();
    for (size_t i = 1; i < results.size(); ++i) {
        // std::max(…, 1L) avoids a division by zero when the baseline held under 1 KB; e.g. 40,000
        // KB against 48,000 KB prints x1.20.
        std::printf("%s against none: heap x%.2f, start-up time x%.2f\n", cases[i].name,
                    double(results[i].heapKb) / double(std::max(none.heapKb, 1L)), results[i].modelMs / none.modelMs);
    }
    std::printf("heap with 2,000 pictures of 500 KB against none: x%.2f (target <= 1.2)\n",
                double(results.back().heapKb) / double(std::max(none.heapKb, 1L)));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
    std::printf("process peak RSS: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
