// The blog settings sheet: a blog's identity, server and key settings.
#pragma once

#include "records/Records.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class BlogSettingsPanel;
}
class KeyGenerator;
class QLineEdit;
class QPushButton;

// The blog settings sheet: edits one blog's identity and server settings, keeps the key
// passphrase in the keychain, creates key pairs and copies the public key to the clipboard.
// Window-modal on the main window; it writes into the blog only when saved.
class ServerSettingsPanel final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerSettingsPanel)

public:
    explicit ServerSettingsPanel(QWidget* parent = nullptr);
    ~ServerSettingsPanel() override;

    // Called with the blog once a save has ended the sheet; never on Cancel.
    using Completion = std::function<void(const BlogPtr& blog)>;

    // Fills the fields from `theblog` (passphrase: the override, else the keychain), clears
    // htmlNeedsRepublish and shows the sheet on `theappwindow` without blocking.
    void showSheet(Completion completion);

    // Window actions.
    void showKeyAction();
    void saveButtonAction();
    void cancelButtonAction();
    void copyPublicKeyAction();
    void createKeyButtonAction();
    void publicKeyFileOpenAction();
    void privateKeyFileOpen();

    // The sheet's fields.
    QLineEdit* nicknameTextfield() const;
    QLineEdit* titleTextField() const;
    QLineEdit* subTitleTextField() const;
    QLineEdit* addressTextField() const;
    QLineEdit* authorTextField() const;
    QLineEdit* remotePathTextfield() const;
    QLineEdit* serverLoginNameTextField() const;
    QLineEdit* publicKeyPathTextfield() const;
    QLineEdit* privateKeyPathTextField() const;
    QLineEdit* keyPasswordTextfield() const;
    QLineEdit* serverTextField() const;
    QPushButton* showKeyButton() const;
    QLineEdit* unsecureKeyPasswordField() const;
    QPushButton* createKeyButton() const;

    // True while ssh-keygen runs for this sheet.
    bool isCreatingKeys() const;

    BlogPtr theblog;
    QPointer<QWidget> theappwindow;
    std::optional<QString> overridepublickeypassword;
    bool htmlNeedsRepublish = false;

Q_SIGNALS:
    // Key creation has ended, well or not (tests and the window wait for it).
    void keyCreationFinished(bool ok);

private:
    void loadFields();
    void keysCreated(bool ok, const QString& failure, const QString& keyPath, const QString& passphrase);

    std::unique_ptr<Ui::BlogSettingsPanel> m_ui;
    Completion m_completion;
    KeyGenerator* m_keyGenerator = nullptr;
};
