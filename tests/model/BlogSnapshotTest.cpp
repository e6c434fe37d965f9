#include "model/BlogSnapshot.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"

#include <gtest/gtest.h>

namespace {

struct Fixture
{
    Fixture()
    {
        blog = std::make_shared<Blog>();
        blog->nickname = QStringLiteral("b");
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, "css");
        blog->css->changed.setBoth();
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName, "html");
        article = std::make_shared<Article>(blog, QStringLiteral("t"), QStringLiteral("a"),
                                            blog->uuid, QStringLiteral("text"));
        article->changed.setBoth();
        blog->articles.append(article);
    }
    BlogPtr blog;
    ArticlePtr article;
};

} // namespace

// What a task works on is fixed when the command is given; the user's later edits do not
// reach it, and its flag changes come back without undoing those edits.
TEST(BlogSnapshot, CopiesAreIndependentAndFlagsComeBack)
{
    Fixture f;
    BlogSnapshot snapshot(f.blog);
    const ArticlePtr copy = snapshot.copyOf(f.article);
    ASSERT_NE(copy, f.article);
    EXPECT_EQ(copy->owner(), snapshot.blog());
    EXPECT_EQ(snapshot.blog()->articles, QList<ArticlePtr>{copy});
    EXPECT_NE(snapshot.blog()->css, f.blog->css);

    // The user keeps working on the originals...
    f.article->markdowntext = QStringLiteral("typed later");
    f.blog->css->filetext = QStringLiteral("edited later");
    f.blog->html->changed.setBoth();
    EXPECT_EQ(copy->markdowntext, QStringLiteral("text"));
    EXPECT_EQ(snapshot.blog()->css->filetext, QStringLiteral("css"));

    // ...while the server operation marks the copies.
    copy->published = true;
    copy->changed.needsPublishing = false;
    snapshot.blog()->css->changed.needsPublishing = false;
    snapshot.blog()->html->changed.needsPublishing = false; // was clear when copied

    snapshot.applyFlags();
    EXPECT_TRUE(f.article->published);
    EXPECT_EQ(f.article->changed, (Changed{true, false}));
    EXPECT_EQ(f.blog->css->changed, (Changed{true, false}));
    EXPECT_EQ(f.blog->html->changed, (Changed{true, true})); // the later edit stays marked
    EXPECT_EQ(f.article->markdowntext, QStringLiteral("typed later"));
}

TEST(BlogSnapshot, UntouchedCopiesChangeNothing)
{
    Fixture f;
    BlogSnapshot snapshot(f.blog);
    snapshot.copyOf(f.article);
    f.article->published = false;
    snapshot.applyFlags();
    EXPECT_FALSE(f.article->published);
    EXPECT_EQ(f.article->changed, (Changed{true, true}));
    EXPECT_EQ(f.blog->css->changed, (Changed{true, true}));
}
