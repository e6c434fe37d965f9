// The scrivlet program's commands, run as a script would run them, against a real sshd.
#include "app/StoreGuard.h"
#include "platform/SecretServiceKeychain.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"
#include "support/SshServer.h"
#include "ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The record of one run of the program: its exit code, or -1 when it did not exit normally, and
// everything it wrote to standard output and standard error, decoded as UTF-8.
struct Outcome
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the built program as a child process and inspects what the SshServerTest fixture provides:
// the store in appSupport(), the served site under remoteRoot(), and the fixture's `blog`.
class CommandLineTest : public SshServerTest
{
protected:
    // Runs the program with no display at all, in the test's HOME and data folder.
    Outcome scrivlet(const QStringList& arguments, const QString& dataHome = QString()) const
    {
        // Starts from the test process's own environment, so whatever the fixture exported carries
        // over. It then drops the three variables through which Qt could reach a display, so the
        // program has to act on its arguments alone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // An empty dataHome keeps the inherited XDG_DATA_HOME. The import tests pass a folder such
        // as other-data to work in a second, empty library.
        if (!dataHome.isEmpty()) {
            environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        // SCRIVLET_BINARY is a string literal macro naming the program under test. QStringLiteral
        // needs a literal here.
        process.start(QStringLiteral(SCRIVLET_BINARY), arguments);
        // Waits up to 180000 ms, which is three minutes. On a timeout the expectation fails with
        // the command line, but the outputs are still read and returned, so the caller's checks
        // report whatever the program printed.
        EXPECT_TRUE(process.waitForFinished(180000)) << arguments.join(u' ').toStdString();
        Outcome outcome;
        // A crash or a kill becomes -1. That value never equals the statuses 0 to 3 the tests
        // expect, and exitCode() has no meaning after an abnormal exit.
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    // The fixture's blog in the store with these articles (title → text), none published.
    void storeBlog(const QList<std::pair<QString, QString>>& articles)
    {
        // The blog record is saved before its articles, all through one SqliteDB. Each article is
        // also appended to the in-memory `blog`, so tests can reach it through blog->articles and
        // save it again.
        SqliteDB db(appSupport());
        db.saveBlogRecord(*blog);
        for (const auto& [title, text] : articles) {
            auto article =
                std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, text);
            blog->articles.append(article);
            db.saveArticleRecord(*article);
        }
    }

    // Returns the names of the plain files directly inside one folder of the served site, sorted
    // by name. An empty `folder` means the site root itself, because the path then ends in "/".
    QStringList siteFiles(const QString& folder) const
    {
        return QDir(remoteRoot() + QLatin1Char('/') + folder).entryList(QDir::Files, QDir::Name);
    }

    // Every file of the site with its modification time.
    QMap<QString, QDateTime> siteTimes() const
    {
        // Keys are paths relative to the site root, such as "index.html" or "articles/<name>".
        // Only the root, articles and images folders are read, one level each.
        QMap<QString, QDateTime> times;
        for (const QString& folder :
             {QString(), QStringLiteral("articles"), QStringLiteral("images")}) {
            for (const QString& name : siteFiles(folder)) {
                const QString path = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
                times.insert(path,
                             QFileInfo(remoteRoot() + QLatin1Char('/') + path).lastModified());
            }
        }
        return times;
    }
};

// Lays out status, stdout and stderr on separate lines. It is streamed into failing expectations
// so the log shows all that the program said.
std::string explain(const Outcome& outcome)
{
    const QString text = QStringLiteral("status ") + QString::number(outcome.status) +
                         QStringLiteral("\nstdout: ") + outcome.out + QStringLiteral("\nstderr: ") +
                         outcome.err;
    return text.toStdString();
}

TEST_F(CommandLineTest, HelpDocumentsEveryCommand)
{
    // Top-level help must exit 0 and contain every command's usage line. Each command's own --help
    // must start with "Usage: " followed by that same line and must describe the exit statuses.
    const Outcome help = scrivlet({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << explain(help);
    const QList<std::pair<QString, QString>> commands{
        {QStringLiteral("list"), QStringLiteral("scrivlet list")},
        {QStringLiteral("publish"), QStringLiteral("scrivlet publish <blog> [--all]")},
        {QStringLiteral("export"), QStringLiteral("scrivlet export <blog> <file.json>")},
        {QStringLiteral("import"), QStringLiteral("scrivlet import <file.json>")},
        {QStringLiteral("search"), QStringLiteral("scrivlet search <words>...")},
        {QStringLiteral("export-markdown"), QStringLiteral("scrivlet export-markdown <blog> <folder> [--jekyll]")},
    };
    for (const auto& [name, usage] : commands) {
        EXPECT_TRUE(help.out.contains(usage)) << name.toStdString() << "\n"
                                              << help.out.toStdString();
        const Outcome own = scrivlet({name, QStringLiteral("--help")});
        EXPECT_EQ(own.status, 0) << explain(own);
        EXPECT_TRUE(own.out.startsWith(QStringLiteral("Usage: ") + usage)) << explain(own);
        EXPECT_TRUE(own.out.contains(QStringLiteral("Exit status"))) << explain(own);
    }
    // Help alone opens no store.
    EXPECT_FALSE(QFileInfo::exists(appSupport()));
}

TEST_F(CommandLineTest, WrongArgumentsAndUnknownBlogsFailWithAMessage)
{
    storeBlog({{QStringLiteral("First"), QStringLiteral("Text.")}});
    // One refused command line: the arguments, the exit status expected, and a piece of text
    // stderr must contain.
    struct Case
    {
        QStringList arguments;
        int status;
        QString says;
    };
    // Status 2 marks a command line that cannot be parsed: an unknown command, a missing argument
    // or an extra one. A bare "publish" answers with its usage line. Status 1 marks a well-formed
    // command naming a blog that does not exist. Stdout stays empty in every case.
    const QList<Case> cases{
        {{QStringLiteral("frobnicate")}, 2, QStringLiteral("unknown command \"frobnicate\"")},
        {{QStringLiteral("publish")}, 2, QStringLiteral("scrivlet publish <blog> [--all]")},
        {{QStringLiteral("publish"), QStringLiteral("testblog"), QStringLiteral("--everything")},
         2,
         QStringLiteral("wrong arguments for publish")},
        {{QStringLiteral("export"), QStringLiteral("testblog")},
         2,
         QStringLiteral("wrong arguments for export")},
        {{QStringLiteral("publish"), QStringLiteral("nosuchblog")},
         1,
         QStringLiteral("no blog is named \"nosuchblog\"")},
        {{QStringLiteral("publish"), QStringLiteral("nosuchblog"), QStringLiteral("--all")},
         1,
         QStringLiteral("no blog is named \"nosuchblog\"")},
        {{QStringLiteral("export"), QStringLiteral("nosuchblog"),
          root() + QStringLiteral("/out.json")},
         1,
         QStringLiteral("no blog is named \"nosuchblog\"")},
    };
    for (const Case& each : cases) {
        const Outcome outcome = scrivlet(each.arguments);
        EXPECT_EQ(outcome.status, each.status) << explain(outcome);
        EXPECT_TRUE(outcome.err.contains(each.says)) << explain(outcome);
        EXPECT_TRUE(outcome.out.isEmpty()) << explain(outcome);
    }
    // The export aimed at an unknown blog must not have created its output file.
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/out.json")));
}

TEST_F(CommandLineTest, ListShowsEveryArticleWithItsState)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")},
               {QStringLiteral("Bread"), QStringLiteral("Flour.")}});
    // The first article is marked published and saved again, so the summary reads one of two
    // needing publishing.
    blog->articles.first()->published = true;
    SqliteDB(appSupport()).saveArticleRecord(*blog->articles.first());

    const Outcome listed = scrivlet({QStringLiteral("list")});
    ASSERT_EQ(listed.status, 0) << explain(listed);
    // The output is one summary line per blog, then one indented line per article. Empty pieces
    // are dropped before counting, so the trailing newline adds no line.
    QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << explain(listed);
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("testblog: 2 articles, 1 needs publishing"));
    // The articles in the blog's order, whichever that is.
    lines.sort();
    // The pattern is: the state label, padding spaces, a date in YYYY-MM-DD form, anything, then
    // two spaces and the title at the end of the line.
    EXPECT_TRUE(lines.at(0).contains(
        QRegularExpression(QStringLiteral("^  needs publishing +\\d{4}-\\d\\d-\\d\\d.*  Bread$"))))
        << explain(listed);
    EXPECT_TRUE(lines.at(1).contains(
        QRegularExpression(QStringLiteral("^  published +\\d{4}-\\d\\d-\\d\\d.*  Soup$"))))
        << explain(listed);
}

TEST_F(CommandLineTest, PublishSendsWhatNeedsItAndASecondRunSendsNothing)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks and barley.")},
               {QStringLiteral("Bread"), QStringLiteral("Flour, water, salt.")}});

    // A plain publish sends both unpublished articles together with index.html, styles.css and
    // rss.xml, and reports the count it sent.
    const Outcome first = scrivlet({QStringLiteral("publish"), QStringLiteral("testblog")});
    ASSERT_EQ(first.status, 0) << explain(first);
    EXPECT_EQ(first.out, QStringLiteral("Published 2 articles of blog testblog\n"));
    EXPECT_EQ(siteFiles(QStringLiteral("articles")).size(), 2) << explain(first);
    for (const QString& file :
         {QStringLiteral("index.html"), QStringLiteral("styles.css"), QStringLiteral("rss.xml")}) {
        EXPECT_TRUE(QFileInfo::exists(remoteRoot() + QLatin1Char('/') + file))
            << file.toStdString();
    }
    // After the first publish the store marks both articles published. The summary uses "need"
    // with a count of 0, as it does with 2, and "needs" with 1.
    const Outcome listed = scrivlet({QStringLiteral("list")});
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("testblog: 2 articles, 0 need publishing\n")))
        << explain(listed);

    // Nothing has changed since the first publish, so the second run sends nothing and still exits
    // 0.
    const Outcome again = scrivlet({QStringLiteral("publish"), QStringLiteral("testblog")});
    ASSERT_EQ(again.status, 0) << explain(again);
    EXPECT_EQ(again.out, QStringLiteral("Nothing needs publishing in blog testblog\n"));

    const Outcome all =
        scrivlet({QStringLiteral("publish"), QStringLiteral("testblog"), QStringLiteral("--all")});
    ASSERT_EQ(all.status, 0) << explain(all);
    EXPECT_EQ(all.out, QStringLiteral("Published all articles of blog testblog\n"));
    // The feed says when it was built, so it alone may go again once the clock has moved on.
    QMap<QString, QDateTime> before = siteTimes();
    const Outcome allAgain =
        scrivlet({QStringLiteral("publish"), QStringLiteral("testblog"), QStringLiteral("--all")});
    ASSERT_EQ(allAgain.status, 0) << explain(allAgain);
    QMap<QString, QDateTime> after = siteTimes();
    // Both maps must contain rss.xml before it is dropped. Because && stops early, a feed missing
    // from `before` leaves `after` untouched, but the assertion stops the test in that case
    // anyway.
    ASSERT_TRUE(before.remove(QStringLiteral("rss.xml")) &&
                after.remove(QStringLiteral("rss.xml")));
    // The same set of files must exist before and after, and each of them must keep its exact
    // time.
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_EQ(after.value(it.key()), it.value())
            << it.key().toStdString() << " was written again";
    }
}

// Nobody is there to answer Publish All's question about files changed on the server by hand:
// they are kept, nothing is sent, and the command fails saying so.
TEST_F(CommandLineTest, PublishAllKeepsFilesChangedOnTheServer)
{
    // The first --all publishes the site. Then styles.css is overwritten on the server to act as a
    // hand edit.
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")}});
    const Outcome first =
        scrivlet({QStringLiteral("publish"), QStringLiteral("testblog"), QStringLiteral("--all")});
    ASSERT_EQ(first.status, 0) << explain(first);
    const QString styles = remoteRoot() + QStringLiteral("/styles.css");
    writeFile(styles, QByteArrayLiteral("body { color: red; } /* by hand */\n"));

    const Outcome again =
        scrivlet({QStringLiteral("publish"), QStringLiteral("testblog"), QStringLiteral("--all")});
    // The second --all exits with 1, names the changed file on stderr, and prints nothing to
    // stdout.
    EXPECT_EQ(again.status, 1) << explain(again);
    EXPECT_TRUE(again.err.contains(QStringLiteral("changed since they were published")))
        << explain(again);
    EXPECT_TRUE(again.err.contains(QStringLiteral("styles.css"))) << explain(again);
    EXPECT_TRUE(again.out.isEmpty()) << explain(again);
    // The hand-edited file is still byte for byte what was written to it.
    EXPECT_EQ(readFile(styles), QByteArrayLiteral("body { color: red; } /* by hand */\n"));
}

TEST_F(CommandLineTest, PublishFailsClearlyWhenTheServerIsDown)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")}});
    // With the SSH server stopped, both forms of publish must fail with status 1 and "Error
    // publishing" on stderr.
    server->stop();
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("publish"), QStringLiteral("testblog")},
          QStringList{QStringLiteral("publish"), QStringLiteral("testblog"),
                      QStringLiteral("--all")}}) {
        const Outcome outcome = scrivlet(arguments);
        EXPECT_EQ(outcome.status, 1) << explain(outcome);
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("Error publishing"))) << explain(outcome);
        EXPECT_TRUE(outcome.out.isEmpty()) << explain(outcome);
    }
    // The failed attempts leave the one article needing publishing. The summary uses the singular
    // "1 article".
    const Outcome listed = scrivlet({QStringLiteral("list")});
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("testblog: 1 article, 1 needs publishing\n")))
        << explain(listed);
}

// The key's passphrase lives in the desktop keychain; without it nothing is asked, the
// command fails and says where the passphrase belongs.
TEST_F(CommandLineTest, PublishReadsTheKeyPassphraseFromTheKeychain)
{
    // The keychain is reached over the D-Bus session bus, so without one the test is skipped
    // rather than failed.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no D-Bus session: run through scripts/run-tests.sh";
    }
    // Creates an Ed25519 key pair locked with a passphrase and authorizes it on the server. The
    // blog is pointed at that pair before storeBlog, so the stored blog uses it.
    const SshKeyPair locked =
        createSshKeyPair(home() + QStringLiteral("/.ssh/locked"), SshKeyType::Ed25519,
                         QStringLiteral("correct horse"));
    ASSERT_FALSE(locked.privateKeyPath.isEmpty());
    server->authorize(locked);
    blog->privatekeypath = locked.privateKeyPath;
    blog->publickeypath = locked.publicKeyPath;
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")}});

    // With no keychain entry the command exits 1 and points to the keychain. The passphrase
    // appears nowhere in its output and nothing is uploaded.
    const Outcome without = scrivlet({QStringLiteral("publish"), QStringLiteral("testblog")});
    EXPECT_EQ(without.status, 1) << explain(without);
    EXPECT_TRUE(without.err.contains(QStringLiteral("is not in the keychain"))) << explain(without);
    EXPECT_FALSE(without.err.contains(QStringLiteral("correct horse")));
    EXPECT_TRUE(siteFiles(QStringLiteral("articles")).isEmpty());

    SecretServiceKeychain secrets;
    // The passphrase is stored under the blog's own account name. It is removed right after the
    // run, before any outcome is checked.
    secrets.write(blog->passphraseAccount(), QStringLiteral("correct horse"));
    const Outcome with = scrivlet({QStringLiteral("publish"), QStringLiteral("testblog")});
    secrets.remove(blog->passphraseAccount());
    EXPECT_EQ(with.status, 0) << explain(with);
    EXPECT_EQ(siteFiles(QStringLiteral("articles")).size(), 1) << explain(with);
    EXPECT_FALSE(with.err.contains(QStringLiteral("correct horse")));
}

TEST_F(CommandLineTest, ExportedArchiveImportsIntoAnotherLibrary)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")},
               {QStringLiteral("Bread"), QStringLiteral("Flour.")}});
    // The archive path is given without ".json". The program appends the extension, so
    // "<root>/testblog" becomes "<root>/testblog.json", as the checks below confirm.
    const QString archive = root() + QStringLiteral("/testblog");
    const Outcome exported =
        scrivlet({QStringLiteral("export"), QStringLiteral("testblog"), archive});
    ASSERT_EQ(exported.status, 0) << explain(exported);
    EXPECT_TRUE(exported.out.startsWith(QStringLiteral("File exported to: ") + archive +
                                        QStringLiteral(".json")))
        << explain(exported);
    // The export prints exactly one line.
    EXPECT_EQ(exported.out.count(u'\n'), 1) << explain(exported);
    ASSERT_TRUE(QFileInfo::exists(archive + QStringLiteral(".json")));

    // other-data becomes XDG_DATA_HOME for the import and the list, so both see a library holding
    // only the imported blog.
    const QString other = root() + QStringLiteral("/other-data");
    const Outcome imported =
        scrivlet({QStringLiteral("import"), archive + QStringLiteral(".json")}, other);
    ASSERT_EQ(imported.status, 0) << explain(imported);
    // Named as the window's import names it until the user renames it.
    EXPECT_EQ(imported.out, QStringLiteral("Imported blog testblog - NEW with 2 articles\n"));
    const Outcome listed = scrivlet({QStringLiteral("list")}, other);
    EXPECT_TRUE(
        listed.out.startsWith(QStringLiteral("testblog - NEW: 2 articles, 2 need publishing\n")))
        << explain(listed);
    // Each article line ends with two spaces and its title.
    EXPECT_TRUE(listed.out.contains(QStringLiteral("  Soup\n")) &&
                listed.out.contains(QStringLiteral("  Bread\n")))
        << explain(listed);
}

TEST_F(CommandLineTest, AMarkdownFolderImportsIntoAnotherLibrary)
{
    // One text carries Markdown emphasis around "barley". One title holds a colon and double
    // quotes.
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks and *barley*.")},
               {QStringLiteral("Bread: a \"loaf\""), QStringLiteral("Flour.")}});
    // Runs the export and import twice, first plain and then with --jekyll. layout.join(QString())
    // yields "" or "--jekyll", which gives separate folders: markdown and markdown--jekyll,
    // other-data and other-data--jekyll.
    for (const QStringList& layout : {QStringList(), QStringList{QStringLiteral("--jekyll")}}) {
        const QString folder = root() + QStringLiteral("/markdown") + layout.join(QString());
        const Outcome exported =
            scrivlet(QStringList{QStringLiteral("export-markdown"), QStringLiteral("testblog"), folder} + layout);
        ASSERT_EQ(exported.status, 0) << explain(exported);
        EXPECT_EQ(exported.out.count(u'\n'), 1) << explain(exported);

        const QString other = root() + QStringLiteral("/other-data") + layout.join(QString());
        const Outcome imported = scrivlet({QStringLiteral("import"), folder}, other);
        ASSERT_EQ(imported.status, 0) << explain(imported);
        EXPECT_TRUE(imported.out.startsWith(QStringLiteral("Imported blog "))) << explain(imported);
        EXPECT_TRUE(imported.out.endsWith(QStringLiteral(" with 2 articles\n"))) << explain(imported);
        // "barl" is only the start of "barley", so the search matches part of a word. Results are
        // separated by tabs, with the title between two tabs.
        const Outcome found = scrivlet({QStringLiteral("search"), QStringLiteral("barl")}, other);
        EXPECT_TRUE(found.out.contains(QStringLiteral("\tSoup\t"))) << explain(found);
    }
    // A second export into the plain markdown folder, which now holds files, must end with a
    // nonzero status.
    const Outcome again = scrivlet({QStringLiteral("export-markdown"), QStringLiteral("testblog"),
                                    root() + QStringLiteral("/markdown")});
    EXPECT_NE(again.status, 0) << "a folder that is not empty is left alone";
}

TEST_F(CommandLineTest, ABadArchiveImportsNothing)
{
    const QString bad = root() + QStringLiteral("/bad.json");
    // A JSON text cut off mid-array, and then a path that does not exist. Both must give status 1,
    // "Error importing blog" on stderr, and nothing on stdout.
    writeFile(bad, QByteArrayLiteral("{\"blog\": [1, 2"));
    for (const QString& path : QStringList{bad, root() + QStringLiteral("/missing.json")}) {
        const Outcome outcome = scrivlet({QStringLiteral("import"), path});
        EXPECT_EQ(outcome.status, 1) << explain(outcome);
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("Error importing blog")))
            << explain(outcome);
        EXPECT_TRUE(outcome.out.isEmpty()) << explain(outcome);
    }
    // This test stores no blog, so an empty list shows that neither import left one behind.
    const Outcome listed = scrivlet({QStringLiteral("list")});
    EXPECT_TRUE(listed.out.isEmpty()) << explain(listed);
}

TEST_F(CommandLineTest, SearchPrintsBlogTitleAndDateOfEachArticleFound)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks and *barley*.")},
               {QStringLiteral("Bread"), QStringLiteral("Flour, water, salt.")}});
    // Exactly one line must come back: blog nickname, title and date, separated by tabs and ended
    // by a newline.
    const Outcome found = scrivlet({QStringLiteral("search"), QStringLiteral("barley")});
    ASSERT_EQ(found.status, 0) << explain(found);
    EXPECT_TRUE(found.out.contains(
        QRegularExpression(QStringLiteral("^testblog\\tSoup\\t\\d{4}-\\d\\d-\\d\\d[^\\n]*\\n$"))))
        << explain(found);
    // The characters U+0002 and U+0003 must not appear anywhere in the printed results.
    EXPECT_FALSE(found.out.contains(QChar(0x2)) || found.out.contains(QChar(0x3)));

    // A search with no hits still exits 0. Stdout is empty and the count goes to stderr.
    const Outcome none = scrivlet({QStringLiteral("search"), QStringLiteral("caviar")});
    EXPECT_EQ(none.status, 0) << explain(none);
    EXPECT_TRUE(none.out.isEmpty()) << explain(none);
    EXPECT_TRUE(none.err.contains(QStringLiteral("0 articles found"))) << explain(none);
}

// While the window has the data folder open, a command leaves the store alone and says why;
// once the window has gone, the command runs.
TEST_F(CommandLineTest, ACommandLeavesTheStoreAloneWhileTheWindowHasIt)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")}});
    // This run keeps the display and passes no arguments, so the program opens its window. Its
    // stderr is forwarded to the test's own.
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QStringLiteral(SCRIVLET_BINARY), {});
    ASSERT_TRUE(window.waitForStarted(10000));
    // Polls in steps of 100 ms until the window's single-instance socket for this data folder is
    // listening. It gives up when a minute has passed or the window process has ended.
    const QString socket = SingleInstance::serverNameFor(appSupport());
    QDeadlineTimer patience(60000);
    while (!SingleInstance::isListening(socket) && window.state() == QProcess::Running &&
           !patience.hasExpired()) {
        window.waitForFinished(100);
    }
    ASSERT_TRUE(SingleInstance::isListening(socket)) << "the window came up";

    // While the window holds the folder, even a plain list is refused, not only a publish. Each
    // gets status 3, a reason on stderr, and nothing on stdout.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("publish"), QStringLiteral("testblog")}}) {
        const Outcome refused = scrivlet(arguments);
        EXPECT_EQ(refused.status, 3) << explain(refused);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("window has the data folder")))
            << explain(refused);
        EXPECT_TRUE(refused.out.isEmpty()) << explain(refused);
    }
    // The refused publish uploaded nothing, and the window process is still running.
    EXPECT_TRUE(siteFiles(QStringLiteral("articles")).isEmpty());
    EXPECT_EQ(window.state(), QProcess::Running) << "the window stays as it was";

    // The window is killed rather than closed. Once its process has gone, the next command runs
    // normally.
    window.kill();
    window.waitForFinished(10000);
    const Outcome listed = scrivlet({QStringLiteral("list")});
    EXPECT_EQ(listed.status, 0) << explain(listed);
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("testblog: 1 article"))) << explain(listed);
}

// Two commands on one data folder (cron and a script) take turns: the later one says it waits,
// and runs once the earlier one is done.
TEST_F(CommandLineTest, CommandsOnOneDataFolderTakeTurns)
{
    storeBlog({{QStringLiteral("Soup"), QStringLiteral("Leeks.")}});
    // Takes the command lock for this data folder directly. tryLock(0) either gets it at once or
    // fails without waiting.
    const QString lockPath = StoreGuard::commandLockPath(appSupport());
    ASSERT_FALSE(lockPath.isEmpty());
    auto earlier = std::make_unique<QLockFile>(lockPath);
    ASSERT_TRUE(earlier->tryLock(0));

    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only DISPLAY is removed here. That is enough for the list command to run without a window.
    environment.remove(QStringLiteral("DISPLAY"));
    later.setProcessEnvironment(environment);
    later.start(QStringLiteral(SCRIVLET_BINARY), {QStringLiteral("list")});
    QByteArray said;
    // Gathers stderr until the waiting message appears or the process ends. Each round waits at
    // most one second for new output.
    while (!said.contains("waiting for another scrivlet command") &&
           later.state() != QProcess::NotRunning) {
        later.waitForReadyRead(1000);
        said += later.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("waiting for another scrivlet command")) << said.toStdString();
    // Nothing on stdout yet means the waiting command has not listed anything.
    EXPECT_TRUE(later.readAllStandardOutput().isEmpty()) << "nothing is read before its turn";

    // Destroying the QLockFile releases the lock. The waiting command must then finish with status
    // 0 and list the blog.
    earlier.reset();
    ASSERT_TRUE(later.waitForFinished(180000));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(later.readAllStandardOutput().startsWith("testblog: 1 article"));
}

} // namespace
