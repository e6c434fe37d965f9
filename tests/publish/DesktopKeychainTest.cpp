#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"
#include "publish/Publish.h"
#include "publish/SitePlan.h"
#include "publish/PublishError.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"
#include "support/SshServer.h"

#include <QDir>
#include <QThreadPool>
#include <future>

namespace {

// The passphrase in the real Secret Service of the test session (gnome-keyring under
// dbus-run-session, as scripts/run-tests.sh starts it).
class DesktopKeychainTest : public SshServerTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session: run through scripts/run-tests.sh";
        }
        SshServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        secrets = std::make_shared<SecretServiceKeychain>();
        Keychain::install(secrets);
    }
    void TearDown() override
    {
        if (secrets) {
            for (const BlogPtr& b : cleanUp) {
                secrets->remove(b->passphraseAccount());
                secrets->remove(b->legacyPassphraseAccount());
            }
        }
        SshServerTest::TearDown();
    }

    std::shared_ptr<SecretServiceKeychain> secrets;
    QList<BlogPtr> cleanUp;
};

TEST_F(DesktopKeychainTest, LoadingABlogMovesTheLegacyItemOnce)
{
    blog->nickname = QStringLiteral("legacy-") + blog->uuid.text().left(8);
    cleanUp.append(blog);
    const QString folder = root() + QStringLiteral("/store");
    QDir().mkpath(folder);
    SqliteDB store(folder);
    ASSERT_TRUE(store.isOpen());
    store.saveBlogRecord(*blog);
    secrets->write(blog->legacyPassphraseAccount(), QStringLiteral("old secret"));

    const QList<BlogPtr> loaded = store.loadBlogRecords();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(secrets->read(blog->passphraseAccount()), QStringLiteral("old secret"));
    EXPECT_EQ(secrets->read(blog->legacyPassphraseAccount()), std::nullopt);

    // A second load changes nothing, also after the passphrase was changed meanwhile.
    secrets->write(blog->passphraseAccount(), QStringLiteral("new secret"));
    store.loadBlogRecords();
    EXPECT_EQ(secrets->read(blog->passphraseAccount()), QStringLiteral("new secret"));
    EXPECT_EQ(secrets->read(blog->legacyPassphraseAccount()), std::nullopt);

    // An empty legacy passphrase moves as an empty one.
    secrets->write(blog->legacyPassphraseAccount(), QString());
    store.loadBlogRecords();
    EXPECT_EQ(secrets->read(blog->passphraseAccount()), QString());
    EXPECT_EQ(secrets->read(blog->legacyPassphraseAccount()), std::nullopt);
}

TEST_F(DesktopKeychainTest, PublishingOnAPoolThreadUsesTheStoredPassphrase)
{
    const SshKeyPair rsa = createSshKeyPair(home() + QStringLiteral("/.ssh/rsablog"), SshKeyType::RsaPem,
                                            QStringLiteral("keychain secret"));
    server->authorize(rsa);
    blog->privatekeypath = QStringLiteral("~/.ssh/rsablog");
    blog->publickeypath = QStringLiteral("~/.ssh/rsablog.pub");
    cleanUp.append(blog);
    secrets->write(blog->passphraseAccount(), QStringLiteral("keychain secret"));

    QDir().mkpath(remoteRoot() + QStringLiteral("/articles"));
    // The workflows run server operations on the global pool.
    std::promise<QString> outcome;
    QThreadPool::globalInstance()->start([&] {
        try {
            Publish::syncSite(blog, SitePlan::withoutAnyArticle(*blog));
            outcome.set_value(QString());
        } catch (const PublishError& e) {
            outcome.set_value(e.printed());
        }
    });
    EXPECT_EQ(outcome.get_future().get(), QString());

    // The wrong passphrase in the keychain: no way in (the agent is not tried).
    secrets->write(blog->passphraseAccount(), QStringLiteral("wrong"));
    EXPECT_THROW(Publish::syncSite(blog, SitePlan::withoutAnyArticle(*blog)), PublishError);
}

} // namespace
