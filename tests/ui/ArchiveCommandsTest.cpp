/*
 * Exercises the delegate's export and import commands against a seeded blog holding one published
 * article. SetUp replaces the file chooser with a recorder that keeps each FilePanels::Request and
 * answers with `choice`. Tests can therefore check what the panel would ask and decide the answer
 * without a dialog; an empty choice acts as Cancel. Export and import finish in the background, so
 * each test waits on the recorded alert messages before it checks files or the store. The last
 * test removes the recorder to inspect the real QFileDialog, and TearDown removes it after every
 * test.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/ServerSettingsPanel.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

namespace {

class ArchiveCommandsTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
        // The article is published, with a fractional date that the archive round trip must keep
        // exactly.
        seedArticle(seeded, QStringLiteral("First"), QStringLiteral("Hello"), true, 700000000.125);
        start();
        blog = blogNamed(QStringLiteral("travel"));
        // The lambda reads choice at call time, so a test can change it between commands.
        FilePanels::setChooser([this](const FilePanels::Request& request) {
            requests.append(request);
            return choice;
        });
    }
    void TearDown() override
    {
        FilePanels::setChooser({});
        UiTest::TearDown();
    }

    BlogPtr blog;
    QList<FilePanels::Request> requests;
    // Path returned by the recorder; empty means the user cancelled.
    std::optional<QString> choice;
};

} // namespace

TEST_F(ArchiveCommandsTest, ExportAsksForAFileOnTheDesktopAndSaysWhereItWent)
{
    // With no blog selected, the command only alerts and never asks for a file.
    delegate->exportBlogAction();
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Select a blog first.")});
    EXPECT_TRUE(requests.isEmpty());

    delegate->selectBlog(blog);
    // No extension is given; the export adds .json and writes travel.json.
    choice = root() + QStringLiteral("/travel");
    delegate->exportBlogAction();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].title, QStringLiteral("Export Blog"));
    EXPECT_EQ(requests[0].message, QStringLiteral("Export Blog to text file"));
    EXPECT_EQ(requests[0].nameLabel, QStringLiteral("Export file name:"));
    EXPECT_EQ(requests[0].confirmLabel, QStringLiteral("Export"));
    EXPECT_EQ(requests[0].initialFolder, home() + QStringLiteral("/Desktop"));
    // Written and checked in the background; the notice says where once it is done.
    ASSERT_TRUE(waitUntil([&] { return alertMessages().size() == 2; }));
    EXPECT_EQ(alertMessages().last(), QStringLiteral("File exported to: ") + root() + QStringLiteral("/travel.json"));
    // The file holds exactly what BlogArchive::encode produces for the selected blog.
    EXPECT_EQ(readFile(root() + QStringLiteral("/travel.json")), BlogArchive::encode(*blog));

    // Cancelled: no file, no message.
    Alert::clearRecorded();
    choice.reset();
    delegate->exportBlogAction();
    EXPECT_TRUE(alertMessages().isEmpty());
}

TEST_F(ArchiveCommandsTest, ImportOpensTheSheetForTheNewBlogAndShowsItOnceSaved)
{
    delegate->selectBlog(blog);
    // An export first provides an archive of the same blog to import. Its alert is awaited so the
    // write has finished.
    choice = root() + QStringLiteral("/travel.json");
    delegate->exportBlogAction();
    ASSERT_TRUE(waitUntil([&] { return !alertMessages().isEmpty(); }));
    // Cleared so that only the import's own alerts and requests are counted.
    Alert::clearRecorded();
    requests.clear();

    delegate->importBlogAction();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].message, QStringLiteral("Import Blog"));
    EXPECT_EQ(requests[0].confirmLabel, QStringLiteral("Use"));
    EXPECT_FALSE(requests[0].canChooseFolders);
    EXPECT_EQ(requests[0].initialFolder, home() + QStringLiteral("/Desktop"));

    // Read and stored in the background, under a progress window with a Cancel button; the
    // sheet comes once the records are in.
    QPointer<QPushButton> cancel;
    // The progress window may close before the sheet appears, so every tick keeps the last cancel
    // button seen in any top-level window. A QPointer becomes null if that button is deleted.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* button = widget->findChild<QPushButton*>(QStringLiteral("cancelButton"))) {
                cancel = button;
            }
        }
        return delegate->blogSettingsPanel() && delegate->blogSettingsPanel()->isVisible();
    }));
    EXPECT_TRUE(cancel);
    auto* panel = qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // The proposed nickname is the archived one with " - NEW" appended.
    EXPECT_EQ(panel->nicknameTextfield()->text(), QStringLiteral("travel - NEW"));
    // The articles are stored before the sheet is answered; the blog is not.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM article")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(delegate->model().blogs->size(), 1);

    panel->remotePathTextfield()->setText(QStringLiteral("/var/www/travel"));
    // Saving turns "travel - NEW" into "travel-NEW". It also adds the blog to the model, selects
    // it and stores its row.
    panel->saveButtonAction();
    ASSERT_EQ(delegate->model().blogs->size(), 2);
    const BlogPtr imported = delegate->model().blogs->last();
    EXPECT_EQ(imported->nickname, QStringLiteral("travel-NEW"));
    EXPECT_EQ(delegate->model().currentBlog, imported);
    ASSERT_EQ(imported->articles.size(), 1);
    EXPECT_EQ(imported->articles[0]->title, QStringLiteral("First"));
    // The fractional .125 second survives the archive and store round trip.
    EXPECT_EQ(imported->articles[0]->publisheddate.secondsSinceReference(), 700000000.125);
    EXPECT_TRUE(imported->articles[0]->published);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{QStringLiteral("2")});

    // A broken archive: one message, nothing stored, no sheet.
    writeFile(root() + QStringLiteral("/broken.json"), "{\"uuid\": 1}");
    choice = root() + QStringLiteral("/broken.json");
    Alert::clearRecorded();
    delegate->importBlogAction();
    ASSERT_TRUE(waitUntil([&] { return !alertMessages().isEmpty(); }));
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Error importing blog")});
    // Still 2: no article from the broken file was stored.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM article")), QStringList{QStringLiteral("2")});
}

TEST_F(ArchiveCommandsTest, RealPanelsCarryTheirTitlesAndLabels)
{
    // Without the recorder, the real dialog opens as a child of the main window.
    FilePanels::setChooser({});
    delegate->selectBlog(blog);
    delegate->exportBlogAction();
    QFileDialog* dialog = delegate->window()->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Blog"));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QStringLiteral("Export file name:"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Export"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->directory().absolutePath(), home() + QStringLiteral("/Desktop"));
    ASSERT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("message")));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("Export Blog to text file"));

    // Choosing a file runs the export.
    dialog->selectFile(root() + QStringLiteral("/chosen"));
    // QFileDialog declares its accept override protected. Calling through QDialog's public accept
    // still dispatches to it, as if the accept button were pressed.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(root() + QStringLiteral("/chosen.json")); }));
    // Waits for the export notice so the background work is done before the next panel opens.
    ASSERT_TRUE(waitUntil([&] { return !alertMessages().isEmpty(); }));
    // Lets the accepted dialog go away, so the findChild below finds only the import dialog.
    processEvents();

    delegate->importBlogAction();
    dialog = delegate->window()->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import Blog"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Use"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    processEvents();
    // A cancelled panel is gone from the window once events have run.
    EXPECT_FALSE(delegate->window()->findChild<QFileDialog*>());
}
