// One pass through the real window, offscreen, against a real sshd: write an article with an
// image, publish it, move its date (republishing it), and delete it.

#include "UiFixture.h"

#include "support/SshServer.h"

#include "model/Model.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/NoticeBar.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <algorithm>

namespace {

// Adds a real SSH server and a wait for a given alert to the window fixture.
class WorkflowWindowTest : public UiTest
{
protected:
    void TearDown() override
    {
        // The chooser is reset so later tests get the normal panels; the server stops only after
        // UiTest::TearDown has destroyed the window and its tasks.
        FilePanels::setChooser({});
        UiTest::TearDown();
        server.reset();
    }

    bool waitForAlert(const QString& message)
    {
        // Up to 30 s, since publishing goes over SSH.
        return waitUntil([&] { return alertMessages().contains(message); }, 30000);
    }

    std::unique_ptr<SshServer> server;
};

} // namespace

TEST_F(WorkflowWindowTest, WriteWithAnImagePublishRedateAndDelete)
{
    // Without an agent from the running session, only the key configured on the blog can log in.
    qunsetenv("SSH_AUTH_SOCK");
    server = std::make_unique<SshServer>();
    ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    // A fresh Ed25519 key in the temporary home, which the server then accepts.
    const SshKeyPair key =
        createSshKeyPair(home() + QStringLiteral("/.ssh/e2e"), SshKeyType::Ed25519);
    server->authorize(key);
    const QString site = root() + QStringLiteral("/site");

    // seedBlog saved the record before these connection fields were set, so it is saved again.
    BlogPtr seeded = seedBlog(QStringLiteral("e2e"));
    seeded->hostname = server->hostname();
    seeded->loginname = currentUserName();
    seeded->remoteroot = site;
    seeded->privatekeypath = key.privateKeyPath;
    seeded->publickeypath = key.publicKeyPath;
    seedStore().saveBlogRecord(*seeded);
    // Seeded before start(), so the model loads it.
    seedArticle(seeded, QStringLiteral("My first post"), QStringLiteral("Draft"));
    start();

    const BlogPtr blog = blogNamed(QStringLiteral("e2e"));
    const ArticlePtr article = articleTitled(blog, QStringLiteral("My first post"));
    ASSERT_TRUE(article);
    click(indexOf(article));
    // Selecting the row makes the model's current article this one.
    ASSERT_EQ(delegate->model().currentArticle, article);

    // Write, then insert an image through the (scripted) open panel.
    delegate->markdownTextView()->setPlainText(QStringLiteral("Hello from the window. "));
    const QString picture = home() + QStringLiteral("/Desktop/sunset.png");
    QDir().mkpath(home() + QStringLiteral("/Desktop"));
    {
        // The image is 64 by 48 pixels, which reappears below as the width and height in the
        // markdown.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        ASSERT_TRUE(image.save(picture));
    }
    FilePanels::Request asked;
    // Stands in for the open panel: it keeps the request for inspection and answers with the
    // picture.
    FilePanels::setChooser([&](const FilePanels::Request& request) {
        asked = request;
        return std::optional<QString>(picture);
    });
    delegate->insertImageAction();
    EXPECT_EQ(asked.message, QStringLiteral("Select an Image"));
    EXPECT_EQ(asked.confirmLabel, QStringLiteral("Use"));
    // The temporary home has no Pictures folder, so the panel starts in home itself.
    EXPECT_EQ(asked.initialFolder, home()) << "no Pictures folder: home";
    EXPECT_FALSE(asked.save);
    ASSERT_EQ(article->images.size(), 1);
    const QString imageName = article->images[0]->name;
    // The image name starts with the article title, with hyphens for spaces.
    EXPECT_TRUE(imageName.startsWith(QStringLiteral("My-first-post-")));
    EXPECT_TRUE(delegate->markdownTextView()->toPlainText().endsWith(
        QStringLiteral("\" width=\"64.0\" height=\"48.0\">")));
    // The image row reaches the store later, so it is polled through the second connection.
    ASSERT_TRUE(waitUntil([&] {
        return storeRows(QStringLiteral("SELECT name FROM image")) == QStringList{imageName};
    }));

    // Publish.
    delegate->publishButtonAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article published")))
        << alertMessages().join('\n').toStdString();
    // A success notice: it does not wait for the user.
    for (const Alert::Shown& shown : Alert::recorded()) {
        if (shown.message == QStringLiteral("Article published")) {
            EXPECT_EQ(shown.kind, Alert::Kind::Notice);
            EXPECT_FALSE(shown.modal);
        }
    }
    // Taken now, because the remote path changes once the date moves.
    const QString firstFile = remotePath(*article);
    EXPECT_TRUE(readFile(firstFile).contains("Hello from the window."));
    EXPECT_TRUE(QFile::exists(site + QStringLiteral("/images/") + imageName));
    EXPECT_TRUE(article->published);
    EXPECT_EQ(delegate->dateLabel()->text(), QStringLiteral("Published Date"));

    // Move the date and accept the republish.
    Alert::clearRecorded();
    delegate->dateText()->setText(QStringLiteral("2031-02-03T04:05:06Z"));
    // Calls the end-of-editing handler directly, as the field losing focus would; the question it
    // raises is answered yes through answer.
    delegate->textDidEndEditingNotification(delegate->dateText());
    EXPECT_TRUE(alertMessages().contains(QStringLiteral(
        "You have changed the article date. Do you want to keep new date and republish?")));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article published")))
        << alertMessages().join('\n').toStdString();
    // Republishing removed the file at the old path and wrote one at the new path.
    EXPECT_FALSE(QFile::exists(firstFile));
    const QString movedFile = remotePath(*article);
    EXPECT_TRUE(QFile::exists(movedFile));
    // The store keeps the date in UTC with milliseconds.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT publisheddate FROM article")),
              QStringList{QStringLiteral("2031-02-03 04:05:06.000")});

    // Delete it, here and on the server.
    Alert::clearRecorded();
    // Deleting removes the article file and its image on the server, and the article from the
    // model and both store tables.
    delegate->deleteArticleAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article \"My first post\" deleted.")))
        << alertMessages().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(movedFile));
    EXPECT_FALSE(QFile::exists(site + QStringLiteral("/images/") + imageName));
    EXPECT_TRUE(blog->articles.isEmpty());
    EXPECT_FALSE(delegate->model().currentArticle);
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT title FROM article")).isEmpty());
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
}

// Publishing again and again while writing: one notice in the window at a time, and the
// keyboard never leaves the article.
TEST_F(WorkflowWindowTest, PublishNoticesStayInTheWindowAndLeaveTheKeyboardInTheArticle)
{
    qunsetenv("SSH_AUTH_SOCK");
    server = std::make_unique<SshServer>();
    ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    const SshKeyPair key =
        createSshKeyPair(home() + QStringLiteral("/.ssh/notice"), SshKeyType::Ed25519);
    server->authorize(key);
    BlogPtr seeded = seedBlog(QStringLiteral("notice"));
    seeded->hostname = server->hostname();
    seeded->loginname = currentUserName();
    seeded->remoteroot = root() + QStringLiteral("/site");
    seeded->privatekeypath = key.privateKeyPath;
    seeded->publickeypath = key.publicKeyPath;
    seedStore().saveBlogRecord(*seeded);
    seedArticle(seeded, QStringLiteral("Soup"), QStringLiteral("Leeks"));
    start();
    // Unlike the first test, the window is shown and activated, so focus and the active window are
    // real here.
    QMainWindow* window = delegate->window();
    window->show();
    window->activateWindow();
    click(indexOf(articleTitled(blogNamed(QStringLiteral("notice")), QStringLiteral("Soup"))));
    QPlainTextEdit* editor = delegate->markdownTextView();
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));

    // Alerts are cleared each round, so every wait is for that round's own notice.
    for (int i = 0; i < 3; ++i) {
        Alert::clearRecorded();
        delegate->publishButtonAction();
        ASSERT_TRUE(waitForAlert(QStringLiteral("Article published")))
            << alertMessages().join('\n').toStdString();
    }
    const QList<NoticeBar*> bars = window->findChildren<NoticeBar*>();
    // Three publishes leave a single notice bar showing the last message, with the article title
    // on a second line.
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(bars.first()->isVisible());
    EXPECT_EQ(bars.first()->text(), QStringLiteral("Article published\nSoup"));
    // Once the progress panel has gone, only the main window is left, with the keyboard in
    // the article.
    const auto onlyTheWindow = [&] {
        const QWidgetList tops = QApplication::topLevelWidgets();
        return std::all_of(tops.cbegin(), tops.cend(),
                           [&](const QWidget* top) { return top == window || !top->isVisible(); });
    };
    EXPECT_TRUE(waitUntil(onlyTheWindow, 5000));
    EXPECT_TRUE(waitUntil([&] {
        return QApplication::activeWindow() == window && QApplication::focusWidget() == editor;
    }, 3000)) << QApplication::activeWindow() << " " << QApplication::focusWidget();
    // After publishing, the window title ends with a check mark.
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("\u2713")))
        << window->windowTitle().toStdString();
}
