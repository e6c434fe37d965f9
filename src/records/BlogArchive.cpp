// A whole blog as one file: writing it with a read-back check, reading it within bounds.
#include "records/BlogArchive.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/ArchiveComparison.h"
#include "records/Base64.h"
#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/ImageCheck.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>

namespace {

std::function<void(const QString&)> s_beforeVerify;

// --- writing ---------------------------------------------------------------------------------

// Writes the archive as indented JSON straight into the output, one member per line. Image
// bytes dominate an archive, so each image's Base64 text is made and written on its own
// instead of first building the whole document in memory.
class ArchiveWriter
{
public:
    explicit ArchiveWriter(QIODevice& out) : m_out(out) {}

    void blog(const Blog& blog)
    {
        open('{');
        member("uuid", blog.uuid.text());
        member("nickname", blog.nickname);
        member("title", blog.title);
        member("subtitle", blog.subtitle);
        member("author", blog.author);
        member("address", blog.address);
        member("hostname", blog.hostname);
        member("remoteroot", blog.remoteroot);
        member("loginname", blog.loginname);
        member("publickeypath", blog.publickeypath);
        member("privatekeypath", blog.privatekeypath);
        key("articles");
        open('[');
        for (const ArticlePtr& article : blog.articles) {
            element();
            this->article(*article);
        }
        close(']');
        for (const auto& [name, file] : {std::pair{"html", blog.html}, std::pair{"css", blog.css},
                                         std::pair{"engine", blog.engine}}) {
            if (file) {
                key(name);
                this->file(*file);
            }
        }
        close('}');
        m_out.write("\n", 1);
    }

    bool failed() const { return m_failed; }

private:
    void article(const Article& article)
    {
        open('{');
        member("uuid", article.uuid.text());
        member("bloguuid", article.bloguuid.text());
        member("title", article.title);
        member("author", article.author);
        member("markdowntext", article.markdowntext);
        // The shortest text that reads back to the same double: the date loses nothing.
        key("publisheddate");
        const double seconds = article.publisheddate.secondsSinceReference();
        raw(qIsFinite(seconds) ? QByteArray::number(seconds, 'g', QLocale::FloatingPointShortest)
                               : QByteArray("null"));
        key("published");
        raw(article.published ? QByteArray("true") : QByteArray("false"));
        key("images");
        open('[');
        for (const ImagePtr& image : article.images) {
            element();
            open('{');
            member("uuid", image->uuid.text());
            member("articleuuid", image->articleuuid.text());
            member("name", image->name);
            // Standard Base64 with its padding and no line breaks needs no escaping.
            key("imagedata");
            // Read from the store now, one picture at a time.
            raw('"' + Base64::encode(image->bytes()) + '"');
            close('}');
        }
        close(']');
        close('}');
    }

    void file(const File& file)
    {
        open('{');
        member("uuid", file.uuid.text());
        member("bloguuid", file.bloguuid.text());
        member("filename", file.filename);
        member("filetext", file.filetext);
        if (file.filteredtext) {
            member("filteredtext", *file.filteredtext);
        }
        close('}');
    }

    void open(char bracket)
    {
        raw(QByteArray(1, bracket));
        ++m_depth;
        m_first = true;
    }
    void close(char bracket)
    {
        --m_depth;
        if (!m_first) {
            newline();
        }
        m_first = false;
        raw(QByteArray(1, bracket));
    }
    // Starts the next member or element on its own line.
    void element()
    {
        if (!m_first) {
            raw(",");
        }
        m_first = false;
        newline();
    }
    void key(const char* name)
    {
        element();
        raw('"' + QByteArray(name) + "\": ");
    }
    void member(const char* name, const QString& value)
    {
        key(name);
        raw(quoted(value));
    }
    void newline() { raw('\n' + QByteArray(m_depth * 4, ' ')); }
    void raw(const QByteArray& bytes)
    {
        if (m_out.write(bytes) != bytes.size()) {
            m_failed = true;
        }
    }

    static QByteArray quoted(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        QByteArray out;
        out.reserve(utf8.size() + 2);
        out.append('"');
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (u < 0x20) {
                    out.append("\\u00").append(QByteArray::number(u, 16).rightJustified(2, '0'));
                } else {
                    out.append(c);
                }
            }
        }
        out.append('"');
        return out;
    }

    QIODevice& m_out;
    int m_depth = 0;
    bool m_first = true;
    bool m_failed = false;
};

// --- reading ---------------------------------------------------------------------------------

[[noreturn]] void invalid(const QString& why)
{
    throw ArchiveError(QStringLiteral("not a blog archive: ") + why);
}

// A required key: present, not null, of the given type.
QJsonValue required(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        invalid(QStringLiteral("missing \"") + key + QStringLiteral("\""));
    }
    if (value.type() != type) {
        invalid(QStringLiteral("wrong type of \"") + key + QStringLiteral("\""));
    }
    return value;
}

// An optional key: missing or null gives an undefined value; any other type than the given
// one is refused.
QJsonValue optional(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return QJsonValue(QJsonValue::Undefined);
    }
    if (value.type() != type) {
        invalid(QStringLiteral("wrong type of \"") + key + QStringLiteral("\""));
    }
    return value;
}

QString text(const QJsonObject& object, const QString& key)
{
    return required(object, key, QJsonValue::String).toString();
}

// The identifier in `key`, checked. An import gives every record a fresh one instead.
Uuid identifier(const QJsonObject& object, const QString& key)
{
    const std::optional<Uuid> id = Uuid::fromText(text(object, key));
    if (!id) {
        invalid(QStringLiteral("malformed identifier in \"") + key + QStringLiteral("\""));
    }
    return *id;
}

// The identity a read record gets: the archived one when identities are kept, else a new one.
Uuid identity(const QJsonObject& object, BlogArchive::Identities identities)
{
    const Uuid archived = identifier(object, QStringLiteral("uuid"));
    return identities == BlogArchive::Identities::Kept ? archived : Uuid::create();
}

// Whatever the archive's origin, an image name stays one plain file name in its folder.
QString pathProblem(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0'))) {
        return QStringLiteral("the name is not a plain file name");
    }
    return QString();
}

ImagePtr readImage(const QJsonObject& object, const Uuid& articleId,
                   BlogArchive::Identities identities)
{
    const Uuid id = identity(object, identities);
    const Uuid archivedOwner = identifier(object, QStringLiteral("articleuuid"));
    const QString name = text(object, QStringLiteral("name"));
    const QString data = text(object, QStringLiteral("imagedata"));
    auto decoded = Base64::decode(data);
    if (!decoded) {
        invalid(QStringLiteral("image data of \"") + ImageCheck::shownName(name) + QStringLiteral("\" is not Base64"));
    }
    // An imported image goes to the server's images/ folder when the blog is published. What
    // the application wrote itself (read back, the trash) is taken as it is.
    const QString why = identities == BlogArchive::Identities::Fresh ? ImageCheck::problem(name, *decoded)
                                                                     : pathProblem(name);
    if (!why.isEmpty()) {
        invalid(QStringLiteral("image \"") + ImageCheck::shownName(name) + QStringLiteral("\": ") + why);
    }
    return std::make_shared<Image>(
        id, identities == BlogArchive::Identities::Kept ? archivedOwner : articleId, name,
        std::move(*decoded));
}

ArticlePtr readArticle(const QJsonObject& object, const BlogPtr& blog,
                       BlogArchive::Identities identities)
{
    const Uuid id = identity(object, identities);
    const Uuid archivedOwner = identifier(object, QStringLiteral("bloguuid"));
    const QString title = text(object, QStringLiteral("title"));
    const QString author = text(object, QStringLiteral("author"));
    const QString markdown = text(object, QStringLiteral("markdowntext"));
    const double date =
        required(object, QStringLiteral("publisheddate"), QJsonValue::Double).toDouble();
    // An imported date must be one the store can write and read back.
    if (identities == BlogArchive::Identities::Fresh && !DateTime(date).isStorable()) {
        invalid(QStringLiteral("the date of \"") + title + QStringLiteral("\" is outside the years 1 to 9999"));
    }
    const bool published =
        required(object, QStringLiteral("published"), QJsonValue::Bool).toBool();

    auto article = std::make_shared<Article>(
        id, title, author, identities == BlogArchive::Identities::Kept ? archivedOwner : blog->uuid,
        markdown,
                                             DateTime(date), published);
    article->blog = blog;
    const QJsonValue images = optional(object, QStringLiteral("images"), QJsonValue::Array);
    for (const QJsonValue& image : images.toArray()) {
        if (!image.isObject()) {
            invalid(QStringLiteral("an image is not an object"));
        }
        article->images.append(readImage(image.toObject(), article->uuid, identities));
    }
    return article;
}

FilePtr readFile(const QJsonObject& blogObject, const QString& key, const QString& filename,
                 const Uuid& blogId, BlogArchive::Identities identities)
{
    const QJsonValue value = optional(blogObject, key, QJsonValue::Object);
    if (value.isUndefined()) {
        return nullptr;
    }
    const QJsonObject object = value.toObject();
    const Uuid id = identity(object, identities);
    const Uuid archivedOwner = identifier(object, QStringLiteral("bloguuid"));
    // The store keeps a blog's support files by name: each kind has its one name, and any
    // other would land in another kind's row or beside the file the blog uses.
    if (text(object, QStringLiteral("filename")) != filename) {
        invalid(QStringLiteral("the \"") + key + QStringLiteral("\" file is not named \"") + filename +
                QStringLiteral("\""));
    }
    auto file = std::make_shared<File>(id, identities == BlogArchive::Identities::Kept ? archivedOwner : blogId,
                                       filename, text(object, QStringLiteral("filetext")));
    const QJsonValue filtered = optional(object, QStringLiteral("filteredtext"), QJsonValue::String);
    if (!filtered.isUndefined()) {
        file->filteredtext = filtered.toString();
    }
    return file;
}

} // namespace

QByteArray BlogArchive::encode(const Blog& blog)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ArchiveWriter(buffer).blog(blog);
    return buffer.data();
}

BlogPtr BlogArchive::decode(QByteArray bytes, Identities identities)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The text is no longer needed; an archive is mostly image data, so let it go before the
    // images are decoded.
    bytes = QByteArray();
    if (error.error != QJsonParseError::NoError) {
        invalid(QStringLiteral("not JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        invalid(QStringLiteral("the top level is not an object"));
    }
    const QJsonObject object = document.object();

    auto blog = std::make_shared<Blog>(); // a fresh identity
    blog->uuid = identity(object, identities);
    blog->nickname = text(object, QStringLiteral("nickname"));
    if (identities == Identities::Fresh) {
        blog->nickname += QStringLiteral(" - NEW");
    }
    blog->title = text(object, QStringLiteral("title"));
    blog->subtitle = text(object, QStringLiteral("subtitle"));
    blog->author = text(object, QStringLiteral("author"));
    blog->address = text(object, QStringLiteral("address"));
    blog->hostname = text(object, QStringLiteral("hostname"));
    blog->remoteroot = text(object, QStringLiteral("remoteroot"));
    blog->loginname = text(object, QStringLiteral("loginname"));
    blog->publickeypath = text(object, QStringLiteral("publickeypath"));
    blog->privatekeypath = text(object, QStringLiteral("privatekeypath"));

    blog->css = readFile(object, QStringLiteral("css"), File::cssName, blog->uuid, identities);
    blog->html = readFile(object, QStringLiteral("html"), File::htmlName, blog->uuid, identities);
    blog->engine = readFile(object, QStringLiteral("engine"), File::engineName, blog->uuid, identities);

    const QJsonValue articles = optional(object, QStringLiteral("articles"), QJsonValue::Array);
    for (const QJsonValue& article : articles.toArray()) {
        if (!article.isObject()) {
            invalid(QStringLiteral("an article is not an object"));
        }
        blog->articles.append(readArticle(article.toObject(), blog, identities));
    }
    return blog;
}

namespace {

// How the archive at `file` differs from `blog`; empty when it reads back as the blog.
QString differenceFromWritten(const Blog& blog, const QString& file)
{
    try {
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly)) {
            throw ArchiveError(written.errorString());
        }
        const BlogPtr readBack = BlogArchive::decode(written.readAll(), BlogArchive::Identities::Kept);
        return ArchiveComparison::firstDifference(blog, *readBack);
    } catch (const std::exception& e) {
        return QStringLiteral("it does not read as an archive: ") + printedError(e);
    }
}

// Puts the verified temporary file in the place of `path`; the failure's reason, or empty.
QString replaceTarget(QTemporaryFile& file, const QFileInfo& target, const QString& path)
{
    // Readable as the user expects of a document, whatever the temporary file was given.
    const QFileDevice::Permissions permissions =
        target.exists() ? QFile::permissions(path)
                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther;
    file.setPermissions(permissions);
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    file.setAutoRemove(false);
    return {};
}

} // namespace

BlogArchive::Export BlogArchive::exportToFile(const Blog& blog, const QString& path)
{
    Export result;
    const auto writeFailed = [&](const QString& reason) {
        debugLog(QStringLiteral("Blog: write to file error"));
        result.outcome = Export::Outcome::WriteFailed;
        result.detail = reason;
        return result;
    };
    // Written beside the target and renamed over it only once it reads back as the blog, so
    // an existing file is replaced whole by a good archive or stays as it was.
    const QFileInfo target(path);
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        return writeFailed(file.errorString());
    }
    ArchiveWriter writer(file);
    writer.blog(blog);
    if (writer.failed() || !file.flush() || ::fsync(file.handle()) != 0) {
        return writeFailed(file.errorString());
    }
    file.close();
    if (s_beforeVerify) {
        s_beforeVerify(file.fileName());
    }
    const QString difference = differenceFromWritten(blog, file.fileName());
    if (!difference.isEmpty()) {
        debugLog(QStringLiteral("Blog: export verification failed: ") + difference);
        result.outcome = Export::Outcome::Mismatch;
        result.detail = difference;
        return result;
    }
    const QString notReplaced = replaceTarget(file, target, path);
    if (!notReplaced.isEmpty()) {
        return writeFailed(notReplaced);
    }
    result.outcome = Export::Outcome::Verified;
    for (const ArticlePtr& article : blog.articles) {
        ++result.articles;
        result.images += static_cast<int>(article->images.size());
    }
    return result;
}

void BlogArchive::setBeforeVerifyHook(std::function<void(const QString&)> hook)
{
    s_beforeVerify = std::move(hook);
}

namespace {

// What an import can hold: the text, the document parsed from it and the decoded images are
// in memory together, about three times the file's size; a quarter of the computer's memory
// leaves room for the rest.
qint64 computeLargestImport()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return qint64(1) << 30;
    }
    return qint64(pages) * pageSize / 4;
}

QString sizeText(qint64 bytes)
{
    const double gb = double(bytes) / 1e9;
    if (gb >= 1.0) {
        return QStringLiteral("%1 GB").arg(gb, 0, 'f', 1);
    }
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

// Looks at the text as it is read and refuses, at the first byte that shows it, a file that
// cannot be an archive: not UTF-8, not JSON, or JSON whose top level is no object. So a large
// file of anything else costs one chunk of memory, not its size. The full parse afterwards
// does the rest of the checking.
class ArchiveScan
{
public:
    void feed(const char* data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            take(static_cast<unsigned char>(data[i]));
        }
    }

    void finish() const
    {
        if (m_need > 0) {
            notText();
        }
    }

private:
    static constexpr int maxDepth = 64;

    void take(unsigned char c)
    {
        utf8(c);
        // A byte-order mark before the text, as some editors write, is no content.
        if (m_position < 3) {
            m_bom = m_bom && c == static_cast<unsigned char>("\xEF\xBB\xBF"[m_position]);
            ++m_position;
            if (m_bom) {
                return;
            }
        }
        if (m_inString) {
            inString(c);
            return;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            return;
        }
        if (m_closed) {
            notJson(); // text after the archive's object
        }
        if (m_depth.isEmpty() && c != '{') {
            invalid(QStringLiteral("the top level is not an object"));
        }
        structure(c);
    }

    void inString(unsigned char c)
    {
        if (m_escape) {
            m_escape = false;
        } else if (c == '\\') {
            m_escape = true;
        } else if (c == '"') {
            m_inString = false;
        } else if (c < 0x20) {
            notJson();
        }
    }

    // A byte outside strings, past the whitespace.
    void structure(unsigned char c)
    {
        switch (c) {
        case '{':
        case '[':
            if (m_depth.size() >= maxDepth) {
                notJson();
            }
            m_depth.append(char(c));
            break;
        case '}':
        case ']':
            if (m_depth.isEmpty() || m_depth.back() != (c == '}' ? '{' : '[')) {
                notJson();
            }
            m_depth.chop(1);
            m_closed = m_depth.isEmpty();
            break;
        case '"':
            m_inString = true;
            break;
        default:
            // Separators, numbers and the literals true, false and null.
            if (!std::strchr(",:0123456789+-.eEtrufalsn", c)) {
                notJson();
            }
        }
    }

    [[noreturn]] static void notText()
    {
        const QString why = QStringLiteral("the file is not UTF-8 text");
        debugLog(QStringLiteral("Blog: import blog from file error: ") + why);
        throw ArchiveError(why);
    }
    [[noreturn]] static void notJson() { invalid(QStringLiteral("not JSON")); }

    // UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
    void utf8(unsigned char c)
    {
        if (m_need > 0) {
            if (c < m_low || c > m_high) {
                notText();
            }
            --m_need;
            m_low = 0x80;
            m_high = 0xBF;
            return;
        }
        if (c < 0x80) {
            return;
        }
        m_low = 0x80;
        m_high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            m_need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            m_need = 2;
            m_low = c == 0xE0 ? 0xA0 : 0x80;
            m_high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            m_need = 3;
            m_low = c == 0xF0 ? 0x90 : 0x80;
            m_high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            notText();
        }
    }

    int m_position = 0;
    bool m_bom = true;
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    bool m_inString = false;
    bool m_escape = false;
    bool m_closed = false;
    QByteArray m_depth;
};

[[noreturn]] void unreadable(const QString& why)
{
    debugLog(QStringLiteral("Blog: import blog from file error: ") + why);
    throw ArchiveError(why);
}

} // namespace

qint64 BlogArchive::largestImport()
{
    static const qint64 largest = computeLargestImport();
    return largest;
}

namespace {

// The size of the open archive `fd`, refused when it is no regular file or too large.
qint64 importableSize(int fd, const QString& path)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // A FIFO, a device (/dev/zero) or a socket never ends or never answers.
    if (!S_ISREG(info.st_mode)) {
        unreadable(QStringLiteral("\"") + QFileInfo(path).fileName() +
                   QStringLiteral("\" is not a regular file"));
    }
    const qint64 size = info.st_size;
    if (size > BlogArchive::largestImport()) {
        unreadable(QStringLiteral("the file is ") + sizeText(size) +
                   QStringLiteral(" (%1 bytes); the largest archive this computer can import is ").arg(size) +
                   sizeText(BlogArchive::largestImport()));
    }
    return size;
}

// Every byte of `fd` (expected to hold `size`), checked by the scan as it comes.
QByteArray readScanned(int fd, qint64 size, const BlogArchive::ImportHooks& hooks)
{
    QByteArray bytes;
    ArchiveScan scan;
    constexpr qint64 chunk = 4 * 1024 * 1024;
    qint64 read = 0;
    for (;;) {
        if (hooks.cancelled && hooks.cancelled()) {
            throw ImportCancelled(QStringLiteral("import cancelled"));
        }
        // Grown chunk by chunk, so a file refused early never costs its whole size.
        const qint64 want = std::min<qint64>(chunk, std::max<qint64>(size - read, 1));
        if (read + want > BlogArchive::largestImport()) {
            unreadable(QStringLiteral("the file grew past the largest archive this computer can import (") +
                       sizeText(BlogArchive::largestImport()) + QStringLiteral(")"));
        }
        bytes.resize(read + want);
        const ssize_t got = ::read(fd, bytes.data() + read, static_cast<size_t>(want));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            unreadable(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (got == 0) {
            break;
        }
        scan.feed(bytes.constData() + read, got);
        read += got;
        if (hooks.progress) {
            hooks.progress(read, size);
        }
    }
    bytes.resize(read);
    scan.finish();
    return bytes;
}

} // namespace

BlogPtr BlogArchive::importFromFile(const QString& path, const ImportHooks& hooks)
{
    // Without blocking: opening a FIFO would otherwise wait for a writer for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return nullptr; // gone since it was chosen
        }
        unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const qint64 size = importableSize(fd, path);
    return decode(readScanned(fd, size, hooks));
}
