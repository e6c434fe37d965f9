#include "platform/DebugLog.h"
#include "support/TempEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using DebugLogTest = TempEnvTest;

TEST_F(DebugLogTest, AppendsTimeStampedLines)
{
    EXPECT_EQ(DebugLog::fileLine(QStringLiteral("hello"), 1709644029250),
              QStringLiteral("2024-03-05 13:07:09 +0000: hello\n"));
    debugLog(QStringLiteral("one"));
    debugLog(QStringLiteral("two"));
    const QString text = QString::fromUtf8(readFile(debugLogPath()));
    static const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000: one\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000: two\\n$"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(QFileInfo(debugLogPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(DebugLogTest, ResetRemovesTheOldFileAndSkipsTheLineWhenThereIsNone)
{
    debugLog(QStringLiteral("old"));
    debugLog(QStringLiteral("Scrivlet Starting Up"), true);
    EXPECT_EQ(debugMessages(), QStringList{QStringLiteral("Scrivlet Starting Up")});

    // No file to remove: the removal fails, so the line only reaches the system log.
    QFile::remove(debugLogPath());
    debugLog(QStringLiteral("Scrivlet Starting Up"), true);
    EXPECT_FALSE(QFile::exists(debugLogPath()));
    debugLog(QStringLiteral("next"));
    EXPECT_EQ(debugMessages(), QStringList{QStringLiteral("next")});
}

TEST_F(DebugLogTest, NeverFollowsALinkOrWritesIntoAnotherUsersFile)
{
    const QString target = root() + QStringLiteral("/victim");
    writeFile(target, "precious\n");
    ASSERT_TRUE(QFile::link(target, debugLogPath()));
    debugLog(QStringLiteral("through the link"));
    EXPECT_EQ(readFile(target), QByteArray("precious\n"));

    QFile::remove(debugLogPath());
    writeFile(debugLogPath(), "");
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a file's owner needs root";
    }
    ASSERT_EQ(::chown(QFile::encodeName(debugLogPath()).constData(), 65534, 65534), 0);
    debugLog(QStringLiteral("not mine"));
    EXPECT_TRUE(readFile(debugLogPath()).isEmpty());
}

// Another local user can plant a FIFO under the log's name in /tmp. Opening it for writing
// would wait for a reader that never comes, before the window ever appears.
TEST_F(DebugLogTest, AFifoAtThePathNeitherBlocksNorReceivesAnything)
{
    const QByteArray fifo = QFile::encodeName(debugLogPath());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    // The write runs on a thread of its own so that a blocking open fails the test instead of
    // hanging it: after the time limit a reader is opened, which releases the writer.
    std::promise<void> written;
    std::future<void> done = written.get_future();
    std::thread writer([&written] {
        debugLog(QStringLiteral("into a fifo"));
        written.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        const int release = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(release);
    } else {
        writer.join();
    }
    EXPECT_TRUE(returned) << "writing the debug log blocked on a FIFO";

    // With a reader waiting, the open would succeed: the FIFO is still refused.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    debugLog(QStringLiteral("to the reader"));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);

    struct stat info {};
    ASSERT_EQ(::lstat(fifo.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
