#include "support/TempEnv.h"

#include "platform/DebugLog.h"
#include "platform/InMemoryKeychain.h"
#include "platform/Keychain.h"
#include "platform/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void TempEnvTest::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    QDir(root()).mkpath(QStringLiteral("home/Desktop"));
    QDir(root()).mkpath(QStringLiteral("data"));
    QDir(root()).mkpath(QStringLiteral("config"));
    QDir(root()).mkpath(QStringLiteral("cache"));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root() + QStringLiteral("/cache")));
    DebugLog::setPath(debugLogPath());
    Resources::setFolder(QString());
    keychain = std::make_shared<InMemoryKeychain>();
    Keychain::install(keychain);
}

void TempEnvTest::TearDown()
{
    Resources::setFolder(QString());
    DebugLog::setPath(QString());
    m_dir.reset();
}

QString TempEnvTest::home() const
{
    return root() + QStringLiteral("/home");
}

QString TempEnvTest::appSupport() const
{
    return root() + QStringLiteral("/data/Scrivlet");
}

QString TempEnvTest::debugLogPath() const
{
    return root() + QStringLiteral("/debug.txt");
}

QStringList TempEnvTest::debugMessages() const
{
    QStringList messages;
    const QString text = QString::fromUtf8(readFile(debugLogPath()));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "yyyy-MM-dd HH:mm:ss +0000: " is 27 characters.
        messages.append(line.mid(27));
    }
    return messages;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}
