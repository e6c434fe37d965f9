#include "platform/DebugLog.h"
#include "support/TempEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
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
