// Reading an archive piece by piece into checked records.
#include "records/ArchiveReader.h"

#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/ImageCheck.h"

namespace {

// A required key: present, not null, of the given type.
QJsonValue required(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        refuseArchive(QStringLiteral("missing \"") + key + QStringLiteral("\""));
    }
    if (value.type() != type) {
        refuseArchive(QStringLiteral("wrong type of \"") + key + QStringLiteral("\""));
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
        refuseArchive(QStringLiteral("wrong type of \"") + key + QStringLiteral("\""));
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
        refuseArchive(QStringLiteral("malformed identifier in \"") + key + QStringLiteral("\""));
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
        refuseArchive(QStringLiteral("the \"") + key + QStringLiteral("\" file is not named \"") + filename +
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

// Runs a step of the JSON reading; text that is no JSON is no archive either.
template <typename Step>
void refusingSyntaxErrors(Step step)
{
    try {
        step();
    } catch (const JsonStream::SyntaxError& e) {
        refuseArchive(QStringLiteral("not JSON: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

ArchiveReader::ArchiveReader(Records& records, BlogArchive::Identities identities)
    : m_records(records), m_identities(identities), m_json(*this), m_blog(std::make_shared<Blog>())
{
}

void ArchiveReader::feed(const char* data, qsizetype size)
{
    refusingSyntaxErrors([&] { m_json.feed(data, size); });
}

void ArchiveReader::finish()
{
    refusingSyntaxErrors([&] { m_json.finish(); });
}

void ArchiveReader::beginObject()
{
    begin(true);
}

void ArchiveReader::beginArray()
{
    begin(false);
}

void ArchiveReader::begin(bool object)
{
    Frame frame;
    frame.role = roleOfNext(object);
    frame.array = !object;
    if (frame.role == Role::Article) {
        m_articleId = Uuid::create();
    } else if (frame.role == Role::Image) {
        m_imageData.reset();
    }
    m_frames.push_back(std::move(frame));
}

// What the object or array beginning now holds, by where it stands.
ArchiveReader::Role ArchiveReader::roleOfNext(bool object) const
{
    if (m_frames.empty()) {
        if (!object) {
            refuseArchive(QStringLiteral("the top level is not an object"));
        }
        return Role::Root;
    }
    const Frame& parent = m_frames.back();
    switch (parent.role) {
    case Role::Root:
        return !object && parent.key == QLatin1String("articles") ? Role::Articles : Role::Plain;
    case Role::Article:
        return !object && parent.key == QLatin1String("images") ? Role::Images : Role::Plain;
    case Role::Articles:
    case Role::Images:
        if (!object) {
            refuseOtherThanObjectsIn(parent.role);
        }
        return parent.role == Role::Articles ? Role::Article : Role::Image;
    default: return Role::Plain;
    }
}

// The lists of articles and images hold objects only.
void ArchiveReader::refuseOtherThanObjectsIn(Role list)
{
    if (list == Role::Articles) {
        refuseArchive(QStringLiteral("an article is not an object"));
    }
    if (list == Role::Images) {
        refuseArchive(QStringLiteral("an image is not an object"));
    }
}

void ArchiveReader::end()
{
    Frame frame = std::move(m_frames.back());
    m_frames.pop_back();
    switch (frame.role) {
    case Role::Plain:
        insert(m_frames.back(), frame.array ? QJsonValue(frame.elements) : QJsonValue(frame.object));
        break;
    case Role::Image: m_records.image(readImage(frame.object)); break;
    case Role::Article: m_records.article(readArticle(frame.object)); break;
    case Role::Root:
        readBlog(frame.object);
        m_records.blog(m_blog);
        break;
    default: break; // the lists of articles and images: their records went on already
    }
}

void ArchiveReader::key(const QString& name)
{
    m_frames.back().key = name;
}

void ArchiveReader::value(const QJsonValue& scalar)
{
    if (m_frames.empty()) {
        refuseArchive(QStringLiteral("the top level is not an object"));
    }
    refuseOtherThanObjectsIn(m_frames.back().role);
    insert(m_frames.back(), scalar);
}

void ArchiveReader::insert(Frame& frame, const QJsonValue& value)
{
    if (frame.array) {
        frame.elements.append(value);
    } else {
        frame.object.insert(frame.key, value);
    }
}

// An image's data is decoded as it is read, never kept as text.
bool ArchiveReader::streamsString()
{
    return !m_frames.empty() && m_frames.back().role == Role::Image &&
           m_frames.back().key == QLatin1String("imagedata");
}

void ArchiveReader::stringPiece(const char* utf8, qsizetype size)
{
    m_decoder.feed(utf8, size);
}

void ArchiveReader::stringEnd()
{
    m_imageData = m_decoder.finish();
    // Stands for the text, so the image's members are checked as any others.
    insert(m_frames.back(), QJsonValue(QString()));
}

ImagePtr ArchiveReader::readImage(const QJsonObject& object)
{
    const bool kept = m_identities == BlogArchive::Identities::Kept;
    const Uuid id = identity(object, m_identities);
    const Uuid archivedOwner = identifier(object, QStringLiteral("articleuuid"));
    const QString name = text(object, QStringLiteral("name"));
    text(object, QStringLiteral("imagedata"));
    if (!m_imageData) {
        refuseArchive(QStringLiteral("image data of \"") + ImageCheck::shownName(name) + QStringLiteral("\" is not Base64"));
    }
    // An imported image goes to the server's images/ folder when the blog is published. What
    // the application wrote itself (read back, the trash) is taken as it is.
    const QString why = kept ? pathProblem(name) : ImageCheck::problem(name, *m_imageData);
    if (!why.isEmpty()) {
        refuseArchive(QStringLiteral("image \"") + ImageCheck::shownName(name) + QStringLiteral("\": ") + why);
    }
    QByteArray bytes = std::move(*m_imageData);
    m_imageData.reset();
    return std::make_shared<Image>(id, kept ? archivedOwner : m_articleId, name, std::move(bytes));
}

ArticlePtr ArchiveReader::readArticle(const QJsonObject& object)
{
    const bool kept = m_identities == BlogArchive::Identities::Kept;
    const Uuid archived = identifier(object, QStringLiteral("uuid"));
    const Uuid archivedOwner = identifier(object, QStringLiteral("bloguuid"));
    const QString title = text(object, QStringLiteral("title"));
    const QString author = text(object, QStringLiteral("author"));
    const QString markdown = text(object, QStringLiteral("markdowntext"));
    const double date =
        required(object, QStringLiteral("publisheddate"), QJsonValue::Double).toDouble();
    // An imported date must be one the store can write and read back.
    if (!kept && !DateTime(date).isStorable()) {
        refuseArchive(QStringLiteral("the date of \"") + title + QStringLiteral("\" is outside the years 1 to 9999"));
    }
    const bool published =
        required(object, QStringLiteral("published"), QJsonValue::Bool).toBool();
    // Read as a list when present; anything else there is refused.
    optional(object, QStringLiteral("images"), QJsonValue::Array);

    auto article = std::make_shared<Article>(kept ? archived : m_articleId, title, author,
                                             kept ? archivedOwner : m_blog->uuid, markdown,
                                             DateTime(date), published);
    article->blog = m_blog;
    return article;
}

void ArchiveReader::readBlog(const QJsonObject& object)
{
    Blog& blog = *m_blog;
    const Uuid archived = identifier(object, QStringLiteral("uuid"));
    if (m_identities == BlogArchive::Identities::Kept) {
        blog.uuid = archived;
    }
    blog.nickname = text(object, QStringLiteral("nickname"));
    if (m_identities == BlogArchive::Identities::Fresh) {
        blog.nickname += QStringLiteral(" - NEW");
    }
    blog.title = text(object, QStringLiteral("title"));
    blog.subtitle = text(object, QStringLiteral("subtitle"));
    blog.author = text(object, QStringLiteral("author"));
    blog.address = text(object, QStringLiteral("address"));
    blog.hostname = text(object, QStringLiteral("hostname"));
    blog.remoteroot = text(object, QStringLiteral("remoteroot"));
    blog.loginname = text(object, QStringLiteral("loginname"));
    blog.publickeypath = text(object, QStringLiteral("publickeypath"));
    blog.privatekeypath = text(object, QStringLiteral("privatekeypath"));
    optional(object, QStringLiteral("articles"), QJsonValue::Array);

    blog.css = readFile(object, QStringLiteral("css"), File::cssName, blog.uuid, m_identities);
    blog.html = readFile(object, QStringLiteral("html"), File::htmlName, blog.uuid, m_identities);
    blog.engine = readFile(object, QStringLiteral("engine"), File::engineName, blog.uuid, m_identities);
}
