#include "publish/BlogSettings.h"

#include "platform/Paths.h"
#include "records/Blog.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace BlogSettings {

Fields fieldsOf(const Blog& blog)
{
    return {blog.nickname, blog.title,      blog.subtitle,  blog.address,       blog.author,
            blog.hostname, blog.remoteroot, blog.loginname, blog.publickeypath, blog.privatekeypath};
}

bool changesPublishedPages(const Blog& blog, const Fields& fields)
{
    return fields.title != blog.title || fields.subtitle != blog.subtitle ||
           fields.author != blog.author;
}

void copyInto(Blog& blog, const Fields& fields)
{
    blog.nickname = fields.nickname;
    blog.title = fields.title;
    blog.subtitle = fields.subtitle;
    blog.address = fields.address;
    blog.author = fields.author;
    blog.hostname = fields.hostname;
    blog.remoteroot = fields.remoteroot;
    blog.loginname = fields.loginname;
    blog.publickeypath = fields.publickeypath;
    blog.privatekeypath = fields.privatekeypath;

    // The nickname names key files and keychain items; blanks would only get in the way.
    blog.nickname.remove(QLatin1Char(' '));
    blog.publickeypath = Paths::expandTilde(blog.publickeypath);
    blog.privatekeypath = Paths::expandTilde(blog.privatekeypath);
}

QString lastComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    const QString trimmed = path.left(end);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QString> folderMismatch(const Blog& blog)
{
    const QString addressName = lastComponent(blog.address);
    const QString folderName = lastComponent(blog.remoteroot);
    if (addressName == folderName) {
        return std::nullopt;
    }
    return QStringLiteral("\"") + addressName + QStringLiteral("\" is not equal to \"") + folderName +
           QStringLiteral("\"");
}

const QString& passphraseAlphabet()
{
    static const QString alphabet =
        QStringLiteral("`@#$%.!\"&'()*+,-/:;<=>?[\\]^_{|}~abcdefghijklmnopqrstuvwxyz0123456789");
    return alphabet;
}

namespace {

// A uniform draw from 0 to n - 1: values of the last, incomplete round are drawn again, so
// no character is favoured.
quint32 uniform(quint32 n)
{
    const quint32 limit = quint32(0x100000000ULL / n * n - 1);
    for (;;) {
        const quint32 value = QRandomGenerator::system()->generate();
        if (value <= limit) {
            return value % n;
        }
    }
}

} // namespace

QString randomPassphrase()
{
    const QString& alphabet = passphraseAlphabet();
    QString passphrase;
    for (int i = 0; i < 21; ++i) {
        const bool heads = uniform(2) == 1;
        const QChar c = alphabet.at(uniform(quint32(alphabet.size())));
        passphrase.append(heads ? c.toUpper() : c);
    }
    return passphrase;
}

QString keyPath(const QString& nicknameField)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = nicknameField.size();
    while (begin < end && isBlank(nicknameField.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(nicknameField.at(end - 1))) {
        --end;
    }
    // The nickname names one file in ~/.ssh, never a path: a "/" in it is part of the name, so
    // "a/b" or "../x" cannot lead out of the folder or into another one.
    QString name = nicknameField.mid(begin, end - begin);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QChar(u'\0'), QLatin1Char('-'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QString();
    }
    return Paths::expandTilde(QStringLiteral("~/.ssh/") + name);
}

QString keyComment(const Blog& blog)
{
    const QString host = QSysInfo::machineHostName();
    // A new blog has no nickname yet: the host name alone, not "-host".
    if (blog.nickname.isEmpty()) {
        return host;
    }
    return blog.nickname + QStringLiteral("-") + host;
}

QString keyFolder()
{
    return Paths::expandTilde(QStringLiteral("~/.ssh"));
}

QString makeKeyFolder()
{
    const QString folder = keyFolder();
    // Made the way OpenSSH makes it: readable by its owner only, or ssh refuses the keys in it.
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0) {
        return QString();
    }
    const int error = errno;
    if (error == EEXIST && QFileInfo(folder).isDir()) {
        return QString();
    }
    return QStringLiteral("cannot create the folder ") + folder + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
}

} // namespace BlogSettings
