/*
 * Tests the publishing frame against a local SSH server fixture. It covers host:port parsing,
 * running a caller's step over an SFTP channel, which mixes of key file, stored passphrase and
 * agent authenticate, and how unlike failures all surface as a PublishError reading "Failed to
 * connect!". It also covers how unknown and changed host keys are treated in ~/.ssh/known_hosts.
 * Each fixture test hands publishTask a lambda step; publishProbe and failingProbe wrap the common
 * one-file upload. The blog, server, keychain, home and root come from SshServerTest and are
 * shared by all rows of a test, so each row must reset what it depends on.
 */
#include "publish/PublishTask.h"

#include "platform/InMemoryKeychain.h"
#include "platform/Keychain.h"
#include "publish/HostAddress.h"
#include "publish/PublishError.h"
#include "publish/SftpChannel.h"
#include "publish/SftpUploader.h"
#include "records/Blog.h"
#include "support/SshAgent.h"
#include "support/SshServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <atomic>

namespace {

// Each row parses one text, and a null host means parse must return no value. The rows fix the
// rules: port 22 when none is given, a bare unbracketed IPv6 address taken whole as the host,
// surrounding spaces trimmed, and ports of 0, 65536, a name or nothing refused.
TEST(HostAddressTest, ReadsHostPortAndBracketedAddresses)
{
    struct Case
    {
        const char* text;
        const char* host; // nullptr: invalid
        int port;
    };
    const Case cases[] = {
        {"example.org", "example.org", 22},
        {"example.org:2222", "example.org", 2222},
        {"10.0.0.1:65535", "10.0.0.1", 65535},
        {"[::1]:2200", "::1", 2200},
        {"[fe80::1]", "fe80::1", 22},
        {"::1", "::1", 22},
        {" host1 ", "host1", 22},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:ssh", nullptr, 0},
        {"host:", nullptr, 0},
        {"[::1]2200", nullptr, 0},
        {"[::1", nullptr, 0},
        {":22", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto address = HostAddress::parse(QString::fromUtf8(c.text));
        if (c.host == nullptr) {
            EXPECT_FALSE(address.has_value()) << c.text;
            continue;
        }
        // ASSERT rather than EXPECT, because the two lines below dereference the optional and must
        // not run on an empty one.
        ASSERT_TRUE(address.has_value()) << c.text;
        EXPECT_EQ(address->host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

// Counts reads, to see when the frame consults the keychain.
class CountingKeychain final : public Keychain
{
public:
    // Every read is counted, including reads of accounts with no item, before it is forwarded to
    // the in-memory store.
    std::optional<QString> read(const QString& account) override
    {
        ++reads;
        return inner.read(account);
    }
    void write(const QString& account, const QString& value) override { inner.write(account, value); }
    void remove(const QString& account) override { inner.remove(account); }

    InMemoryKeychain inner;
    // Atomic, so a read made on any thread is counted without a data race.
    std::atomic<int> reads{0};
};

class PublishTaskTest : public SshServerTest
{
protected:
    // Runs the frame with a step that writes one file, the way every operation uses it.
    void publishProbe(const BlogPtr& target)
    {
        // The step ignores the blog it is given and writes "probe" under root(). Success therefore
        // means that connecting, authenticating and one SFTP write all worked.
        publishTask(target, [this](const BlogPtr&, SftpChannel& channel) {
            SftpUploader(channel).upload("probe", root() + QStringLiteral("/probe.txt"));
        });
    }

    // The PublishError of a failing probe; fails the test when there is none.
    PublishError failingProbe(const BlogPtr& target)
    {
        // Only PublishError is caught; any other exception leaves the test as a failure of its
        // own. The empty error returned after ADD_FAILURE lets callers go on checking fields.
        try {
            publishProbe(target);
        } catch (const PublishError& e) {
            return e;
        }
        ADD_FAILURE() << "no PublishError";
        return PublishError(QString(), QString());
    }

    // The known_hosts file under the fixture's home, which the host-key tests expect the frame to
    // read and extend.
    QString knownHostsPath() const { return home() + QStringLiteral("/.ssh/known_hosts"); }
};

// Checks that the step gets the very BlogPtr passed in, that its upload lands, and that the
// frame's last debug line marks success.
TEST_F(PublishTaskTest, RunsTheStepAndLogsDone)
{
    bool ran = false;
    publishTask(blog, [&](const BlogPtr& given, SftpChannel& channel) {
        EXPECT_EQ(given, blog);
        SftpUploader(channel).upload("hello", root() + QStringLiteral("/probe.txt"));
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(readFile(root() + QStringLiteral("/probe.txt")), QByteArray("hello"));
    EXPECT_EQ(debugMessages().last(), QStringLiteral("publishTask: done"));
}

// Each row makes a fresh key pair, may authorize it, may load an agent, and sets or clears the
// stored passphrase. A stored passphrase, even an empty one, is used for the key file and the
// agent is then not tried. With no stored passphrase the agent is tried, also when the key file is
// gone.
TEST_F(PublishTaskTest, AuthenticationTable)
{
    enum class Agent { None, HoldsFileKey, HoldsOtherAuthorizedKey };
    struct Case
    {
        const char* name;
        SshKeyType type;
        const char* fileEncryption;    // passphrase the key file is encrypted with
        const char* storedPassphrase;  // nullptr: no keychain item
        bool fileKeyAuthorized;
        bool keyFileMissing;
        Agent agent;
        bool connects;
    };
    const Case cases[] = {
        {"RSA PEM, passphrase from the keychain", SshKeyType::RsaPem, "pem secret", "pem secret", true, false, Agent::None, true},
        {"RSA OpenSSH format, no passphrase", SshKeyType::RsaOpenSsh, "", nullptr, true, false, Agent::None, true},
        {"RSA OpenSSH format, passphrase from the keychain", SshKeyType::RsaOpenSsh, "open secret", "open secret", true, false, Agent::None, true},
        {"Ed25519 without passphrase", SshKeyType::Ed25519, "", nullptr, true, false, Agent::None, true},
        {"ECDSA without passphrase", SshKeyType::Ecdsa, "", nullptr, true, false, Agent::None, true},
        {"empty stored passphrase, unencrypted key", SshKeyType::Ed25519, "", "", true, false, Agent::None, true},
        {"wrong stored passphrase", SshKeyType::RsaPem, "right", "wrong", true, false, Agent::None, false},
        {"empty stored passphrase: the agent is not tried", SshKeyType::Ed25519, "", "", false, false, Agent::HoldsOtherAuthorizedKey, false},
        {"empty stored passphrase, agent holds the encrypted key: not tried", SshKeyType::RsaPem, "agent only", "", true, false, Agent::HoldsFileKey, false},
        {"no stored passphrase, encrypted key only usable through the agent", SshKeyType::RsaPem, "agent only", nullptr, true, false, Agent::HoldsFileKey, true},
        {"no stored passphrase, key file refused, agent key accepted", SshKeyType::Ed25519, "", nullptr, false, false, Agent::HoldsOtherAuthorizedKey, true},
        {"no stored passphrase, no key file, key in the agent", SshKeyType::Ed25519, "", nullptr, true, true, Agent::HoldsFileKey, true},
        {"no stored passphrase, key refused, no agent", SshKeyType::Ed25519, "", nullptr, false, false, Agent::None, false},
    };
    // Gives every row its own key file name (case0, case1, ...), so the keys of earlier rows are
    // not overwritten.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString keyPath = home() + QStringLiteral("/.ssh/case%1").arg(index++);
        const SshKeyPair fileKey = createSshKeyPair(keyPath, c.type, QString::fromUtf8(c.fileEncryption));
        ASSERT_FALSE(fileKey.privateKeyPath.isEmpty());
        if (c.fileKeyAuthorized) {
            server->authorize(fileKey);
        }
        SshAgent agent;
        if (c.agent != Agent::None) {
            ASSERT_TRUE(agent.start()) << agent.errorText().toStdString();
            // By default the agent holds the file's own key. HoldsOtherAuthorizedKey swaps in a
            // separate Ed25519 key that only the agent has and that is authorized on its own.
            SshKeyPair agentKey = fileKey;
            if (c.agent == Agent::HoldsOtherAuthorizedKey) {
                agentKey = createSshKeyPair(keyPath + QStringLiteral("-agent"), SshKeyType::Ed25519);
                server->authorize(agentKey);
            }
            ASSERT_TRUE(agent.add(agentKey)) << agent.errorText().toStdString();
        }
        // Only the private key path is removed, and only after the agent has been loaded from it.
        if (c.keyFileMissing) {
            QFile::remove(keyPath);
        }
        // Cleared first so that a passphrase from an earlier row cannot leak in. Rows with nullptr
        // then leave no item, while "" stores an empty item, and the table expects these two to
        // behave differently.
        keychain->remove(blog->passphraseAccount());
        if (c.storedPassphrase != nullptr) {
            keychain->write(blog->passphraseAccount(), QString::fromUtf8(c.storedPassphrase));
        }
        // Given with a leading ~ instead of home(), so the frame has to expand ~ against the
        // test's home. After row 0 the index is 1, so index - 1 yields "~/.ssh/case0".
        blog->privatekeypath = QStringLiteral("~/.ssh/case%1").arg(index - 1);
        blog->publickeypath = blog->privatekeypath + QStringLiteral(".pub");

        // A failure in a row that should connect is reported with its printed form instead of
        // stopping the remaining rows.
        if (c.connects) {
            try {
                publishProbe(blog);
            } catch (const PublishError& e) {
                ADD_FAILURE() << e.printed().toStdString();
            }
        } else {
            const PublishError error = failingProbe(blog);
            EXPECT_EQ(error.msg(), QStringLiteral("Failed to connect!"));
            EXPECT_TRUE(error.info().contains(QStringLiteral("Authentication"))) << error.info().toStdString();
        }
    }
}

// A rejected user, a refused SFTP write and a missing listener must all give the same msg and the
// same blog text "testblog at <hostname>". Only info tells them apart.
TEST_F(PublishTaskTest, FailuresAllReadFailedToConnect)
{
    const QString where = QStringLiteral("testblog at ") + server->hostname();

    // A server that turns the user away.
    auto wrongUser = blog->copy();
    // Works on a copy so the fixture's blog keeps its real login for the steps that follow.
    wrongUser->loginname = QStringLiteral("scrivlet-no-such-user");
    const PublishError userError = failingProbe(wrongUser);
    EXPECT_EQ(userError.msg(), QStringLiteral("Failed to connect!"));
    EXPECT_EQ(userError.blog(), where);
    EXPECT_TRUE(userError.info().contains(QStringLiteral("scrivlet-no-such-user"))) << userError.info().toStdString();

    // A write the server refuses: no new file may be made in /proc, not even by root.
    const PublishError writeError = [&] {
        try {
            publishTask(blog, [](const BlogPtr&, SftpChannel& channel) {
                SftpUploader(channel).upload("x", QStringLiteral("/proc/scrivlet-test.txt"));
            });
        } catch (const PublishError& e) {
            return e;
        }
        ADD_FAILURE() << "write into /proc succeeded";
        return PublishError(QString(), QString());
    }();
    EXPECT_EQ(writeError.msg(), QStringLiteral("Failed to connect!"));
    EXPECT_EQ(writeError.blog(), where);
    EXPECT_TRUE(writeError.info().contains(QStringLiteral("/proc/scrivlet-test.txt"))) << writeError.info().toStdString();
    // The info must name the path and point to the SFTP server as the side that refused.
    EXPECT_TRUE(writeError.info().contains(QStringLiteral("SFTP server"))) << writeError.info().toStdString();

    // Nobody listening; the keychain is not even asked.
    auto counting = std::make_shared<CountingKeychain>();
    // Installed before the server stops, so any keychain read during the failed attempt would be
    // counted.
    Keychain::install(counting);
    server->stop();
    const PublishError refused = failingProbe(blog);
    EXPECT_EQ(refused.msg(), QStringLiteral("Failed to connect!"));
    EXPECT_EQ(refused.blog(), where);
    EXPECT_TRUE(refused.info().contains(QStringLiteral("port %1").arg(server->port()))) << refused.info().toStdString();
    // No reads: a connection that cannot be made has to fail before any passphrase is looked up.
    EXPECT_EQ(counting->reads.load(), 0);
    // printed() has the form PublishError(msg: "...", info: "...", blog: "..."), with info
    // inserted as it stands.
    EXPECT_EQ(refused.printed(), QStringLiteral("PublishError(msg: \"Failed to connect!\", info: \"") +
                                     refused.info() + QStringLiteral("\", blog: \"") + where +
                                     QStringLiteral("\")"));

    // The frame writes no line for a failure.
    for (const QString& line : debugMessages()) {
        // Checked over every debug line, because none of the three failures may log success.
        EXPECT_NE(line, QStringLiteral("publishTask: done"));
    }
}

TEST_F(PublishTaskTest, UnknownHostIsRecordedThenAccepted)
{
    // Precondition: no known_hosts yet, so the first probe meets an unknown host.
    ASSERT_FALSE(QFile::exists(knownHostsPath()));
    publishProbe(blog);

    QProcess keygen;
    // The fingerprint is computed separately by ssh-keygen -l -E sha256 from the server's Ed25519
    // host key. Field 1 of its output is the "SHA256:..." part.
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  server->folder() + QStringLiteral("/host_ed25519_key.pub")});
    ASSERT_TRUE(keygen.waitForFinished());
    const QString fingerprint = QString::fromUtf8(keygen.readAll()).section(QLatin1Char(' '), 1, 1);
    ASSERT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:")));

    const QStringList lines = debugMessages();
    // Exactly two debug lines, of which the record message must be the first.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("Host key of ") + server->hostname() +
                               QStringLiteral(" recorded in ~/.ssh/known_hosts: ") + fingerprint);
    const QString known = QString::fromUtf8(readFile(knownHostsPath()));
    EXPECT_TRUE(known.contains(QStringLiteral("[127.0.0.1]:%1 ").arg(server->port()) +
                               server->hostPublicKey().section(QLatin1Char(' '), 0, 1)))
        << known.toStdString();

    // Known now: accepted without a new record, also once the file is hashed as OpenSSH does.
    publishProbe(blog);
    QProcess hash;
    // ssh-keygen -H rewrites the file with hashed host names in place. The "|1|" prefix checked
    // next shows that hashing took place.
    hash.start(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), knownHostsPath()});
    ASSERT_TRUE(hash.waitForFinished());
    ASSERT_TRUE(readFile(knownHostsPath()).startsWith("|1|"));
    publishProbe(blog);
    // Across three probes, the second of them on a hashed file, exactly one record message was
    // logged.
    EXPECT_EQ(debugMessages().filter(QStringLiteral("known_hosts")).size(), 1);
}

TEST_F(PublishTaskTest, ChangedHostKeyRefusesToConnect)
{
    // Somebody else's key recorded for this host and port.
    const SshKeyPair impostor = createSshKeyPair(root() + QStringLiteral("/impostor"), SshKeyType::Ed25519);
    const QByteArray impostorKey = readFile(impostor.publicKeyPath).trimmed();
    // Records the impostor's key type and key under this host and port. Cutting at the last space
    // drops the key's comment.
    writeFile(knownHostsPath(),
              QStringLiteral("[127.0.0.1]:%1 ").arg(server->port()).toUtf8() + impostorKey.left(impostorKey.lastIndexOf(' ')) + '\n');

    bool stepRan = false;
    try {
        // The step only sets a flag, so stepRan shows whether the frame reached the step at all.
        publishTask(blog, [&](const BlogPtr&, SftpChannel&) { stepRan = true; });
        ADD_FAILURE() << "connected despite a changed host key";
    } catch (const PublishError& e) {
        EXPECT_EQ(e.msg(), QStringLiteral("Failed to connect!"));
        EXPECT_EQ(e.blog(), QStringLiteral("testblog at ") + server->hostname());
        EXPECT_TRUE(e.info().contains(QStringLiteral("host key"))) << e.info().toStdString();
        EXPECT_TRUE(e.info().contains(QStringLiteral("has changed"))) << e.info().toStdString();
        // The info must report the changed key and include a SHA256 fingerprint.
        EXPECT_TRUE(e.info().contains(QStringLiteral("SHA256:"))) << e.info().toStdString();
    }
    EXPECT_FALSE(stepRan);
    // The record is left alone.
    EXPECT_TRUE(readFile(knownHostsPath()).contains(impostorKey.left(impostorKey.lastIndexOf(' '))));
}

} // namespace
