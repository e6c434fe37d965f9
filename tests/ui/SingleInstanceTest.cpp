/*
 * Checks the single-instance guard in two ways: by launching the built binary as separate
 * processes with their own XDG_RUNTIME_DIR and XDG_DATA_HOME, and by calling SingleInstance's
 * static name functions directly. The process test counts the scrivlet-* entries in the runtime
 * folder to tell how many copies are listening. The folder test changes XDG_RUNTIME_DIR for each
 * case through RuntimeDirOverride, which restores the variable when it leaves scope. For each case
 * it checks both the folder chosen for the socket and that folder's 0700 mode, read with lstat.
 */
#include "UiFixture.h"

#include "platform/Paths.h"
#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

namespace {

// Puts XDG_RUNTIME_DIR back as it was when the test ends.
class RuntimeDirOverride
{
public:
    // Records whether the variable existed apart from its value, because an unset variable and one
    // set to an empty value both give an empty qgetenv result but must be restored differently.
    RuntimeDirOverride() : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), m_old(qgetenv("XDG_RUNTIME_DIR")) {}
    ~RuntimeDirOverride()
    {
        // Puts back the earlier value if there was one; otherwise removes the variable that set()
        // added.
        if (m_had) {
            qputenv("XDG_RUNTIME_DIR", m_old);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    // The path goes through the local file-name encoding, the same one the code under test would
    // use to read it back.
    void set(const QString& path) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path)); }

private:
    bool m_had;
    QByteArray m_old;
};

// Returns only the permission bits of the path itself, not of a link's target, or -1 when lstat
// fails, for example on a missing path; masking with 0777 drops the sticky bit, so a 01777 folder
// reads as 0777.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 0777);
}

// QDir::System is needed because a local socket is not a regular file, so entryList would skip it
// with QDir::Files alone.
QStringList socketsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("scrivlet-*")}, QDir::System | QDir::Files);
}

} // namespace

using SingleInstanceTest = UiTest;

// Two profiles of the same user: each data folder gets its own running copy, and a second
// start on the same data folder hands over to the copy already running.
TEST_F(SingleInstanceTest, EachDataFolderRunsItsOwnCopy)
{
    const QString runtime = root() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Owner-only permissions, so the folder passes the privacy check the second test exercises.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Returns only whether the process started, not whether it is listening; the forwarded error
    // channel puts the child's messages in the test log.
    const auto startWith = [&](QProcess& process, const QString& dataHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(SCRIVLET_BINARY), {});
        return process.waitForStarted(10000);
    };
    const QString first = root() + QStringLiteral("/profile-one");
    const QString second = root() + QStringLiteral("/profile-two");

    QProcess one;
    ASSERT_TRUE(startWith(one, first));
    // The socket appearing, not the process starting, shows that the copy is up; 60 s allows for a
    // slow first launch.
    ASSERT_TRUE(waitUntil([&] { return socketsIn(runtime).size() == 1; }, 60000))
        << "the first copy listens in the private runtime folder";

    QProcess two;
    ASSERT_TRUE(startWith(two, second));
    EXPECT_TRUE(waitUntil([&] { return socketsIn(runtime).size() == 2; }, 60000))
        << "a copy on another data folder starts on its own";
    EXPECT_EQ(two.state(), QProcess::Running);

    QProcess again;
    // A third start on the first data folder should reach the listening copy, hand over, and exit
    // with code 0 while the first copy keeps running.
    ASSERT_TRUE(startWith(again, first));
    EXPECT_TRUE(again.waitForFinished(60000)) << "a second start on the same data folder ends";
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(one.state(), QProcess::Running);

    // Only these two are still running; the third has already ended.
    for (QProcess* process : {&one, &two}) {
        process->kill();
        process->waitForFinished(10000);
    }
}

// The socket lives only where nobody else can reach or plant it.
TEST_F(SingleInstanceTest, TheSocketFolderIsTheUsersOwn)
{
    // Declared first so its destructor restores XDG_RUNTIME_DIR after everything else in the test.
    RuntimeDirOverride runtimeDir;
    const QString privateRun = root() + QStringLiteral("/private-run");
    const QString openRun = root() + QStringLiteral("/open-run");
    const QString linkRun = root() + QStringLiteral("/link-run");
    QDir().mkpath(privateRun);
    QDir().mkpath(openRun);
    ::chmod(QFile::encodeName(privateRun).constData(), 0700);
    ::chmod(QFile::encodeName(openRun).constData(), 01777);
    ASSERT_TRUE(QFile::link(privateRun, linkRun));
    // The folder expected whenever the runtime folder is refused.
    const QString fallback = root() + QStringLiteral("/cache/scrivlet-run");

    const struct
    {
        QString runtime;
        QString expected;
    } cases[] = {
        {privateRun, privateRun},
        {openRun, fallback},                       // a shared folder such as /tmp
        {linkRun, fallback},                       // a link, wherever it points
        {root() + QStringLiteral("/none"), fallback}, // missing
        {QString(), fallback},                     // unset
    };
    for (const auto& c : cases) {
        runtimeDir.set(c.runtime);
        const QString name = SingleInstance::defaultServerName();
        EXPECT_EQ(QFileInfo(name).path(), c.expected) << c.runtime.toStdString();
        // Because modeOf uses lstat, a link would not report 0700, so the chosen folder has to be
        // a real owner-only folder, created or kept that way even in the fallback cases.
        EXPECT_EQ(modeOf(QFileInfo(name).path()), 0700) << c.runtime.toStdString();
    }

    // Another data folder, another socket; the same one reached through a link, the same.
    runtimeDir.set(privateRun);
    const QString data = root() + QStringLiteral("/data/Scrivlet");
    QDir().mkpath(data);
    ASSERT_TRUE(QFile::link(data, root() + QStringLiteral("/data-link")));
    // The default name equals the name for this data folder, and the link to it gives the same
    // name, so the name follows the resolved folder rather than the spelling of the path.
    EXPECT_EQ(SingleInstance::serverNameFor(data), SingleInstance::defaultServerName());
    EXPECT_EQ(SingleInstance::serverNameFor(root() + QStringLiteral("/data-link")),
              SingleInstance::defaultServerName());
    // A data folder that does not exist yet still gets a name, and it differs from the default
    // one.
    EXPECT_NE(SingleInstance::serverNameFor(root() + QStringLiteral("/other/Scrivlet")),
              SingleInstance::defaultServerName());

    // A fallback folder someone made open to others is not used.
    runtimeDir.set(openRun);
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    // The open runtime folder sends the lookup to the fallback, now 0777, so no name is produced
    // at all.
    EXPECT_TRUE(SingleInstance::defaultServerName().isEmpty());
    // A guard built with the empty name neither hands over nor listens.
    SingleInstance unguarded(SingleInstance::defaultServerName());
    EXPECT_FALSE(unguarded.activateRunningInstance());
    EXPECT_FALSE(unguarded.listen()) << "without a private folder the guard is off";
}
