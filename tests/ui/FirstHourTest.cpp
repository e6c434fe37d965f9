// A new user's first hour, offscreen against a real sshd and php's web server: a new blog
// through the settings sheet, a key pair made there and authorised on the server, a first
// article published and read back through the blog engine, the blog exported, imported as a
// new blog and published to a second folder.

#include "UiFixture.h"

#include "support/PhpServer.h"
#include "support/SshServer.h"

#include "model/Model.h"
#include "platform/InMemoryKeychain.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/ServerSettingsPanel.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class FirstHourTest : public UiTest
{
protected:
    void TearDown() override
    {
        FilePanels::setChooser({});
        UiTest::TearDown();
        php.reset();
        server.reset();
    }

    bool waitForAlert(const QString& message)
    {
        return waitUntil([&] { return alertMessages().contains(message); }, 60000);
    }

    ServerSettingsPanel* sheet() const
    {
        return qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<PhpServer> php;
};

} // namespace

TEST_F(FirstHourTest, NewBlogKeysPublishExportImportPublishAgain)
{
    qunsetenv("SSH_AUTH_SOCK");
    server = std::make_unique<SshServer>();
    ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    const QString docRoot = root() + QStringLiteral("/www");
    QDir().mkpath(docRoot);
    php = std::make_unique<PhpServer>(docRoot);
    ASSERT_TRUE(php->isRunning()) << php->output().toStdString();
    QDir(home()).mkpath(QStringLiteral(".ssh"));
    start();

    // A new blog, filled in on the sheet, with keys made there.
    delegate->newBlogAction();
    ASSERT_TRUE(sheet());
    sheet()->nicknameTextfield()->setText(QStringLiteral("notes"));
    sheet()->titleTextField()->setText(QStringLiteral("Field Notes"));
    sheet()->subTitleTextField()->setText(QStringLiteral("Small observations"));
    sheet()->authorTextField()->setText(QStringLiteral("Ann Example"));
    sheet()->addressTextField()->setText(php->origin() + QStringLiteral("/blog"));
    sheet()->serverTextField()->setText(server->hostname());
    sheet()->serverLoginNameTextField()->setText(currentUserName());
    sheet()->remotePathTextfield()->setText(docRoot + QStringLiteral("/blog"));
    sheet()->createKeyButtonAction();
    ASSERT_TRUE(waitUntil([&] { return !sheet()->isCreatingKeys() && sheet()->createKeyButton()->isEnabled(); }, 60000));
    ASSERT_EQ(sheet()->privateKeyPathTextField()->text(), home() + QStringLiteral("/.ssh/notes"));

    // The public key goes to the server by way of the clipboard.
    sheet()->copyPublicKeyAction();
    const QString publicKey = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(publicKey.startsWith(QStringLiteral("ssh-rsa "))) << publicKey.toStdString();
    writeFile(root() + QStringLiteral("/pasted.pub"), publicKey.toUtf8());
    server->authorize(SshKeyPair{QString(), root() + QStringLiteral("/pasted.pub"), QString()});

    const QString passphrase = sheet()->keyPasswordTextfield()->text();
    sheet()->saveButtonAction();
    const BlogPtr blog = delegate->model().currentBlog;
    ASSERT_TRUE(blog);
    EXPECT_EQ(blog->nickname, QStringLiteral("notes"));
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), passphrase);

    // A first article, published and read through the blog engine.
    Alert::clearRecorded();
    delegate->newArticleAction();
    ASSERT_TRUE(delegate->model().currentArticle);
    delegate->articleTitle()->setText(QStringLiteral("Hello world"));
    delegate->textDidEndEditingNotification(delegate->articleTitle());
    delegate->markdownTextView()->setPlainText(QStringLiteral("My *first* words."));
    delegate->publishButtonAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article published"))) << alertMessages().join('\n').toStdString();
    PhpServer::Reply page = php->get("/blog/blogengine.php");
    EXPECT_EQ(page.status, 200) << php->output().toStdString();
    EXPECT_TRUE(page.body.contains("Hello world")) << page.body.constData();
    EXPECT_TRUE(page.body.contains("My <em>first</em> words.")) << page.body.constData();

    // Export, then import as a new blog published to a second folder.
    const QString archive = root() + QStringLiteral("/notes.json");
    FilePanels::setChooser([&](const FilePanels::Request&) { return std::optional<QString>(archive); });
    delegate->exportBlogAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("File exported to: ") + archive));
    delegate->importBlogAction();
    // Read and stored in the background; the sheet comes once the records are in.
    ASSERT_TRUE(waitUntil([&] {
        return sheet() && sheet()->isVisible() && sheet()->nicknameTextfield()->text() == QStringLiteral("notes - NEW");
    }));
    sheet()->addressTextField()->setText(php->origin() + QStringLiteral("/second"));
    sheet()->remotePathTextfield()->setText(docRoot + QStringLiteral("/second"));
    sheet()->keyPasswordTextfield()->setText(passphrase);
    sheet()->saveButtonAction();
    const BlogPtr imported = delegate->model().currentBlog;
    ASSERT_NE(imported, blog);
    EXPECT_EQ(imported->nickname, QStringLiteral("notes-NEW"));
    ASSERT_EQ(imported->articles.size(), 1);

    // Imported records carry no change marks: the article goes out once it is edited (its
    // publishing makes the folders), the support files with the upload command.
    Alert::clearRecorded();
    click(indexOf(imported->articles[0]));
    ASSERT_EQ(delegate->model().currentArticle, imported->articles[0]);
    delegate->markdownTextView()->setPlainText(QStringLiteral("My *first* words, copied."));
    delegate->publishButtonAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Article published"))) << alertMessages().join('\n').toStdString();
    delegate->uploadAllSupportFilesAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Files uploaded"))) << alertMessages().join('\n').toStdString();
    page = php->get("/second/blogengine.php");
    EXPECT_EQ(page.status, 200) << php->output().toStdString();
    EXPECT_TRUE(page.body.contains("Hello world")) << page.body.constData();
    EXPECT_TRUE(page.body.contains("My <em>first</em> words, copied.")) << page.body.constData();
    // The first blog is still there as it was.
    EXPECT_TRUE(php->get("/blog/blogengine.php").body.contains("Hello world"));
}
