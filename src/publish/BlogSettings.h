#pragma once

#include "records/Records.h"

#include <QString>
#include <optional>

// What the blog settings sheet does with its fields, without the widgets: the save rules, the
// key passphrase generator and the key file names.
namespace BlogSettings {

// The sheet's text fields, one per blog field they edit.
struct Fields
{
    QString nickname;
    QString title;
    QString subtitle;
    QString address;
    QString author;
    QString hostname;
    QString remoteroot;
    QString loginname;
    QString publickeypath;
    QString privatekeypath;
};

// The fields as the blog holds them.
Fields fieldsOf(const Blog& blog);

// True when the title, subtitle or author differs from the blog's: the published pages show
// them, so the page template has to go out again.
bool changesPublishedPages(const Blog& blog, const Fields& fields);

// Copies the fields into the blog: blanks taken out of the nickname, a leading "~" of the key
// paths expanded to the home folder.
void copyInto(Blog& blog, const Fields& fields);

// The last path component: the text after the last "/", trailing "/" characters ignored.
QString lastComponent(const QString& path);

// The alert text when the address and the remote folder end in different names.
inline const QString mismatchMessage =
    QStringLiteral("Blog Address and Remote Folder must end in the same name:");
// The informative text for that alert, or nothing when both end in the same name.
std::optional<QString> folderMismatch(const Blog& blog);

// The 68 characters a passphrase is drawn from, before upper-casing.
const QString& passphraseAlphabet();
// A new key passphrase: 21 characters, each a fair coin (heads: upper case) and a uniform
// draw from the alphabet, from the system's cryptographically secure generator.
QString randomPassphrase();

// ~/.ssh/<nickname field with blanks and tabs trimmed at both ends>, expanded; a "/" in the
// nickname becomes "-". Empty when the nickname names no file there (empty, "." or "..").
QString keyPath(const QString& nicknameField);
// "<stored nickname>-<host name>", or the host name alone while the nickname is empty.
QString keyComment(const Blog& blog);
// ~/.ssh, expanded.
QString keyFolder();
// Creates ~/.ssh (mode 0700) when it is missing. Returns the failure, or nothing.
QString makeKeyFolder();

} // namespace BlogSettings
