/*
 * Tests the blog settings sheet the delegate opens for a blog: how it loads the blog record and
 * the keychain passphrase into its fields, and what its buttons and key file pickers do with them.
 * The fixture seeds one blog, sets its server fields on the in-memory record only, selects it and
 * stores a passphrase in the in-memory keychain, so each test starts from the same sheet. Results
 * are read back from the record, the keychain, the store through storeRows, the recorded alerts
 * and debug log, and a counter that rises only when a save succeeds. Key creation runs ssh-keygen
 * in the background, so those tests poll with waitUntil until the panel reports it has finished.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "publish/KeyGenerator.h"
#include "platform/InMemoryKeychain.h"
#include "records/Blog.h"
#include "records/File.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/OutlineModel.h"
#include "ui/ServerSettingsPanel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSysInfo>

#include <sys/stat.h>

namespace {

// Fixture that gives each test a selected blog named travel with server settings and a stored
// passphrase, plus helpers to open its sheet and read the stored nickname.
class ServerSettingsPanelTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        seedBlog(QStringLiteral("travel"));
        start();
        blog = blogNamed(QStringLiteral("travel"));
        // These assignments change the in-memory record only; the store's remoteroot stays empty,
        // which the refused-save test relies on.
        blog->remoteroot = QStringLiteral("/var/www/travel");
        blog->hostname = QStringLiteral("example.com");
        blog->loginname = QStringLiteral("ann");
        click(indexOf(blog));
        // The passphrase is stored under the blog's passphraseAccount, the same account the sheet
        // reads to fill its password field.
        keychain->write(blog->passphraseAccount(), QStringLiteral("stored-secret"));
    }
    void TearDown() override
    {
        // Clears any file chooser a test installed before the base teardown runs.
        FilePanels::setChooser({});
        UiTest::TearDown();
    }

    // Resets the counter, opens the sheet for the fixture blog with an optional passphrase that
    // takes the keychain's place, and returns the panel; EXPECT_TRUE is used because gtest's
    // ASSERT macros only work in functions returning void.
    ServerSettingsPanel* openSheet(const std::optional<QString>& passphraseOverride = std::nullopt)
    {
        completions = 0;
        delegate->openBlogSettings(blog, passphraseOverride, [this] { ++completions; });
        auto* panel = qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
        EXPECT_TRUE(panel);
        return panel;
    }

    QString storedNickname() const
    {
        // value(0) yields an empty string when the query returns no row.
        return storeRows(QStringLiteral("SELECT nickname FROM blog")).value(0);
    }

    BlogPtr blog;
    // Counts completion callbacks since the last openSheet.
    int completions = 0;
};

} // namespace

TEST_F(ServerSettingsPanelTest, OpensAsASheetWithTheBlogsFields)
{
    ServerSettingsPanel* panel = openSheet();
    EXPECT_TRUE(panel->isVisible());
    // WindowModal with the main window as parent blocks only that window while the sheet is open.
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), delegate->window());
    EXPECT_EQ(panel->theblog, blog);
    EXPECT_EQ(panel->theappwindow, delegate->window());
    EXPECT_FALSE(panel->htmlNeedsRepublish);
    EXPECT_EQ(panel->nicknameTextfield()->text(), QStringLiteral("travel"));
    EXPECT_EQ(panel->titleTextField()->text(), QStringLiteral("travel title"));
    EXPECT_EQ(panel->addressTextField()->text(), QStringLiteral("https://example.com/travel"));
    EXPECT_EQ(panel->authorTextField()->text(), QStringLiteral("Ann Author"));
    EXPECT_EQ(panel->remotePathTextfield()->text(), QStringLiteral("/var/www/travel"));
    EXPECT_EQ(panel->serverTextField()->text(), QStringLiteral("example.com"));
    EXPECT_EQ(panel->serverLoginNameTextField()->text(), QStringLiteral("ann"));
    // The masked field is filled from the keychain, and the plain-text twin stays hidden until
    // Show Key is pressed.
    EXPECT_EQ(panel->keyPasswordTextfield()->text(), QStringLiteral("stored-secret"));
    EXPECT_EQ(panel->keyPasswordTextfield()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(panel->unsecureKeyPasswordField()->isVisible());

    // A carried-over passphrase takes the keychain's place; no passphrase at all is empty.
    EXPECT_EQ(openSheet(QStringLiteral("carried"))->keyPasswordTextfield()->text(), QStringLiteral("carried"));
    keychain->remove(blog->passphraseAccount());
    EXPECT_EQ(openSheet()->keyPasswordTextfield()->text(), QString());
}

TEST_F(ServerSettingsPanelTest, SaveStoresTheCleanedFieldsAndThePassphrase)
{
    ServerSettingsPanel* panel = openSheet();
    panel->nicknameTextfield()->setText(QStringLiteral("My Blog"));
    panel->addressTextField()->setText(QStringLiteral("https://example.com/blog"));
    // The trailing slash still leaves blog as the folder's last name, matching the address, so the
    // save goes through.
    panel->remotePathTextfield()->setText(QStringLiteral("/var/www/blog/"));
    // A leading tilde in the key paths is expanded to the home folder when saving.
    panel->publicKeyPathTextfield()->setText(QStringLiteral("~/.ssh/x.pub"));
    panel->privateKeyPathTextField()->setText(QStringLiteral("~/.ssh/x"));
    // An emptied passphrase field replaces the stored passphrase with an empty one rather than
    // keeping it.
    panel->keyPasswordTextfield()->clear();
    panel->saveButtonAction();

    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->result(), 1);
    EXPECT_EQ(completions, 1);
    // Spaces are removed from the nickname: My Blog is saved as MyBlog in both the record and the
    // store.
    EXPECT_EQ(blog->nickname, QStringLiteral("MyBlog"));
    EXPECT_EQ(blog->publickeypath, home() + QStringLiteral("/.ssh/x.pub"));
    EXPECT_EQ(blog->privatekeypath, home() + QStringLiteral("/.ssh/x"));
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), QString());
    EXPECT_EQ(storedNickname(), QStringLiteral("MyBlog"));
    EXPECT_EQ(delegate->model().currentBlog, blog);
    // Address and remote folder alone do not touch the published pages.
    EXPECT_FALSE(panel->htmlNeedsRepublish);
    EXPECT_TRUE(alertMessages().isEmpty());
}

TEST_F(ServerSettingsPanelTest, MismatchedFolderNamesKeepTheSheetOpen)
{
    ServerSettingsPanel* panel = openSheet();
    // The address ends in blog and the folder in www; the last names differ, so the save is
    // refused.
    panel->addressTextField()->setText(QStringLiteral("/blog"));
    panel->remotePathTextfield()->setText(QStringLiteral("/www"));
    panel->keyPasswordTextfield()->setText(QStringLiteral("new-secret"));
    panel->saveButtonAction();

    const QList<Alert::Shown> shown = Alert::recorded();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].message, QStringLiteral("Blog Address and Remote Folder must end in the same name:"));
    EXPECT_EQ(shown[0].informative, QStringLiteral("\"blog\" is not equal to \"www\""));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(completions, 0);
    // The folder check runs before the keychain write, so the newly typed passphrase is not
    // stored.
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), QStringLiteral("stored-secret"));
    // Refused: neither the record nor the store holds what was typed.
    EXPECT_EQ(blog->remoteroot, QStringLiteral("/var/www/travel"));
    EXPECT_NE(blog->address, QStringLiteral("/blog"));
    // The store row still has no remoteroot because SetUp changed only the record.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT remoteroot FROM blog")), QStringList{QString()});
}

TEST_F(ServerSettingsPanelTest, ChangedTitleMarksThePageTemplateAndSaysSo)
{
    // Starting with the template not marked lets the test see the save mark it.
    blog->html->changed.needsPublishing = false;
    ServerSettingsPanel* panel = openSheet();
    panel->titleTextField()->setText(QStringLiteral("New title"));
    panel->saveButtonAction();
    // A new title changes the published pages, so the template is marked for publishing, the title
    // reaches the store and one alert asks for a republish.
    EXPECT_TRUE(panel->htmlNeedsRepublish);
    EXPECT_TRUE(blog->html->changed.needsPublishing);
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("You have changed blog settings that need to be republished.")});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM blog")), QStringList{QStringLiteral("New title")});
}

TEST_F(ServerSettingsPanelTest, CancelChangesNothing)
{
    ServerSettingsPanel* panel = openSheet();
    panel->nicknameTextfield()->setText(QStringLiteral("other"));
    panel->keyPasswordTextfield()->setText(QStringLiteral("other-secret"));
    // Cancel closes the sheet without copying fields or writing the keychain, and the completion
    // callback never runs.
    panel->cancelButtonAction();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(blog->nickname, QStringLiteral("travel"));
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), QStringLiteral("stored-secret"));
    EXPECT_TRUE(alertMessages().isEmpty());
}

TEST_F(ServerSettingsPanelTest, AFailedKeychainWriteIsShownAndTheSheetStaysOpen)
{
    ServerSettingsPanel* panel = openSheet();
    // From here every keychain write fails; the save stops there, shows the error text after a
    // fixed prefix and keeps the sheet open.
    keychain->setFailing(true);
    panel->saveButtonAction();
    ASSERT_EQ(alertMessages().size(), 1);
    EXPECT_TRUE(alertMessages()[0].startsWith(QStringLiteral("Error saving key passphrase to keychain: ")));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(completions, 0);
}

TEST_F(ServerSettingsPanelTest, ShowKeyOnlyDisplaysThePassphrase)
{
    ServerSettingsPanel* panel = openSheet();
    // Show Key hides the masked field and shows a plain one filled with the same passphrase.
    panel->showKeyButton()->click();
    EXPECT_EQ(panel->showKeyButton()->text(), QStringLiteral("Hide Key"));
    EXPECT_FALSE(panel->keyPasswordTextfield()->isVisible());
    EXPECT_TRUE(panel->unsecureKeyPasswordField()->isVisible());
    EXPECT_EQ(panel->unsecureKeyPasswordField()->text(), QStringLiteral("stored-secret"));

    // Text typed in the plain field is dropped when it is hidden again, so the masked field, and
    // the save, keep the stored passphrase.
    panel->unsecureKeyPasswordField()->setText(QStringLiteral("typed in the clear"));
    panel->showKeyButton()->click();
    EXPECT_EQ(panel->showKeyButton()->text(), QStringLiteral("Show Key"));
    EXPECT_FALSE(panel->showKeyButton()->isChecked());
    EXPECT_TRUE(panel->keyPasswordTextfield()->isVisible());
    EXPECT_FALSE(panel->unsecureKeyPasswordField()->isVisible());
    EXPECT_TRUE(panel->unsecureKeyPasswordField()->text().isEmpty());
    panel->saveButtonAction();
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), QStringLiteral("stored-secret"));
}

TEST_F(ServerSettingsPanelTest, CopyPublicKeyReadsTheFieldAsTyped)
{
    const QString keyFile = home() + QStringLiteral("/.ssh/travel.pub");
    writeFile(keyFile, "ssh-rsa AAAAB3Nza travel-host\n");
    ServerSettingsPanel* panel = openSheet();
    panel->publicKeyPathTextfield()->setText(keyFile);
    // The key file's bytes reach the clipboard unchanged, trailing newline included.
    panel->copyPublicKeyAction();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ssh-rsa AAAAB3Nza travel-host\n"));

    // "~" is not expanded here: the file is not found and the clipboard stays empty.
    panel->publicKeyPathTextfield()->setText(QStringLiteral("~/.ssh/travel.pub"));
    panel->copyPublicKeyAction();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    ASSERT_FALSE(debugMessages().isEmpty());
    // Copy failures are logged with the copy pub key error prefix instead of raising an alert.
    EXPECT_TRUE(debugMessages().last().startsWith(QStringLiteral("copy pub key error ")));

    // A file that is not UTF-8 text cannot be read as text: logged, the clipboard stays empty.
    const QString binaryFile = home() + QStringLiteral("/.ssh/binary.pub");
    writeFile(binaryFile, "ssh-rsa \xff\xfe travel-host\n");
    panel->publicKeyPathTextfield()->setText(binaryFile);
    panel->copyPublicKeyAction();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(debugMessages().last(), QStringLiteral("copy pub key error the file is not UTF-8 text"));
}

TEST_F(ServerSettingsPanelTest, CreateKeysFillsTheFieldsOnlyWhenSshKeygenSucceeded)
{
    QDir(home()).mkpath(QStringLiteral(".ssh"));
    ServerSettingsPanel* panel = openSheet();
    // Key files are named from the trimmed field text, so this gives My Blog with its inner space
    // kept, unlike the nickname a save stores.
    panel->nicknameTextfield()->setText(QStringLiteral(" My Blog "));
    panel->createKeyButtonAction();
    // Creation runs in the background: the flag stays up and the button disabled until ssh-keygen
    // ends.
    EXPECT_TRUE(panel->isCreatingKeys());
    EXPECT_FALSE(panel->createKeyButton()->isEnabled());
    // The fields change only when ssh-keygen is done; the window keeps running meanwhile.
    EXPECT_EQ(panel->keyPasswordTextfield()->text(), QStringLiteral("stored-secret"));
    // Polls while the event loop runs until creation has finished and the button is enabled again,
    // failing if the timeout passes first.
    ASSERT_TRUE(waitUntil([&] { return !panel->isCreatingKeys() && panel->createKeyButton()->isEnabled(); }, 60000));

    const QString path = home() + QStringLiteral("/.ssh/My Blog");
    EXPECT_EQ(panel->privateKeyPathTextField()->text(), path);
    EXPECT_EQ(panel->publicKeyPathTextfield()->text(), path + QStringLiteral(".pub"));
    const QString first = panel->keyPasswordTextfield()->text();
    // A generated passphrase replaces the stored one in the field; only its length is checked,
    // since the next run below yields a different value.
    EXPECT_EQ(first.size(), 21);
    EXPECT_TRUE(debugMessages().contains(QStringLiteral("ssh-keygen done")));
    // The key comment comes from the saved nickname, travel, not the field text, joined to this
    // machine's host name with a dash.
    EXPECT_TRUE(readFile(path + QStringLiteral(".pub")).trimmed().endsWith(QByteArray(QByteArray("travel-") + QSysInfo::machineHostName().toUtf8())));
    // The keychain gets it only with a save.
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), QStringLiteral("stored-secret"));

    // The keys exist now: Cancel leaves everything as it is.
    const QByteArray oldKey = readFile(path);
    // With answer false the overwrite question is declined, so no generator starts and the
    // existing files and field stay as they were.
    answer = false;
    panel->createKeyButtonAction();
    EXPECT_FALSE(panel->isCreatingKeys());
    ASSERT_EQ(Alert::recorded().size(), 1);
    EXPECT_EQ(Alert::recorded()[0].message, QStringLiteral("These keys already exist: ") + path + QStringLiteral("."));
    EXPECT_EQ(Alert::recorded()[0].informative, QStringLiteral("Do you want to overwrite them?"));
    EXPECT_EQ(readFile(path), oldKey);
    EXPECT_EQ(panel->keyPasswordTextfield()->text(), first);

    // "Ok" replaces them with a new pair and a new passphrase, which the save stores.
    answer = true;
    panel->createKeyButtonAction();
    ASSERT_TRUE(waitUntil([&] { return !panel->isCreatingKeys() && panel->createKeyButton()->isEnabled(); }, 60000));
    EXPECT_NE(readFile(path), oldKey);
    EXPECT_NE(panel->keyPasswordTextfield()->text(), first);
    const QString second = panel->keyPasswordTextfield()->text();
    // Address and folder still end in the same name, so this save passes and stores the second
    // passphrase.
    panel->remotePathTextfield()->setText(QStringLiteral("/var/www/travel"));
    panel->saveButtonAction();
    EXPECT_EQ(keychain->read(blog->passphraseAccount()), second);
    EXPECT_EQ(blog->privatekeypath, path);
}

TEST_F(ServerSettingsPanelTest, FailedKeyCreationIsShownAndChangesNoField)
{
    // The key generator starts, then fails.
    ServerSettingsPanel* panel = openSheet();
    // The sheet owns its KeyGenerator as a child object, so findChild reaches it.
    KeyGenerator* generator = panel->findChild<KeyGenerator*>();
    ASSERT_TRUE(generator);
    // /bin/false exits with status 1, so the generator starts and then fails in place of
    // ssh-keygen.
    generator->setProgram(QStringLiteral("/bin/false"));
    panel->createKeyButtonAction();
    ASSERT_TRUE(waitUntil([&] { return !panel->isCreatingKeys() && panel->createKeyButton()->isEnabled(); }, 60000));
    ASSERT_EQ(alertMessages().size(), 1);
    EXPECT_TRUE(alertMessages()[0].startsWith(QStringLiteral("Error creating keys: ssh-keygen failed with exit code 1")))
        << alertMessages()[0].toStdString();
    EXPECT_EQ(panel->keyPasswordTextfield()->text(), QStringLiteral("stored-secret"));
    // SetUp set no private key path, and the failed run leaves the field empty.
    EXPECT_TRUE(panel->privateKeyPathTextField()->text().isEmpty());
    EXPECT_FALSE(debugMessages().contains(QStringLiteral("ssh-keygen done")));
}

// A fresh account has no ~/.ssh, and a new blog no nickname yet.
TEST_F(ServerSettingsPanelTest, CreateKeysOnAFreshAccountMakesAPrivateDotSsh)
{
    const QString ssh = home() + QStringLiteral("/.ssh");
    // The test home has no .ssh folder yet, so key creation must make it.
    ASSERT_FALSE(QFileInfo::exists(ssh));
    // With no nickname on the record, the key comment is the host name alone, as the last check
    // shows.
    blog->nickname.clear();
    ServerSettingsPanel* panel = openSheet();
    panel->nicknameTextfield()->setText(QStringLiteral("fresh"));
    panel->createKeyButtonAction();
    ASSERT_TRUE(waitUntil([&] { return !panel->isCreatingKeys() && panel->createKeyButton()->isEnabled(); }, 60000));
    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join('\n').toStdString();

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(ssh).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the permission bits are compared: the folder must be 0700, with read, write and search
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const QString path = ssh + QStringLiteral("/fresh");
    EXPECT_EQ(panel->privateKeyPathTextField()->text(), path);
    const QList<QByteArray> publicKey = readFile(path + QStringLiteral(".pub")).trimmed().split(' ');
    // The public key line splits at spaces into key type, key data and comment.
    ASSERT_EQ(publicKey.size(), 3);
    EXPECT_EQ(publicKey[2], QSysInfo::machineHostName().toUtf8());
}

// The nickname names a file in ~/.ssh: what it says never reaches a file outside it.
TEST_F(ServerSettingsPanelTest, KeysNamedAfterANicknameWithSlashesStayInDotSsh)
{
    QDir(home()).mkpath(QStringLiteral(".ssh"));
    ServerSettingsPanel* panel = openSheet();
    // Slashes in the nickname become dashes, so ../outside names the file ..-outside inside .ssh.
    panel->nicknameTextfield()->setText(QStringLiteral("../outside"));
    panel->createKeyButtonAction();
    ASSERT_TRUE(waitUntil([&] { return !panel->isCreatingKeys() && panel->createKeyButton()->isEnabled(); }, 60000));
    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/outside")));
    EXPECT_TRUE(QFileInfo::exists(home() + QStringLiteral("/.ssh/..-outside")));
    EXPECT_TRUE(QFileInfo::exists(home() + QStringLiteral("/.ssh/..-outside.pub")));

    // ".." names no file there at all: nothing is started, and the user is told why.
    const QStringList before = QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Trimmed, this is .., which cannot name a file, so creation is refused before any process
    // starts.
    panel->nicknameTextfield()->setText(QStringLiteral(" .. "));
    panel->createKeyButtonAction();
    EXPECT_FALSE(panel->isCreatingKeys());
    ASSERT_EQ(alertMessages().size(), 1);
    EXPECT_EQ(alertMessages()[0], QStringLiteral("The nickname cannot name the key files."));
    EXPECT_EQ(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The key path fields keep the paths from the previous successful run.
    EXPECT_EQ(panel->privateKeyPathTextField()->text(), home() + QStringLiteral("/.ssh/..-outside"));
}

TEST_F(ServerSettingsPanelTest, KeyFilePanelsStartInDotSshAndFillTheirField)
{
    QList<FilePanels::Request> requests;
    std::optional<QString> choice = home() + QStringLiteral("/.ssh/chosen.pub");
    // The chooser takes the place of the file dialog: it records each request and returns choice,
    // captured by reference so changing it between calls changes the answer.
    FilePanels::setChooser([&](const FilePanels::Request& request) {
        requests.append(request);
        return choice;
    });
    ServerSettingsPanel* panel = openSheet();
    panel->publicKeyFileOpenAction();
    choice = home() + QStringLiteral("/.ssh/chosen");
    panel->privateKeyFileOpen();
    EXPECT_EQ(panel->publicKeyPathTextfield()->text(), home() + QStringLiteral("/.ssh/chosen.pub"));
    EXPECT_EQ(panel->privateKeyPathTextField()->text(), home() + QStringLiteral("/.ssh/chosen"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].message, QStringLiteral("Select a Public Key"));
    EXPECT_EQ(requests[1].message, QStringLiteral("Select a Private Key"));
    for (const FilePanels::Request& request : requests) {
        EXPECT_FALSE(request.save);
        EXPECT_FALSE(request.canChooseFolders);
        EXPECT_EQ(request.confirmLabel, QStringLiteral("Use"));
        EXPECT_EQ(request.initialFolder, home() + QStringLiteral("/.ssh"));
    }
    // Cancel leaves the field alone.
    choice.reset();
    panel->publicKeyFileOpenAction();
    EXPECT_EQ(panel->publicKeyPathTextfield()->text(), home() + QStringLiteral("/.ssh/chosen.pub"));
}

TEST_F(ServerSettingsPanelTest, NewBlogAndCopyGoThroughTheSheet)
{
    // newBlogAction opens the same sheet for a blog not yet in the model, with empty nickname and
    // passphrase.
    delegate->newBlogAction();
    auto* panel = qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->nicknameTextfield()->text().isEmpty());
    EXPECT_TRUE(panel->keyPasswordTextfield()->text().isEmpty());
    panel->nicknameTextfield()->setText(QStringLiteral("fresh"));
    panel->addressTextField()->setText(QStringLiteral("https://example.com/fresh"));
    panel->remotePathTextfield()->setText(QStringLiteral("/var/www/fresh"));
    panel->saveButtonAction();
    // The saved blog is appended to the model's list and becomes the current blog, with no article
    // selected.
    const BlogPtr fresh = delegate->model().blogs->last();
    EXPECT_EQ(fresh->nickname, QStringLiteral("fresh"));
    EXPECT_EQ(delegate->model().currentBlog, fresh);
    EXPECT_FALSE(delegate->model().currentArticle);
    EXPECT_EQ(delegate->outlineModel()->data(indexOf(fresh), Qt::DisplayRole).toString(), QStringLiteral("fresh"));

    // A copy of "travel" shows its passphrase and stores it under its own identity.
    delegate->selectBlog(blog);
    delegate->newBlogFromCopyAction();
    panel = qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    ASSERT_TRUE(panel);
    // The copy gets NEWBLOG names whose address and folder still end in the same name, so its save
    // passes.
    EXPECT_EQ(panel->nicknameTextfield()->text(), QStringLiteral("NEWBLOG_NICKNAME"));
    EXPECT_EQ(panel->addressTextField()->text(), QStringLiteral("https://example.com/NEWBLOG"));
    EXPECT_EQ(panel->remotePathTextfield()->text(), QStringLiteral("/var/www/NEWBLOG"));
    EXPECT_EQ(panel->keyPasswordTextfield()->text(), QStringLiteral("stored-secret"));
    panel->saveButtonAction();
    const BlogPtr copy = delegate->model().blogs->last();
    EXPECT_EQ(copy->nickname, QStringLiteral("NEWBLOG_NICKNAME"));
    // The copy has its own uuid, and its passphrase is stored under its own account.
    EXPECT_NE(copy->uuid, blog->uuid);
    EXPECT_EQ(keychain->read(copy->passphraseAccount()), QStringLiteral("stored-secret"));
    // Three blogs now: travel, fresh and the copy.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{QStringLiteral("3")});
    // hex of bloguuid is compared with the uuid text stripped of dashes; the copy gets its own
    // index.html and styles.css rows.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT filename FROM file WHERE hex(bloguuid) = '") +
                        QString(copy->uuid.text()).remove(QLatin1Char('-')) + QStringLiteral("' ORDER BY filename")),
              (QStringList{QStringLiteral("index.html"), QStringLiteral("styles.css")}));
}

TEST_F(ServerSettingsPanelTest, ClosingTheSheetDuringKeyCreationIsSafe)
{
    QDir(home()).mkpath(QStringLiteral(".ssh"));
    // QPointer turns null when the panel is deleted, so the test can wait for that without keeping
    // a dangling pointer.
    QPointer<ServerSettingsPanel> panel = openSheet();
    panel->createKeyButtonAction();
    ASSERT_TRUE(panel->isCreatingKeys());
    // Cancelling while ssh-keygen runs closes the sheet and deletes it.
    panel->cancelButtonAction();
    ASSERT_TRUE(waitUntil([&] { return panel.isNull(); }));
    // ssh-keygen still finishes its files.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(home() + QStringLiteral("/.ssh/travel.pub")); }, 60000));
}
