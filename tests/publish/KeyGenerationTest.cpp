#include "publish/KeyGenerator.h"
#include "publish/BlogSettings.h"
#include "publish/SshConnection.h"
#include "support/SshServer.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <libssh/libssh.h>

namespace {

class KeyGenerationTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        QDir(home()).mkpath(QStringLiteral(".ssh"));
    }

    struct Outcome
    {
        bool ok = false;
        QString failure;
        bool passphraseSeenInProcessList = false;
        bool keygenSeen = false;
    };

    // Runs the generator to its end, looking through every process's command line while
    // ssh-keygen runs.
    Outcome generate(KeyGenerator& generator, const QString& path, const QString& passphrase)
    {
        Outcome outcome;
        bool done = false;
        QEventLoop loop;
        QObject::connect(&generator, &KeyGenerator::finished, &loop, [&](bool ok, const QString& failure) {
            outcome.ok = ok;
            outcome.failure = failure;
            done = true;
            loop.quit();
        });
        EXPECT_TRUE(generator.start(path, passphrase, QStringLiteral("travel-host")))
            << generator.startError().toStdString();
        QTimer scan;
        QObject::connect(&scan, &QTimer::timeout, &loop, [&] {
            const qint64 pid = generator.processId();
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                const QByteArray cmdline = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
                if (cmdline.contains(passphrase.toUtf8())) {
                    outcome.passphraseSeenInProcessList = true;
                }
                if (pid != 0 && entry == QString::number(pid) && cmdline.contains("ssh-keygen")) {
                    outcome.keygenSeen = true;
                }
            }
        });
        scan.start(0);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!done) {
            loop.exec();
        }
        EXPECT_TRUE(done);
        return outcome;
    }
};

} // namespace

TEST_F(KeyGenerationTest, CreatesAnEncryptedPemRsaKeyThatLogsIn)
{
    const QString path = BlogSettings::keyPath(QStringLiteral(" My Blog "));
    const QString passphrase = BlogSettings::randomPassphrase();
    KeyGenerator generator;
    const Outcome outcome = generate(generator, path, passphrase);
    ASSERT_TRUE(outcome.ok) << outcome.failure.toStdString();
    EXPECT_TRUE(outcome.keygenSeen);
    EXPECT_FALSE(outcome.passphraseSeenInProcessList);

    EXPECT_EQ(path, home() + QStringLiteral("/.ssh/My Blog"));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_TRUE(QFileInfo(path + QStringLiteral(".pub")).permissions() & QFileDevice::ReadOther);
    EXPECT_FALSE(QFileInfo(path + QStringLiteral(".pub")).permissions() & QFileDevice::WriteOther);
    const QByteArray privateKey = readFile(path);
    EXPECT_TRUE(privateKey.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_TRUE(privateKey.contains("Proc-Type: 4,ENCRYPTED"));
    EXPECT_TRUE(readFile(path + QStringLiteral(".pub")).trimmed().endsWith("travel-host"));
    // Nothing of the passphrase was left in the key files or the log.
    EXPECT_FALSE(readFile(debugLogPath()).contains(passphrase.toUtf8()));

    ssh_key key = nullptr;
    ASSERT_EQ(ssh_pki_import_privkey_file(QFile::encodeName(path).constData(),
                                          passphrase.toUtf8().constData(), nullptr, nullptr, &key),
              SSH_OK);
    EXPECT_EQ(ssh_key_type(key), SSH_KEYTYPE_RSA);
    ssh_key_free(key);
    key = nullptr;
    EXPECT_NE(ssh_pki_import_privkey_file(QFile::encodeName(path).constData(), "wrong", nullptr,
                                          nullptr, &key),
              SSH_OK);

    SshServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    server.authorize(SshKeyPair{path, path + QStringLiteral(".pub"), passphrase});
    SshConnection connection(server.hostname());
    EXPECT_NO_THROW(connection.authenticate(currentUserName(), path, passphrase)) << server.log().toStdString();
}

TEST_F(KeyGenerationTest, FailuresAfterTheStartAreReported)
{
    {
        // ssh-keygen cannot save into a folder that does not exist.
        KeyGenerator generator;
        const Outcome outcome =
            generate(generator, home() + QStringLiteral("/missing/key"), QStringLiteral("secret-words-here"));
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.failure.startsWith(QStringLiteral("ssh-keygen failed with exit code 1: ")))
            << outcome.failure.toStdString();
    }
    {
        // An exit code of 0 alone is not enough: both key files must be there.
        KeyGenerator generator;
        generator.setProgram(QStringLiteral("/bin/true"));
        const Outcome outcome = generate(generator, home() + QStringLiteral("/.ssh/none"), QStringLiteral("x"));
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.failure, QStringLiteral("ssh-keygen wrote no key files at ") + home() +
                                       QStringLiteral("/.ssh/none"));
    }
}

TEST_F(KeyGenerationTest, AProgramThatCannotStartIsReportedAtOnce)
{
    KeyGenerator generator;
    generator.setProgram(root() + QStringLiteral("/no-such-program"));
    EXPECT_FALSE(generator.start(home() + QStringLiteral("/.ssh/k"), QStringLiteral("x"), QStringLiteral("c")));
    EXPECT_EQ(generator.startError(), QStringLiteral("No such file or directory"));
    EXPECT_FALSE(generator.isRunning());
}
