/*
 * Drives the main window through its outline and checks what each selection does to the model, the
 * editors, the date caption and the window title. Each test seeds blogs and articles in the store
 * and calls start() to build the window. It then looks up the records the window loaded by name
 * with blogNamed and articleTitled, and clicks rows found through indexOf. Assertions read the
 * delegate's widgets, the records' changed flags and, through storeRows, the store itself. Edits
 * go through setPlainText, setText plus an emitted editingFinished, or direct flag changes
 * followed by updateWindowTitle.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "ui/AppDelegate.h"
#include "ui/DocWindow.h"
#include "ui/OutlineModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

namespace {
// Marks that follow the blog name in the window title: cross while the current article still needs
// publishing, tick once it is published; each begins with a space so it sits one space after the
// name.
const QString cross = QStringLiteral(" \u2716\uFE0E");
const QString tick = QStringLiteral(" \u2713");
} // namespace

TEST_F(UiTest, SelectingABlogShowsItsSupportFilesAndEmptiesTheArticleFields)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("cooking"), QStringLiteral("h1 { color: red; }"),
                                    QStringLiteral("<html>template</html>"));
    seedArticle(seeded, QStringLiteral("Soup"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("cooking"));

    // Selecting an article first fills and enables the fields, so the checks below prove that
    // selecting the blog empties and disables them, not that they were never filled.
    click(indexOf(blog->articles.first()));
    ASSERT_TRUE(delegate->articleTitle()->isEnabled());
    click(indexOf(blog));

    EXPECT_EQ(delegate->model().currentBlog, blog);
    EXPECT_EQ(delegate->model().currentArticle, nullptr);
    // The blog's CSS and HTML support files, seeded above, are loaded into their editors.
    EXPECT_EQ(delegate->cssTextView()->toPlainText(), QStringLiteral("h1 { color: red; }"));
    EXPECT_EQ(delegate->htmlTextView()->toPlainText(), QStringLiteral("<html>template</html>"));
    EXPECT_TRUE(delegate->articleTitle()->text().isEmpty());
    EXPECT_TRUE(delegate->articleAuthor()->text().isEmpty());
    EXPECT_TRUE(delegate->dateText()->text().isEmpty());
    EXPECT_TRUE(delegate->markdownTextView()->toPlainText().isEmpty());
    EXPECT_FALSE(delegate->articleTitle()->isEnabled());
    EXPECT_FALSE(delegate->articleAuthor()->isEnabled());
    EXPECT_TRUE(delegate->markdownTextView()->isReadOnly());
    // With only a blog current, the title is the app name and the nickname, with no mark.
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet - cooking"));
    // Filling the editors is not typing.
    EXPECT_FALSE(blog->css->changed.needsSaving);
    EXPECT_FALSE(blog->html->changed.needsSaving);
}

TEST_F(UiTest, SelectingAnArticleFillsAndEnablesTheFields)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("notes"));
    // The seed arguments are title, Markdown text, published flag and date; one draft and one
    // published article let the loop check both captions.
    seedArticle(seeded, QStringLiteral("Draft"), QStringLiteral("draft *text*"), false, 1000.0);
    seedArticle(seeded, QStringLiteral("Out"), QStringLiteral("out text"), true, 2000.0);
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("notes"));

    // Each pass clicks a different article, so the second pass also shows that switching refills
    // every field from the newly selected record.
    for (const bool published : {false, true}) {
        const ArticlePtr article =
            articleTitled(blog, published ? QStringLiteral("Out") : QStringLiteral("Draft"));
        click(indexOf(article));
        EXPECT_EQ(delegate->model().currentArticle, article);
        EXPECT_EQ(delegate->model().currentBlog, blog);
        EXPECT_EQ(delegate->articleTitle()->text(), article->title);
        EXPECT_EQ(delegate->articleAuthor()->text(), QStringLiteral("Ann Author"));
        EXPECT_EQ(delegate->markdownTextView()->toPlainText(), article->markdowntext);
        // The date field shows the article's stored date in the format isoDateText gives.
        EXPECT_EQ(delegate->dateText()->text(), isoDateText(article->publisheddate));
        // The caption follows the published flag alone here because no date has been moved.
        EXPECT_EQ(delegate->dateLabel()->text(),
                  published ? QStringLiteral("Published Date") : QStringLiteral("Date"));
        EXPECT_TRUE(delegate->articleTitle()->isEnabled());
        EXPECT_TRUE(delegate->articleAuthor()->isEnabled());
        EXPECT_FALSE(delegate->markdownTextView()->isReadOnly());
        EXPECT_FALSE(article->changed.needsSaving) << "filling the editor is not typing";
    }
}

TEST_F(UiTest, SwitchingSelectionSavesTheEditedArticleFirst)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("diary"));
    seedArticle(seeded, QStringLiteral("Monday"), QStringLiteral("old"), false, 100.0);
    seedArticle(seeded, QStringLiteral("Tuesday"), QStringLiteral("other"), false, 200.0);
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("diary"));
    const ArticlePtr monday = articleTitled(blog, QStringLiteral("Monday"));

    click(indexOf(monday));
    // setPlainText fires the editor's change handling, which raises both flags but does not copy
    // the text into the record.
    delegate->markdownTextView()->setPlainText(QStringLiteral("new words"));
    EXPECT_TRUE(monday->changed.needsSaving);
    EXPECT_TRUE(monday->changed.needsPublishing);
    EXPECT_EQ(monday->markdowntext, QStringLiteral("old")) << "typing only sets flags";
    // CAST makes the column come back as a string whatever type it was stored with; the store
    // still holds the seeded text.
    EXPECT_EQ(storeRows(QStringLiteral(
                  "SELECT CAST(markdowntext AS TEXT) FROM article WHERE title = 'Monday'")),
              QStringList{QStringLiteral("old")});

    // Switching to Tuesday first copies the editor text into Monday's record and writes it to the
    // store, and only then fills the editor with Tuesday.
    click(indexOf(articleTitled(blog, QStringLiteral("Tuesday"))));
    EXPECT_EQ(monday->markdowntext, QStringLiteral("new words"));
    EXPECT_EQ(storeRows(QStringLiteral(
                  "SELECT CAST(markdowntext AS TEXT) FROM article WHERE title = 'Monday'")),
              QStringList{QStringLiteral("new words")});
    EXPECT_TRUE(monday->changed.needsSaving) << "saving keeps the flag";

    // Selecting the blog saves the current article too, then empties the fields.
    delegate->markdownTextView()->setPlainText(QStringLiteral("tuesday edited"));
    click(indexOf(blog));
    EXPECT_EQ(storeRows(QStringLiteral(
                  "SELECT CAST(markdowntext AS TEXT) FROM article WHERE title = 'Tuesday'")),
              QStringList{QStringLiteral("tuesday edited")});
    EXPECT_TRUE(delegate->markdownTextView()->toPlainText().isEmpty());
}

TEST_F(UiTest, SelectingAHelpDocumentOpensItAndLeavesTheWorkAlone)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Current"), QStringLiteral("text"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    const ArticlePtr article = blog->articles.first();
    click(indexOf(article));
    delegate->markdownTextView()->setPlainText(QStringLiteral("unsaved edit"));

    // Clicking a help document row opens a document window rather than changing the selection.
    click(delegate->outlineModel()->docIndex(0)); // "Markdown Help"
    // The cast is null unless the last opened window is a DocWindow, which the assertion catches
    // before any member is used.
    auto* window = qobject_cast<DocWindow*>(delegate->lastDocWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->docLabel()->text(), QStringLiteral("Markdown Help"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->model().currentArticle, article);
    EXPECT_EQ(delegate->markdownTextView()->toPlainText(), QStringLiteral("unsaved edit"));
    EXPECT_EQ(article->markdowntext, QStringLiteral("text")) << "nothing is saved";
    window->close();
}

TEST_F(UiTest, WindowTitleMarksFollowSelectionEditingAndPublishing)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("site"));
    seedArticle(seeded, QStringLiteral("Live"), QStringLiteral("text"), true, 100.0);
    start();
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet")) << "nothing current";
    const BlogPtr blog = blogNamed(QStringLiteral("site"));
    const ArticlePtr article = blog->articles.first();

    // Right after an article is selected the title carries its mark.
    article->changed.needsPublishing = true;
    // The flag is raised before the click, so the mark seen next comes from selecting the article.
    click(indexOf(article));
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet - site") + cross);

    delegate->articleTitle()->setText(QStringLiteral("Live, renamed"));
    // QLineEdit::setText does not emit editingFinished, so the test emits it to run the commit
    // that copies the field into the record and renames the outline row.
    Q_EMIT delegate->articleTitle()->editingFinished();
    EXPECT_EQ(article->title, QStringLiteral("Live, renamed"));
    // Renaming keeps the cross because the article still needs publishing.
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet - site") + cross);
    EXPECT_EQ(delegate->outlineModel()->data(indexOf(article)).toString(),
              QStringLiteral("Live, renamed"));

    // A publish: the task's hand-back clears the mark, the closing step marks it published.
    article->changed.needsPublishing = false;
    // With needsPublishing cleared and the article marked published, the redrawn title ends in the
    // tick.
    delegate->markPublished(article);
    delegate->updateWindowTitle();
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet - site") + tick);
    EXPECT_EQ(delegate->dateLabel()->text(), QStringLiteral("Published Date"));

    // Typing in the Markdown editor shows the mark at once.
    delegate->markdownTextView()->appendPlainText(QStringLiteral("more"));
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet - site") + cross);

    // The author field ends editing like the title.
    delegate->markPublished(article);
    delegate->articleAuthor()->setText(QStringLiteral("Someone Else"));
    Q_EMIT delegate->articleAuthor()->editingFinished();
    EXPECT_EQ(article->author, QStringLiteral("Someone Else"));
    EXPECT_TRUE(article->changed.needsPublishing);
}

TEST_F(UiTest, AMovedDateKeepsItsCaptionUntilTheArticleIsPublishedOrLeft)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("site"));
    seedArticle(seeded, QStringLiteral("Live"), QStringLiteral("live text"), true, 1000.0);
    seedArticle(seeded, QStringLiteral("Draft"), QStringLiteral("draft text"), false, 2000.0);
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("site"));
    const ArticlePtr live = articleTitled(blog, QStringLiteral("Live"));
    const ArticlePtr draft = articleTitled(blog, QStringLiteral("Draft"));
    // A date distinct from both seeded dates, so the moved value is recognisable in the date
    // field.
    const DateTime moved(5000.0);
    const auto caption = [this] { return delegate->dateLabel()->text(); };

    // The date change moves the date and marks the article for its republish.
    click(indexOf(live));
    // The flags are raised before the move, so the moved date has a publish pending to wait for.
    live->changed.setBoth();
    delegate->showMovedArticleDate(moved);
    EXPECT_EQ(delegate->dateText()->text(), isoDateText(moved));
    EXPECT_EQ(caption(), QStringLiteral("User Date"));
    delegate->updateWindowTitle();
    EXPECT_EQ(caption(), QStringLiteral("User Date")) << "still waiting to be republished";
    delegate->markdownTextView()->appendPlainText(QStringLiteral("more"));
    EXPECT_EQ(caption(), QStringLiteral("User Date")) << "typing keeps the moved date's caption";

    // Once sent, the caption follows the published flag again, and keeps following it even
    // while the article waits for its next publish.
    live->changed.needsPublishing = false;
    // Once needsPublishing is cleared, the next title update drops the User Date caption and shows
    // the one for the published flag.
    delegate->updateWindowTitle();
    EXPECT_EQ(caption(), QStringLiteral("Published Date"));
    live->changed.setBoth();
    live->published = false;
    // Raising the flags again no longer brings back User Date: an unpublished article now reads
    // Date.
    delegate->updateWindowTitle();
    EXPECT_EQ(caption(), QStringLiteral("Date"));

    // The same after the closing step marks it published.
    delegate->showMovedArticleDate(moved);
    // markPublished ends the wait for the moved date on its own, without a title update.
    delegate->markPublished(live);
    EXPECT_EQ(caption(), QStringLiteral("Published Date"));
    live->published = false;
    delegate->updateWindowTitle();
    EXPECT_EQ(caption(), QStringLiteral("Date"));

    // Another article shown forgets a moved date left waiting.
    live->published = true;
    delegate->showMovedArticleDate(moved);
    // The draft is selected while the live article's moved date is still waiting.
    click(indexOf(draft));
    EXPECT_EQ(caption(), QStringLiteral("Date"));
    draft->changed.setBoth();
    draft->published = true;
    delegate->updateWindowTitle();
    // Published Date rather than User Date shows that the moved date was not carried over to the
    // draft.
    EXPECT_EQ(caption(), QStringLiteral("Published Date"));
}

TEST_F(UiTest, ChecksAlertWhenNothingIsSelected)
{
    seedBlog(QStringLiteral("blog"));
    start();
    // With nothing selected both checks fail and each records its own alert, in call order, with
    // no informative text and nothing written to the debug log.
    EXPECT_FALSE(delegate->checkBlogSelected());
    EXPECT_FALSE(delegate->checkArticleSelected());
    EXPECT_EQ(alertMessages(), (QStringList{QStringLiteral("Select a blog first."),
                                            QStringLiteral("Select an article first.")}));
    EXPECT_TRUE(Alert::recorded().first().informative.isEmpty());
    EXPECT_FALSE(debugMessages().contains(QStringLiteral("Select a blog first.")));

    click(indexOf(blogNamed(QStringLiteral("blog"))));
    // Clearing the recorded alerts leaves only those raised by the checks below to compare.
    Alert::clearRecorded();
    EXPECT_TRUE(delegate->checkBlogSelected());
    EXPECT_FALSE(delegate->checkArticleSelected());
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Select an article first.")});
}
