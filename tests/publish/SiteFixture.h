/*
 * Builds a sample blog from the application's own templates and fills it with thirteen dated
 * articles. One of them is a tour of every format, which points at a bundled SVG image. It then
 * writes the whole published site into the blog's remoteroot folder on this machine. Callers use
 * blogWithTemplates, then addShowcaseArticles, then publishSite. publishSite itself prepares the
 * support files before it reads their filtered text.
 */
#pragma once

// A blog rendered by the real rendering code into a folder laid out like its server
// (<remoteroot>/index.html, styles.css, blogengine.php, rss.xml, articles/, images/).

#include "RenderFixtures.h"
#include "platform/Resources.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "publish/SupportFiles.h"
#include "records/File.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace site {

using namespace renderfixtures;

inline bool writeText(const QString& path, const QByteArray& bytes)
{
    // Creates any missing parent folders so that paths under articles/ or images/ can be written
    // into an empty root. The mkpath result is not checked: a failure shows up as the open below
    // failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate keeps a shorter rewrite from leaving the tail of an older file behind, and success
    // requires every byte to be written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A blog with the application's own templates as its support files.
inline BlogPtr blogWithTemplates(const QString& address, const QString& remoteroot)
{
    auto blog = makeBlog(address);
    blog->title = QStringLiteral("Field Notes");
    blog->subtitle = QStringLiteral("Small observations, written down");
    blog->author = QStringLiteral("Ann Example");
    blog->remoteroot = remoteroot;
    blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName,
                                        Resources::read(File::htmlName).text);
    blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName,
                                       Resources::read(File::cssName).text);
    // The engine starts with empty text, and publishSite writes whatever its filteredtext holds
    // after prepareSupportFiles.
    blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName, QString());
    return blog;
}

inline const QString tourTitle = QStringLiteral("A tour of the formats");

inline const QString tourMarkdown =
    QStringLiteral("Everything the editor understands, on one page. Here is a sunrise:\n"
                   "\n"
                   "<img src=\"IMAGEDIR/sunrise.svg\" alt=\"A sunrise over hills\">\n"
                   "\n"
                   "## A table\n"
                   "\n"
                   "| Bird | Seen | Count |\n"
                   "|:-----|:----:|------:|\n"
                   "| Robin | garden | 3 |\n"
                   "| Heron | river | 1 |\n"
                   "| Starling | everywhere | 240 |\n"
                   "\n"
                   "## Some code\n"
                   "\n"
                   "```cpp\n"
                   "int main()\n"
                   "{\n"
                   "    return answer(6, 7); // 42\n"
                   "}\n"
                   "```\n"
                   "\n"
                   "> A quotation stands apart,\n"
                   "> in its own voice.\n"
                   "\n"
                   "1. First, *emphasis* and **strength**\n"
                   "2. Then ~~mistakes~~ and `inline code`\n"
                   "   - nested\n"
                   "   - lists\n"
                   "\n"
                   "A [reference link][ref] and www.example.org.\n"
                   "\n"
                   "[ref]: https://example.org/ref\n");

inline const QByteArray sunriseSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"300\" viewBox=\"0 0 640 "
    "300\">"
    "<defs><linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#f6b26b\"/><stop offset=\"1\" stop-color=\"#fde9c9\"/>"
    "</linearGradient></defs>"
    "<rect width=\"640\" height=\"300\" fill=\"url(#sky)\"/>"
    "<circle cx=\"320\" cy=\"210\" r=\"70\" fill=\"#f4772a\"/>"
    "<path d=\"M0 230 Q160 170 320 230 T640 220 V300 H0 Z\" fill=\"#3d6b4f\"/>"
    "</svg>";

// Twelve short notes, one a day from 1 March 2024, then the tour on 20 March: thirteen
// articles, the blog's list newest first as the model keeps it.
inline void addShowcaseArticles(const BlogPtr& blog)
{
    for (int day = 1; day <= 12; ++day) {
        // The day is zero-padded to 12 digits, so day 3 gives the UUID
        // 00000000-0000-4000-8000-000000000003.
        const QString uuid =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(day, 12, 10, QLatin1Char('0'));
        auto article = addArticle(blog, uuid, QStringLiteral("Note %1").arg(day),
                                  QStringLiteral("Short note number %1.").arg(day),
                                  utcDate(2024, 3, day, 9, 30, 0));
        // The new article is taken to sit last, and moving it to the front keeps the list newest
        // first. After day 12 the order is Note 12, Note 11, …, Note 1.
        blog->articles.move(blog->articles.size() - 1, 0);
    }
    addArticle(blog, QStringLiteral("7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C"), tourTitle,
               tourMarkdown, utcDate(2024, 3, 20, 18, 45, 0));
    // The tour, dated 20 March, is newer than every note and so goes to the front as well.
    blog->articles.move(blog->articles.size() - 1, 0);
}

// Writes everything publishing would put on the server; the engine comes from the resources.
inline bool publishSite(const Blog& blog)
{
    // filteredtext is dereferenced for all three support files below, so they must be prepared
    // before any write.
    prepareSupportFiles(blog);
    const QString root = blog.remoteroot;
    // The && chain stops at the first failed write and skips the remaining files.
    bool ok =
        writeText(root + QStringLiteral("/index.html"), blog.html->filteredtext->toUtf8()) &&
        writeText(root + QStringLiteral("/styles.css"), blog.css->filteredtext->toUtf8()) &&
        writeText(root + QStringLiteral("/blogengine.php"), blog.engine->filteredtext->toUtf8()) &&
        writeText(root + QStringLiteral("/rss.xml"), rssText(blog).toUtf8()) &&
        writeText(root + QStringLiteral("/images/sunrise.svg"), sunriseSvg);
    for (const ArticlePtr& article : blog.articles) {
        // Once ok is false, the short-circuit skips every later fragment write. Each article goes
        // to the path remotePath gives it.
        ok = ok && writeText(remotePath(*article), articleFragment(blog, *article).toUtf8());
    }
    return ok;
}

} // namespace site
