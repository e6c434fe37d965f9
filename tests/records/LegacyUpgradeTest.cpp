#include "records/SqliteDB.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>

namespace {

class LegacyUpgradeTest : public TempEnvTest
{
protected:
    QString oldPath() const { return appSupport() + QStringLiteral("/scrivlet.sqlite"); }
    QString backupPath() const { return oldPath() + QStringLiteral(".backup"); }

    // A first-generation database holding one blog row.
    QByteArray makeOldDatabase()
    {
        QDir().mkpath(appSupport());
        {
            SqlProbe old(oldPath());
            old.exec(QStringLiteral("CREATE TABLE blog (uuid TEXT, nickname TEXT)"));
            old.exec(QStringLiteral("INSERT INTO blog VALUES ('x', 'oldblog')"));
        }
        return readFile(oldPath());
    }
    QStringList logAfterOpening() const { return debugMessages().mid(2); }
};

} // namespace

TEST_F(LegacyUpgradeTest, NoOldFileDoesNothing)
{
    SqliteDB db;
    EXPECT_TRUE(logAfterOpening().isEmpty());
    EXPECT_FALSE(QFile::exists(backupPath()));
}

TEST_F(LegacyUpgradeTest, OldFileIsBackedUpAndRemovedOnceWithoutImportingAnything)
{
    const QByteArray bytes = makeOldDatabase();
    {
        SqliteDB db;
        EXPECT_TRUE(db.loadBlogRecords().isEmpty());
    }
    EXPECT_EQ(logAfterOpening(), (QStringList{QStringLiteral("upgrading db"), QStringLiteral("deleted old db: ") + oldPath()}));
    EXPECT_FALSE(QFile::exists(oldPath()));
    EXPECT_EQ(readFile(backupPath()), bytes);

    QFile::remove(debugLogPath());
    SqliteDB again;
    EXPECT_TRUE(logAfterOpening().isEmpty());
}

TEST_F(LegacyUpgradeTest, AnExistingBackupBlocksTheUpgradeAtEveryStart)
{
    const QByteArray bytes = makeOldDatabase();
    writeFile(backupPath(), "earlier backup");
    for (int start = 0; start < 2; ++start) {
        QFile::remove(debugLogPath());
        SqliteDB db;
        ASSERT_TRUE(db.isOpen());
        const QStringList log = logAfterOpening();
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log.at(0), QStringLiteral("upgrading db"));
        EXPECT_TRUE(log.at(1).startsWith(QStringLiteral("error backing up and removing old db ") + oldPath() + QStringLiteral(": ")));
    }
    EXPECT_EQ(readFile(oldPath()), bytes);
    EXPECT_EQ(readFile(backupPath()), QByteArray("earlier backup"));
}

TEST_F(LegacyUpgradeTest, AnOldFileThatIsNoDatabaseIsLoggedAndKept)
{
    writeFile(oldPath(), QByteArray(4096, 'z'));
    SqliteDB db;
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(logAfterOpening(), QStringList{QStringLiteral("error with db upgrade")});
    EXPECT_TRUE(QFile::exists(oldPath()));
    EXPECT_FALSE(QFile::exists(backupPath()));
}
