#include "records/BlogArchive.h"

#include "platform/DebugLog.h"
#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

// --- writing ---------------------------------------------------------------------------------

QJsonObject fileObject(const File& file)
{
    QJsonObject object{{QStringLiteral("uuid"), file.uuid.text()},
                       {QStringLiteral("bloguuid"), file.bloguuid.text()},
                       {QStringLiteral("filename"), file.filename},
                       {QStringLiteral("filetext"), file.filetext}};
    if (file.filteredtext) {
        object.insert(QStringLiteral("filteredtext"), *file.filteredtext);
    }
    return object;
}

QJsonObject imageObject(const Image& image)
{
    // toBase64 pads with '=' and never breaks lines.
    return {{QStringLiteral("uuid"), image.uuid.text()},
            {QStringLiteral("articleuuid"), image.articleuuid.text()},
            {QStringLiteral("name"), image.name},
            {QStringLiteral("imagedata"), QString::fromLatin1(image.imagedata.toBase64())}};
}

QJsonObject articleObject(const Article& article)
{
    QJsonArray images;
    for (const ImagePtr& image : article.images) {
        images.append(imageObject(*image));
    }
    // The date goes out as the double itself; the writer prints the shortest text that
    // reads back to the same value, so nothing is lost.
    return {{QStringLiteral("uuid"), article.uuid.text()},
            {QStringLiteral("bloguuid"), article.bloguuid.text()},
            {QStringLiteral("title"), article.title},
            {QStringLiteral("author"), article.author},
            {QStringLiteral("markdowntext"), article.markdowntext},
            {QStringLiteral("publisheddate"), article.publisheddate.secondsSinceReference()},
            {QStringLiteral("published"), article.published},
            {QStringLiteral("images"), images}};
}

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

// The identifier is only checked: every record gets a fresh one.
void checkIdentifier(const QJsonObject& object, const QString& key)
{
    if (!Uuid::fromText(text(object, key))) {
        invalid(QStringLiteral("malformed identifier in \"") + key + QStringLiteral("\""));
    }
}

ImagePtr readImage(const QJsonObject& object, const Uuid& articleId)
{
    checkIdentifier(object, QStringLiteral("uuid"));
    checkIdentifier(object, QStringLiteral("articleuuid"));
    const QString name = text(object, QStringLiteral("name"));
    if (!BlogArchive::isSafeImageName(name)) {
        invalid(QStringLiteral("unusable image name \"") + name + QStringLiteral("\""));
    }
    const QString data = text(object, QStringLiteral("imagedata"));
    auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        invalid(QStringLiteral("image data of \"") + name + QStringLiteral("\" is not Base64"));
    }
    return std::make_shared<Image>(Uuid::create(), articleId, name, std::move(*decoded));
}

ArticlePtr readArticle(const QJsonObject& object, const BlogPtr& blog)
{
    checkIdentifier(object, QStringLiteral("uuid"));
    checkIdentifier(object, QStringLiteral("bloguuid"));
    const QString title = text(object, QStringLiteral("title"));
    const QString author = text(object, QStringLiteral("author"));
    const QString markdown = text(object, QStringLiteral("markdowntext"));
    const double date =
        required(object, QStringLiteral("publisheddate"), QJsonValue::Double).toDouble();
    const bool published =
        required(object, QStringLiteral("published"), QJsonValue::Bool).toBool();

    auto article = std::make_shared<Article>(Uuid::create(), title, author, blog->uuid, markdown,
                                             DateTime(date), published);
    article->blog = blog;
    const QJsonValue images = optional(object, QStringLiteral("images"), QJsonValue::Array);
    for (const QJsonValue& image : images.toArray()) {
        if (!image.isObject()) {
            invalid(QStringLiteral("an image is not an object"));
        }
        article->images.append(readImage(image.toObject(), article->uuid));
    }
    return article;
}

FilePtr readFile(const QJsonObject& blogObject, const QString& key, const Uuid& blogId)
{
    const QJsonValue value = optional(blogObject, key, QJsonValue::Object);
    if (value.isUndefined()) {
        return nullptr;
    }
    const QJsonObject object = value.toObject();
    checkIdentifier(object, QStringLiteral("uuid"));
    checkIdentifier(object, QStringLiteral("bloguuid"));
    auto file = std::make_shared<File>(Uuid::create(), blogId,
                                       text(object, QStringLiteral("filename")),
                                       text(object, QStringLiteral("filetext")));
    const QJsonValue filtered = optional(object, QStringLiteral("filteredtext"), QJsonValue::String);
    if (!filtered.isUndefined()) {
        file->filteredtext = filtered.toString();
    }
    return file;
}

} // namespace

QByteArray BlogArchive::encode(const Blog& blog)
{
    QJsonObject object{{QStringLiteral("uuid"), blog.uuid.text()},
                       {QStringLiteral("nickname"), blog.nickname},
                       {QStringLiteral("title"), blog.title},
                       {QStringLiteral("subtitle"), blog.subtitle},
                       {QStringLiteral("author"), blog.author},
                       {QStringLiteral("address"), blog.address},
                       {QStringLiteral("hostname"), blog.hostname},
                       {QStringLiteral("remoteroot"), blog.remoteroot},
                       {QStringLiteral("loginname"), blog.loginname},
                       {QStringLiteral("publickeypath"), blog.publickeypath},
                       {QStringLiteral("privatekeypath"), blog.privatekeypath}};
    {
        QJsonArray articles;
        for (const ArticlePtr& article : blog.articles) {
            articles.append(articleObject(*article));
        }
        object.insert(QStringLiteral("articles"), articles);
    }
    if (blog.html) {
        object.insert(QStringLiteral("html"), fileObject(*blog.html));
    }
    if (blog.css) {
        object.insert(QStringLiteral("css"), fileObject(*blog.css));
    }
    if (blog.engine) {
        object.insert(QStringLiteral("engine"), fileObject(*blog.engine));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

BlogPtr BlogArchive::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        invalid(QStringLiteral("not JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        invalid(QStringLiteral("the top level is not an object"));
    }
    const QJsonObject object = document.object();

    auto blog = std::make_shared<Blog>(); // a fresh identity
    checkIdentifier(object, QStringLiteral("uuid"));
    blog->nickname = text(object, QStringLiteral("nickname")) + QStringLiteral(" - NEW");
    blog->title = text(object, QStringLiteral("title"));
    blog->subtitle = text(object, QStringLiteral("subtitle"));
    blog->author = text(object, QStringLiteral("author"));
    blog->address = text(object, QStringLiteral("address"));
    blog->hostname = text(object, QStringLiteral("hostname"));
    blog->remoteroot = text(object, QStringLiteral("remoteroot"));
    blog->loginname = text(object, QStringLiteral("loginname"));
    blog->publickeypath = text(object, QStringLiteral("publickeypath"));
    blog->privatekeypath = text(object, QStringLiteral("privatekeypath"));

    blog->css = readFile(object, QStringLiteral("css"), blog->uuid);
    blog->html = readFile(object, QStringLiteral("html"), blog->uuid);
    blog->engine = readFile(object, QStringLiteral("engine"), blog->uuid);

    const QJsonValue articles = optional(object, QStringLiteral("articles"), QJsonValue::Array);
    for (const QJsonValue& article : articles.toArray()) {
        if (!article.isObject()) {
            invalid(QStringLiteral("an article is not an object"));
        }
        blog->articles.append(readArticle(article.toObject(), blog));
    }
    return blog;
}

void BlogArchive::exportToFile(const Blog& blog, const QString& path)
{
    const QByteArray text = encode(blog);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        debugLog(QStringLiteral("Blog: write to file error"));
    }
}

BlogPtr BlogArchive::importFromFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        return nullptr;
    }
    QByteArray bytes;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            debugLog(QStringLiteral("Blog: import blog from file error: ") + file.errorString());
            throw ArchiveError(file.errorString());
        }
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            debugLog(QStringLiteral("Blog: import blog from file error: ") + file.errorString());
            throw ArchiveError(file.errorString());
        }
    }
    return decode(bytes);
}

bool BlogArchive::isSafeImageName(const QString& name)
{
    // The name becomes a file in the preview folder and a path under the remote images
    // folder, so it must stay one plain file name.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}
