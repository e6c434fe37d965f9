#include "publish/BlogSettings.h"
#include "records/Blog.h"
#include "support/TempEnv.h"

#include <QSet>
#include <QSysInfo>

namespace {

class BlogSettingsTest : public TempEnvTest
{
};

BlogSettings::Fields sampleFields()
{
    BlogSettings::Fields fields;
    fields.nickname = QStringLiteral(" My Blog ");
    fields.title = QStringLiteral("Title");
    fields.subtitle = QStringLiteral("Sub");
    fields.address = QStringLiteral("https://example.org/blog");
    fields.author = QStringLiteral("Ann");
    fields.hostname = QStringLiteral("example.org");
    fields.remoteroot = QStringLiteral("/var/www/blog/");
    fields.loginname = QStringLiteral("ann");
    fields.publickeypath = QStringLiteral("~/.ssh/x.pub");
    fields.privatekeypath = QStringLiteral("~/.ssh/x");
    return fields;
}

} // namespace

TEST_F(BlogSettingsTest, CopyTakesBlanksOutOfTheNicknameAndExpandsKeyPaths)
{
    Blog blog;
    BlogSettings::copyInto(blog, sampleFields());
    EXPECT_EQ(blog.nickname, QStringLiteral("MyBlog"));
    EXPECT_EQ(blog.title, QStringLiteral("Title"));
    EXPECT_EQ(blog.subtitle, QStringLiteral("Sub"));
    EXPECT_EQ(blog.address, QStringLiteral("https://example.org/blog"));
    EXPECT_EQ(blog.author, QStringLiteral("Ann"));
    EXPECT_EQ(blog.hostname, QStringLiteral("example.org"));
    EXPECT_EQ(blog.remoteroot, QStringLiteral("/var/www/blog/"));
    EXPECT_EQ(blog.loginname, QStringLiteral("ann"));
    EXPECT_EQ(blog.publickeypath, home() + QStringLiteral("/.ssh/x.pub"));
    EXPECT_EQ(blog.privatekeypath, home() + QStringLiteral("/.ssh/x"));
    // Only a leading "~" is the home folder.
    BlogSettings::Fields fields = sampleFields();
    fields.privatekeypath = QStringLiteral("/keys/~/x");
    BlogSettings::copyInto(blog, fields);
    EXPECT_EQ(blog.privatekeypath, QStringLiteral("/keys/~/x"));
}

TEST_F(BlogSettingsTest, AddressAndRemoteFolderMustEndInTheSameName)
{
    struct Case
    {
        const char* address;
        const char* remoteroot;
        std::optional<QString> informative;
    };
    const Case cases[] = {
        {"https://example.org/blog", "/var/www/blog/", std::nullopt},
        {"https://example.org/blog/", "/var/www/blog", std::nullopt},
        {"https://example.org/blog//", "blog", std::nullopt},
        {"/blog", "/www", QStringLiteral("\"blog\" is not equal to \"www\"")},
        {"https://example.org/Blog", "/var/www/blog", QStringLiteral("\"Blog\" is not equal to \"blog\"")},
        {"https://example.org/", "/var/www/blog", QStringLiteral("\"example.org\" is not equal to \"blog\"")},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        Blog blog;
        blog.address = QString::fromUtf8(c.address);
        blog.remoteroot = QString::fromUtf8(c.remoteroot);
        EXPECT_EQ(BlogSettings::folderMismatch(blog), c.informative) << c.address << " " << c.remoteroot;
    }
    EXPECT_EQ(BlogSettings::mismatchMessage,
              QStringLiteral("Blog Address and Remote Folder must end in the same name:"));
}

TEST_F(BlogSettingsTest, OnlyTitleSubtitleAndAuthorChangePublishedPages)
{
    Blog blog;
    BlogSettings::copyInto(blog, sampleFields());
    BlogSettings::Fields fields = BlogSettings::fieldsOf(blog);
    EXPECT_FALSE(BlogSettings::changesPublishedPages(blog, fields));
    fields.address = QStringLiteral("https://other.org/blog");
    fields.remoteroot = QStringLiteral("/srv/blog");
    fields.nickname = QStringLiteral("other");
    EXPECT_FALSE(BlogSettings::changesPublishedPages(blog, fields));
    for (QString BlogSettings::Fields::*field :
         {&BlogSettings::Fields::title, &BlogSettings::Fields::subtitle, &BlogSettings::Fields::author}) {
        BlogSettings::Fields changed = BlogSettings::fieldsOf(blog);
        changed.*field += QStringLiteral(" ");
        EXPECT_TRUE(BlogSettings::changesPublishedPages(blog, changed));
    }
}

TEST_F(BlogSettingsTest, KeyPathTrimsBlanksAndTabsOnlyAtTheEnds)
{
    EXPECT_EQ(BlogSettings::keyPath(QStringLiteral(" \tMy Blog \t")), home() + QStringLiteral("/.ssh/My Blog"));
    EXPECT_EQ(BlogSettings::keyPath(QStringLiteral("travel")), home() + QStringLiteral("/.ssh/travel"));
    Blog blog;
    blog.nickname = QStringLiteral("travel");
    EXPECT_TRUE(BlogSettings::keyComment(blog).startsWith(QStringLiteral("travel-")));
    EXPECT_GT(BlogSettings::keyComment(blog).size(), 7);
    // A blog without a nickname yet: the host name alone.
    blog.nickname.clear();
    EXPECT_EQ(BlogSettings::keyComment(blog), QSysInfo::machineHostName());
}

TEST_F(BlogSettingsTest, AKeyFileNameNeverLeavesDotSsh)
{
    const QString ssh = home() + QStringLiteral("/.ssh/");
    const std::pair<const char*, QString> cases[] = {
        {"../escape", ssh + QStringLiteral("..-escape")},
        {"../../etc/cron.d/x", ssh + QStringLiteral("..-..-etc-cron.d-x")},
        {"a/b", ssh + QStringLiteral("a-b")},
        {"/abs", ssh + QStringLiteral("-abs")},
        {"..x", ssh + QStringLiteral("..x")},
        {" .. ", QString()},
        {".", QString()},
        {"", QString()},
        {" \t", QString()},
    };
    for (const auto& [field, path] : cases) {
        EXPECT_EQ(BlogSettings::keyPath(QString::fromUtf8(field)), path) << field;
    }
}

TEST(RandomPassphrase, TwentyOneCharactersOfTheAlphabetInBothCases)
{
    const QString& alphabet = BlogSettings::passphraseAlphabet();
    ASSERT_EQ(alphabet.size(), 68);
    EXPECT_EQ(QSet<QChar>(alphabet.begin(), alphabet.end()).size(), 68);
    EXPECT_TRUE(alphabet.startsWith(QLatin1Char('`')));

    bool upper = false, lower = false, digit = false, punctuation = false;
    QSet<QString> seen;
    QHash<QChar, int> counts;
    constexpr int draws = 2000;
    for (int i = 0; i < draws; ++i) {
        const QString passphrase = BlogSettings::randomPassphrase();
        ASSERT_EQ(passphrase.size(), 21);
        seen.insert(passphrase);
        for (const QChar c : passphrase) {
            ASSERT_TRUE(alphabet.contains(c.toLower())) << QString(c).toStdString();
            upper |= c.isUpper();
            lower |= c.isLower();
            digit |= c.isDigit();
            punctuation |= c.isPunct() || c.isSymbol();
            ++counts[c.toLower()];
        }
    }
    EXPECT_TRUE(upper && lower && digit && punctuation);
    EXPECT_EQ(seen.size(), draws);
    // 42,000 draws over 68 characters: about 618 each. Every character turns up, none wildly
    // more often than the others (a loose bound; the chance of a false alarm is negligible).
    EXPECT_EQ(counts.size(), 68);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        EXPECT_GT(it.value(), 450) << QString(it.key()).toStdString();
        EXPECT_LT(it.value(), 800) << QString(it.key()).toStdString();
    }
}
