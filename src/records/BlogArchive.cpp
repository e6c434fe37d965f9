// A whole blog as one file: writing it with a read-back check, reading it within bounds.
#include "records/BlogArchive.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/ArchiveAssembly.h"
#include "records/ArchiveComparison.h"
#include "records/ArchiveReader.h"
#include "records/Base64.h"
#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/JsonStream.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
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

// How much of an archive is read at a time, back after writing or on import.
constexpr qint64 readChunk = 1 << 20;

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
            raw("\"");
            raw(Base64::encode(image->bytes()));
            raw("\"");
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

} // namespace

QByteArray BlogArchive::encode(const Blog& blog)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ArchiveWriter(buffer).blog(blog);
    return buffer.data();
}

BlogPtr BlogArchive::decode(QByteArray text, Identities identities)
{
    ArchiveAssembly assembly;
    ArchiveReader reader(assembly, identities);
    reader.feed(text.constData(), text.size());
    reader.finish();
    return assembly.result();
}

namespace {

// How the archive at `file` differs from `blog`; empty when it reads back as the blog. Read
// in chunks and compared record by record as it goes, each picture let go once compared.
QString differenceFromWritten(const Blog& blog, const QString& file)
{
    try {
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw ArchiveError(written.errorString());
        }
        ArchiveComparison comparison(blog);
        ArchiveReader reader(comparison, BlogArchive::Identities::Kept);
        QByteArray chunk(readChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 got = written.read(chunk.data(), chunk.size());
            if (got < 0) {
                throw ArchiveError(written.errorString());
            }
            if (got == 0) {
                break;
            }
            reader.feed(chunk.constData(), got);
        }
        reader.finish();
        return comparison.difference();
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

// What an import can hold: it reads one chunk of text at a time but keeps every decoded
// record, about three quarters of the file's size; a quarter of the computer's memory leaves
// room for storing them.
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
// file of anything else costs one chunk of memory, not its size. The reader, given the same
// chunks, does the rest of the checking.
class ArchiveScan
{
public:
    void feed(const char* data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            // Inside a string a run of plain ASCII, as a picture's Base64 is, is passed over
            // eight bytes at a time.
            if (m_inString && !m_escape && m_need == 0 && m_position >= 3) {
                i += JsonStream::plainRun(data + i, size - i, true);
                if (i == size) {
                    break;
                }
            }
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
            refuseArchive(QStringLiteral("the top level is not an object"));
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
    [[noreturn]] static void notJson() { refuseArchive(QStringLiteral("not JSON")); }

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

// Reads `fd` (expected to hold `size`) chunk by chunk into `reader`, each chunk checked by the
// scan first. Only one chunk of text is held at a time.
void readScanned(ArchiveReader& reader, int fd, qint64 size, const BlogArchive::ImportHooks& hooks)
{
    ArchiveScan scan;
    QByteArray chunk(readChunk, Qt::Uninitialized);
    qint64 read = 0;
    for (;;) {
        if (hooks.cancelled && hooks.cancelled()) {
            throw ImportCancelled(QStringLiteral("import cancelled"));
        }
        const qint64 want = std::min<qint64>(readChunk, std::max<qint64>(size - read, 1));
        if (read + want > BlogArchive::largestImport()) {
            unreadable(QStringLiteral("the file grew past the largest archive this computer can import (") +
                       sizeText(BlogArchive::largestImport()) + QStringLiteral(")"));
        }
        const ssize_t got = ::read(fd, chunk.data(), static_cast<size_t>(want));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            unreadable(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (got == 0) {
            break;
        }
        scan.feed(chunk.constData(), got);
        reader.feed(chunk.constData(), got);
        read += got;
        if (hooks.progress) {
            hooks.progress(read, size);
        }
    }
    scan.finish();
    reader.finish();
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
    ArchiveAssembly assembly;
    ArchiveReader reader(assembly, Identities::Fresh);
    readScanned(reader, fd, size, hooks);
    return assembly.result();
}
