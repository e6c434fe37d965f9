// Article history: the cost of keeping versions when saving, opening a long history, and the
// size of the history file. Saves with history on and off alternate in one process.
#include "platform/DebugLog.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"
#include "records/SqliteDB.h"
#include "records/VersionCodec.h"

#include "Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

// About 10 KB of prose-like Markdown.
QString article10k()
{
    QString text;
    for (int i = 0; text.size() < 10 * 1024; ++i) {
        text += QStringLiteral("Word%1 and some more text, sentence %2. ").arg(i * 7919 % 997).arg(i);
        if (i % 8 == 7) {
            text += QStringLiteral("\n\n");
        }
    }
    return text;
}

// A small edit: a few words typed somewhere, or a few characters taken out.
void smallEdit(QString& text, QRandomGenerator& random)
{
    const auto at = static_cast<qsizetype>(random.bounded(static_cast<quint32>(text.size() - 20)));
    if (random.bounded(3) == 0) {
        text.remove(at, 1 + random.bounded(12));
    } else {
        text.insert(at, QStringLiteral("typed %1 ").arg(random.bounded(100000)));
    }
}

ArticlePtr newArticle()
{
    auto blog = std::make_shared<Blog>();
    return std::make_shared<Article>(blog, QStringLiteral("Bench"), QStringLiteral("Ann"), blog->uuid,
                                     article10k());
}

// Milliseconds for `saves` saves of the article, each after a small edit.
double timeSaves(SqliteDB& db, const ArticlePtr& article, int saves, QRandomGenerator& random)
{
    QElapsedTimer timer;
    double total = 0;
    for (int i = 0; i < saves; ++i) {
        smallEdit(article->markdowntext, random);
        timer.start();
        db.saveArticleRecord(*article);
        total += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DebugLog::setPath(dir.path() + QStringLiteral("/debug.txt"));
    QRandomGenerator random(42);

    // 1. Saving with history on against the same saves with history off.
    {
        const QString offFolder = dir.path() + QStringLiteral("/off");
        const QString onFolder = dir.path() + QStringLiteral("/on");
        SqliteDB off(offFolder);
        SqliteDB on(onFolder);
        HistoryStore history(onFolder);
        on.setArticleSavedObserver([&history](const Article& a) { history.recordArticle(a); });
        const ArticlePtr a = newArticle();
        const ArticlePtr b = newArticle();
        off.saveArticleRecord(*a);
        on.saveArticleRecord(*b);
        std::vector<double> offTimes, onTimes;
        for (int round = 0; round < 15; ++round) {
            offTimes.push_back(timeSaves(off, a, 40, random));
            onTimes.push_back(timeSaves(on, b, 40, random));
        }
        const double offMs = median(offTimes) / 40, onMs = median(onTimes) / 40;
        std::printf("save 10 KB article: history off %.3f ms, history on %.3f ms, ratio %.2f (target <= 1.3)\n",
                    offMs, onMs, onMs / offMs);
    }

    // 2. Opening the history of an article with 10,000 versions.
    {
        const QString folder = dir.path() + QStringLiteral("/long");
        const ArticlePtr article = newArticle();
        {
            HistoryStore history(folder);
            const double start = DateTime::now().unixSeconds() - 10000 * 60.0;
            for (int i = 0; i < 10000; ++i) {
                smallEdit(article->markdowntext, random);
                history.recordArticle(*article, DateTime::fromUnixSeconds(start + i * 60.0));
            }
        }
        // The application opens the history once, at start-up; opening an article's history
        // is the listing and the newest text read from that open store. The cold open (which
        // also checks the file) is reported beside it.
        std::vector<double> ours, cold, bare;
        HistoryStore open(folder);
        for (int round = 0; round < 15; ++round) {
            QElapsedTimer timer;
            timer.start();
            {
                const QList<HistoryStore::Version> versions = open.versions(article->uuid);
                const QString newest = open.versionText(versions.first().id);
                if (versions.size() != 10000 || newest != article->markdowntext) {
                    std::printf("wrong history read back\n");
                    return 1;
                }
            }
            ours.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

            timer.start();
            {
                HistoryStore history(folder);
                if (history.versions(article->uuid).size() != 10000) {
                    std::printf("wrong history read back\n");
                    return 1;
                }
            }
            cold.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

            // Peer: the same rows read with bare SQLite, without decoding any text.
            timer.start();
            sqlite3* db = nullptr;
            sqlite3_open((folder + QStringLiteral("/history.sqlite")).toUtf8().constData(), &db);
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, R"(SELECT "id", "savedat", "title", "author", "publisheddate", "words", "added", "removed" FROM "version" WHERE "article" = ? ORDER BY "id" DESC)", -1, &select, nullptr);
            const QByteArray id = article->uuid.bytes();
            sqlite3_bind_blob(select, 1, id.constData(), 16, SQLITE_STATIC);
            int rows = 0;
            while (sqlite3_step(select) == SQLITE_ROW) {
                rows += sqlite3_column_bytes(select, 2) >= 0 ? 1 : 0;
            }
            sqlite3_finalize(select);
            sqlite3_close(db);
            bare.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("open the history of an article with 10,000 versions (list, newest text): %.1f ms "
                    "(target <= 100 ms); the same with the history file opened and checked first "
                    "%.1f ms; bare SQLite listing %.1f ms\n",
                    median(ours), median(cold), median(bare));
    }

    // 3. Size of the history for 1,000 saves of a 10 KB article, each a small edit.
    {
        const QString folder = dir.path() + QStringLiteral("/size");
        const ArticlePtr article = newArticle();
        qint64 wholeCopies = 0;
        {
            HistoryStore history(folder);
            for (int i = 0; i < 1000; ++i) {
                smallEdit(article->markdowntext, random);
                history.recordArticle(*article);
                wholeCopies += VersionCodec::compress(article->markdowntext.toUtf8()).size();
            }
        } // closing the last connection folds the write-ahead log into the file
        const qint64 size = QFileInfo(folder + QStringLiteral("/history.sqlite")).size();
        std::printf("history of 1,000 small edits of a 10 KB article: %.0f KB (target <= 1024 KB); "
                    "whole compressed copies would take %.0f KB\n",
                    size / 1024.0, wholeCopies / 1024.0);
    }
    return 0;
}
