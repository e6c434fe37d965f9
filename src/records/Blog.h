#pragma once

#include "records/Records.h"
#include "records/Uuid.h"

#include <QList>
#include <QString>

// One web site: its server settings, its articles and its three support files.
class Blog final
{
public:
    // A new, empty blog with a fresh identity.
    Blog();

    // A new blog object with the same fifteen fields: the same identity, a new list holding
    // the same articles, the same support-file objects. Nothing is copied deeply.
    BlogPtr copy() const;

    // The keychain account of the blog's key passphrase.
    QString passphraseAccount() const;
    // The account used before passphrases were keyed by identity.
    QString legacyPassphraseAccount() const;
    // Moves a passphrase found under the legacy account to the identity-based one.
    void migrateKeychainEntry() const;

    Uuid uuid;
    QString nickname;
    QString title;
    QString subtitle;
    QString author;
    QString address;
    QString hostname;
    QString remoteroot;
    QString loginname;
    QString publickeypath;
    QString privatekeypath;
    QList<ArticlePtr> articles;
    FilePtr html;
    FilePtr css;
    FilePtr engine;
};
