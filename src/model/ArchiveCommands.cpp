#include "model/ArchiveCommands.h"

#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

namespace ArchiveCommands {

QString exportPath(const QString& chosenPath)
{
    if (chosenPath.endsWith(QLatin1String(".json"))) {
        return chosenPath;
    }
    return chosenPath + QStringLiteral(".json");
}

void exportBlog(WindowOperations& window, const QString& chosenPath)
{
    const BlogPtr blog = window.model().currentBlog;
    if (!blog) {
        return;
    }
    // A save point: the archive holds what is on screen.
    window.saveCurrentEdits();
    const QString path = exportPath(chosenPath);
    const BlogArchive::Export result = BlogArchive::exportToFile(*blog, path);
    switch (result.outcome) {
    case BlogArchive::Export::Outcome::Verified:
        window.showAlert(QStringLiteral("File exported to: ") + path,
                         QStringLiteral("Verified: the file was read back and holds the blog exactly, "
                                        "with ") +
                             QString::number(result.articles) +
                             (result.articles == 1 ? QStringLiteral(" article and ")
                                                   : QStringLiteral(" articles and ")) +
                             QString::number(result.images) +
                             (result.images == 1 ? QStringLiteral(" image.") : QStringLiteral(" images.")));
        break;
    case BlogArchive::Export::Outcome::WriteFailed:
        window.showAlert(QStringLiteral("File exported to: ") + path,
                         QStringLiteral("The file could not be written: ") + result.detail);
        break;
    case BlogArchive::Export::Outcome::Mismatch:
        window.showError(QStringLiteral("Error exporting blog: the written file does not read back as "
                                        "the blog (") +
                         result.detail + QStringLiteral("); any earlier file at ") + path +
                         QStringLiteral(" was kept."));
        break;
    }
}

namespace {

// Stores the imported blog's records; the first image or support file that cannot be stored
// ends it. Articles report their own failures and the rest goes on.
void storeChildren(WindowOperations& window, const Blog& blog)
{
    SqliteDB& db = *window.model().db;
    try {
        for (const ArticlePtr& article : blog.articles) {
            window.saveArticle(article);
            for (const ImagePtr& image : std::as_const(article->images)) {
                db.saveImageRecord(*image);
            }
        }
        for (const FilePtr& file : {blog.css, blog.html, blog.engine}) {
            if (file) {
                db.saveFileRecord(*file);
            }
        }
    } catch (const std::exception& e) {
        window.showError(QStringLiteral("Error importing blog: ") + printedError(e));
    }
}

} // namespace

void importBlog(WindowOperations& window, const QString& chosenPath,
                const NewBlog::SettingsOpener& openSettings)
{
    BlogPtr blog;
    try {
        blog = BlogArchive::importFromFile(chosenPath);
    } catch (const std::exception&) {
        window.showFailure(QStringLiteral("Error importing blog"));
        window.reloadOutline();
        return;
    }
    if (blog) {
        NewBlog::run(window, blog, std::nullopt, openSettings);
        storeChildren(window, *blog);
    }
    window.reloadOutline();
}

} // namespace ArchiveCommands
