// The Blog menu's Markdown folder commands, from the menu item to the new blog's settings sheet.
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/ServerSettingsPanel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>

namespace {

// Seeds blog "travel" with a published article whose title has an umlaut, a colon and quotes, plus
// an unpublished draft. It replaces the file chooser and the layout picker with stubs that record
// each request and answer from the fields below.
class MarkdownFolderWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
        // The fourth argument is the published flag, as the import check later shows
        // ("(published)" only on this title). The fifth is the article's time.
        seedArticle(seeded, QStringLiteral("Über: \"Berge\""), QStringLiteral("Hoch oben."), true, 700000000.125);
        seedArticle(seeded, QStringLiteral("Draft"), QStringLiteral("Not yet."), false, 700100000.0);
        start();
        blog = blogNamed(QStringLiteral("travel"));
        // The stub returns whatever folder holds at the moment of the call, so each test sets
        // folder before triggering a command.
        FilePanels::setChooser([this](const FilePanels::Request& request) {
            requests.append(request);
            return std::optional<QString>(folder);
        });
        FilePanels::setChoicePicker([this](const FilePanels::Request&) { return layoutChoice; });
    }
    void TearDown() override
    {
        // Empty functions remove the stubs, so later tests get the normal panels again.
        FilePanels::setChooser({});
        FilePanels::setChoicePicker({});
        UiTest::TearDown();
    }

    BlogPtr blog;
    QList<FilePanels::Request> requests;
    QString folder;
    int layoutChoice = 0;
};

} // namespace

TEST_F(MarkdownFolderWindowTest, ExportedFolderComesBackAsANewBlogThroughItsSheet)
{
    auto* blogMenu = delegate->window()->findChild<QWidget*>(QStringLiteral("menuBlog"));
    ASSERT_NE(blogMenu, nullptr);
    QAction* exportAction = delegate->action(QStringLiteral("exportMarkdownFolderAction"));
    QAction* importAction = delegate->action(QStringLiteral("importMarkdownFolderAction"));
    ASSERT_TRUE(exportAction && importAction);
    EXPECT_TRUE(blogMenu->actions().contains(exportAction));
    EXPECT_TRUE(blogMenu->actions().contains(importAction));

    // Jekyll, the second layout offered.
    delegate->selectBlog(blog);
    folder = root() + QStringLiteral("/site");
    // Index 1 picks the second of the two layouts the export offers.
    layoutChoice = 1;
    exportAction->trigger();
    ASSERT_EQ(requests.size(), 1);
    // Export asks for a save panel that can choose folders and offers exactly two layout choices.
    EXPECT_TRUE(requests[0].save && requests[0].canChooseFolders);
    EXPECT_EQ(requests[0].choices.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !alertMessages().isEmpty(); }));
    EXPECT_EQ(alertMessages().last(), QStringLiteral("Folder exported to: ") + folder);
    const QStringList posts = QDir(folder + QStringLiteral("/_posts")).entryList(QDir::Files);
    ASSERT_EQ(posts.size(), 1);
    // The published title becomes a slug: "Über: \"Berge\"" loses its colon and quotes and is
    // lowercased to "über-berge", with the umlaut kept, after a prefix the test does not pin down.
    // The draft lands in _drafts as draft.md.
    EXPECT_TRUE(posts[0].endsWith(QStringLiteral("-über-berge.md"))) << posts[0].toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/_drafts/draft.md")));

    // Cleared so the final check sees only alerts raised by the import.
    Alert::clearRecorded();
    importAction->trigger();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].save);
    // The import's settings sheet appears later, so it is polled for. Its nickname is filled in
    // from the folder's name, "site".
    ASSERT_TRUE(waitUntil([&] { return delegate->blogSettingsPanel() && delegate->blogSettingsPanel()->isVisible(); }));
    auto* panel = qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->nicknameTextfield()->text(), QStringLiteral("site"));
    panel->remotePathTextfield()->setText(QStringLiteral("/var/www/travel"));
    panel->saveButtonAction();
    // One blog was seeded and one imported. On failure the recorded alerts are printed.
    ASSERT_EQ(delegate->model().blogs->size(), 2) << alertMessages().join(QLatin1Char('\n')).toStdString();
    const BlogPtr imported = delegate->model().blogs->last();
    ASSERT_EQ(imported->articles.size(), 2);
    QStringList titles;
    for (const ArticlePtr& article : imported->articles) {
        titles.append(article->title + (article->published ? QStringLiteral(" (published)") : QString()));
    }
    // Sorted because the imported articles' order is not part of the check.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Draft"), QStringLiteral("Über: \"Berge\" (published)")}));
    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join(QLatin1Char('\n')).toStdString();
}
