// The commands that only read the library (list, search) and what every command shares.
#include "app/CommandActions.h"

#include "app/ConsoleWindow.h"
#include "model/ClosingStep.h"
#include "model/LibrarySearch.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <cstdio>

namespace CommandActions {

void printResult(const QString& line)
{
    // Results go to stdout and are flushed line by line, while problems go to stderr.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Hands the workflow a completion callback. When it finishes at once, `done` is already set and no
// loop runs. Otherwise the loop runs only while a closing step is under way, and the callback
// quits it.
void runWorkflow(const std::function<void(std::function<void()>)>& workflow)
{
    QEventLoop loop;
    bool done = false;
    workflow([&] {
        done = true;
        loop.quit();
    });
    // A workflow stopped by a check or a question ends without a task and says nothing more.
    if (!done && ClosingStep::running() > 0) {
        loop.exec();
    }
}

// Takes the blog only when exactly one has the nickname. None, or several, print the reason and
// give null. A missing blog list counts as empty.
BlogPtr blogNamed(ConsoleWindow& window, const QString& nickname)
{
    QList<BlogPtr> named;
    for (const BlogPtr& blog : window.model().blogs.value_or(QList<BlogPtr>())) {
        if (blog->nickname == nickname) {
            named.append(blog);
        }
    }
    if (named.size() == 1) {
        return named.first();
    }
    printProblem(
        named.isEmpty()
            ? QStringLiteral("no blog is named \"") + nickname +
                  QStringLiteral("\" (scrivlet list shows every blog's nickname)")
            : QStringLiteral("%1 blogs are named \"%2\"; give one another nickname in the window")
                  .arg(named.size())
                  .arg(nickname));
    return nullptr;
}

namespace {

QString stateOf(const Article& article)
{
    return article.published ? QStringLiteral("published") : QStringLiteral("needs publishing");
}

} // namespace

int list(ConsoleWindow& window, const Invocation&)
{
    const QList<BlogPtr> blogs = window.model().blogs.value_or(QList<BlogPtr>());
    for (const BlogPtr& blog : blogs) {
        // Counts the articles not yet published, for the header line.
        qsizetype waiting = 0;
        for (const ArticlePtr& article : blog->articles) {
            waiting += article->published ? 0 : 1;
        }
        // Three articles with one unpublished give "name: 3 articles, 1 needs publishing".
        printResult(blog->nickname +
                    QStringLiteral(": %1 %2, %3 %4 publishing")
                        .arg(blog->articles.size())
                        .arg(blog->articles.size() == 1 ? QStringLiteral("article")
                                                        : QStringLiteral("articles"))
                        .arg(waiting)
                        .arg(waiting == 1 ? QStringLiteral("needs") : QStringLiteral("need")));
        for (const ArticlePtr& article : blog->articles) {
            // The state is padded to 16 characters and left-aligned, so the dates line up.
            printResult(QStringLiteral("  %1  %2  %3")
                            .arg(stateOf(*article), -16)
                            .arg(isoDateText(article->publisheddate), article->title.simplified()));
        }
    }
    if (blogs.isEmpty()) {
        // Said on stderr; an empty library is still exit status 0.
        printProblem(QStringLiteral("no blogs yet"));
    }
    return ExitStatus::ok;
}

int search(ConsoleWindow& window, const Invocation& invocation)
{
    // Every operand joins the query, so unquoted words all count.
    const QString words = invocation.operands.join(QLatin1Char(' '));
    const QList<BlogPtr> blogs = window.model().blogs.value_or(QList<BlogPtr>());
    QHash<Uuid, QString> names;
    for (const BlogPtr& blog : blogs) {
        // Maps each hit's blog to a nickname; a hit from an unknown blog prints an empty name.
        names.insert(blog->uuid, blog->nickname);
    }
    // The model brought the index to the library as it started; a big library takes as
    // long as it takes to index the first time.
    if (!window.model().search) {
        printProblem(QStringLiteral("the search index could not be read"));
        return ExitStatus::failed;
    }
    LibrarySearch& index = *window.model().search;
    // Spins until the index reports that it has been written, so the search sees every article.
    while (!index.waitUntilWritten()) {
    }

    QEventLoop loop;
    QList<SearchIndex::Hit> hits;
    bool failed = false;
    // Each search gets a number; `found` may report other searches, so only the one with this
    // number ends the loop.
    const int number = index.search(words);
    QObject::connect(
        &index, &LibrarySearch::found, &loop,
        [&](int n, const QString&, const QList<SearchIndex::Hit>& found, bool searchFailed) {
            if (n == number) {
                hits = found;
                failed = searchFailed;
                loop.quit();
            }
        });
    loop.exec();
    if (failed) {
        printProblem(QStringLiteral("the search index could not be read"));
        return ExitStatus::failed;
    }
    for (const SearchIndex::Hit& hit : std::as_const(hits)) {
        // Removes the highlight markers, which are for the window and not for plain text.
        const QString title =
            QString(hit.title).remove(SearchIndex::markBegin).remove(SearchIndex::markEnd);
        printResult(names.value(hit.blog) + QLatin1Char('\t') + title.simplified() +
                    QLatin1Char('\t') + isoDateText(hit.date));
    }
    // The count goes to stderr, so stdout holds nothing but the hits.
    printProblem(
        QStringLiteral("%1 %2 found")
            .arg(hits.size())
            .arg(hits.size() == 1 ? QStringLiteral("article") : QStringLiteral("articles")));
    return ExitStatus::ok;
}

} // namespace CommandActions
