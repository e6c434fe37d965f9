/*
 * Builds a blog for the new-blog and copy commands and takes it through loading missing support
 * files, the settings sheet and, once the sheet is saved, adding, selecting and storing it. copyOf
 * gives the copy a new identity, no articles, its own support-file objects, and an address and
 * remote folder whose last component becomes NEWBLOG. settingsSaved runs after any settings sheet
 * is saved; its completion argument is what openSheet passes, so a new blog joins the model only
 * there.
 */
#include "model/NewBlog.h"

#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Keychain.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"

#include <QUrl>

namespace {

// Put in place of the source's last address and folder component by both copied* functions.
const QString placeholder = QStringLiteral("NEWBLOG");

// The text up to and including the "/" before the last component; trailing "/" characters do
// not make a component. Empty when there is no "/" before it.
QString parentWithSlash(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    if (end == 0) {
        return QString();
    }
    // Examples: "a/b/c" and "a/b/c/" both give "a/b/"; "abc" has no "/", so lastIndexOf gives -1
    // and left(0) is empty; "/" and "///" are empty through the loop.
    return path.left(path.lastIndexOf(QLatin1Char('/'), end - 1) + 1);
}

FilePtr duplicate(const FilePtr& file, const Uuid& blogId)
{
    if (!file) {
        return nullptr;
    }
    // Same filename and text as the source file, but a new identity and the copy's blog as owner,
    // so the two never share one record.
    auto copy = std::make_shared<File>(Uuid::create(), blogId, file->filename, file->filetext);
    copy->filteredtext = file->filteredtext;
    // Published to the copy's own folder, and stored with the copy, except the engine, which
    // always comes from the application's resources.
    copy->changed.markForPublishing();
    // The engine copy is still marked for publishing above; only saving is skipped.
    copy->changed.needsSaving = file->filename != File::engineName;
    return copy;
}

} // namespace

namespace NewBlog {

QString copiedAddress(const QString& address)
{
    // A strict URL with scheme, host and a path other than "/" keeps its scheme and host; anything
    // else falls back to the plain-text rule below.
    const QUrl url(address, QUrl::StrictMode);
    const QString path = url.path();
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && !path.isEmpty() &&
        path != QLatin1String("/")) {
        QUrl parent = url;
        parent.setPath(parentWithSlash(path));
        parent.setQuery(QString());
        parent.setFragment(QString());
        // Path "/blog/" becomes "/", so the address ends in "/NEWBLOG"; any query and fragment of
        // the source are dropped.
        return parent.toString(QUrl::FullyEncoded) + placeholder;
    }
    // "site/blog" gives "site/NEWBLOG"; text with no "/" gives just "NEWBLOG".
    return parentWithSlash(address) + placeholder;
}

QString copiedRemoteRoot(const QString& remoteroot)
{
    QString parent = parentWithSlash(remoteroot);
    parent.chop(1); // the "/" comes back with the new name
    // "/var/www/blog" gives "/var/www/NEWBLOG"; "/blog", "blog" and an empty root all give
    // "/NEWBLOG", since chop on an empty string does nothing.
    return parent + QLatin1Char('/') + placeholder;
}

BlogPtr copyOf(const Blog& source)
{
    // Every field comes from the source's own copy; only those set below differ.
    BlogPtr copy = source.copy();
    copy->nickname = QStringLiteral("NEWBLOG_NICKNAME");
    copy->uuid = Uuid::create();
    copy->articles = {};
    copy->address = copiedAddress(source.address);
    copy->remoteroot = copiedRemoteRoot(source.remoteroot);
    // Sharing the source's file objects would let edits to the copy change the source's
    // files; the copy gets its own.
    copy->html = duplicate(source.html, copy->uuid);
    copy->css = duplicate(source.css, copy->uuid);
    copy->engine = duplicate(source.engine, copy->uuid);
    return copy;
}

void newBlog(WindowOperations& window, const SettingsOpener& openSettings)
{
    run(window, std::make_shared<Blog>(), std::nullopt, openSettings);
}

void newBlogFromCopy(WindowOperations& window, const SettingsOpener& openSettings)
{
    // With no blog selected the command does nothing.
    if (!window.checkBlogSelected()) {
        return;
    }
    const BlogPtr source = window.model().currentBlog;
    BlogPtr copy;
    try {
        // Any std::exception while copying shows a failure and opens no sheet.
        copy = copyOf(*source);
    } catch (const std::exception&) {
        window.showFailure(QStringLiteral("Copy of blog failed."));
        return;
    }
    // Read under the source's account, not the copy's, which the keychain cannot hold yet.
    const std::optional<QString> passphrase = Keychain::instance()->read(source->passphraseAccount());
    run(window, copy, passphrase, openSettings);
}

void run(WindowOperations& window, const BlogPtr& blog,
         const std::optional<QString>& passphraseOverride, const SettingsOpener& openSettings)
{
    try {
        // Without its support files the blog gets no sheet.
        window.model().loadMissingSupportFiles(blog);
    } catch (const std::exception& e) {
        window.showError(QStringLiteral("Error getting support files: ") + printedError(e));
        return;
    }
    openSheet(window, blog, passphraseOverride, openSettings);
}

void openSheet(WindowOperations& window, const BlogPtr& blog,
               const std::optional<QString>& passphraseOverride, const SettingsOpener& openSettings)
{
    // The blog is captured by value, so it lives as long as the completion; window is captured by
    // reference and must outlive the sheet. Adding comes before selecting so that currentBlog is
    // the new blog when the edits are saved and the outline reloads.
    openSettings(blog, passphraseOverride, [&window, blog] {
        window.model().addBlog(blog);
        window.selectBlog(blog);
        window.saveCurrentEdits();
        window.reloadOutline(window.model().currentBlog);
    });
}

void settingsSaved(WindowOperations& window, const BlogPtr& editedBlog, const BlogPtr& openedBlog,
                   bool htmlNeedsRepublish, const std::function<void()>& completion)
{
    // A blog that is not in the model yet has never been published: nothing to republish.
    const bool alreadyKept =
        window.model().blogs && window.model().blogs->contains(openedBlog);
    window.selectBlog(editedBlog);
    try {
        window.model().db->saveBlogRecord(*window.model().currentBlog);
    } catch (const std::exception& e) {
        // A failed save is shown, but the completion, reload and alerts still follow.
        window.showError(QStringLiteral("Error saving blog: ") + printedError(e));
    }
    if (completion) {
        completion();
    }
    window.reloadOutline();
    // Two sites in one folder overwrite each other's pages and feed.
    if (const BlogPtr sharing = window.model().blogSharingFolder(*editedBlog)) {
        window.showAlert(QStringLiteral("The blog \"") + sharing->nickname +
                             QStringLiteral("\" publishes to the same folder on this server."),
                         QStringLiteral("Publishing either blog replaces the other's pages and "
                                        "feed. Deleting one of them leaves the folder's files in "
                                        "place."));
    }
    if (htmlNeedsRepublish) {
        // The template is marked even for a blog new to the model; only the reminder is kept for
        // blogs already there.
        if (openedBlog->html) {
            openedBlog->html->changed.markForPublishing();
        }
        if (alreadyKept) {
            const QString reminder =
                QStringLiteral("You have changed blog settings that need to be republished.");
            debugLog(reminder);
            window.showAlert(reminder);
        }
    }
}

} // namespace NewBlog
