#include "records/Blog.h"
#include "records/SqliteDB.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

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

namespace {

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

// A link under the old name is not the old database: whatever it points at (today's store, or
// another program's file) stays as it is, and so does the link.
TEST_F(LegacyUpgradeTest, ALinkUnderTheOldNameIsLeftAloneAndLogged)
{
    const QString live = appSupport() + QStringLiteral("/scrivlet-v2.sqlite");
    const QString foreign = root() + QStringLiteral("/other-program.sqlite");
    {
        SqlProbe other(foreign);
        other.exec(QStringLiteral("CREATE TABLE t (x)"));
        other.exec(QStringLiteral("INSERT INTO t VALUES (42)"));
    }
    const QByteArray foreignBytes = readFile(foreign);

    for (const QString& target : {live, foreign}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(oldPath());
        QFile::remove(debugLogPath());
        {
            SqliteDB db; // makes the live database
            auto blog = std::make_shared<Blog>();
            blog->nickname = QStringLiteral("kept");
            db.saveBlogRecord(*blog);
        }
        ASSERT_TRUE(QFile::link(target, oldPath()));
        QFile::remove(debugLogPath());
        {
            SqliteDB db;
            EXPECT_TRUE(logAfterOpening().contains(QStringLiteral("old db is a symbolic link, left alone: ") + oldPath()))
                << logAfterOpening().join('\n').toStdString();
            // Saves of this session reach the live database...
            auto blog = std::make_shared<Blog>();
            blog->nickname = QStringLiteral("later");
            EXPECT_NO_THROW(db.saveBlogRecord(*blog));
        }
        // ...and the next start still finds them.
        SqliteDB again;
        QStringList nicknames;
        for (const BlogPtr& blog : again.loadBlogRecords()) {
            nicknames << blog->nickname;
        }
        EXPECT_TRUE(nicknames.contains(QStringLiteral("later"))) << nicknames.join(',').toStdString();
        EXPECT_TRUE(isLink(oldPath()));
        EXPECT_FALSE(QFileInfo::exists(backupPath()));
        EXPECT_EQ(readFile(foreign), foreignBytes);
        QFile::remove(live);
    }
}

// Rows an old database still holds in its write-ahead log are part of it: the backup has them,
// and nothing of the old database is left under its old name.
TEST_F(LegacyUpgradeTest, RowsStillInTheLogReachTheBackupAndNoLogIsLeftBehind)
{
    QDir().mkpath(appSupport());
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(oldPath()).constData(), &old,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // What a program that stopped without closing its database leaves: the rows only in
        // the -wal file.
        sqlite3_db_config(old, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(old,
                               "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                               "CREATE TABLE blog (uuid TEXT, nickname TEXT);"
                               "INSERT INTO blog VALUES ('x', 'in the log');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close_v2(old);
    }
    ASSERT_GT(QFileInfo(oldPath() + QStringLiteral("-wal")).size(), 0);

    SqliteDB db;
    EXPECT_EQ(logAfterOpening(), (QStringList{QStringLiteral("upgrading db"), QStringLiteral("deleted old db: ") + oldPath()}));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(QFileInfo(oldPath() + QLatin1String(suffix)).exists()) << suffix;
    }
    // Looked at in a copy, so that opening it leaves the backup's own bytes alone.
    const QString copy = root() + QStringLiteral("/backup-copy.sqlite");
    writeFile(copy, readFile(backupPath()));
    SqlProbe backup(copy);
    EXPECT_EQ(backup.rows(QStringLiteral("SELECT nickname FROM blog")), QStringList{QStringLiteral("in the log")});
}
