/*
 * Gives the store's identity, reading it from a small file in the store's folder. When the file is
 * missing or does not hold an identifier, a new uppercase identifier without braces is made and
 * written there.
 */
#include "records/StoreIdentity.h"

#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

namespace StoreIdentity {

namespace {

const QString fileName = QStringLiteral("store-identity");

} // namespace

QString of(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // At most 64 bytes are read, enough for an identifier with or without braces.
        const QString text = QString::fromLatin1(file.read(64)).trimmed();
        if (!QUuid::fromString(text).isNull()) {
            return text;
        }
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QSaveFile out(path);
    // QSaveFile replaces the file only on commit, so a failed write never leaves a half-written
    // identity.
    if (!out.open(QIODevice::WriteOnly) || out.write(made.toLatin1() + '\n') < 0 || !out.commit()) {
        debugLog(QStringLiteral("Error writing the store's identity to ") + path + QStringLiteral(": ") +
                 out.errorString());
    }
    return made;
}

} // namespace StoreIdentity
