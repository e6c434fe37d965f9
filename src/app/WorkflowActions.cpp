// The commands that run the window's own workflows: publish, export and import.
#include "app/CommandActions.h"

#include "app/ConsoleWindow.h"
#include "model/ArchiveCommands.h"
#include "model/MarkdownFolderCommands.h"
#include "model/Model.h"
#include "model/NewBlog.h"
#include "model/PublishWorkflows.h"
#include "platform/Keychain.h"
#include "records/Article.h"
#include "records/Blog.h"

#include <QFileInfo>

namespace CommandActions {

namespace {

// A key that would not open without a passphrase, and none in the keychain: say where it goes.
void explainMissingPassphrase(ConsoleWindow& window, const Blog& blog)
{
    // Looks through the recorded errors for the passphrase failure, and prints the advice only
    // when the keychain has no entry for this blog. It returns after the first match, so the
    // advice is printed once.
    for (const QString& error : window.errors()) {
        if (error.contains(QStringLiteral("could not be read without a passphrase")) &&
            !Keychain::instance()->read(blog.passphraseAccount())) {
            // From cron there may be no session bus, and so no keychain to ask.
            const QString unreachable =
                qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                    ? QStringLiteral(
                          " (no keychain is reachable: DBUS_SESSION_BUS_ADDRESS is not set)")
                    : QString();
            printProblem(QStringLiteral("the key's passphrase of blog \"") + blog.nickname +
                         QStringLiteral("\" is not in the keychain") + unreachable +
                         QStringLiteral(
                             "; save it once in the blog's settings in the window, or add the key "
                             "to an SSH agent"));
            return;
        }
    }
}

// Publish All, as the window's menu command; the question it asks is answered by the command.
int publishAll(ConsoleWindow& window, const BlogPtr& blog)
{
    // Yes only to that one question; any other question the workflow asks is answered no.
    window.setAnswer([](const QString& message, const QString&) {
        // Giving --all is the answer to "Publish all articles in this blog?"; files changed on
        // the server since are kept: someone changed them on purpose.
        return message.startsWith(QStringLiteral("Publish all articles in this blog?"));
    });
    // Selected first, because the workflow acts on the current blog.
    window.selectBlog(blog);
    runWorkflow([&window](std::function<void()> done) {
        PublishWorkflows::publishAll(window, std::move(done));
    });
    // Counted as a failure when something went wrong or when the workflow stopped without a
    // notice, as it does after a check or a question answered no.
    if (!window.errors().isEmpty() || window.notices().isEmpty()) {
        explainMissingPassphrase(window, *blog);
        printProblem(QStringLiteral("blog \"") + blog->nickname +
                     QStringLiteral("\" was not published"));
        return ExitStatus::failed;
    }
    printResult(QStringLiteral("Published all articles of blog ") + blog->nickname);
    return ExitStatus::ok;
}

} // namespace

int publish(ConsoleWindow& window, const Invocation& invocation)
{
    // With no operand, `value(0)` gives an empty string, which `blogNamed` reports as no blog of
    // that name.
    const BlogPtr blog = blogNamed(window, invocation.operands.value(0));
    if (!blog) {
        return ExitStatus::failed;
    }
    if (invocation.has(QStringLiteral("--all"))) {
        return publishAll(window, blog);
    }
    // Collected before any publishing, because each publish changes the flag that is tested here.
    QList<ArticlePtr> waiting;
    for (const ArticlePtr& article : blog->articles) {
        if (!article->published) {
            waiting.append(article);
        }
    }
    int published = 0;
    // One at a time, as the window's Publish on each: its own sync, its own notice.
    for (const ArticlePtr& article : std::as_const(waiting)) {
        // Counts taken before each article: it counts as published only when a notice is added and
        // no error is.
        const qsizetype noticesBefore = window.notices().size();
        const qsizetype errorsBefore = window.errors().size();
        window.selectArticle(article);
        runWorkflow([&window](std::function<void()> done) {
            PublishWorkflows::publishArticle(window, std::move(done));
        });
        if (window.errors().size() > errorsBefore || window.notices().size() == noticesBefore) {
            explainMissingPassphrase(window, *blog);
            // With two of five done and the third failing, this says "published 2 of 5 articles".
            printProblem(QStringLiteral("published %1 of %2 articles of blog \"%3\"")
                             .arg(published)
                             .arg(waiting.size())
                             .arg(blog->nickname));
            return ExitStatus::failed;
        }
        ++published;
        printProblem(QStringLiteral("published: ") + article->title.simplified());
    }
    printResult(
        waiting.isEmpty()
            ? QStringLiteral("Nothing needs publishing in blog ") + blog->nickname
            : QStringLiteral("Published %1 %2 of blog %3")
                  .arg(published)
                  .arg(published == 1 ? QStringLiteral("article") : QStringLiteral("articles"))
                  .arg(blog->nickname));
    return ExitStatus::ok;
}

int exportArchive(ConsoleWindow& window, const Invocation& invocation)
{
    const BlogPtr blog = blogNamed(window, invocation.operands.value(0));
    if (!blog) {
        return ExitStatus::failed;
    }
    window.selectBlog(blog);
    const QString path = invocation.operands.value(1);
    // The second operand is the archive path, handed to the workflow as given.
    runWorkflow([&window, &path](std::function<void()> done) {
        ArchiveCommands::exportBlog(window, path, std::move(done));
    });
    if (!window.errors().isEmpty() || window.notices().isEmpty()) {
        printProblem(QStringLiteral("blog \"") + blog->nickname +
                     QStringLiteral("\" was not exported"));
        return ExitStatus::failed;
    }
    // The workflow's own notice becomes the result line.
    printResult(window.lastNotice());
    return ExitStatus::ok;
}

namespace {

// Stores a read blog as it is: the command line has no settings sheet.
NewBlog::SettingsOpener storedAsItIs(ConsoleWindow& window, BlogPtr& imported)
{
    // Saves the blog as it was read, passing it as both blogs with false, then records it in
    // `imported`. The references must outlive the workflow; in both callers they do, since the
    // locals live until `runWorkflow` returns.
    return [&window, &imported](const BlogPtr& blog, const std::optional<QString>&, std::function<void()> completion) {
        NewBlog::settingsSaved(window, blog, blog, false, completion);
        imported = blog;
    };
}

int reportImport(ConsoleWindow& window, const BlogPtr& imported, const QString& path)
{
    // A null `imported` means the workflow never got as far as storing a blog.
    if (!imported || !window.errors().isEmpty()) {
        printProblem(QStringLiteral("nothing was imported from ") + path);
        return ExitStatus::failed;
    }
    printResult(QStringLiteral("Imported blog %1 with %2 %3")
                    .arg(imported->nickname)
                    .arg(imported->articles.size())
                    .arg(imported->articles.size() == 1 ? QStringLiteral("article") : QStringLiteral("articles")));
    return ExitStatus::ok;
}

} // namespace

int importArchive(ConsoleWindow& window, const Invocation& invocation)
{
    const QString path = invocation.operands.value(0);
    // Checked here, before the workflow starts; `importFolder` does not check its folder first.
    if (!QFileInfo(path).isFile()) {
        printProblem(QStringLiteral("Error importing blog: there is no file ") + path);
        return ExitStatus::failed;
    }
    BlogPtr imported;
    const NewBlog::SettingsOpener opener = storedAsItIs(window, imported);
    runWorkflow([&window, &path, &opener](std::function<void()> done) {
        ArchiveCommands::importBlog(window, path, opener, std::move(done));
    });
    return reportImport(window, imported, path);
}

int importFolder(ConsoleWindow& window, const Invocation& invocation)
{
    const QString path = invocation.operands.value(0);
    BlogPtr imported;
    const NewBlog::SettingsOpener opener = storedAsItIs(window, imported);
    runWorkflow([&window, &path, &opener](std::function<void()> done) {
        MarkdownFolderCommands::importFolder(window, path, opener, std::move(done));
    });
    return reportImport(window, imported, path);
}

int exportMarkdown(ConsoleWindow& window, const Invocation& invocation)
{
    const BlogPtr blog = blogNamed(window, invocation.operands.value(0));
    if (!blog) {
        return ExitStatus::failed;
    }
    window.selectBlog(blog);
    const QString folder = invocation.operands.value(1);
    // Jekyll only with --jekyll; any other invocation gets the Hugo layout.
    const auto layout = invocation.has(QStringLiteral("--jekyll")) ? MarkdownFolderCommands::Layout::Jekyll
                                                                   : MarkdownFolderCommands::Layout::Hugo;
    runWorkflow([&window, &folder, layout](std::function<void()> done) {
        MarkdownFolderCommands::exportFolder(window, folder, layout, std::move(done));
    });
    // Uses the same test for success as `exportArchive`: no error and at least one notice.
    if (!window.errors().isEmpty() || window.notices().isEmpty()) {
        printProblem(QStringLiteral("blog \"") + blog->nickname + QStringLiteral("\" was not exported"));
        return ExitStatus::failed;
    }
    printResult(window.lastNotice());
    return ExitStatus::ok;
}

} // namespace CommandActions
