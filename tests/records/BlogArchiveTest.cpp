/*
 * Tests the blog archive. A blog is encoded as indented JSON text, exported to a file, and
 * imported back with fresh identities, and content that is not a well-formed archive is refused
 * with ArchiveError. The fixture builds one blog holding every kind of content, and importEdited
 * lets a test change the encoded JSON object before reading it back. Further tests feed an
 * ArchiveReader paired with an ArchiveComparison in pieces of many sizes. Others drive
 * exportToFile through a hook that edits the written file before verification, so that only a file
 * reading back as the blog is moved into place.
 */
#include "records/ArchiveComparison.h"
#include "records/ArchiveError.h"
#include "records/ArchiveReader.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/File.h"
#include "records/Image.h"
#include "support/SampleRecords.h"
#include "support/TempEnv.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class BlogArchiveTest : public TempEnvTest
{
protected:
    // A blog with every kind of content: unicode texts, a fractional and a negative date,
    // binary image bytes (after the PNG signature) of every padding length, and one support file with filtered text.
    BlogPtr sampleBlog()
    {
        auto blog = sample::blog(QStringLiteral("travel"));
        blog->title = QStringLiteral("Wandern \u00fcber \"Berge\"");
        blog->subtitle = QStringLiteral("line one\nline two\ttab");
        blog->author = QStringLiteral("Zo\u00eb \U0001F600");

        // The markdown mixes a backslash, carriage return, form feed and backspace with three more
        // control characters appended, all of which the JSON writer has to escape. The article is
        // owned by blog and carries the blog's uuid as bloguuid.
        auto first = std::make_shared<Article>(blog, QStringLiteral("First"), QStringLiteral("Zo\u00eb"),
                                               blog->uuid, QStringLiteral("# Hello\n\n![a](a.png) \\ \r\f\b") +
                                                   QChar(0x01) + QChar(0x1f) + QChar(0x7f));
        // The literal has more digits than a double keeps, and the round trip compares
        // secondsSinceReference exactly, so the writer must print enough digits to give back the
        // same double.
        first->publisheddate = DateTime(789654321.123456789);
        first->published = true;
        // The changed flags are set so the round trip can show that import clears them to
        // Changed().
        first->changed.setBoth();
        QByteArray bytes;
        for (int i = 0; i < 256; ++i) {
            bytes.append(char(i));
        }
        // There are four payloads, from all 256 byte values down to none, each wrapped by
        // pngBytes. The names hold a space and a non-ASCII letter and are numbered by the list
        // size before each append, giving img-0 to img-3.
        for (const QByteArray& data : {bytes, bytes.left(1), bytes.left(2), QByteArray()}) {
            first->images.append(std::make_shared<Image>(
                Uuid::create(), first->uuid,
                QStringLiteral("img-%1 \u00e9.png").arg(first->images.size()), pngBytes(data)));
        }
        // The second article has an empty author and empty text and stays unpublished, so empty
        // strings and a false flag go through the round trip too.
        auto second = std::make_shared<Article>(blog, QStringLiteral("Second"), QString(), blog->uuid,
                                                QString());
        // A negative date, again with more digits than a double keeps.
        second->publisheddate = DateTime(-12345.000000001);
        blog->articles = {first, second};

        // Only html gets a filteredtext that differs from its filetext, so the round trip shows
        // the two are kept apart. css has none, which the written-form test relies on.
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName,
                                            QStringLiteral("<h1>BLOG_TITLE_HERE</h1>"));
        blog->html->filteredtext = QStringLiteral("<h1>Wandern</h1>");
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName,
                                           QStringLiteral("body { color: red; }"));
        blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName,
                                              QStringLiteral("<?php echo 1;"));
        // engine's changed flags must be cleared on import as well, since expectSameFile expects
        // Changed().
        blog->engine->changed.setBoth();
        return blog;
    }

    QString path(const QString& name) const { return root() + QLatin1Char('/') + name; }

    // Writes the sample blog's archive text after `edit` has changed it, then reads it back.
    BlogPtr importEdited(const std::function<void(QJsonObject&)>& edit)
    {
        // Encodes a fresh sample blog, parses it into an object for edit to change, and writes it
        // back through QJsonDocument. QJsonObject keeps its keys sorted, so member order and
        // spacing differ from BlogArchive::encode's. The file is then imported, which throws
        // ArchiveError for invalid content.
        QJsonObject object = QJsonDocument::fromJson(BlogArchive::encode(*sampleBlog())).object();
        edit(object);
        writeFile(path(QStringLiteral("edited.json")), QJsonDocument(object).toJson());
        return BlogArchive::importFromFile(path(QStringLiteral("edited.json")));
    }
};

// A support file read back must have a new uuid and belong to the imported blog. Its name, text
// and filtered text must carry over unchanged, and its changed flags must be cleared.
void expectSameFile(const FilePtr& read, const FilePtr& original, const Uuid& blogId)
{
    ASSERT_TRUE(read);
    EXPECT_NE(read->uuid, original->uuid);
    EXPECT_EQ(read->bloguuid, blogId);
    EXPECT_EQ(read->filename, original->filename);
    EXPECT_EQ(read->filetext, original->filetext);
    EXPECT_EQ(read->filteredtext, original->filteredtext);
    EXPECT_EQ(read->changed, Changed());
}

} // namespace

TEST_F(BlogArchiveTest, ExportThenImportKeepsEverythingButIdentities)
{
    // Everything the blog holds must survive the file round trip, but every uuid is new and the
    // links between records point at the new ones.
    const BlogPtr original = sampleBlog();
    BlogArchive::exportToFile(*original, path(QStringLiteral("blog.json")));
    const BlogPtr blog = BlogArchive::importFromFile(path(QStringLiteral("blog.json")));
    ASSERT_TRUE(blog);

    EXPECT_NE(blog->uuid, original->uuid);
    // The imported nickname is the source's with " - NEW" appended. Every other setting is
    // compared unchanged below.
    EXPECT_EQ(blog->nickname, QStringLiteral("travel - NEW"));
    EXPECT_EQ(blog->title, original->title);
    EXPECT_EQ(blog->subtitle, original->subtitle);
    EXPECT_EQ(blog->author, original->author);
    EXPECT_EQ(blog->address, original->address);
    EXPECT_EQ(blog->hostname, original->hostname);
    EXPECT_EQ(blog->remoteroot, original->remoteroot);
    EXPECT_EQ(blog->loginname, original->loginname);
    EXPECT_EQ(blog->publickeypath, original->publickeypath);
    EXPECT_EQ(blog->privatekeypath, original->privatekeypath);

    ASSERT_EQ(blog->articles.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Article& read = *blog->articles[i];
        const Article& source = *original->articles[i];
        EXPECT_NE(read.uuid, source.uuid);
        EXPECT_EQ(read.bloguuid, blog->uuid);
        // An article read back is owned by the imported blog object itself, not by the original.
        EXPECT_EQ(read.owner(), blog);
        EXPECT_EQ(read.title, source.title);
        EXPECT_EQ(read.author, source.author);
        EXPECT_EQ(read.markdowntext, source.markdowntext);
        // Bit for bit, not merely to the millisecond.
        EXPECT_EQ(read.publisheddate.secondsSinceReference(),
                  source.publisheddate.secondsSinceReference());
        EXPECT_EQ(read.published, source.published);
        EXPECT_EQ(read.changed, Changed());
        ASSERT_EQ(read.images.size(), source.images.size());
        for (int j = 0; j < read.images.size(); ++j) {
            EXPECT_NE(read.images[j]->uuid, source.images[j]->uuid);
            // Each image now points at its own article's new uuid.
            EXPECT_EQ(read.images[j]->articleuuid, read.uuid);
            EXPECT_EQ(read.images[j]->name, source.images[j]->name);
            EXPECT_EQ(read.images[j]->bytes(), source.images[j]->bytes());
        }
    }
    expectSameFile(blog->html, original->html, blog->uuid);
    expectSameFile(blog->css, original->css, blog->uuid);
    expectSameFile(blog->engine, original->engine, blog->uuid);

    // Importing twice gives two independent blogs.
    const BlogPtr again = BlogArchive::importFromFile(path(QStringLiteral("blog.json")));
    // Both the blog and its articles get new uuids on each import.
    EXPECT_NE(again->uuid, blog->uuid);
    EXPECT_NE(again->articles[0]->uuid, blog->articles[0]->uuid);
}

TEST_F(BlogArchiveTest, WrittenFormIsIndentedWithEmptyListsAndUnbrokenBase64)
{
    const BlogPtr blog = sampleBlog();
    // The second article loses its images, the first image becomes 4999 bytes of 0xff, and the
    // engine file is dropped, to test how an empty list, a long Base64 text and a missing file are
    // written.
    blog->articles[1]->images.clear();
    const ImagePtr first = blog->articles[0]->images[0];
    blog->articles[0]->images[0] =
        std::make_shared<Image>(first->uuid, first->articleuuid, first->name, QByteArray(4999, '\xff'));
    blog->engine.reset();
    const QByteArray text = BlogArchive::encode(*blog);
    // The four spaces before "articles" show that the text is indented, not compact.
    EXPECT_TRUE(text.contains("\n    \"articles\": [\n"));

    const QJsonObject object = QJsonDocument::fromJson(text).object();
    // A null support file is left out of the object, and css, whose filteredtext was never set,
    // gets no filteredtext member.
    EXPECT_FALSE(object.contains(QStringLiteral("engine")));
    EXPECT_FALSE(object.value(QStringLiteral("css")).toObject().contains(QStringLiteral("filteredtext")));
    const QJsonArray articles = object.value(QStringLiteral("articles")).toArray();
    // An empty image list is still written, as an empty array rather than left out.
    EXPECT_TRUE(articles[1].toObject().value(QStringLiteral("images")).isArray());
    EXPECT_TRUE(articles[1].toObject().value(QStringLiteral("images")).toArray().isEmpty());
    const QString data =
        articles[0].toObject()[QStringLiteral("images")][0][QStringLiteral("imagedata")].toString();
    EXPECT_FALSE(data.contains(QLatin1Char('\n')));
    // 4999 is 3 × 1666 + 1, so the last byte 0xff is encoded on its own as "/w==". Together with
    // the missing newline, this shows the Base64 is neither wrapped nor cut.
    EXPECT_TRUE(data.endsWith(QLatin1String("/w==")));
    // The date is written as a JSON number that parses back to the very same double.
    EXPECT_EQ(articles[0].toObject()[QStringLiteral("publisheddate")].toDouble(), 789654321.123456789);

    auto empty = std::make_shared<Blog>();
    // Even a default Blog writes an empty articles array and every setting as a string, which the
    // importer requires: a missing or non-string setting is refused in InvalidArchivesAreRefused.
    const QJsonObject bare = QJsonDocument::fromJson(BlogArchive::encode(*empty)).object();
    EXPECT_TRUE(bare.value(QStringLiteral("articles")).isArray());
    EXPECT_TRUE(bare.value(QStringLiteral("articles")).toArray().isEmpty());
    for (const char* key : {"nickname", "title", "subtitle", "author", "address", "hostname",
                            "remoteroot", "loginname", "publickeypath", "privatekeypath"}) {
        EXPECT_TRUE(bare.value(QLatin1String(key)).isString()) << key;
    }
}

TEST_F(BlogArchiveTest, ExportReplacesAnExistingFileWholeAndLogsAFailedWrite)
{
    const QString target = path(QStringLiteral("blog.json"));
    // A 1 MiB file of 'x' stands in the target, so any of its tail left after a shorter export
    // would show in the comparison.
    writeFile(target, QByteArray(1 << 20, 'x'));
    auto blog = std::make_shared<Blog>();
    BlogArchive::exportToFile(*blog, target);
    EXPECT_EQ(readFile(target), BlogArchive::encode(*blog));
    // Only blog.json matches "blog" in the folder, hidden files included, so no other file whose
    // name holds "blog" is left beside it.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("blog")),
              QStringList{QStringLiteral("blog.json")});
    EXPECT_TRUE(debugMessages().isEmpty());

    // A folder that does not exist makes the write fail. This must be logged once with exactly
    // this message and must not throw.
    BlogArchive::exportToFile(*blog, path(QStringLiteral("no such folder/blog.json")));
    EXPECT_EQ(debugMessages(), QStringList{QStringLiteral("Blog: write to file error")});
}

TEST_F(BlogArchiveTest, MissingOptionalPartsAndNullsImportAsEmpty)
{
    // A missing html and a null css both import as no file, an unknown member in an article is
    // ignored, and an article without an images member gets an empty list.
    const BlogPtr blog = importEdited([](QJsonObject& object) {
        object.remove(QStringLiteral("html"));
        object.insert(QStringLiteral("css"), QJsonValue::Null);
        QJsonArray articles = object.value(QStringLiteral("articles")).toArray();
        QJsonObject first = articles[0].toObject();
        first.remove(QStringLiteral("images"));
        first.insert(QStringLiteral("somethingnew"), 42);
        articles[0] = first;
        object.insert(QStringLiteral("articles"), articles);
    });
    ASSERT_TRUE(blog);
    EXPECT_FALSE(blog->html);
    EXPECT_FALSE(blog->css);
    EXPECT_TRUE(blog->engine);
    ASSERT_EQ(blog->articles.size(), 2);
    EXPECT_TRUE(blog->articles[0]->images.isEmpty());

    // An archive without an articles member imports with no articles.
    const BlogPtr bare = importEdited([](QJsonObject& object) { object.remove(QStringLiteral("articles")); });
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->articles.isEmpty());
}

TEST_F(BlogArchiveTest, InvalidArchivesAreRefused)
{
    // setArticleKey and setImageKey build edits that set one member of the first article, or of
    // that article's first image, to the given value.
    const auto setArticleKey = [](const QString& key, const QJsonValue& value) {
        return [=](QJsonObject& object) {
            QJsonArray articles = object.value(QStringLiteral("articles")).toArray();
            QJsonObject first = articles[0].toObject();
            first.insert(key, value);
            articles[0] = first;
            object.insert(QStringLiteral("articles"), articles);
        };
    };
    const auto setImageKey = [](const QString& key, const QJsonValue& value) {
        return [=](QJsonObject& object) {
            QJsonArray articles = object.value(QStringLiteral("articles")).toArray();
            QJsonObject first = articles[0].toObject();
            QJsonArray images = first.value(QStringLiteral("images")).toArray();
            QJsonObject image = images[0].toObject();
            image.insert(key, value);
            images[0] = image;
            first.insert(QStringLiteral("images"), images);
            articles[0] = first;
            object.insert(QStringLiteral("articles"), articles);
        };
    };
    // Each case breaks one rule: a required string missing, null or of another type; a uuid that
    // does not parse; a list or file of the wrong type; an article date missing or not a number;
    // image data that is not Base64 text; or an image name that is empty, holds a path separator
    // or NUL, or is "." or "..".
    const std::vector<std::pair<const char*, std::function<void(QJsonObject&)>>> cases = {
        {"missing nickname", [](QJsonObject& o) { o.remove(QStringLiteral("nickname")); }},
        {"null title", [](QJsonObject& o) { o.insert(QStringLiteral("title"), QJsonValue::Null); }},
        {"number as address", [](QJsonObject& o) { o.insert(QStringLiteral("address"), 7); }},
        {"bad blog uuid", [](QJsonObject& o) { o.insert(QStringLiteral("uuid"), QStringLiteral("xyz")); }},
        {"articles not an array", [](QJsonObject& o) { o.insert(QStringLiteral("articles"), QJsonObject()); }},
        {"article not an object", [](QJsonObject& o) { o.insert(QStringLiteral("articles"), QJsonArray{1}); }},
        {"css not an object", [](QJsonObject& o) { o.insert(QStringLiteral("css"), QStringLiteral("a")); }},
        {"support file without text",
         [](QJsonObject& o) {
             QJsonObject html = o.value(QStringLiteral("html")).toObject();
             html.remove(QStringLiteral("filetext"));
             o.insert(QStringLiteral("html"), html);
         }},
        {"missing publisheddate", [&](QJsonObject& o) {
             QJsonArray articles = o.value(QStringLiteral("articles")).toArray();
             QJsonObject first = articles[0].toObject();
             first.remove(QStringLiteral("publisheddate"));
             articles[0] = first;
             o.insert(QStringLiteral("articles"), articles);
         }},
        {"date as text", setArticleKey(QStringLiteral("publisheddate"), QStringLiteral("2024-01-01"))},
        {"published as number", setArticleKey(QStringLiteral("published"), 1)},
        {"bad article bloguuid", setArticleKey(QStringLiteral("bloguuid"), QStringLiteral(""))},
        {"images not an array", setArticleKey(QStringLiteral("images"), QStringLiteral("x"))},
        {"bad image uuid", setImageKey(QStringLiteral("articleuuid"), QStringLiteral("1234"))},
        {"imagedata not Base64", setImageKey(QStringLiteral("imagedata"), QStringLiteral("@@@@"))},
        {"imagedata not text", setImageKey(QStringLiteral("imagedata"), QJsonArray())},
        {"empty image name", setImageKey(QStringLiteral("name"), QString())},
        {"image name with slash", setImageKey(QStringLiteral("name"), QStringLiteral("../../etc/passwd"))},
        {"image name with backslash", setImageKey(QStringLiteral("name"), QStringLiteral("a\\b.png"))},
        {"image name with NUL", setImageKey(QStringLiteral("name"), QString(QStringLiteral("a")).append(QChar(u'\0')))},
        {"image name dot", setImageKey(QStringLiteral("name"), QStringLiteral("."))},
        {"image name dot dot", setImageKey(QStringLiteral("name"), QStringLiteral(".."))},
    };
    // Every case must throw ArchiveError, not import a partial blog.
    for (const auto& [name, edit] : cases) {
        EXPECT_THROW(importEdited(edit), ArchiveError) << name;
    }

    // Texts that are not a JSON object at all are refused the same way: not JSON, an array, a
    // string, empty text, or JSON cut off after a member name.
    for (const QByteArray& text : {QByteArray("not json"), QByteArray("[{}]"), QByteArray("\"blog\""),
                                   QByteArray(""), QByteArray("{\"uuid\": ")}) {
        writeFile(path(QStringLiteral("bad.json")), text);
        EXPECT_THROW(BlogArchive::importFromFile(path(QStringLiteral("bad.json"))), ArchiveError)
            << text.constData();
    }
    // Refusals that are about the content leave no trace in the debug log.
    EXPECT_TRUE(debugMessages().isEmpty());
}

TEST_F(BlogArchiveTest, VanishedFileGivesNothingAndUnreadableFileIsLogged)
{
    // A file that does not exist imports as nullptr, not as an error, and writes nothing to the
    // log.
    EXPECT_EQ(BlogArchive::importFromFile(path(QStringLiteral("gone.json"))), nullptr);
    EXPECT_TRUE(debugMessages().isEmpty());

    // A folder with the archive's name exists but cannot be read as a file. It throws and logs one
    // line with the import prefix.
    QDir(root()).mkdir(QStringLiteral("folder.json"));
    EXPECT_THROW(BlogArchive::importFromFile(path(QStringLiteral("folder.json"))), ArchiveError);
    ASSERT_EQ(debugMessages().size(), 1);
    EXPECT_TRUE(debugMessages()[0].startsWith(QStringLiteral("Blog: import blog from file error: ")));

    // Bytes that are not UTF-8 cannot be read as text either: refused and logged the same way.
    QFile notText(path(QStringLiteral("latin1.json")));
    ASSERT_TRUE(notText.open(QIODevice::WriteOnly));
    // The high byte here starts no valid UTF-8 sequence.
    notText.write("{\"nickname\": \"caf\xe9\"}");
    notText.close();
    EXPECT_THROW(BlogArchive::importFromFile(notText.fileName()), ArchiveError);
    ASSERT_EQ(debugMessages().size(), 2);
    // The second log line gives the reason in full after the same prefix.
    EXPECT_EQ(debugMessages()[1], QStringLiteral("Blog: import blog from file error: the file is not UTF-8 text"));
}

TEST_F(BlogArchiveTest, ReadingInPiecesOfAnySizeOrWithOtherEscapesGivesTheSameBlog)
{
    const BlogPtr blog = sampleBlog();
    // The reader is checked against both the text encode writes and the escaped variant below.
    const QByteArray written = BlogArchive::encode(*blog);
    // As another JSON writer may have it: '/' escaped (in the Base64 too), non-ASCII as \u
    // escapes with a surrogate pair, and a byte-order mark in front.
    QByteArray escaped = written;
    // Replacing every "/" also escapes the slashes inside the Base64 image data, so the reader
    // must undo escapes before decoding it.
    escaped.replace("/", "\\/").replace("\xc3\xab", "\\u00eb").replace("\xf0\x9f\x98\x80", "\\ud83d\\ude00");
    escaped.prepend("\xEF\xBB\xBF");
    for (const QByteArray& text : {written, escaped}) {
        // Pieces of 1, 2, 3 and 5 bytes split the byte-order mark, multi-byte characters and
        // escape sequences at every offset. 4099 covers pieces larger than many of the members.
        for (const qsizetype piece : {1, 2, 3, 5, 64, 4099}) {
            ArchiveComparison comparison(*blog);
            // The reader is run with Identities::Kept, unlike importFromFile, and hands what it
            // reads to the comparison. An empty difference means every part matched blog.
            ArchiveReader reader(comparison, BlogArchive::Identities::Kept);
            for (qsizetype at = 0; at < text.size(); at += piece) {
                reader.feed(text.constData() + at, std::min(piece, text.size() - at));
            }
            // finish must follow the last feed before the difference is read.
            reader.finish();
            EXPECT_EQ(comparison.difference(), QString()) << piece << (text == escaped ? " escaped" : "");
        }
    }
}

TEST_F(BlogArchiveTest, ExportMovesOnlyAFileThatReadsBackAsTheBlog)
{
    // articleEdit builds an edit for the article at index, changing it through edit and putting it
    // back in the array.
    const auto articleEdit = [](int index, const std::function<void(QJsonObject&)>& edit) {
        return [=](QJsonObject& object) {
            QJsonArray articles = object.value(QStringLiteral("articles")).toArray();
            QJsonObject article = articles[index].toObject();
            edit(article);
            articles[index] = article;
            object.insert(QStringLiteral("articles"), articles);
        };
    };
    // Each case edits the exported file before it is verified. difference is the exact detail
    // expected, and empty means the export is verified.
    const struct
    {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        QString difference; // none: it reads back as the blog
    } cases[] = {
        {"members reordered by another writer", [](QJsonObject&) {}, QString()},
        {"an article less",
         [](QJsonObject& o) {
             QJsonArray articles = o.value(QStringLiteral("articles")).toArray();
             articles.removeLast();
             o.insert(QStringLiteral("articles"), articles);
         },
         QStringLiteral("the number of articles differs")},
        {"an image less", articleEdit(0, [](QJsonObject& a) {
             QJsonArray images = a.value(QStringLiteral("images")).toArray();
             images.removeLast();
             a.insert(QStringLiteral("images"), images);
         }),
         QStringLiteral("article 1 (First): number of images differs")},
        {"another date", articleEdit(1, [](QJsonObject& a) { a.insert(QStringLiteral("publisheddate"), -12345.0); }),
         QStringLiteral("article 2 (Second): date differs")},
        {"another subtitle", [](QJsonObject& o) { o.insert(QStringLiteral("subtitle"), QString()); },
         QStringLiteral("the blog's settings differ")},
        {"another style sheet",
         [](QJsonObject& o) {
             QJsonObject css = o.value(QStringLiteral("css")).toObject();
             css.insert(QStringLiteral("filetext"), QStringLiteral("body {}"));
             o.insert(QStringLiteral("css"), css);
         },
         QStringLiteral("css: text differs")},
    };
    // All cases export the same sample blog to the same target.
    const BlogPtr blog = sampleBlog();
    const QString target = path(QStringLiteral("blog.json"));
    for (const auto& c : cases) {
        // Each case starts with no target, so whether target exists afterwards shows whether the
        // export moved the file into place.
        QFile::remove(target);
        // The hook gets the path of the file just written. It rewrites the file compact through
        // QJsonObject, which sorts the members, so even the empty edit checks that reading back
        // does not depend on member order.
        BlogArchive::setBeforeVerifyHook([&](const QString& written) {
            QJsonObject object = QJsonDocument::fromJson(readFile(written)).object();
            c.edit(object);
            writeFile(written, QJsonDocument(object).toJson(QJsonDocument::Compact));
        });
        const BlogArchive::Export result = BlogArchive::exportToFile(*blog, target);
        // The hook is cleared right after each export so it reaches no later export.
        BlogArchive::setBeforeVerifyHook(nullptr);
        EXPECT_EQ(result.detail, c.difference) << c.what;
        // A mismatch must leave target absent, with detail naming the first difference found, such
        // as the article's position and title.
        EXPECT_EQ(result.outcome, c.difference.isEmpty() ? BlogArchive::Export::Outcome::Verified
                                                         : BlogArchive::Export::Outcome::Mismatch)
            << c.what;
        EXPECT_EQ(QFile::exists(target), c.difference.isEmpty()) << c.what;
    }
}

TEST_F(BlogArchiveTest, ReadingBackRefusesAnyTextThatIsNotJson)
{
    // Every broken text below differs from this valid archive in one place only.
    const QByteArray good = BlogArchive::encode(*sampleBlog());
    // replaced changes the first occurrence of from. The check on at flags a from that the encoded
    // text does not contain, since that case would then test nothing.
    const auto replaced = [&](const char* from, const char* to) {
        QByteArray text = good;
        const qsizetype at = text.indexOf(from);
        EXPECT_GE(at, 0) << from;
        return text.replace(at, qsizetype(std::strlen(from)), to);
    };
    // The first article's date begins with 7 and the second's with a minus sign, which the two
    // number cases rely on.
    const QByteArray broken[] = {
        replaced("\"nickname\": ", "\"nickname\" "),                // no colon
        replaced("\"published\": true", "\"published\": tru"),      // no such literal
        replaced("\"published\": true", "\"published\": true,"),    // a comma before the brace
        replaced("\"publisheddate\": 7", "\"publisheddate\": 07"),  // a leading zero
        replaced("\"publisheddate\": -", "\"publisheddate\": --"),  // two signs
        replaced("\"First\"", "\"Fi\x01rst\""),                     // a raw control byte
        replaced("\"First\"", "\"Fi\\qrst\""),                      // an unknown escape
        replaced("\"First\"", "\"Fi\\u00G9rst\""),                  // a malformed \u escape
        replaced("\"articles\": [", "\"articles\": {"),             // brackets that do not match
        good + "x",                                                 // text after the end
        good + "}",                                                 // one brace too many
        good.left(good.lastIndexOf('}')),                           // cut before the last brace
    };
    // Each text must be refused by the JSON check itself, with a message saying it is not JSON,
    // and not be read leniently.
    for (const QByteArray& text : broken) {
        try {
            BlogArchive::decode(text, BlogArchive::Identities::Kept);
            ADD_FAILURE() << "read: " << text.left(300).constData();
        } catch (const ArchiveError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("not a blog archive: not JSON")))
                << e.what();
        }
    }
}
