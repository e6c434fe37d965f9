/*
 * Tests fillTemplate's placeholder replacement and prepareSupportFiles. prepareSupportFiles fills
 * the html template, copies the css unchanged and reads the engine afresh from the resource folder
 * on each call. SetUp gives the blog a known title, subtitle, author and address, plus support
 * files whose texts show whether they were filled. useResourceFolder points Resources at a
 * temporary folder, so a test can supply, change or omit the engine file. Failures surface as
 * ModelError, and the kind of failure decides which engine text remains.
 */
#include "publish/SupportFiles.h"

#include "RenderFixtures.h"
#include "platform/Resources.h"
#include "records/File.h"
#include "records/ModelError.h"
#include "support/TempEnv.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace renderfixtures;

namespace {

class SupportFilesTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        blog = makeBlog(QStringLiteral("https://example.org/blog"));
        blog->title = QStringLiteral("Title");
        blog->subtitle = QStringLiteral("Sub");
        blog->author = QStringLiteral("Ann");
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName,
                                            QStringLiteral("<h1>BLOG_TITLE_HERE</h1>"));
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName,
                                           QStringLiteral("/* BLOG_TITLE_HERE */ body {}"));
        blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName,
                                              QStringLiteral("not this text"));
    }

    // A resource folder holding the given engine text (or none).
    void useResourceFolder(const QByteArray* engineText)
    {
        const QString folder = root() + QStringLiteral("/resources");
        QDir().mkpath(folder);
        // A null pointer leaves the folder without any engine file.
        if (engineText) {
            writeFile(folder + QStringLiteral("/blogengine.php"), *engineText);
        }
        Resources::setFolder(folder);
    }

    BlogPtr blog;
};

} // namespace

// Placeholders are replaced in turn: title, subtitle, author, address. Each is replaced everywhere
// it occurs and only in upper case. So a title holding SUBTITLE_HERE gets the subtitle put in,
// while a subtitle holding BLOG_TITLE_HERE stays as written.
TEST_F(SupportFilesTest, fillTemplateReplacesInOrderEverywhereAndCaseSensitively)
{
    struct Case
    {
        QString title, subtitle, text, filled;
    };
    const Case cases[] = {
        {QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("plain <p>text</p>"),
         QStringLiteral("plain <p>text</p>")},
        {QStringLiteral("T"), QStringLiteral("S"),
         QStringLiteral("BLOG_TITLE_HERE|SUBTITLE_HERE|AUTHOR_HERE|BLOGPATH_HERE|BLOG_TITLE_HERE|"
                        "blog_title_here"),
         QStringLiteral("T|S|Ann|https://example.org/blog|T|blog_title_here")},
        // Later replacements act on values inserted by earlier ones.
        {QStringLiteral("About SUBTITLE_HERE by AUTHOR_HERE"), QStringLiteral("at BLOGPATH_HERE"),
         QStringLiteral("BLOG_TITLE_HERE"),
         QStringLiteral("About at https://example.org/blog by Ann")},
        // But not the other way round.
        {QStringLiteral("T"), QStringLiteral("BLOG_TITLE_HERE"), QStringLiteral("SUBTITLE_HERE"),
         QStringLiteral("BLOG_TITLE_HERE")},
        {QStringLiteral("T"), QString(), QStringLiteral("[SUBTITLE_HERE]"), QStringLiteral("[]")},
    };
    for (const Case& c : cases) {
        blog->title = c.title;
        blog->subtitle = c.subtitle;
        EXPECT_EQ(fillTemplate(*blog, c.text), c.filled) << c.text.toStdString();
    }
}

TEST_F(SupportFilesTest, prepareFillsHtmlCopiesCssAndTakesTheEngineFromTheResources)
{
    // The flags are set one way and the other to show that prepareSupportFiles leaves them as they
    // were.
    blog->html->changed.needsPublishing = false;
    blog->css->changed.needsSaving = true;
    prepareSupportFiles(*blog);

    EXPECT_EQ(blog->html->filteredtext, QStringLiteral("<h1>Title</h1>"));
    // The css keeps its placeholder: it is copied, not filled.
    EXPECT_EQ(blog->css->filteredtext, QStringLiteral("/* BLOG_TITLE_HERE */ body {}"));
    const QString resource = Resources::read(File::engineName).text;
    ASSERT_TRUE(blog->engine->filteredtext.has_value());
    EXPECT_EQ(*blog->engine->filteredtext, fillTemplate(*blog, resource));
    EXPECT_FALSE(blog->engine->filteredtext->contains(QStringLiteral("not this text")));
    // The flags are the workflows' business.
    EXPECT_FALSE(blog->html->changed.needsPublishing);
    EXPECT_TRUE(blog->css->changed.needsSaving);
    EXPECT_FALSE(blog->engine->changed.needsPublishing);
}

TEST_F(SupportFilesTest, engineIsReadAfreshEveryTime)
{
    QByteArray first("<?php // engine of BLOG_TITLE_HERE\n");
    useResourceFolder(&first);
    prepareSupportFiles(*blog);
    EXPECT_EQ(blog->engine->filteredtext, QStringLiteral("<?php // engine of Title\n"));

    // The second call sees both the new file and the new author, so nothing from the first read is
    // kept.
    writeFile(root() + QStringLiteral("/resources/blogengine.php"), "<?php // v2 AUTHOR_HERE\n");
    blog->author = QStringLiteral("Bo");
    prepareSupportFiles(*blog);
    EXPECT_EQ(blog->engine->filteredtext, QStringLiteral("<?php // v2 Bo\n"));
}

TEST_F(SupportFilesTest, missingEngineResourceIsAnErrorAndLeavesNoEngineText)
{
    // A missing file gives the exact message. The engine's text is cleared to no value, while the
    // html was already filled before the failure.
    useResourceFolder(nullptr);
    blog->engine->filteredtext = QStringLiteral("old");
    try {
        prepareSupportFiles(*blog);
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.msg(),
                  QStringLiteral("Error getting sampelefile blogengine.php: the file is "
                                 "missing from the application's resources"));
    }
    EXPECT_FALSE(blog->engine->filteredtext.has_value());
    EXPECT_EQ(blog->html->filteredtext, QStringLiteral("<h1>Title</h1>"));
}

TEST_F(SupportFilesTest, unreadableEngineResourceKeepsThePreviousEngineText)
{
    // A resource that opens but cannot be read (even by root): memory at address 0.
    const QString folder = root() + QStringLiteral("/resources");
    QDir().mkpath(folder);
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/proc/self/mem"), folder + QStringLiteral("/blogengine.php")));
    Resources::setFolder(folder);
    blog->engine->filteredtext = QStringLiteral("old");
    try {
        prepareSupportFiles(*blog);
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_TRUE(
            error.msg().startsWith(QStringLiteral("Error getting sampelefile blogengine.php: ")))
            << error.msg().toStdString();
    }
    // Unlike a missing file, a failed read keeps the old engine text; the css was still copied as
    // it is before the error.
    EXPECT_EQ(blog->engine->filteredtext, QStringLiteral("old"));
    EXPECT_EQ(blog->css->filteredtext, blog->css->filetext);
}
