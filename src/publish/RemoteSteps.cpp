#include "publish/RemoteSteps.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/SftpChannel.h"
#include "records/Blog.h"

namespace RemoteSteps {

namespace {

const QString articlesFolder = QStringLiteral("/articles");
const QString imagesFolder = QStringLiteral("/images");

} // namespace

void createBlogFoldersOnSever(const Blog& blog, SftpChannel& channel, Leftovers leftovers)
{
    QStringList found;
    for (const QString& relative : {QString(), articlesFolder, imagesFolder}) {
        const QString folder = blog.remoteroot + relative;
        const std::optional<SftpChannel::Entry> entry = channel.lstatIfPresent(folder);
        if (!entry) {
            channel.createDirectory(folder, 0755);
            continue;
        }
        if (entry->kind != SftpChannel::Entry::Kind::Folder && entry->kind != SftpChannel::Entry::Kind::Link) {
            throw Error(QStringLiteral("Creating folder ") + folder +
                        QStringLiteral(" failed: something that is not a folder has its name"));
        }
        if (leftovers == Leftovers::Remove && (relative.isEmpty() || entry->kind == SftpChannel::Entry::Kind::Folder)) {
            // Never inside a link: its folder may be anybody's.
            const auto entries = channel.listDirectoryIfPresent(folder);
            for (const SftpChannel::Entry& inside : entries.value_or(QList<SftpChannel::Entry>())) {
                if (inside.kind == SftpChannel::Entry::Kind::File) {
                    found.append(relative.isEmpty() ? inside.name : relative.mid(1) + QLatin1Char('/') + inside.name);
                }
            }
        }
    }
    removeUnfinishedUploads(blog.remoteroot, found, channel);
}

QStringList removeUnfinishedUploads(const QString& remoteroot, const QStringList& paths, SftpChannel& channel)
{
    QStringList removed;
    for (const QString& path : paths) {
        if (!SftpChannel::isTemporaryName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))) {
            continue;
        }
        try {
            channel.removeFile(remoteroot + QLatin1Char('/') + path);
            debugLog(QStringLiteral("Removed an unfinished upload: ") + remoteroot + QLatin1Char('/') + path);
            removed.append(path);
        } catch (const Error& e) {
            if (channel.stopped()) {
                throw;
            }
            debugLog(QStringLiteral("Error removing an unfinished upload: ") + e.description());
        }
    }
    return removed;
}

} // namespace RemoteSteps
