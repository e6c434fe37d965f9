#include "platform/SecretServiceKeychain.h"

#include "platform/Error.h"
#include "support/TempEnv.h"

#include <QFile>
#include <QUuid>
#include <future>

namespace {

// Against the real Secret Service of the test session (scripts/run-tests.sh starts
// gnome-keyring in a private D-Bus session).
class SecretServiceKeychainTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session: run through scripts/run-tests.sh";
        }
        account = QStringLiteral("net.Scrivlet-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                  QStringLiteral("-keypassword");
    }
    void TearDown() override
    {
        if (!account.isEmpty()) {
            try {
                secrets.remove(account);
            } catch (const std::exception&) {
            }
        }
        TempEnvTest::TearDown();
    }

    SecretServiceKeychain secrets;
    QString account;
};

TEST_F(SecretServiceKeychainTest, WritesReadsReplacesAndRemoves)
{
    EXPECT_EQ(secrets.read(account), std::nullopt);
    secrets.write(account, QStringLiteral("first pass wörd"));
    EXPECT_EQ(secrets.read(account), QStringLiteral("first pass wörd"));
    secrets.write(account, QStringLiteral("second"));
    EXPECT_EQ(secrets.read(account), QStringLiteral("second"));
    secrets.remove(account);
    EXPECT_EQ(secrets.read(account), std::nullopt);
    // Removing what is not there is no error.
    EXPECT_NO_THROW(secrets.remove(account));
    // A missing item is no failure: nothing is logged.
    EXPECT_TRUE(debugMessages().isEmpty()) << debugMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SecretServiceKeychainTest, EmptyPassphraseIsNotAMissingItem)
{
    secrets.write(account, QString());
    const auto value = secrets.read(account);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isEmpty());
}

TEST_F(SecretServiceKeychainTest, AccountsAreSeparate)
{
    const QString other = account + QStringLiteral("-other");
    secrets.write(account, QStringLiteral("a"));
    secrets.write(other, QStringLiteral("b"));
    secrets.remove(other);
    EXPECT_EQ(secrets.read(account), QStringLiteral("a"));
    EXPECT_EQ(secrets.read(other), std::nullopt);
}

TEST_F(SecretServiceKeychainTest, WorksFromBackgroundThreadsAtOnce)
{
    // Publishing and the image clean-up read the keychain on pool threads at the same time.
    secrets.write(account, QStringLiteral("shared"));
    std::vector<std::future<std::optional<QString>>> reads;
    for (int i = 0; i < 8; ++i) {
        reads.push_back(std::async(std::launch::async, [this] { return secrets.read(account); }));
    }
    for (auto& read : reads) {
        EXPECT_EQ(read.get(), QStringLiteral("shared"));
    }
}

using SecretServiceKeychainUnreachableTest = TempEnvTest;

TEST_F(SecretServiceKeychainUnreachableTest, ReadGivesNothingAndLogsWriteThrows)
{
    // The process's D-Bus connection is made once, so the unreachable bus gets a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                    QFile::encodeName(QStringLiteral("unix:path=") + root() + QStringLiteral("/no-bus")));
            const QString account = QStringLiteral("net.Scrivlet-unreachable-keypassword");
            bool ok = true;
            {
                SecretServiceKeychain secrets;
                ok = ok && !secrets.read(account).has_value();
                const QStringList lines = debugMessages();
                ok = ok && lines.size() == 1 &&
                     lines.first().startsWith(QStringLiteral("Keychain read failed for ") + account +
                                              QStringLiteral(": "));
                try {
                    secrets.write(account, QStringLiteral("secret"));
                    ok = false;
                } catch (const Error& e) {
                    ok = ok && e.description().startsWith(QStringLiteral("Keychain error: "));
                }
                try {
                    secrets.remove(account);
                    ok = false;
                } catch (const Error&) {
                }
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
