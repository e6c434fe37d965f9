/*
 * Tests the article history and trash. VersionCodec compresses a text against an optional
 * dictionary, HistoryThinning chooses by age which saved versions stay, and HistoryStore keeps
 * article versions and trashed records in history.sqlite under a folder. The store tests record
 * versions and read them back across a restart, count the characters added and removed, thin old
 * versions, and restore trashed records. Helpers build prose and incompressible photo bytes, and
 * drop root's file-override capability or lower the file size limit for a scope. With these, a
 * damaged, missing, read-only, full or locked file must turn into a failure reason for the user.
 */
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/HistoryStore.h"
#include "records/HistoryThinning.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "records/VersionCodec.h"
#include "support/SqliteLockHolder.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// Seconds, in the same unit as the DateTime values and offsets below.
constexpr double hour = 3600;
constexpr double day = 24 * hour;

// A text of about `size` bytes whose words differ, like prose.
QString prose(int size, int seed = 0)
{
    // Word numbers step by 7919 modulo 1000, so neighbouring words differ: with seed 0, word 0 is
    // word0 and word 1 is word919. A newline follows every twelfth word. The loop stops at the
    // first length not below size, so the text can pass size by one word.
    QString text;
    for (int i = 0; text.size() < size; ++i) {
        text += QStringLiteral("word%1 ").arg((i * 7919 + seed) % 1000);
        if (i % 12 == 11) {
            text += QStringLiteral("\n");
        }
    }
    return text;
}

ArticlePtr article(const QString& text)
{
    // Each call makes its own blog, so articles from different calls share none.
    auto blog = std::make_shared<Blog>();
    auto a = std::make_shared<Article>(blog, QStringLiteral("Title"), QStringLiteral("Author"),
                                       blog->uuid, text);
    return a;
}

class HistoryStoreTest : public TempEnvTest
{
};

// Bytes that do not compress, as a photo's.
QByteArray noise(int size, quint32 seed)
{
    // The same seed gives the same bytes, so a photo can be rebuilt for a comparison.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

// An article of `blog` with a photo of `photoSize` bytes.
ArticlePtr articleWithPhoto(const BlogPtr& blog, const QString& title, int photoSize, quint32 seed)
{
    // The text is seeded with the photo's seed, so articles of one blog differ in text as well.
    // Appending to blog makes the article part of what trashBlog stores.
    auto a = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, prose(2000, int(seed)));
    a->images.append(std::make_shared<Image>(Uuid::create(), a->uuid, QStringLiteral("photo.jpg"),
                                             noise(photoSize, seed)));
    blog->articles.append(a);
    return a;
}

// Takes away, for this thread, root's power to write any file whatever its mode, so that a
// read-only file is as read-only here as it is for the user.
class WithoutWritingAnyFile
{
public:
    // The capability is dropped in the constructor and restored in the destructor, and copying is
    // disabled so it is restored once only.
    WithoutWritingAnyFile() { change(false); }
    ~WithoutWritingAnyFile() { change(true); }
    Q_DISABLE_COPY_MOVE(WithoutWritingAnyFile)

private:
    static void change(bool allowed)
    {
        // A version 3 header with pid 0 means the calling thread. Version 3 spreads the 64
        // capability bits over two data structs, and CAP_DAC_OVERRIDE lies in the first 32, so
        // only data[0] is changed.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        const __u32 bit = 1U << CAP_DAC_OVERRIDE;
        // Dropping clears only the effective bit and leaves permitted as it was, which is what
        // lets the destructor raise it again. Raising sets it only if permitted still holds it.
        data[0].effective = allowed ? (data[0].effective | (data[0].permitted & bit))
                                    : (data[0].effective & ~bit);
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    }
};

// The process may not make a file longer than `bytes`: the kernel refuses the write, as it
// does beyond a quota.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The previous limit and handler are kept for the destructor to put back.
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        rlimit limit = m_before;
        // Only the soft limit is lowered, which needs no privilege, and the hard limit stays, so
        // it can be raised back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

} // namespace

TEST(VersionCodec, RoundTripsWithAndWithoutDictionaryAndRefusesDamage)
{
    // The edited text differs from before only by a phrase inserted at offset 5000.
    const QByteArray before = prose(10000).toUtf8();
    QByteArray after = before;
    after.insert(5000, "a small edit ");
    // An empty array is used as no dictionary, and before as the previous version.
    for (const QByteArray& dictionary : {QByteArray(), before}) {
        const QByteArray packed = VersionCodec::compress(after, dictionary);
        EXPECT_EQ(VersionCodec::decompress(packed, after.size(), dictionary), after);
        // The exact original size must be given: one byte less is refused, not truncated.
        EXPECT_THROW(VersionCodec::decompress(packed, after.size() - 1, dictionary), std::exception);
    }
    // Against the version before it, an edit costs a small fraction of a snapshot.
    EXPECT_LT(VersionCodec::compress(after, before).size() * 10, VersionCodec::compress(after).size());
    QByteArray damaged = VersionCodec::compress(after);
    // Flipping bits in one byte in the middle must make decompression throw rather than return
    // wrong text.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
    EXPECT_THROW(VersionCodec::decompress(damaged, after.size()), std::exception);
}

TEST(HistoryThinning, FollowsTheScheduleOnASyntheticTimeline)
{
    const double now = 1'000'000'000;
    QList<HistoryThinning::Entry> entries;
    qint64 id = 0;
    // Two years of saves, one every 10 minutes.
    for (double t = now - 730 * day; t <= now; t += 600) {
        entries.append({++id, t});
    }
    const QSet<qint64> kept = HistoryThinning::keep(entries, now);
    EXPECT_TRUE(kept.contains(entries.first().id)) << "the first version always stays";
    EXPECT_TRUE(kept.contains(entries.last().id)) << "the newest always stays";

    int lastDay = 0, week = 0, year = 0, older = 0;
    QSet<qint64> hours, days;
    for (const auto& e : std::as_const(entries)) {
        if (!kept.contains(e.id)) {
            continue;
        }
        const double age = now - e.savedAt;
        if (age <= day) {
            ++lastDay;
        } else if (age <= 7 * day) {
            ++week;
            EXPECT_FALSE(hours.contains(qint64(e.savedAt / hour))) << "one an hour";
            hours.insert(qint64(e.savedAt / hour));
        } else if (age <= 365 * day) {
            ++year;
            EXPECT_FALSE(days.contains(qint64(e.savedAt / day))) << "one a day";
            days.insert(qint64(e.savedAt / day));
        } else {
            ++older;
        }
    }
    // From age 0 to 86400 s there are 144 intervals of 600 s, so 145 saves.
    EXPECT_EQ(lastDay, 145); // every version of the last 24 hours (both ends)
    // Six days of one per hour is 144. Hour buckets are counted from time zero, not from now, so a
    // bucket split at a zone edge can add or lose one.
    EXPECT_NEAR(week, 6 * 24, 1);
    // About one per day for the 358 days between one week and one year, with the same edge
    // tolerance.
    EXPECT_NEAR(year, 358, 1);
    EXPECT_EQ(older, 1); // only the first
    // The version kept for an hour (a day) is the last one saved in it.
    for (int i = 0; i + 1 < entries.size(); ++i) {
        const auto& e = entries.at(i);
        const double age = now - e.savedAt;
        const double bucket = age <= 7 * day ? hour : day;
        const double nextAge = now - entries.at(i + 1).savedAt;
        const bool sameZone = (age <= 7 * day) == (nextAge <= 7 * day) && nextAge > day;
        if (age > day && age <= 365 * day && i > 0 && sameZone && kept.contains(e.id)) {
            EXPECT_NE(qint64(entries.at(i + 1).savedAt / bucket), qint64(e.savedAt / bucket)) << i;
        }
    }
    // Thinning again later never loses the first version.
    EXPECT_TRUE(HistoryThinning::keep(entries, now + 3000 * day).contains(entries.first().id));
}

TEST_F(HistoryStoreTest, KeepsEveryDistinctVersionOnceAndReadsEachBack)
{
    // 80 edits, each saved twice half a second apart. The second save has the same text and adds
    // no version, and the title change adds one more, so 81 versions are expected, newest first.
    const ArticlePtr a = article(prose(3000));
    QStringList texts;
    {
        HistoryStore history(appSupport());
        ASSERT_TRUE(history.isAvailable());
        for (int i = 0; i < 80; ++i) { // crosses several snapshots
            // Inserting at (i × 37) modulo the current length spreads the edits over the text.
            a->markdowntext.insert((i * 37) % a->markdowntext.size(), QStringLiteral("edit%1 ").arg(i));
            history.recordArticle(*a, DateTime(1000.0 + i));
            history.recordArticle(*a, DateTime(1000.5 + i)); // an unchanged save adds nothing
            // Texts are prepended so that index i matches versions() in its newest-first order.
            texts.prepend(a->markdowntext);
        }
        a->title = QStringLiteral("Retitled"); // the title alone makes a version
        history.recordArticle(*a, DateTime(2000));
        texts.prepend(a->markdowntext);
    }
    HistoryStore history(appSupport()); // across a restart
    const QList<HistoryStore::Version> versions = history.versions(a->uuid);
    ASSERT_EQ(versions.size(), 81);
    EXPECT_EQ(versions.first().title, QStringLiteral("Retitled"));
    // The retitled version's text equals the one before it, so no characters count as added.
    EXPECT_EQ(versions.first().added, 0);
    EXPECT_EQ(versions.at(1).added, 7); // "edit79 "
    EXPECT_EQ(versions.at(1).words, texts.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    for (int i = 0; i < versions.size(); ++i) {
        // Every version, stored across several snapshots, must read back as exactly the text that
        // was saved.
        ASSERT_EQ(history.versionText(versions.at(i).id), texts.at(i)) << i;
    }

    // Going back to an earlier text shares its stored copy.
    const qint64 sizeBefore = QFileInfo(history.path()).size();
    // Saving the oldest text again makes version 82. The file may grow by at most 4096 bytes, far
    // less than a new copy of the text.
    a->markdowntext = texts.last();
    history.recordArticle(*a, DateTime(3000));
    EXPECT_EQ(history.versions(a->uuid).size(), 82);
    EXPECT_EQ(history.versionText(history.versions(a->uuid).first().id), texts.last());
    EXPECT_LE(QFileInfo(history.path()).size(), sizeBefore + 4096);
}

TEST_F(HistoryStoreTest, ChangeSizeCountsTheCharactersTypedAndTakenOut)
{
    const QString text = prose(10000);
    struct Case
    {
        const char* name;
        QString before;
        QString after;
        int added;
        int removed;
    };
    // The counts follow a character diff, not just a common prefix and suffix. "twenty minutes" to
    // "half an hour" keeps a space, n and u in order, so 12 − 3 = 9 characters are added and 14 −
    // 3 = 11 removed.
    const QList<Case> cases{
        {"typed at the end", QStringLiteral("It rained."), QStringLiteral("It rained, then it stopped."), 17, 0},
        {"taken out in the middle", QStringLiteral("one two three"), QStringLiteral("one three"), 0, 4},
        {"a word replaced", QStringLiteral("twenty minutes"), QStringLiteral("half an hour"), 9, 11},
        {"two small edits far apart", text,
         QStringLiteral("X") + text.left(5000) + text.mid(5003) + QStringLiteral("YZ"), 3, 3},
        {"everything new", QStringLiteral("abc"), QStringLiteral("xyz"), 3, 3},
        {"a long text rewritten", QString(10000, QLatin1Char('a')), QString(9000, QLatin1Char('b')), 9000, 10000},
    };
    // All cases share one history file under appSupport(), so round keeps each case's save times
    // after the last case's.
    int round = 0;
    for (const Case& c : cases) {
        const ArticlePtr a = article(c.before);
        HistoryStore history(appSupport());
        history.recordArticle(*a, DateTime(1000.0 + round));
        a->markdowntext = c.after;
        history.recordArticle(*a, DateTime(1001.0 + round));
        round += 10;
        const QList<HistoryStore::Version> versions = history.versions(a->uuid);
        ASSERT_EQ(versions.size(), 2) << c.name;
        EXPECT_EQ(versions.first().added, c.added) << c.name;
        EXPECT_EQ(versions.first().removed, c.removed) << c.name;
    }
}

TEST_F(HistoryStoreTest, ThinningDropsOldVersionsAndTheirTextsButKeepsEveryOneStillReadable)
{
    const ArticlePtr a = article(prose(2000));
    const double now = DateTime::now().unixSeconds();
    HistoryStore history(appSupport());
    QHash<double, QString> textAt;
    // 199 steps of 3 hours cover about 24.9 days. Nine saves fall in the last day, about 48 in the
    // rest of the week at one per hour, and about 18 days with one each beyond that: roughly 75
    // kept, between the bounds checked below.
    for (int i = 0; i < 200; ++i) { // 200 saves, one every 3 hours, ending now
        a->markdowntext += QStringLiteral("line %1\n").arg(i);
        const double at = now - (199 - i) * 3 * hour;
        history.recordArticle(*a, DateTime::fromUnixSeconds(at));
        textAt.insert(at, a->markdowntext);
    }
    history.thin(DateTime::fromUnixSeconds(now));
    const QList<HistoryStore::Version> versions = history.versions(a->uuid);
    EXPECT_LT(versions.size(), 200);
    EXPECT_GT(versions.size(), 60);
    // The newest version, the current text, always stays.
    EXPECT_EQ(history.versionText(versions.first().id), a->markdowntext);
    for (const HistoryStore::Version& v : versions) {
        // Dropping versions must not make any kept one unreadable: each still reads as the text
        // saved at its time.
        EXPECT_EQ(history.versionText(v.id), textAt.value(v.savedAt.unixSeconds())) << v.id;
    }
}

TEST_F(HistoryStoreTest, ADamagedFileTurnsHistoryOffAndIsLeftAlone)
{
    // About 9 KB of text that is not an SQLite database stands in the history file before the
    // store opens.
    const QByteArray garbage = QByteArray("this is not a database ").repeated(400);
    writeFile(appSupport() + QStringLiteral("/history.sqlite"), garbage);
    HistoryStore history(appSupport());
    EXPECT_FALSE(history.isAvailable());
    const ArticlePtr a = article(QStringLiteral("text"));
    // With history off, recording is skipped without an error, trashing reports failure, and
    // reading versions throws.
    history.recordArticle(*a); // no throw
    EXPECT_FALSE(history.trashArticle(*a));
    EXPECT_THROW(history.versions(a->uuid), std::exception);
    // The damaged file is neither repaired nor replaced: its bytes are unchanged.
    EXPECT_EQ(readFile(appSupport() + QStringLiteral("/history.sqlite")), garbage);
    bool logged = false;
    for (const QString& line : debugMessages()) {
        // A log line names the folder after "History is off: ".
        logged = logged || line.startsWith(QStringLiteral("History is off: ") + appSupport());
    }
    EXPECT_TRUE(logged) << debugMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(HistoryStoreTest, TrashKeepsIdentitiesAndErasesWithHistories)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("travel");
    auto a = std::make_shared<Article>(blog, QStringLiteral("Lisbon"), QStringLiteral("Ana"),
                                       blog->uuid, QStringLiteral("Trams and tiles"));
    a->publisheddate = DateTime(12345.678);
    a->published = true;
    a->images.append(std::make_shared<Image>(Uuid::create(), a->uuid, QStringLiteral("tram.png"),
                                             QByteArray("\x89PNG\0\1\2", 7)));
    blog->articles.append(a);
    blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("body{}"));

    HistoryStore history(appSupport());
    history.recordArticle(*a);
    const double now = DateTime::now().secondsSinceReference();
    // The article is trashed with a time 40 days ago and the whole blog now, so there are two
    // items, the blog's first.
    ASSERT_TRUE(history.trashArticle(*a, DateTime(now - 40 * day)));
    ASSERT_TRUE(history.trashBlog(*blog, DateTime(now)));

    const QList<HistoryStore::TrashItem> items = history.trashItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).kind, HistoryStore::TrashItem::Kind::Blog);
    EXPECT_EQ(items.at(0).label, QStringLiteral("travel"));
    EXPECT_EQ(items.at(1).label, QStringLiteral("Lisbon"));
    EXPECT_EQ(items.at(1).bloguuid, blog->uuid);

    // Trashed records come back with their original uuids, dates, image bytes and support files,
    // not with fresh identities as an import gives.
    const BlogPtr back = history.trashedRecords(items.at(0).id);
    EXPECT_EQ(back->uuid, blog->uuid);
    EXPECT_EQ(back->nickname, QStringLiteral("travel"));
    ASSERT_EQ(back->articles.size(), 1);
    const ArticlePtr& ba = back->articles.first();
    EXPECT_EQ(ba->uuid, a->uuid);
    EXPECT_EQ(ba->publisheddate, a->publisheddate);
    ASSERT_EQ(ba->images.size(), 1);
    EXPECT_EQ(ba->images.first()->uuid, a->images.first()->uuid);
    EXPECT_EQ(ba->images.first()->bytes(), a->images.first()->bytes());
    ASSERT_TRUE(back->css);
    EXPECT_EQ(back->css->uuid, blog->css->uuid);

    // The 40-day-old item goes; the article's history stays while the blog item holds it.
    EXPECT_EQ(history.eraseTrashOlderThan(DateTime(now - 30 * day)), 1);
    EXPECT_EQ(history.versions(a->uuid).size(), 1);
    EXPECT_EQ(history.emptyTrash(), 1);
    EXPECT_TRUE(history.trashItems().isEmpty());
    EXPECT_TRUE(history.versions(a->uuid).isEmpty());
}

TEST_F(HistoryStoreTest, TheStoreFeedsCommittedSavesOnly)
{
    SqliteDB db(appSupport());
    HistoryStore history(appSupport());
    // The observer turns each article SqliteDB saves into a recorded version.
    db.setArticleSavedObserver([&](const Article& saved) { history.recordArticle(saved); });
    const ArticlePtr a = article(QStringLiteral("one"));
    db.saveArticleRecord(*a);
    a->markdowntext = QStringLiteral("two");
    db.saveArticleRecord(*a);
    EXPECT_EQ(history.versions(a->uuid).size(), 2);
    // Several at once, as a publication's closing step stores them: each written one is fed.
    const ArticlePtr gone = article(QStringLiteral("gone"));
    gone->deleted = true;
    a->markdowntext = QStringLiteral("three");
    db.saveArticleRecords({a, gone});
    EXPECT_EQ(history.versions(a->uuid).size(), 3);
    // The deleted article adds no version.
    EXPECT_TRUE(history.versions(gone->uuid).isEmpty());
}

// Whatever happens to the history file, trashing says "kept" only when the next start finds
// the item, and otherwise says why in words for the user.
TEST_F(HistoryStoreTest, TrashSaysKeptOnlyWhenTheNextStartFindsTheItem)
{
    // Undoes a damage (lets a lock go, lifts a limit) when released.
    using Undo = std::shared_ptr<void>;
    // Opening ReadWrite does not truncate, so the file keeps its size and only its bytes change.
    const auto overwrite = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
    };
    // Each damage returns an Undo. An empty one means there is nothing to undo.
    const auto truncateToHalf = [](const QString& file) -> Undo {
        QFile f(file);
        EXPECT_TRUE(f.resize(f.size() / 2));
        return {};
    };
    const auto garbage = [&](const QString& file) -> Undo {
        // Garbage in 8-byte repeats, about as long as the file.
        overwrite(file, QByteArray("garbage ").repeated(int(QFileInfo(file).size() / 8)));
        return {};
    };
    // The file is replaced by a directory of the same name.
    const auto folder = [](const QString& file) -> Undo {
        EXPECT_TRUE(QFile::remove(file));
        EXPECT_TRUE(QDir().mkdir(file));
        return {};
    };
    const auto readOnly = [](const QString& file) -> Undo {
        EXPECT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Read-only permissions alone do not stop a root process, so the file-override capability
        // is dropped too while the returned guard lives.
        return std::make_shared<WithoutWritingAnyFile>();
    };
    // Room for what is there (the shared-memory index takes 32 KiB), none for a photo more.
    const auto sizeLimit = [](const QString&) -> Undo { return std::make_shared<FileSizeLimit>(40000); };
    // The file stays held until the returned SqliteLockHolder is released.
    const auto inUse = [](const QString& file) -> Undo { return std::make_shared<SqliteLockHolder>(file); };

    // A reason found when the store opens carries the off prefix, meaning history is off. Running
    // out of room or finding the file held gives no prefix in either case.
    const QString off = QStringLiteral("history is off: ");
    const QString damaged = QStringLiteral("the history file is damaged");
    const QString folderReason = QStringLiteral("a folder is in the place of the history file");
    const QString readOnlyReason = QStringLiteral("the history file is read-only");
    const QString cannotGrow = QStringLiteral("the history file cannot be written (the disk may be full)");
    const QString busy = QStringLiteral("the history file is in use by another program");
    struct Case
    {
        const char* name;
        bool beforeStart; // else while the history is open
        std::function<Undo(const QString&)> damage;
        QString reason; // empty: kept
    };
    const QList<Case> cases{
        {"nothing wrong", false, [](const QString&) -> Undo { return {}; }, QString()},
        {"truncated while open", false, truncateToHalf, damaged},
        {"truncated before the start", true, truncateToHalf, off + damaged},
        {"emptied while open", false, [](const QString& file) -> Undo { QFile(file).resize(0); return {}; }, damaged},
        {"garbage written over it while open", false, garbage, damaged},
        {"garbage written over it before the start", true, garbage, off + damaged},
        {"a folder in its place while open", false, folder, folderReason},
        {"a folder in its place before the start", true, folder, off + folderReason},
        {"removed while open", false, [](const QString& file) -> Undo { QFile::remove(file); return {}; },
         QStringLiteral("the history file is missing")},
        {"made read-only while open", false, readOnly, readOnlyReason},
        {"read-only before the start", true, readOnly, off + readOnlyReason},
        {"no room to grow while open", false, sizeLimit, cannotGrow},
        {"no room to grow before the start", true, sizeLimit, cannotGrow},
        {"held by another program while open", false, inUse, busy},
        {"held by another program before the start", true, inUse, busy},
    };

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so no damage reaches another case.
        const QString folderPath = root() + QStringLiteral("/case%1").arg(++round);
        const QString file = folderPath + QStringLiteral("/history.sqlite");
        auto blog = std::make_shared<Blog>();
        blog->nickname = QStringLiteral("travel");
        {
            // A history of some pages: versions and a few items already in the trash.
            HistoryStore history(folderPath);
            for (quint32 i = 0; i < 3; ++i) {
                const ArticlePtr earlier = articleWithPhoto(blog, QStringLiteral("Earlier %1").arg(i), 20000, i);
                history.recordArticle(*earlier);
                ASSERT_TRUE(history.trashArticle(*earlier, DateTime(1000.0 + i)));
            }
        }
        // Its 100000-byte photo cannot fit under the 40000-byte size limit.
        const ArticlePtr deleted = articleWithPhoto(blog, QStringLiteral("Lisbon"), 100000, 99);

        Undo undo;
        if (c.beforeStart) {
            // Damage before the start hits the closed file, so the store has to detect it while
            // opening.
            undo = c.damage(file);
        }
        auto history = std::make_unique<HistoryStore>(folderPath);
        if (!c.beforeStart) {
            undo = c.damage(file);
        }
        // trashArticle returns true exactly when no reason is expected, and lastTrashFailure must
        // give the expected reason word for word.
        EXPECT_EQ(history->trashArticle(*deleted, DateTime(2000)), c.reason.isEmpty());
        EXPECT_EQ(history->lastTrashFailure(), c.reason);
        if (!c.reason.isEmpty()) {
            // A second item fails the same way (history being off by now, when it lasts).
            EXPECT_FALSE(history->trashBlog(*blog));
            // The second reason is compared without the off prefix, since it can differ only by
            // that prefix.
            EXPECT_TRUE(history->lastTrashFailure().endsWith(QString(c.reason).remove(off)))
                << history->lastTrashFailure().toStdString();
        }
        // The damage is undone before the store is destroyed and the folder reopened.
        undo.reset();
        history.reset();
        if (c.reason.isEmpty()) {
            HistoryStore reopened(folderPath);
            const QList<HistoryStore::TrashItem> items = reopened.trashItems();
            // A new store finds the three earlier items and the new one first, with its photo
            // bytes intact.
            ASSERT_EQ(items.size(), 4);
            EXPECT_EQ(items.first().label, QStringLiteral("Lisbon"));
            EXPECT_EQ(reopened.trashedRecords(items.first().id)->articles.first()->images.first()->bytes(),
                      deleted->images.first()->bytes());
        }
    }
}

// A full disk comes and goes: trashing fails while it lasts and works again once there is room,
// with history on all along. On a small file system of its own, where the test may mount one.
TEST_F(HistoryStoreTest, TrashOnAFullDiskFailsUntilThereIsRoomAgain)
{
    const QString disk = root() + QStringLiteral("/small-disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    // A 1 MiB tmpfs is mounted on the folder, and the test is skipped where mounting is not
    // permitted.
    if (mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no permission to mount a small file system here";
    }
    // MNT_DETACH unmounts even if something still holds the file system.
    const auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("travel");
    HistoryStore history(disk);
    // An earlier trash succeeds first, so the history file exists before the disk fills.
    ASSERT_TRUE(history.trashArticle(*articleWithPhoto(blog, QStringLiteral("Earlier"), 20000, 1)));

    // Every byte left taken by another file.
    QFile filler(disk + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Blocks are written until a write or flush comes up short, which leaves the file system full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    const ArticlePtr deleted = articleWithPhoto(blog, QStringLiteral("Lisbon"), 100000, 2);
    // The failure reason has no off prefix, because history stays on.
    EXPECT_FALSE(history.trashArticle(*deleted));
    EXPECT_EQ(history.lastTrashFailure(), QStringLiteral("the disk is full"));
    ASSERT_TRUE(filler.remove());
    // Once the filler is removed, the same article is trashed, and the store now lists both items.
    EXPECT_TRUE(history.trashArticle(*deleted));
    EXPECT_EQ(history.trashItems().size(), 2);
}
