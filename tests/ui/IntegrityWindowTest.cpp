// Through the real window, offscreen, against a real sshd and the store on disk: typing is
// never lost, and the outline, the title, the date caption and the fields always agree with
// what is current.

#include "UiFixture.h"

#include "support/SshServer.h"

#include "model/ArchiveCommands.h"
#include "model/ClosingStep.h"
#include "model/Model.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/LivePreview.h"
#include "ui/OutlineModel.h"
#include "ui/ServerSettingsPanel.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>

namespace {

const QString articleText = QStringLiteral("SELECT CAST(markdowntext AS TEXT) FROM article");

class IntegrityWindowTest : public UiTest
{
protected:
    void TearDown() override
    {
        FilePanels::setChooser({});
        UiTest::TearDown();
        server.reset();
    }

    // A real sshd and a seeded blog that publishes to root()/<folder> on it.
    BlogPtr seedServedBlog(const QString& nickname, const QString& folder = QStringLiteral("site"))
    {
        if (!server) {
            qunsetenv("SSH_AUTH_SOCK");
            server = std::make_unique<SshServer>();
            EXPECT_TRUE(server->start()) << server->errorText().toStdString();
            key = createSshKeyPair(home() + QStringLiteral("/.ssh/integrity"), SshKeyType::Ed25519);
            server->authorize(key);
        }
        BlogPtr seeded = seedBlog(nickname);
        seeded->hostname = server->hostname();
        seeded->loginname = currentUserName();
        seeded->remoteroot = root() + QLatin1Char('/') + folder;
        seeded->address = QStringLiteral("https://example.com/") + folder;
        seeded->privatekeypath = key.privateKeyPath;
        seeded->publickeypath = key.publicKeyPath;
        seedStore().saveBlogRecord(*seeded);
        return seeded;
    }

    bool waitForAlert(const QString& message)
    {
        return waitUntil([&] { return alertMessages().contains(message); }, 30000);
    }

    ServerSettingsPanel* sheet() const
    {
        return qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    }

    // The record of the selected outline row (blog or article), or null.
    const void* highlighted() const
    {
        const QModelIndexList rows = delegate->outlineView()->selectionModel()->selectedIndexes();
        if (rows.size() != 1) {
            return nullptr;
        }
        const QModelIndex row = rows.first();
        const BlogPtr blog = delegate->model().blogs->value(OutlineModel::blogRow(row));
        if (OutlineModel::kind(row) == OutlineModel::Kind::Blog) {
            return blog.get();
        }
        if (OutlineModel::kind(row) == OutlineModel::Kind::Article) {
            return blog->articles.value(OutlineModel::childRow(row)).get();
        }
        return nullptr;
    }

    // The window shows exactly the model's selection.
    void expectWindowAgrees(const char* when)
    {
        SCOPED_TRACE(when);
        const Model& model = delegate->model();
        const ArticlePtr article = model.currentArticle;
        EXPECT_EQ(highlighted(), article ? static_cast<const void*>(article.get())
                                         : static_cast<const void*>(model.currentBlog.get()));
        QString title = QStringLiteral("Scrivlet");
        if (model.currentBlog) {
            title += QStringLiteral(" - ") + model.currentBlog->nickname;
        }
        if (article && article->changed.needsPublishing) {
            title += QStringLiteral(" \u2716\uFE0E");
        } else if (article && article->published) {
            title += QStringLiteral(" \u2713");
        }
        EXPECT_EQ(delegate->window()->windowTitle(), title);
        EXPECT_EQ(delegate->markdownTextView()->toPlainText(), article ? article->markdowntext : QString());
        EXPECT_EQ(delegate->articleTitle()->text(), article ? article->title : QString());
        EXPECT_EQ(delegate->markdownTextView()->isReadOnly(), !article);
        if (article) {
            EXPECT_EQ(delegate->dateLabel()->text(),
                      article->published ? QStringLiteral("Published Date") : QStringLiteral("Date"));
        }
    }

    std::unique_ptr<SshServer> server;
    SshKeyPair key;
};

} // namespace

// Opening the settings and saving them is a selection change like any other: the typing is
// stored first, and afterwards the fields show exactly what is current.
TEST_F(IntegrityWindowTest, SavingBlogSettingsKeepsTheTypingAndTheFieldsHonest)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Post"), QStringLiteral("before"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    const ArticlePtr article = blog->articles.first();
    click(indexOf(article));
    delegate->markdownTextView()->setPlainText(QStringLiteral("typed before the settings"));

    delegate->blogSettingsAction();
    ASSERT_TRUE(sheet());
    sheet()->remotePathTextfield()->setText(QStringLiteral("/var/www/blog"));
    sheet()->saveButtonAction();
    EXPECT_FALSE(sheet() && sheet()->isVisible());
    EXPECT_EQ(storeRows(articleText), QStringList{QStringLiteral("typed before the settings")});
    EXPECT_FALSE(delegate->model().currentArticle);
    expectWindowAgrees("after the settings were saved");

    // The article row is not highlighted any more, so clicking it selects it again.
    click(indexOf(article));
    EXPECT_EQ(delegate->model().currentArticle, article);
    EXPECT_EQ(delegate->markdownTextView()->toPlainText(), QStringLiteral("typed before the settings"));
}

// A refused sheet leaves the blog as it was, also after Cancel and the next save.
TEST_F(IntegrityWindowTest, RefusedSettingsNeverReachTheBlog)
{
    seedBlog(QStringLiteral("blog"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(blog));
    const QString address = blog->address;
    delegate->blogSettingsAction();
    ASSERT_TRUE(sheet());
    sheet()->addressTextField()->setText(QStringLiteral("https://example.com/other"));
    sheet()->remotePathTextfield()->setText(QStringLiteral("/var/www/blog"));
    sheet()->titleTextField()->setText(QStringLiteral("Invalid title"));
    sheet()->saveButtonAction();
    EXPECT_TRUE(alertMessages().contains(QStringLiteral("Blog Address and Remote Folder must end in the same name:")));
    sheet()->cancelButtonAction();
    EXPECT_EQ(blog->address, address);
    EXPECT_EQ(blog->title, QStringLiteral("blog title"));
    EXPECT_TRUE(blog->remoteroot.isEmpty());

    delegate->saveCurrentEdits();
    delegate->newArticleAction(); // stores the blog record again
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '|' || address FROM blog")),
              QStringList{QStringLiteral("blog title|") + address});
}

// Export, Ctrl+S and the quit signals are save points.
TEST_F(IntegrityWindowTest, ExportSaveAndQuitSignalsStoreTheTyping)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Post"), QStringLiteral("before"));
    start();
    click(indexOf(blogNamed(QStringLiteral("blog"))->articles.first()));

    delegate->markdownTextView()->setPlainText(QStringLiteral("typed before the export"));
    const QString archive = root() + QStringLiteral("/blog.json");
    bool exported = false;
    ArchiveCommands::exportBlog(*delegate, archive, [&] { exported = true; });
    ASSERT_TRUE(waitUntil([&] { return exported; }));
    EXPECT_TRUE(readFile(archive).contains("typed before the export"));

    delegate->markdownTextView()->setPlainText(QStringLiteral("typed before Ctrl+S"));
    QAction* save = delegate->action(QStringLiteral("saveAction"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    save->trigger();
    EXPECT_EQ(storeRows(articleText), QStringList{QStringLiteral("typed before Ctrl+S")});

    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const QString typed = QStringLiteral("typed before signal %1").arg(signalNumber);
        delegate->markdownTextView()->setPlainText(typed);
        // The application quits in order: the event loop ends and the text is in the store.
        QTimer::singleShot(50, [signalNumber] { std::raise(signalNumber); });
        QTimer::singleShot(20000, qApp, &QCoreApplication::quit); // only if the signal was lost
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(storeRows(articleText), QStringList{typed});
        EXPECT_TRUE(debugMessages().contains(QStringLiteral("Signal %1 received: saving and quitting").arg(signalNumber)));
    }
}

// After Delete Blog nothing of it stays current or on screen, and nothing of it is stored
// again by a later command.
TEST_F(IntegrityWindowTest, DeletedBlogLeavesNothingCurrent)
{
    const BlogPtr seeded = seedServedBlog(QStringLiteral("doomed"));
    seedArticle(seeded, QStringLiteral("Post"), QStringLiteral("text"));
    seedBlog(QStringLiteral("kept"));
    start();
    click(indexOf(blogNamed(QStringLiteral("doomed"))->articles.first()));
    delegate->deleteBlogAction();
    // Never published, so the server has nothing to remove and says so; locally it is gone.
    ASSERT_TRUE(waitUntil([&] { return alertMessages().size() >= 2; }, 30000));
    EXPECT_FALSE(blogNamed(QStringLiteral("doomed")));
    EXPECT_FALSE(delegate->model().currentBlog);
    EXPECT_FALSE(delegate->model().currentArticle);
    expectWindowAgrees("after Delete Blog");

    Alert::clearRecorded();
    delegate->insertImageAction();
    delegate->articleTimerFired();
    delegate->applicationWillTerminate();
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Select an article first.")});
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT title FROM article")).isEmpty());
    EXPECT_EQ(storeRows(QStringLiteral("SELECT nickname FROM blog")), QStringList{QStringLiteral("kept")});
}

// Two blogs in one folder: saving the settings names the other one, and deleting one leaves
// the folder's files to the other.
TEST_F(IntegrityWindowTest, BlogsSharingAFolderWarnAndDeletingOneLeavesTheServerAlone)
{
    const BlogPtr original = seedServedBlog(QStringLiteral("original"));
    seedArticle(original, QStringLiteral("Post"), QStringLiteral("text"));
    const BlogPtr copy = seedServedBlog(QStringLiteral("copy"));
    start();
    click(indexOf(blogNamed(QStringLiteral("original"))->articles.first()));
    delegate->publishButtonAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article published")));
    const QString site = root() + QStringLiteral("/site");
    ASSERT_TRUE(QFile::exists(site + QStringLiteral("/index.html")));

    click(indexOf(blogNamed(QStringLiteral("copy"))));
    Alert::clearRecorded();
    delegate->blogSettingsAction();
    sheet()->saveButtonAction();
    EXPECT_TRUE(alertMessages().contains(QStringLiteral("The blog \"original\" publishes to the same folder on this server.")))
        << alertMessages().join('\n').toStdString();

    Alert::clearRecorded();
    delegate->deleteBlogAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Blog deleted")));
    EXPECT_TRUE(Alert::recorded().last().informative.contains(QStringLiteral("\"original\"")));
    for (const char* name : {"index.html", "styles.css", "blogengine.php", "rss.xml"}) {
        EXPECT_TRUE(QFile::exists(site + QLatin1Char('/') + QLatin1String(name))) << name;
    }
}

// A failed server step of Delete Blog says what failed and that the blog is gone locally.
TEST_F(IntegrityWindowTest, DeleteBlogServerFailureSaysWhatFailed)
{
    seedServedBlog(QStringLiteral("blog"));
    start();
    server->stop();
    click(indexOf(blogNamed(QStringLiteral("blog"))));
    delegate->deleteBlogAction();
    ASSERT_TRUE(waitUntil([&] { return alertMessages().size() >= 2; }, 30000));
    const QString message = alertMessages().at(1);
    EXPECT_TRUE(message.contains(QStringLiteral("Error deleting blog on server blog: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Failed to connect!"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("The blog was removed locally"))) << message.toStdString();
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT nickname FROM blog")).isEmpty());
}

// The highlight, the title mark, the date caption and the fields agree with the model after
// every command.
TEST_F(IntegrityWindowTest, WindowAgreesWithTheModelAfterEveryCommand)
{
    const BlogPtr seeded = seedServedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Published"), QStringLiteral("on the server"), true);
    seedArticle(seeded, QStringLiteral("Draft"), QStringLiteral("not yet"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(articleTitled(blog, QStringLiteral("Published"))));
    expectWindowAgrees("after selecting a published article");
    // Loaded from the store, a published article counts as needing publishing.
    EXPECT_TRUE(delegate->window()->windowTitle().endsWith(QStringLiteral("\u2716\uFE0E")));

    const ArticlePtr draft = articleTitled(blog, QStringLiteral("Draft"));
    click(indexOf(draft));
    delegate->markdownTextView()->setPlainText(QStringLiteral("now written"));
    delegate->publishAllAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("All articles published to server  from blog")));
    expectWindowAgrees("after Publish All");
    EXPECT_EQ(delegate->dateLabel()->text(), QStringLiteral("Published Date"));

    Alert::clearRecorded();
    delegate->deleteArticleAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article \"Draft\" deleted.")));
    expectWindowAgrees("after deleting an article");
    const ArticlePtr remaining = blog->articles.first();
    click(indexOf(remaining));
    EXPECT_EQ(delegate->model().currentArticle, remaining);

    // An import makes the new blog current and highlighted.
    const QString archive = root() + QStringLiteral("/blog.json");
    bool exported = false;
    ArchiveCommands::exportBlog(*delegate, archive, [&] { exported = true; });
    ASSERT_TRUE(waitUntil([&] { return exported; }));
    ArchiveCommands::importBlog(*delegate, archive, [this](const BlogPtr& b, const std::optional<QString>& p,
                                                         std::function<void()> completion) {
        delegate->openBlogSettings(b, p, std::move(completion));
    });
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
    sheet()->remotePathTextfield()->setText(root() + QStringLiteral("/copy/site"));
    sheet()->saveButtonAction();
    ASSERT_EQ(delegate->model().blogs->size(), 2);
    EXPECT_EQ(delegate->model().currentBlog, delegate->model().blogs->last());
    expectWindowAgrees("after an import");
}

// Quitting while a publish waits for a slow server: the quit waits for the task, whose
// closing step runs while the window exists and stores the published flag.
TEST_F(IntegrityWindowTest, QuittingDuringAPublishWaitsForIt)
{
    const BlogPtr seeded = seedServedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Post"), QStringLiteral("text"));
    start();
    const ArticlePtr article = blogNamed(QStringLiteral("blog"))->articles.first();
    click(indexOf(article));
    server->pause();
    delegate->publishButtonAction();
    QTimer::singleShot(1500, [this] { server->resume(); });
    delegate->applicationWillTerminate();
    EXPECT_TRUE(alertMessages().contains(QStringLiteral("Article published")));
    EXPECT_TRUE(debugMessages().contains(QStringLiteral("Waiting for server tasks to finish before quitting")));
    const QString file = remotePath(*article);
    delegate.reset();
    processEvents(200);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList{QStringLiteral("1")});
}

// Typing, then publishing at once: the publish sends the typed text, and the field that ends its
// editing as the progress panel takes the focus says "changed" after the text was taken. The
// mark follows what was sent: ✓ at once, not only after a second publish. The live preview
// follows the title as it is typed and the date the first publication sets, with no edit after.
TEST_F(IntegrityWindowTest, TypingThenPublishingAtOnceShowsWhatWasSentInTheTitleAndThePreview)
{
    const BlogPtr seeded = seedServedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Draft"), QStringLiteral("First words."));
    start();
    QMainWindow* window = delegate->window();
    window->resize(1400, 900);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const ArticlePtr article = blogNamed(QStringLiteral("blog"))->articles.first();
    click(indexOf(article));
    const QString oldDate = isoDateText(article->publisheddate);
    QWebEngineView* view = delegate->webView();
    const auto shown = [&](const char* selector) {
        return evaluate(view, QStringLiteral("(function(){var e=document.querySelector('%1');"
                                             "return e?e.textContent:'';})()")
                                  .arg(QLatin1String(selector)))
            .toString();
    };
    ASSERT_TRUE(waitUntil([&] { return shown(".articledate") == oldDate; }));
    // The live refresh the selection scheduled has come and gone.
    int refreshes = 0;
    QObject guard;
    QObject::connect(delegate->livePreview(), &LivePreview::refreshed, &guard, [&] { ++refreshes; });
    for (int seen = -1; seen != refreshes;) {
        seen = refreshes;
        processEvents(LivePreview::pauseMs + 400);
    }

    // The title is typed, and publishing starts right away, from the keyboard.
    QLineEdit* title = delegate->articleTitle();
    title->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == title; }));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Fresh title"));
    ASSERT_TRUE(waitUntil([&] { return shown(".articletitle") == QStringLiteral("Fresh title"); }))
        << "the preview follows the title as it is typed";
    QAction* publish = delegate->action(QStringLiteral("publishButtonAction"));
    ASSERT_TRUE(publish);
    publish->trigger();
    ASSERT_TRUE(waitUntil([&] { return article->published && ClosingStep::running() == 0; }, 30000));
    processEvents(300);

    // Sent and stored: the new title, dated now.
    const QString file = remotePath(*article);
    EXPECT_TRUE(readFile(file).contains("Fresh title")) << file.toStdString();
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '|' || published FROM article")),
              QStringList{QStringLiteral("Fresh title|1")});
    EXPECT_FALSE(article->changed.needsPublishing);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Scrivlet - blog \u2713"));
    expectWindowAgrees("after typing and publishing at once");

    // The preview shows the date the publication set, without a further edit.
    const QString newDate = isoDateText(article->publisheddate);
    ASSERT_NE(newDate, oldDate);
    EXPECT_TRUE(waitUntil([&] { return shown(".articledate") == newDate; }))
        << shown(".articledate").toStdString();
    EXPECT_EQ(shown(".articletitle"), QStringLiteral("Fresh title"));

    // A real edit after the publish is marked again; publishing it makes it ✓ once more.
    QTest::keyClicks(title, QStringLiteral("!"));
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Scrivlet - blog \u2716\uFE0E"));
    publish->trigger();
    ASSERT_TRUE(waitUntil([&] { return readFile(remotePath(*article)).contains("Fresh title!") &&
                                       ClosingStep::running() == 0; }, 30000));
    processEvents(300);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Scrivlet - blog \u2713"));
    EXPECT_TRUE(waitUntil([&] { return shown(".articletitle") == QStringLiteral("Fresh title!"); }));
}
