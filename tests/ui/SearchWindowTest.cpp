// Edit › Find in All Articles as a user meets it: the real window on a store on disk, typing
// into the search window, choosing a result, and the index following edits across a restart.
#include "UiFixture.h"

#include "model/LibrarySearch.h"
#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/MarkedTextDelegate.h"
#include "ui/SearchWindow.h"
#include "ui/editor/FindBar.h"
#include "ui/editor/WritingTools.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

namespace {

// Seeds two blogs with five articles, each with its own time value, before every test in this
// group.
class SearchWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        const BlogPtr travel = seedBlog(QStringLiteral("travel"));
        seedArticle(travel, QStringLiteral("Mornings"), QStringLiteral("# Early\n\nCoffee at the *Café* Nicola."), false,
                    700000000.0);
        seedArticle(travel, QStringLiteral("Porto"), QStringLiteral("Bridges over the river."), false, 700100000.0);
        const BlogPtr cooking = seedBlog(QStringLiteral("cooking"));
        seedArticle(cooking, QStringLiteral("Soup"), QStringLiteral("Leeks and barley."), false, 700200000.0);
        seedArticle(cooking, QStringLiteral("Bread"), QStringLiteral("Flour, water, salt."), false, 700300000.0);
        seedArticle(cooking, QStringLiteral("Cake"), QStringLiteral("Eggs and sugar."), false, 700400000.0);
    }

    // Opens the search window from the keyboard, as the user would.
    SearchWindow* openSearch()
    {
        // Waits until the search index has written the seeded articles, so the first query can see
        // all of them.
        EXPECT_TRUE(delegate->model().search->waitUntilWritten());
        QMainWindow* main = delegate->window();
        // The shortcut keys go to the main window, so the window is made active, and that is
        // awaited, before the key click.
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        // The search window is found as a child of the main window; a failed lookup is reported
        // here and returns null to the caller.
        auto* window = delegate->window()->findChild<SearchWindow*>();
        EXPECT_NE(window, nullptr);
        return window;
    }

    // Types `words` into the search field, replacing what it held, and waits for their answer.
    QStringList typeAndWait(SearchWindow* window, const QString& words)
    {
        // Selecting everything first makes the typed keys replace the previous query.
        window->field()->selectAll();
        QTest::keyClicks(window->field(), words);
        // Waiting for shownWords to equal the typed words keeps rows left from an earlier query
        // from being read. Each row is returned as "title|blog", taken from columns 0 and 1.
        EXPECT_TRUE(waitUntil([&] { return window->shownWords() == words; })) << words.toStdString();
        QStringList rows;
        for (int i = 0; i < window->resultList()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = window->resultList()->topLevelItem(i);
            rows.append(item->text(0) + QLatin1Char('|') + item->text(1));
        }
        return rows;
    }
};

} // namespace

// "cafe" finds "Café", and the passage marks the word with its accent, as stored, between
// markBegin and markEnd.
TEST_F(SearchWindowTest, TypingFindsArticlesOfEveryBlogAndReturnOpensTheFirstAtTheMatch)
{
    start();
    delegate->window()->show();
    SearchWindow* window = openSearch();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == window->field(); }));

    EXPECT_EQ(typeAndWait(window, QStringLiteral("cafe")), QStringList{QStringLiteral("Mornings|travel")});
    const QString passage = window->resultList()->topLevelItem(0)->data(0, MarkedTextDelegate::PassageRole).toString();
    EXPECT_TRUE(passage.contains(QString(SearchIndex::markBegin) + QStringLiteral("Café") + SearchIndex::markEnd))
        << passage.toStdString();
    EXPECT_EQ(typeAndWait(window, QStringLiteral("e")),
              (QStringList{QStringLiteral("Cake|cooking"), QStringLiteral("Mornings|travel")}))
        << "a word beginning with e in each, the shorter text first";

    window->field()->selectAll();
    QTest::keyClicks(window->field(), QStringLiteral("leek"));
    // Return opens the first result: Soup becomes current, the editor selects the match as the
    // text spells it ("Leek"), and the find bar opens holding that word.
    QTest::keyClick(window->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().currentArticle &&
                                       delegate->model().currentArticle->title == QStringLiteral("Soup"); }));
    QPlainTextEdit* editor = delegate->markdownTextView();
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("Leek"));
    FindBar* bar = delegate->writingTools()->findBarOf(editor);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->findField()->text(), QStringLiteral("Leek"));
}

// Text is typed into one article and saved, and another article is deleted. The delegate is then
// rebuilt, and the index must still show both changes.
TEST_F(SearchWindowTest, TheIndexFollowsEditsAndDeletionsAcrossARestart)
{
    start();
    delegate->window()->show();
    click(indexOf(articleTitled(blogNamed(QStringLiteral("travel")), QStringLiteral("Porto"))));
    QPlainTextEdit* editor = delegate->markdownTextView();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" A zeppelin overhead."));
    delegate->saveCurrentEdits();
    SearchWindow* window = openSearch();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(typeAndWait(window, QStringLiteral("zepp")), QStringList{QStringLiteral("Porto|travel")});
    window->close();

    const BlogPtr cooking = blogNamed(QStringLiteral("cooking"));
    click(indexOf(articleTitled(cooking, QStringLiteral("Cake"))));
    // The deletion shows up in the blog's list only later, so the test polls until two articles
    // remain.
    delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return cooking->articles.size() == 2; }));

    // Destroying the delegate before start() makes the second run rebuild its state from the
    // store.
    delegate.reset();
    start();
    delegate->window()->show();
    window = openSearch();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(typeAndWait(window, QStringLiteral("zeppelin")), QStringList{QStringLiteral("Porto|travel")});
    EXPECT_EQ(typeAndWait(window, QStringLiteral("bridges")), QStringList{QStringLiteral("Porto|travel")});
    EXPECT_TRUE(typeAndWait(window, QStringLiteral("eggs")).isEmpty()) << "the deleted article is out of the index";
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("No article holds these words."));
}

// Six more matches than firstPassages puts some rows beyond the first batch of passages. The test
// waits for the last row's passage, then checks that every row marks "ferry" and carries the plain
// passage as its tooltip.
TEST_F(SearchWindowTest, EveryRowOfALongListGetsItsPassage)
{
    const BlogPtr diary = seedBlog(QStringLiteral("diary"));
    const int days = SearchIndex::firstPassages + 6;
    for (int day = 0; day < days; ++day) {
        seedArticle(diary, QStringLiteral("Day %1").arg(day), QStringLiteral("Rain again, then the ferry."), false,
                    701000000.0 + day);
    }
    start();
    delegate->window()->show();
    SearchWindow* window = openSearch();
    ASSERT_NE(window, nullptr);
    // The prefix "ferr" matches "ferry" in every diary article and in no seeded article of the
    // other blogs.
    EXPECT_EQ(typeAndWait(window, QStringLiteral("ferr")).size(), days);
    QTreeWidget* list = window->resultList();
    const QString marked = QString(SearchIndex::markBegin) + QStringLiteral("ferry") + SearchIndex::markEnd;
    const auto passageOf = [list](int row) {
        return list->topLevelItem(row)->data(0, MarkedTextDelegate::PassageRole).toString();
    };
    EXPECT_TRUE(waitUntil([&] { return passageOf(days - 1).contains(marked); })) << "the later passages fill in";
    for (int row = 0; row < days; ++row) {
        EXPECT_TRUE(passageOf(row).contains(marked)) << row << " " << passageOf(row).toStdString();
        EXPECT_EQ(list->topLevelItem(row)->toolTip(0), MarkedTextDelegate::plain(passageOf(row))) << row;
    }
}
