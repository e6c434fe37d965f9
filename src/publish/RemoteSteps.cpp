/*
 * Steps run on an already open SFTP channel. One makes sure the blog's root, articles and images
 * folders exist. The other deletes leftover temporary uploads from a list of root-relative paths,
 * judging each only by its name.
 */
#include "publish/RemoteSteps.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/SftpChannel.h"
#include "publish/SftpUploader.h"
#include "records/Blog.h"

namespace RemoteSteps {

namespace {

const QString articlesFolder = QStringLiteral("/articles");
const QString imagesFolder = QStringLiteral("/images");

} // namespace

void createBlogFoldersOnSever(const Blog& blog, SftpChannel& channel)
{
    // The empty relative path is the root itself, checked or made first so both subfolders have a
    // parent.
    for (const QString& relative : {QString(), articlesFolder, imagesFolder}) {
        const QString folder = blog.remoteroot + relative;
        const std::optional<SftpChannel::Entry> entry = channel.lstatIfPresent(folder);
        if (!entry) {
            channel.createDirectory(folder, 0755);
            continue;
        }
        // A link in the folder's place is accepted without checking its target; a file or any
        // other kind fails the step.
        if (entry->kind != SftpChannel::Entry::Kind::Folder && entry->kind != SftpChannel::Entry::Kind::Link) {
            throw Error(QStringLiteral("Creating folder ") + folder +
                        QStringLiteral(" failed: something that is not a folder has its name"));
        }
    }
}

QStringList removeUnfinishedUploads(const QString& remoteroot, const QStringList& paths, SftpChannel& channel)
{
    QStringList removed;
    for (const QString& path : paths) {
        if (!SftpUploader::isTemporaryName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))) {
            continue;
        }
        try {
            channel.removeFile(remoteroot + QLatin1Char('/') + path);
            debugLog(QStringLiteral("Removed an unfinished upload: ") + remoteroot + QLatin1Char('/') + path);
            removed.append(path);
        } catch (const Error& e) {
            // Only a stopped channel ends the loop; any other failure is logged, and that path is
            // kept out of the returned list.
            if (channel.stopped()) {
                throw;
            }
            debugLog(QStringLiteral("Error removing an unfinished upload: ") + e.description());
        }
    }
    return removed;
}

} // namespace RemoteSteps
