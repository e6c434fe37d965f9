// Reads a Hugo or Jekyll folder into a new blog, listing what it cannot carry.
#include "model/ImageInsertion.h"
#include "model/MarkdownFolderCommands.h"
#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "records/ImageCheck.h"
#include "records/ModelError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace MarkdownFolderCommands {

namespace {

using MarkdownFolder::FrontMatter;

// The front-matter keys an article carries; any other is listed.
const QSet<QString> carriedKeys{QStringLiteral("title"), QStringLiteral("date"),  QStringLiteral("draft"),
                                QStringLiteral("author"), QStringLiteral("slug"), QStringLiteral("uuid"),
                                QStringLiteral("published")};

// Case-insensitive, so Post.MD counts; used both to find posts and to keep post files out of a
// post's folder images.
bool isPostFile(const QString& name)
{
    return name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".markdown"), Qt::CaseInsensitive);
}

// A name this application can put into an <img> element and onto a server as it is.
bool plainImageName(const QString& name)
{
    // Whitespace, quotes, angle brackets, ?, #, %, parentheses and square brackets would each end
    // or bend an HTML attribute, a Markdown link or a URL, so takeImage renames a file whose name
    // holds any of them.
    static const QRegularExpression awkward(QStringLiteral(R"([\s"'<>?#%()\[\]])"));
    return ImageCheck::nameProblem(name).isEmpty() && !name.contains(awkward);
}

// The format the bytes are in, as a file name ending that Insert Image's encoder reads.
QString endingOf(const QByteArray& bytes)
{
    // Judged by the leading bytes only, not by the file's name, so a PNG saved as .jpg still gives
    // .png. Anything else gives empty, and encodeImage then sees a name with no known ending and
    // gives nothing.
    if (bytes.startsWith("\x89PNG")) {
        return QStringLiteral(".png");
    }
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return QStringLiteral(".jpg");
    }
    if (bytes.startsWith("GIF8")) {
        return QStringLiteral(".gif");
    }
    return QString();
}

// The span of the address alone inside the body, not of the whole element, so only the address is
// replaced.
struct Reference
{
    qsizetype start = 0;
    qsizetype length = 0;
};

// Where the body names images: <img src="…"> and ![…](…).
QList<Reference> imageReferences(const QString& body)
{
    // In the HTML form group 1 is the opening quote and the backreference ends the address at the
    // same quote, so src='a"b' keeps its double quote; the Markdown form takes the address after
    // an optional <, up to a ), a space or >, leaving out any title.
    static const QRegularExpression html(QStringLiteral(R"(<img\b[^>]*?\bsrc\s*=\s*(["'])(.*?)\1)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression markdown(QStringLiteral(R"(!\[[^\]]*\]\(\s*<?([^)\s>]+))"));
    QList<Reference> references;
    // Both forms are gathered and then sorted by start, so takeImages can walk the body once from
    // left to right.
    for (const auto& [form, group] : {std::pair{&html, 2}, std::pair{&markdown, 1}}) {
        auto matches = form->globalMatch(body);
        while (matches.hasNext()) {
            const QRegularExpressionMatch m = matches.next();
            references.append({m.capturedStart(group), m.capturedLength(group)});
        }
    }
    std::sort(references.begin(), references.end(),
              [](const Reference& a, const Reference& b) { return a.start < b.start; });
    return references;
}

// One reader per read: m_identities and m_imageNames hold for the whole blog, keeping identities
// and image names unique across posts, while m_taken holds for one post at a time.
class FolderReader
{
public:
    FolderReader(const QString& folder, std::function<bool()> cancelled);
    FolderRead read();

private:
    void readSite();
    QStringList postFiles() const;
    void readPost(const QString& relative);
    ArticlePtr articleOf(const QString& relative, const FrontMatter& front);
    DateTime dateOf(const QString& relative, const FrontMatter& front);
    Uuid identityOf(const QString& relative, const FrontMatter& front);
    QString takeImages(const QString& relative, const QString& body, const ArticlePtr& article);
    QString resolve(const QString& relative, const QString& source) const;
    QString takeImage(const QString& path, const ArticlePtr& article, const QString& shown);
    void takeFolderImages(const QString& relative, const FrontMatter& front, const ArticlePtr& article);
    bool inside(const QString& path) const;
    void note(const QString& relative, const QString& what) { m_problems.append(relative + QStringLiteral(": ") + what); }

    QDir m_root;
    QString m_canonicalRoot;
    Layout m_layout = Layout::Hugo;
    std::function<bool()> m_cancelled;
    BlogPtr m_blog = std::make_shared<Blog>();
    QStringList m_problems;
    QSet<Uuid> m_identities;
    QSet<QString> m_imageNames;
    QHash<QString, QString> m_taken; // canonical file path → image name, per article
};

// content/ is looked for first, so a folder holding both content/ and _posts/ is read as Hugo;
// exists() also accepts a file of that name.
FolderReader::FolderReader(const QString& folder, std::function<bool()> cancelled)
    : m_root(folder), m_canonicalRoot(QFileInfo(folder).canonicalFilePath()), m_cancelled(std::move(cancelled))
{
    if (!QFileInfo(folder).isDir()) {
        throw ModelError(QStringLiteral("“") + folder + QStringLiteral("” is not a folder."));
    }
    if (m_root.exists(QStringLiteral("content"))) {
        m_layout = Layout::Hugo;
    } else if (m_root.exists(QStringLiteral("_posts")) || m_root.exists(QStringLiteral("_drafts"))) {
        m_layout = Layout::Jekyll;
    } else {
        throw ModelError(QStringLiteral("“") + folder +
                         QStringLiteral("” is not a Hugo or Jekyll folder: it holds neither content/ nor _posts/."));
    }
}

// Cancellation is checked before each post, so the wait after cancelling is at most one post's
// reading, and nothing read so far is returned. The stable sort keeps posts of equal date in path
// order, as postFiles sorted them.
FolderRead FolderReader::read()
{
    readSite();
    for (const QString& relative : postFiles()) {
        if (m_cancelled && m_cancelled()) {
            throw ImportCancelled(QStringLiteral("The import was cancelled."));
        }
        readPost(relative);
    }
    // Newest first, as the store gives them.
    std::stable_sort(m_blog->articles.begin(), m_blog->articles.end(), [](const ArticlePtr& a, const ArticlePtr& b) {
        return a->publisheddate.secondsSinceReference() > b->publisheddate.secondsSinceReference();
    });
    return FolderRead{m_blog, m_problems};
}

void FolderReader::readSite()
{
    const bool hugo = m_layout == Layout::Hugo;
    const QStringList names = hugo ? QStringList{QStringLiteral("config.toml"), QStringLiteral("hugo.toml"),
                                                 QStringLiteral("config.yaml"), QStringLiteral("hugo.yaml"),
                                                 QStringLiteral("config.yml")}
                                   : QStringList{QStringLiteral("_config.yml"), QStringLiteral("_config.yaml")};
    FrontMatter config;
    // The first of these names that opens is read and the rest ignored, so config.toml wins over
    // hugo.toml; with none, every field below is empty.
    for (const QString& name : names) {
        QFile file(m_root.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            config = MarkdownFolder::readConfig(QString::fromUtf8(file.readAll()), name.endsWith(QLatin1String(".toml")));
            break;
        }
    }
    const auto field = [&config](const char* key) { return config.value(QString::fromLatin1(key)).value_or(QString()); };
    m_blog->title = field("title");
    m_blog->subtitle = hugo ? field("params.subtitle") : field("description");
    m_blog->author = hugo ? field("params.author") : field("author");
    const QString address = hugo ? field("baseURL") : field("url");
    // A bare "/" address is taken as no address; a missing title falls back to the folder's name,
    // which is also the nickname.
    m_blog->address = address == QLatin1String("/") ? QString() : address;
    m_blog->nickname = QFileInfo(m_root.absolutePath()).fileName();
    if (m_blog->title.isEmpty()) {
        m_blog->title = m_blog->nickname;
    }
}

// Walks content/ (Hugo) or _posts/ and _drafts/ (Jekyll) with their subfolders, sorting the
// relative paths so posts are read in the same order every time.
QStringList FolderReader::postFiles() const
{
    QStringList files;
    const QStringList tops = m_layout == Layout::Hugo ? QStringList{QStringLiteral("content")}
                                                       : QStringList{QStringLiteral("_posts"), QStringLiteral("_drafts")};
    for (const QString& top : tops) {
        QDirIterator it(m_root.filePath(top), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (isPostFile(path)) {
                files.append(m_root.relativeFilePath(path));
            }
        }
    }
    std::sort(files.begin(), files.end());
    // In a Hugo leaf bundle, everything beside index.md is the page's own: never a post.
    QSet<QString> bundles;
    for (const QString& file : std::as_const(files)) {
        if (QFileInfo(file).fileName() == QLatin1String("index.md")) {
            bundles.insert(QFileInfo(file).path() + QLatin1Char('/'));
        }
    }
    QStringList posts;
    for (const QString& file : std::as_const(files)) {
        // A file counts as a bundle's when its path starts with a bundle folder, at any depth:
        // with content/post/a/index.md, both content/post/a/notes.md and content/post/a/x/more.md
        // are dropped, while index.md itself stays.
        const bool inBundle = std::any_of(bundles.begin(), bundles.end(), [&file](const QString& bundle) {
            return file.startsWith(bundle) && QFileInfo(file).fileName() != QLatin1String("index.md");
        });
        if (!inBundle) {
            posts.append(file);
        }
    }
    return posts;
}

// An unreadable file is listed and skipped; other problems in a post are listed and the post is
// still carried. A name starting with _ (such as _index.md) is listed as a list page.
void FolderReader::readPost(const QString& relative)
{
    QFile file(m_root.filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        note(relative, QStringLiteral("could not be read: ") + file.errorString());
        return;
    }
    const FrontMatter front = MarkdownFolder::readPost(QString::fromUtf8(file.readAll()));
    if (QFileInfo(relative).fileName().startsWith(QLatin1Char('_'))) {
        note(relative, QStringLiteral("a list page, not carried."));
        return;
    }
    const ArticlePtr article = articleOf(relative, front);
    const QString body = MarkdownFolder::bodyFromGenerator(m_layout, front.body);
    for (const QString& tag : MarkdownFolder::generatorTags(m_layout, front.body)) {
        note(relative, QStringLiteral("the generator tag “") + tag + QStringLiteral("” was kept as text."));
    }
    // takeImages must come first: it clears and fills m_taken, which takeFolderImages reads to
    // skip files the text already named.
    article->markdowntext = takeImages(relative, body, article);
    takeFolderImages(relative, front, article);
    m_blog->articles.append(article);
}

// Every front-matter key outside carriedKeys, and every key the parser could not read, is listed.
ArticlePtr FolderReader::articleOf(const QString& relative, const FrontMatter& front)
{
    if (!front.present) {
        note(relative, QStringLiteral("no front matter."));
    }
    for (const auto& [key, value] : front.values) {
        if (!carriedKeys.contains(key)) {
            note(relative, QStringLiteral("the front matter field “") + key + QStringLiteral("” was not carried."));
        }
    }
    for (const QString& key : front.unread) {
        note(relative, QStringLiteral("the front matter field “") + key + QStringLiteral("” was not carried."));
    }
    QString title = front.value(QStringLiteral("title")).value_or(QString());
    if (!front.value(QStringLiteral("title"))) {
        const QFileInfo info(relative);
        // Without a title, an index.md is named after its folder and any other file after its name
        // without the last ending: notes.v2.md gives notes.v2.
        title = info.fileName() == QLatin1String("index.md") ? QFileInfo(info.path()).fileName() : info.completeBaseName();
        note(relative, QStringLiteral("no title: “") + title + QStringLiteral("” was used."));
    }
    bool draft = m_layout == Layout::Jekyll && relative.startsWith(QLatin1String("_drafts/"));
    const std::optional<bool> draftFlag = MarkdownFolder::flagOf(front.value(QStringLiteral("draft")).value_or(QString()));
    const std::optional<bool> publishedFlag =
        MarkdownFolder::flagOf(front.value(QStringLiteral("published")).value_or(QString()));
    // Any one of three makes a draft: a Jekyll post under _drafts/, draft set true, or published
    // set false; a flag flagOf gives nothing for counts as unset.
    draft = draft || draftFlag.value_or(false) || !publishedFlag.value_or(true);
    // A post without its own author takes the one read from the site configuration.
    const QString author = front.value(QStringLiteral("author")).value_or(m_blog->author);
    // The text is left empty here; readPost fills it once the images are taken.
    auto article = std::make_shared<Article>(identityOf(relative, front), title, author, m_blog->uuid, QString(),
                                             dateOf(relative, front), !draft);
    article->blog = m_blog;
    return article;
}

DateTime FolderReader::dateOf(const QString& relative, const FrontMatter& front)
{
    // Tried in order: the front-matter date if it parses and can be stored, then a day in the file
    // name at midnight UTC, then the present moment, listed. A date that cannot be read is listed
    // even when the file name then gives a day.
    std::optional<QDateTime> date;
    const std::optional<QString> text = front.value(QStringLiteral("date"));
    if (text) {
        date = MarkdownFolder::parseDate(*text);
        if (!date || !DateTime::fromQDateTime(*date).isStorable()) {
            date.reset();
            note(relative, QStringLiteral("the date “") + *text + QStringLiteral("” could not be read."));
        }
    }
    if (!date) {
        if (const std::optional<QDate> day = MarkdownFolder::dayOfFileName(QFileInfo(relative).fileName())) {
            date = QDateTime(*day, QTime(0, 0), Qt::UTC);
        }
    }
    if (!date) {
        note(relative, QStringLiteral("no date: dated now."));
        return DateTime::fromUnixSeconds(double(QDateTime::currentSecsSinceEpoch()));
    }
    return DateTime::fromQDateTime(*date);
}

Uuid FolderReader::identityOf(const QString& relative, const FrontMatter& front)
{
    // A fresh identity is made first and kept unless the front matter gives a readable, non-null
    // one no earlier post has; whichever is chosen is recorded, so no later post can take a made
    // one either.
    Uuid id = Uuid::create();
    if (const std::optional<QString> text = front.value(QStringLiteral("uuid"))) {
        const std::optional<Uuid> given = Uuid::fromText(*text);
        if (!given || given->isNull()) {
            note(relative, QStringLiteral("the uuid “") + *text + QStringLiteral("” is not one: a new one was given."));
        } else if (m_identities.contains(*given)) {
            note(relative, QStringLiteral("the uuid ") + given->text() +
                               QStringLiteral(" is another post's too: a new one was given."));
        } else {
            id = *given;
        }
    }
    m_identities.insert(id);
    return id;
}

QString FolderReader::takeImages(const QString& relative, const QString& body, const ArticlePtr& article)
{
    // Addresses starting with a scheme such as https:, with //, with # or with IMAGEDIR/ are left
    // as written, as are those holding template code ({{ or {%).
    static const QRegularExpression remote(QStringLiteral(R"(^([a-zA-Z][a-zA-Z0-9+.-]*:|//|#|IMAGEDIR/))"));
    m_taken.clear();
    QString out;
    qsizetype done = 0;
    for (const Reference& reference : imageReferences(body)) {
        const QString source = body.mid(reference.start, reference.length);
        // done only moves past replaced addresses, so a reference that starts inside one is
        // skipped.
        if (reference.start < done || source.contains(remote) || source.contains(QLatin1String("{{")) ||
            source.contains(QLatin1String("{%"))) {
            continue;
        }
        const QString path = resolve(relative, source);
        // Not found inside the folder: listed, and the reference left as written; a file takeImage
        // refuses has been listed there and is left as written too.
        if (path.isEmpty()) {
            note(relative, QStringLiteral("the image “") + source + QStringLiteral("” was not found; its reference was kept."));
            continue;
        }
        const QString name = takeImage(path, article, source);
        if (name.isEmpty()) {
            continue;
        }
        // Only the address is swapped and the element around it kept: ![a](pic.png) becomes
        // ![a](IMAGEDIR/pic.png) when the image keeps its name.
        out += body.mid(done, reference.start - done) + QStringLiteral("IMAGEDIR/") + name;
        done = reference.start + reference.length;
    }
    return out + body.mid(done);
}

// The file a relative (or site-rooted) image address names, inside the folder; empty if none.
QString FolderReader::resolve(const QString& relative, const QString& source) const
{
    // The query and fragment are cut off and percent escapes decoded: "my%20pic.png?v=2" gives "my
    // pic.png".
    QString path = QUrl::fromPercentEncoding(source.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0).toUtf8());
    QStringList candidates;
    // A site-rooted address is looked for in Hugo's static/ first, then under the root; any other
    // is looked for beside the post first, then (Hugo) under static/.
    if (path.startsWith(QLatin1Char('/'))) {
        if (m_layout == Layout::Hugo) {
            candidates.append(m_root.filePath(QStringLiteral("static") + path));
        }
        candidates.append(m_root.filePath(path.mid(1)));
    } else {
        candidates.append(m_root.filePath(QFileInfo(relative).path() + QLatin1Char('/') + path));
        if (m_layout == Layout::Hugo) {
            candidates.append(m_root.filePath(QStringLiteral("static/") + path));
        }
    }
    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        // The canonical path resolves links and ../ steps, so a candidate that leads out of the
        // folder is refused; that canonical path is also the key m_taken uses.
        if (info.isFile() && inside(info.canonicalFilePath())) {
            return info.canonicalFilePath();
        }
    }
    return QString();
}

bool FolderReader::inside(const QString& path) const
{
    // The added / keeps a sibling such as /sites/blog2 from counting as inside /sites/blog; the
    // root itself and a missing file (empty canonical path) are not inside.
    return !path.isEmpty() && path.startsWith(m_canonicalRoot + QLatin1Char('/'));
}

// The picture at `path` re-encoded into an image of the article, as Insert Image takes one in
// (a plain JPEG as it is);
// gives its name, or empty (and says why) when it is no picture that can be taken.
QString FolderReader::takeImage(const QString& path, const ArticlePtr& article, const QString& shown)
{
    // Cached per post, refusals included (as empty), so a file named twice is taken or listed
    // once.
    if (m_taken.contains(path)) {
        return m_taken.value(path);
    }
    // The size comes from the file's header through QImageReader, so a picture that is too large
    // is refused before it is loaded.
    const QSize pixels = QImageReader(path).size();
    const QString tooBig = ImageCheck::sizeProblem(pixels.width(), pixels.height());
    std::optional<ImageInsertion::LoadedImage> loaded;
    std::optional<QByteArray> bytes;
    if (tooBig.isEmpty() && (loaded = ImageInsertion::load(path))) {
        // A JPEG that holds nothing but its picture (as this application exports them) is taken
        // as it is: compressing it again would lose more of it and change it at every round trip.
        bytes = ImageCheck::isPlainJpeg(loaded->fileBytes)
                    ? loaded->fileBytes
                    : ImageInsertion::encodeImage(QStringLiteral("image") + endingOf(loaded->fileBytes), *loaded);
    }
    // Fails when the picture is too large, cannot be loaded or cannot be encoded; the note gives
    // the path from the folder's root, not from the post.
    if (!bytes) {
        note(m_root.relativeFilePath(path), QStringLiteral("the image “") + shown + QStringLiteral("” was not carried: ") +
                                                (tooBig.isEmpty() ? QStringLiteral("it is no PNG, JPEG or GIF picture.") : tooBig));
        m_taken.insert(path, QString());
        return QString();
    }
    QString name = QFileInfo(path).fileName();
    // The file's own name is kept when plain and not yet used anywhere in the blog; otherwise the
    // image is named from the article's title and a UUID.
    if (!plainImageName(name) || m_imageNames.contains(name)) {
        name = ImageInsertion::imageName(article->title);
    }
    m_imageNames.insert(name);
    m_taken.insert(path, name);
    // The image takes the article's identity as it is now; renewHeldIdentities, if it later
    // changes that identity, sets the image's to match.
    article->images.append(std::make_shared<Image>(Uuid::create(), article->uuid, name, *bytes));
    return name;
}

// The files kept with the post (a Hugo bundle's, or Jekyll's assets/<slug>/) that its text does
// not name: pictures become its images too, anything else is listed.
void FolderReader::takeFolderImages(const QString& relative, const FrontMatter& front, const ArticlePtr& article)
{
    // Hugo: only a leaf bundle's index.md has such files, in its folder. Jekyll: assets/<slug>,
    // the slug from the front matter or else the file name with a leading day's first 11
    // characters dropped: 2021-03-04-trip.md gives assets/trip.
    QString folder;
    if (m_layout == Layout::Hugo) {
        if (QFileInfo(relative).fileName() != QLatin1String("index.md")) {
            return;
        }
        folder = QFileInfo(relative).path();
    } else {
        QString slug = front.value(QStringLiteral("slug")).value_or(QString());
        if (slug.isEmpty()) {
            slug = QFileInfo(relative).completeBaseName();
            if (MarkdownFolder::dayOfFileName(slug)) {
                slug = slug.mid(11);
            }
        }
        folder = QStringLiteral("assets/") + slug;
    }
    // A missing folder yields no files. Paths are made canonical and sorted so images are taken in
    // a fixed order; a file that is no picture is listed by takeImage.
    QDirIterator it(m_root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        files.append(QFileInfo(it.next()).canonicalFilePath());
    }
    std::sort(files.begin(), files.end());
    for (const QString& path : std::as_const(files)) {
        // Skipped: files the text already named, post files, and files that lead out of the
        // folder.
        if (m_taken.contains(path) || isPostFile(path) || !inside(path)) {
            continue;
        }
        takeImage(path, article, QFileInfo(path).fileName());
    }
}

} // namespace

// A fresh reader each call, so nothing carries over between reads; the constructor throws before
// any post is read when the folder is not one.
FolderRead readFolder(const QString& folder, const std::function<bool()>& cancelled)
{
    return FolderReader(folder, cancelled).read();
}

} // namespace MarkdownFolderCommands
