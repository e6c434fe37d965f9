#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"
#include "ui/AppDelegate.h"
#include "ui/HistoryWindow.h"
#include "ui/TrashWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>

namespace {

void typeAndSave(AppDelegate& app, const QString& text)
{
    app.markdownTextView()->setPlainText(text); // counts as typing: the flags move
    app.saveCurrentEdits();
}

} // namespace

TEST_F(UiTest, HistoryWindowShowsVersionsDifferencesAndRestores)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("diary"));
    seedArticle(seeded, QStringLiteral("Monday"), QStringLiteral("It rained all day."));
    start();
    const ArticlePtr article = articleTitled(blogNamed(QStringLiteral("diary")), QStringLiteral("Monday"));
    click(indexOf(article));
    typeAndSave(*delegate, QStringLiteral("It rained all morning."));
    typeAndSave(*delegate, QStringLiteral("It rained all morning, then the sun came out."));

    delegate->action(QStringLiteral("historyAction"))->trigger();
    auto* window = qobject_cast<HistoryWindow*>(delegate->historywindow.data());
    ASSERT_TRUE(window);
    ASSERT_EQ(window->versionList()->count(), 2); // the text as loaded was never saved since
    EXPECT_TRUE(window->versionList()->item(0)->text().contains(QStringLiteral("9 words")));
    EXPECT_TRUE(window->versionList()->item(0)->text().contains(QStringLiteral("+23 −0")))
        << window->versionList()->item(0)->text().toStdString();

    window->versionList()->setCurrentRow(1);
    const QString html = window->differenceView()->toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("then the sun came out"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("line-through"))) << html.toStdString();

    window->restoreButton()->click();
    EXPECT_EQ(delegate->markdownTextView()->toPlainText(), QStringLiteral("It rained all morning."));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")),
              QStringList{QStringLiteral("It rained all morning.")});
    ASSERT_EQ(window->versionList()->count(), 3);
    EXPECT_EQ(delegate->model().history->versionText(window->versions().at(1).id),
              QStringLiteral("It rained all morning, then the sun came out."));
}

TEST_F(UiTest, TrashWindowRestoresADeletedArticleAndEmptiesWithAQuestion)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("diary"));
    seedArticle(seeded, QStringLiteral("Keep me"), QStringLiteral("k"));
    seedArticle(seeded, QStringLiteral("Lose me"), QStringLiteral("l"), false, 600000000.0);
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("diary"));
    click(indexOf(articleTitled(blog, QStringLiteral("Keep me"))));
    delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return blog->articles.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return alertMessages().contains(QStringLiteral("Article \"Keep me\" deleted.")); }));

    delegate->action(QStringLiteral("trashAction"))->trigger();
    auto* trash = qobject_cast<TrashWindow*>(delegate->trashwindow.data());
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->itemList()->topLevelItemCount(), 1);
    EXPECT_EQ(trash->itemList()->topLevelItem(0)->text(0), QStringLiteral("Keep me"));
    EXPECT_EQ(trash->itemList()->topLevelItem(0)->text(1), QStringLiteral("Article"));
    trash->itemList()->setCurrentItem(trash->itemList()->topLevelItem(0));
    trash->restoreButton()->click();
    EXPECT_EQ(trash->itemList()->topLevelItemCount(), 0);
    ASSERT_TRUE(delegate->model().currentArticle);
    EXPECT_EQ(delegate->model().currentArticle->title, QStringLiteral("Keep me"));
    EXPECT_EQ(delegate->articleTitle()->text(), QStringLiteral("Keep me"));
    EXPECT_EQ(blog->articles.size(), 2);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM article")), QStringList{"2"});

    click(indexOf(articleTitled(blog, QStringLiteral("Lose me"))));
    delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return blog->articles.size() == 1; }));
    processEvents(50);
    trash->reload();
    ASSERT_EQ(trash->itemList()->topLevelItemCount(), 1);
    answer = false;
    trash->emptyButton()->click();
    EXPECT_EQ(trash->itemList()->topLevelItemCount(), 1);
    EXPECT_TRUE(alertMessages().contains(QStringLiteral("Empty the trash?")));
    answer = true;
    trash->emptyButton()->click();
    EXPECT_EQ(trash->itemList()->topLevelItemCount(), 0);
}
