/*
 * Drives the history and trash windows offscreen, with the stores on disk. Each test seeds blogs
 * and articles before start(), then acts through the delegate's named actions and the windows'
 * widgets, and checks both what the widgets show and what the stores hold. The trash window reads
 * its list in the background, so every check of that list first waits for reading() to turn false.
 * The two helpers below keep the typing-and-saving steps and the filtering of "History is off"
 * alerts in one place.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"
#include "ui/AppDelegate.h"
#include "ui/HistoryWindow.h"
#include "ui/TrashWindow.h"
#include "support/SqliteLockHolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>

namespace {

// Sets the editor text and saves at once, so each call leaves one saved version for the history
// window to list.
void typeAndSave(AppDelegate& app, const QString& text)
{
    app.markdownTextView()->setPlainText(text); // counts as typing: the flags move
    app.saveCurrentEdits();
}

// Keeps only the recorded alerts whose message starts with "History is off", in the order shown;
// the list is empty when none came.
QList<Alert::Shown> historyOffNotices()
{
    QList<Alert::Shown> notices;
    for (const Alert::Shown& shown : Alert::recorded()) {
        if (shown.message.startsWith(QStringLiteral("History is off"))) {
            notices.append(shown);
        }
    }
    return notices;
}

} // namespace

// Two saves give two versions, newest first; the row for the newer text reports its word count and
// characters added and removed against the older one.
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
    auto* window = qobject_cast<HistoryWindow*>(delegate->historyWindow());
    ASSERT_TRUE(window);
    ASSERT_EQ(window->versionList()->count(), 2); // the text as loaded was never saved since
    // Worked example: "It rained all morning." gains ", then the sun came out", which is 23
    // characters, with none removed, and the new text has 9 words.
    EXPECT_TRUE(window->versionList()->item(0)->text().contains(QStringLiteral("9 words")));
    EXPECT_TRUE(window->versionList()->item(0)->text().contains(QStringLiteral("+23 −0")))
        << window->versionList()->item(0)->text().toStdString();

    // Row 1 is the older version; its difference against the newer text shows the sun phrase with
    // struck-through styling.
    window->versionList()->setCurrentRow(1);
    const QString html = window->differenceView()->toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("then the sun came out"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("line-through"))) << html.toStdString();

    // Restoring puts the older text in both the editor and the store, and it adds a version of its
    // own, so the replaced text stays listed at row 1.
    window->restoreButton()->click();
    EXPECT_EQ(delegate->markdownTextView()->toPlainText(), QStringLiteral("It rained all morning."));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")),
              QStringList{QStringLiteral("It rained all morning.")});
    ASSERT_EQ(window->versionList()->count(), 3);
    EXPECT_EQ(delegate->model().history->versionText(window->versions().at(1).id),
              QStringLiteral("It rained all morning, then the sun came out."));
}

// Deleting goes through the trash; the question before emptying it decides whether anything is
// removed.
TEST_F(UiTest, TrashWindowRestoresADeletedArticleAndEmptiesWithAQuestion)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("diary"));
    seedArticle(seeded, QStringLiteral("Keep me"), QStringLiteral("k"));
    seedArticle(seeded, QStringLiteral("Lose me"), QStringLiteral("l"), false, 600000000.0);
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("diary"));
    click(indexOf(articleTitled(blog, QStringLiteral("Keep me"))));
    delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
    // Deletion finishes in the background, so the test waits for the in-memory list and then for
    // the alert.
    ASSERT_TRUE(waitUntil([&] { return blog->articles.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return alertMessages().contains(QStringLiteral("Article \"Keep me\" deleted.")); }));

    delegate->action(QStringLiteral("trashAction"))->trigger();
    auto* trash = qobject_cast<TrashWindow*>(delegate->trashWindow());
    ASSERT_TRUE(trash);
    // Reused after every action that makes the window read its list again.
    const auto listed = [&] { return waitUntil([&] { return !trash->reading(); }); };
    ASSERT_TRUE(listed());
    ASSERT_EQ(trash->itemList()->topLevelItemCount(), 1);
    EXPECT_EQ(trash->itemList()->topLevelItem(0)->text(0), QStringLiteral("Keep me"));
    EXPECT_EQ(trash->itemList()->topLevelItem(0)->text(1), QStringLiteral("Article"));
    trash->itemList()->setCurrentItem(trash->itemList()->topLevelItem(0));
    trash->restoreButton()->click();
    // Restored in the background; the list is read again once it is done.
    ASSERT_TRUE(waitUntil([&] { return !trash->reading() && trash->itemList()->topLevelItemCount() == 0; }));
    EXPECT_EQ(trash->itemList()->topLevelItemCount(), 0);
    ASSERT_TRUE(delegate->model().currentArticle);
    EXPECT_EQ(delegate->model().currentArticle->title, QStringLiteral("Keep me"));
    EXPECT_EQ(delegate->articleTitle()->text(), QStringLiteral("Keep me"));
    EXPECT_EQ(blog->articles.size(), 2);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM article")), QStringList{"2"});

    click(indexOf(articleTitled(blog, QStringLiteral("Lose me"))));
    delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return blog->articles.size() == 1; }));
    // Lets pending events run before the list is read again.
    processEvents(50);
    trash->reload();
    ASSERT_TRUE(listed());
    ASSERT_EQ(trash->itemList()->topLevelItemCount(), 1);
    // Answering No to "Empty the trash?" must leave the one item listed; the next click, answered
    // Yes, empties it.
    answer = false;
    trash->emptyButton()->click();
    ASSERT_TRUE(listed());
    EXPECT_EQ(trash->itemList()->topLevelItemCount(), 1);
    EXPECT_TRUE(alertMessages().contains(QStringLiteral("Empty the trash?")));
    answer = true;
    trash->emptyButton()->click();
    ASSERT_TRUE(listed());
    EXPECT_EQ(trash->itemList()->topLevelItemCount(), 0);
}

// Two ways the history file can be unusable; in each, deleting two articles and opening the trash
// must still give exactly one notice.
TEST_F(UiTest, HistoryBeingOffIsNoticedOnceARun)
{
    struct Case
    {
        const char* name;
        bool beforeStart; // else during the run, found by the first delete
        QString notice;
    };
    const QList<Case> cases{
        {"damaged before the start", true, QStringLiteral("History is off: the history file is damaged.")},
        {"a folder in its place during the run", false,
         QStringLiteral("History is off: a folder is in the place of the history file.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over: no delegate, no application support folder and no recorded
        // alerts, so a notice from the earlier case cannot be counted.
        delegate.reset();
        QDir(appSupport()).removeRecursively();
        Alert::clearRecorded();
        const BlogPtr seeded = seedBlog(QStringLiteral("diary"));
        for (const QString& title : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
            seedArticle(seeded, title);
        }
        const QString file = appSupport() + QStringLiteral("/history.sqlite");
        if (c.beforeStart) {
            // 300 copies of a 15-byte phrase, a file on disk that is not an SQLite database.
            writeFile(file, QByteArray("not a database ").repeated(300));
        }
        start();
        if (!c.beforeStart) {
            // Once the application runs, a folder takes the history file's name.
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkdir(file));
        }
        const BlogPtr blog = blogNamed(QStringLiteral("diary"));
        // Deleting one article after another: whatever the trash says, one notice in all.
        for (const QString& title : {QStringLiteral("One"), QStringLiteral("Two")}) {
            click(indexOf(articleTitled(blog, title)));
            delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
            ASSERT_TRUE(waitUntil([&] { return !articleTitled(blog, title); }));
            // At least one notice must follow each delete; whether it is only one is checked after
            // the trash window has also had its turn.
            ASSERT_TRUE(waitUntil([&] { return !historyOffNotices().isEmpty(); }));
        }
        delegate->action(QStringLiteral("trashAction"))->trigger();
        auto* trash = qobject_cast<TrashWindow*>(delegate->trashWindow());
        ASSERT_TRUE(trash);
        ASSERT_TRUE(waitUntil([&] { return !trash->reading(); }));
        // The trash window reports the same condition in its status label instead of listing
        // items.
        EXPECT_TRUE(trash->statusLabel()->text().startsWith(QStringLiteral("The trash is off: ")))
            << trash->statusLabel()->text().toStdString();
        processEvents(50);

        const QList<Alert::Shown> notices = historyOffNotices();
        // Still one notice, shown as a non-modal notice whose informative text ends with the
        // history file's path.
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().message, c.notice);
        EXPECT_EQ(notices.first().kind, Alert::Kind::Notice);
        EXPECT_FALSE(notices.first().modal);
        EXPECT_TRUE(notices.first().informative.endsWith(file)) << notices.first().informative.toStdString();
    }
}

// Another holder keeps the history file locked while the window opens, and the list must still
// arrive.
TEST_F(UiTest, TrashWindowListsTheTrashWhileAnotherProgramHoldsTheHistory)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("diary"));
    seedArticle(seeded, QStringLiteral("Monday"), QStringLiteral("It rained."));
    start();
    HistoryStore& history = *delegate->model().history;
    const auto draft = std::make_shared<Article>(Uuid::create(), QStringLiteral("Old draft"), QStringLiteral("Ann"),
                                                 seeded->uuid, QStringLiteral("draft"), DateTime(600000000.0), false);
    // Put in the trash before the lock is taken, so the trash has exactly this one item to list.
    ASSERT_TRUE(history.trashArticle(*draft));

    // Holds the lock until the end of the test.
    const SqliteLockHolder other(history.path());
    // A save whose version the history keeps first, and must wait for the file to do so.
    click(indexOf(articleTitled(blogNamed(QStringLiteral("diary")), QStringLiteral("Monday"))));
    typeAndSave(*delegate, QStringLiteral("It rained all day."));

    delegate->action(QStringLiteral("trashAction"))->trigger();
    auto* trash = qobject_cast<TrashWindow*>(delegate->trashWindow());
    ASSERT_TRUE(trash);
    // The window is up before the list is read: the main thread never waits for the file.
    EXPECT_TRUE(trash->isVisible());
    // Right after the action the window shows its reading state rather than the list.
    EXPECT_TRUE(trash->reading());
    EXPECT_EQ(trash->statusLabel()->text(), QStringLiteral("Reading the trash…"));
    ASSERT_TRUE(waitUntil([&] { return !trash->reading(); }));
    // The list came while the other holder still had the lock.
    EXPECT_TRUE(other.holding());
    ASSERT_EQ(trash->itemList()->topLevelItemCount(), 1) << trash->statusLabel()->text().toStdString();
    EXPECT_EQ(trash->itemList()->topLevelItem(0)->text(0), QStringLiteral("Old draft"));
}
