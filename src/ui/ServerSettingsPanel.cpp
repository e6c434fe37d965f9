// The blog settings sheet: a blog's identity, server and key settings.
#include "ui/ServerSettingsPanel.h"

#include "ui/KeyboardAccess.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "publish/BlogSettings.h"
#include "publish/KeyGenerator.h"
#include "records/Blog.h"
#include "ui/Alert.h"
#include "ui/FilePanels.h"
#include "ui_BlogSettingsPanel.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

// The form is owned through m_ui and the key generator is a child of the dialog, so both live as
// long as the sheet, unless the destructor detaches a running generator. Every button is wired to
// its action here. Window modality blocks input to the sheet's parent windows but leaves other
// windows free.
ServerSettingsPanel::ServerSettingsPanel(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::BlogSettingsPanel>()),
      m_keyGenerator(new KeyGenerator(this))
{
    // The form is built before nameControls runs over the dialog, so the controls it is given
    // already exist.
    m_ui->setupUi(this);
    KeyboardAccess::nameControls(this);
    setWindowModality(Qt::WindowModal);
    connect(m_ui->showKeyButton, &QPushButton::clicked, this, &ServerSettingsPanel::showKeyAction);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &ServerSettingsPanel::saveButtonAction);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &ServerSettingsPanel::cancelButtonAction);
    connect(m_ui->copyPublicKeyButton, &QPushButton::clicked, this,
            &ServerSettingsPanel::copyPublicKeyAction);
    connect(m_ui->createKeyButton, &QPushButton::clicked, this,
            &ServerSettingsPanel::createKeyButtonAction);
    connect(m_ui->publicKeyFileOpenButton, &QPushButton::clicked, this,
            &ServerSettingsPanel::publicKeyFileOpenAction);
    connect(m_ui->privateKeyFileOpenButton, &QPushButton::clicked, this,
            &ServerSettingsPanel::privateKeyFileOpen);
}

ServerSettingsPanel::~ServerSettingsPanel()
{
    // A sheet closed while ssh-keygen runs must not wait for it: the generator finishes on
    // its own and then goes.
    if (m_keyGenerator->isRunning()) {
        // Detaching the running generator keeps Qt from deleting it along with its parent, and
        // deleteLater on finished frees it once ssh-keygen is done. The per-run connection made in
        // createKeyButtonAction has this dialog as its context, so it goes with the dialog, and
        // keysCreated is never called on a deleted sheet.
        m_keyGenerator->setParent(nullptr);
        connect(m_keyGenerator, &KeyGenerator::finished, m_keyGenerator, &QObject::deleteLater);
    }
}

// Each accessor hands out a control owned by the dialog, so the pointer is valid only while the
// sheet lives.
QLineEdit* ServerSettingsPanel::nicknameTextfield() const { return m_ui->nicknameTextfield; }
QLineEdit* ServerSettingsPanel::titleTextField() const { return m_ui->titleTextField; }
QLineEdit* ServerSettingsPanel::subTitleTextField() const { return m_ui->subTitleTextField; }
QLineEdit* ServerSettingsPanel::addressTextField() const { return m_ui->addressTextField; }
QLineEdit* ServerSettingsPanel::authorTextField() const { return m_ui->authorTextField; }
QLineEdit* ServerSettingsPanel::remotePathTextfield() const { return m_ui->remotePathTextfield; }
QLineEdit* ServerSettingsPanel::serverLoginNameTextField() const { return m_ui->serverLoginNameTextField; }
QLineEdit* ServerSettingsPanel::publicKeyPathTextfield() const { return m_ui->publicKeyPathTextfield; }
QLineEdit* ServerSettingsPanel::privateKeyPathTextField() const { return m_ui->privateKeyPathTextField; }
QLineEdit* ServerSettingsPanel::keyPasswordTextfield() const { return m_ui->keyPasswordTextfield; }
QLineEdit* ServerSettingsPanel::serverTextField() const { return m_ui->serverTextField; }
QPushButton* ServerSettingsPanel::showKeyButton() const { return m_ui->showKeyButton; }
QLineEdit* ServerSettingsPanel::unsecureKeyPasswordField() const { return m_ui->unsecureKeyPasswordField; }
QPushButton* ServerSettingsPanel::createKeyButton() const { return m_ui->createKeyButton; }

bool ServerSettingsPanel::isCreatingKeys() const
{
    // This is true from a successful start of ssh-keygen until the generator reports finished; the
    // create button is disabled over the same run.
    return m_keyGenerator->isRunning();
}

void ServerSettingsPanel::loadFields()
{
    // theblog must be set before this runs, because it is dereferenced without a check. The fields
    // show the blog as it is stored, so reopening the sheet drops any edits that were cancelled
    // earlier.
    const Blog& blog = *theblog;
    m_ui->nicknameTextfield->setText(blog.nickname);
    m_ui->titleTextField->setText(blog.title);
    m_ui->subTitleTextField->setText(blog.subtitle);
    m_ui->addressTextField->setText(blog.address);
    m_ui->authorTextField->setText(blog.author);
    m_ui->remotePathTextfield->setText(blog.remoteroot);
    m_ui->serverLoginNameTextField->setText(blog.loginname);
    m_ui->publicKeyPathTextfield->setText(blog.publickeypath);
    m_ui->privateKeyPathTextField->setText(blog.privatekeypath);
    m_ui->serverTextField->setText(blog.hostname);
    // The override wins whenever it holds a value. Otherwise the keychain entry for the blog's
    // passphrase account is read, and a missing entry leaves the field blank.
    if (overridepublickeypassword) {
        m_ui->keyPasswordTextfield->setText(*overridepublickeypassword);
    } else {
        m_ui->keyPasswordTextfield->setText(
            Keychain::instance()->read(blog.passphraseAccount()).value_or(QString()));
    }
}

void ServerSettingsPanel::showSheet(Completion completion)
{
    // The completion is stored before anything is shown so that a save can reach it.
    // htmlNeedsRepublish is reset so that a flag from an earlier save on the same panel does not
    // carry over.
    m_completion = std::move(completion);
    loadFields();
    htmlNeedsRepublish = false;
    // Reparenting hides a widget, so it is done before open(). It is skipped when the sheet
    // already sits on the main window, and with no main window the sheet keeps its current parent.
    if (theappwindow && parentWidget() != theappwindow) {
        setParent(theappwindow, windowFlags() | Qt::Sheet);
    }
    // open() returns at once; the outcome arrives later through saveButtonAction or
    // cancelButtonAction, not here.
    open();
}

void ServerSettingsPanel::showKeyAction()
{
    // The masked field holds the passphrase. The plain field gets a copy when the key is shown and
    // is cleared when it is hidden, so the readable form exists only while it is visible. Save
    // reads only the masked field, so text typed into the plain field is not kept.
    if (m_ui->showKeyButton->isChecked()) {
        m_ui->showKeyButton->setText(QStringLiteral("Hide Key"));
        m_ui->keyPasswordTextfield->hide();
        m_ui->unsecureKeyPasswordField->show();
        m_ui->unsecureKeyPasswordField->setText(m_ui->keyPasswordTextfield->text());
    } else {
        m_ui->showKeyButton->setText(QStringLiteral("Show Key"));
        m_ui->showKeyButton->setChecked(false);
        m_ui->keyPasswordTextfield->show();
        m_ui->unsecureKeyPasswordField->hide();
        m_ui->unsecureKeyPasswordField->clear();
    }
}

void ServerSettingsPanel::saveButtonAction()
{
    // The steps run in a fixed order: nickname check, folder check on a copy, keychain write,
    // republish check, then the real copy into the blog. Any failure before the last step returns
    // with the sheet open and the blog untouched, and the completion runs only after done(1).
    Blog& blog = *theblog;
    BlogSettings::Fields fields;
    fields.nickname = m_ui->nicknameTextfield->text();
    fields.title = m_ui->titleTextField->text();
    fields.subtitle = m_ui->subTitleTextField->text();
    fields.address = m_ui->addressTextField->text();
    fields.author = m_ui->authorTextField->text();
    fields.hostname = m_ui->serverTextField->text();
    fields.remoteroot = m_ui->remotePathTextfield->text();
    fields.loginname = m_ui->serverLoginNameTextField->text();
    fields.publickeypath = m_ui->publicKeyPathTextfield->text();
    fields.privatekeypath = m_ui->privateKeyPathTextField->text();

    // The nickname names the blog in the outline, its archive and its key files.
    if (fields.nickname.trimmed().isEmpty()) {
        // Only the trimmed text is tested, so a nickname made of spaces is refused. An accepted
        // nickname is still stored as typed, surrounding spaces included.
        Alert::showFailure(QStringLiteral("A blog needs a nickname."),
                           QStringLiteral("The nickname names the blog in the outline and its key "
                                          "files in ~/.ssh. Write a short word, for example "
                                          "“travel”, then save again."));
        m_ui->nicknameTextfield->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The fields are checked on a copy: a refused (or later cancelled) sheet leaves the blog
    // as it was, and nothing invalid can reach the store with the next save.
    Blog checked = blog;
    BlogSettings::copyInto(checked, fields);
    // folderMismatch returns the detail text for the alert when the checked copy is refused, and
    // nullopt when it passes.
    if (const std::optional<QString> mismatch = BlogSettings::folderMismatch(checked)) {
        Alert::showFailure(BlogSettings::mismatchMessage, *mismatch);
        return;
    }
    try {
        // The passphrase is written before the blog changes, so a keychain failure leaves the blog
        // exactly as it was.
        Keychain::instance()->write(blog.passphraseAccount(), m_ui->keyPasswordTextfield->text());
    } catch (const std::exception& e) {
        // Without the passphrase the blog cannot publish; keep the sheet open to try again.
        Alert::showError(QStringLiteral("Error saving key passphrase to keychain: ") + printedError(e));
        return;
    }
    // This compares the blog, which still holds its old values, with the new fields, so it must
    // run before the copyInto below. The flag is only ever raised here; showSheet is what lowers
    // it.
    if (BlogSettings::changesPublishedPages(blog, fields)) {
        htmlNeedsRepublish = true;
    }
    BlogSettings::copyInto(blog, fields);
    // done(1) ends the sheet as accepted before the completion runs. The completion gets theblog,
    // which now holds the new values.
    done(1);
    if (m_completion) {
        m_completion(theblog);
    }
}

void ServerSettingsPanel::cancelButtonAction()
{
    done(0);
}

void ServerSettingsPanel::copyPublicKeyAction()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is emptied first, so any failure below leaves it empty rather than holding
    // something copied earlier. The path comes from the field, so an unsaved choice is used. Every
    // failure is only written to the debug log and nothing is shown to the user.
    clipboard->clear();
    QFile file(m_ui->publicKeyPathTextfield->text());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        debugLog(QStringLiteral("copy pub key error ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll does not report errors itself, so the device error is checked afterwards; a read
    // that fails part-way is then not copied.
    if (file.error() != QFileDevice::NoError) {
        debugLog(QStringLiteral("copy pub key error ") + file.errorString());
        return;
    }
    // A key file is UTF-8 text; anything else (a private key in a binary form, say) is not
    // read as text and does not reach the clipboard.
    if (!bytes.isValidUtf8()) {
        debugLog(QStringLiteral("copy pub key error the file is not UTF-8 text"));
        return;
    }
    clipboard->setText(QString::fromUtf8(bytes));
}

void ServerSettingsPanel::createKeyButtonAction()
{
    // The key comment comes from the saved blog, but the key path comes from the nickname field as
    // typed, so an unsaved nickname names the files. A fresh random passphrase is made for every
    // run and reaches the sheet only if the run succeeds.
    const QString comment = BlogSettings::keyComment(*theblog);
    const QString passphrase = BlogSettings::randomPassphrase();
    const QString path = BlogSettings::keyPath(m_ui->nicknameTextfield->text());
    // An empty path means the nickname could not be turned into a key file name, so nothing is
    // created.
    if (path.isEmpty()) {
        Alert::showFailure(QStringLiteral("The nickname cannot name the key files."),
                           QStringLiteral("The keys are saved in ~/.ssh under the blog's "
                                          "nickname. Write a short word in the nickname field, "
                                          "for example “travel”, then create the keys again."));
        return;
    }
    // A fresh account has no ~/.ssh yet, and ssh-keygen does not make it.
    const QString folderFailure = BlogSettings::makeKeyFolder();
    if (!folderFailure.isEmpty()) {
        Alert::showError(QStringLiteral("Error creating keys: ") + folderFailure);
        return;
    }

    // Overwriting asks first, and a refusal ends the action with nothing changed. A failed removal
    // is only logged, and generation goes ahead anyway.
    if (QFileInfo::exists(path)) {
        if (!Alert::confirm(QStringLiteral("These keys already exist: ") + path + QStringLiteral("."),
                            QStringLiteral("Do you want to overwrite them?"))) {
            return;
        }
        if (!QFile::remove(path)) {
            debugLog(QStringLiteral("Error deleting keys"));
        }
    }
    // A failed start is only logged. The button stays enabled, so the user can try again.
    if (!m_keyGenerator->start(path, passphrase, comment)) {
        debugLog(QStringLiteral("process error: ") + m_keyGenerator->startError());
        return;
    }
    // The button stays disabled for the whole run so that a second click cannot start another run
    // on the same generator; keysCreated enables it again.
    m_ui->createKeyButton->setEnabled(false);
    // One connection per run: it carries this run's path and passphrase.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_keyGenerator, &KeyGenerator::finished, this,
                          [this, connection, path, passphrase](bool ok, const QString& failure) {
                              // The lambda drops its own connection on the first finished signal,
                              // so a later run's signal never reaches this run's path and
                              // passphrase. The handle lives in a shared_ptr because connect
                              // returns it only after the lambda that must hold it has been made.
                              disconnect(*connection);
                              keysCreated(ok, failure, path, passphrase);
                          });
}

void ServerSettingsPanel::keysCreated(bool ok, const QString& failure, const QString& keyPath,
                                      const QString& passphrase)
{
    // The results only go into the fields: nothing reaches the blog or the keychain until Save.
    // For a keyPath of /home/u/.ssh/travel, the fields become /home/u/.ssh/travel.pub and
    // /home/u/.ssh/travel. The button is enabled again in both outcomes, and keyCreationFinished
    // is emitted last, after the fields are filled.
    m_ui->createKeyButton->setEnabled(true);
    if (ok) {
        m_ui->keyPasswordTextfield->setText(passphrase);
        m_ui->publicKeyPathTextfield->setText(keyPath + QStringLiteral(".pub"));
        m_ui->privateKeyPathTextField->setText(keyPath);
        debugLog(QStringLiteral("ssh-keygen done"));
    } else {
        Alert::showError(QStringLiteral("Error creating keys: ") + failure);
    }
    Q_EMIT keyCreationFinished(ok);
}

void ServerSettingsPanel::publicKeyFileOpenAction()
{
    // The panel opens in the user's ~/.ssh folder. The chosen path only fills the field and is
    // stored with everything else on Save.
    FilePanels::chooseOpenPath(this, QStringLiteral("Select a Public Key"), false,
                               Paths::expandTilde(QStringLiteral("~/.ssh")),
                               [this](const QString& path) { m_ui->publicKeyPathTextfield->setText(path); });
}

void ServerSettingsPanel::privateKeyFileOpen()
{
    // This works like publicKeyFileOpenAction, but fills the private key field.
    FilePanels::chooseOpenPath(this, QStringLiteral("Select a Private Key"), false,
                               Paths::expandTilde(QStringLiteral("~/.ssh")),
                               [this](const QString& path) { m_ui->privateKeyPathTextField->setText(path); });
}
