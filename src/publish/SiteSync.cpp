#include "publish/SiteSync.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/RemoteSteps.h"
#include "publish/SftpChannel.h"
#include "publish/SiteLayout.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"

namespace SiteSync {

namespace {

SiteListing::Kind kindOf(SftpChannel::Entry::Kind kind)
{
    switch (kind) {
    case SftpChannel::Entry::Kind::File:
        return SiteListing::Kind::File;
    case SftpChannel::Entry::Kind::Folder:
        return SiteListing::Kind::Folder;
    case SftpChannel::Entry::Kind::Link:
        return SiteListing::Kind::Link;
    case SftpChannel::Entry::Kind::Other:
        break;
    }
    return SiteListing::Kind::Other;
}

void addFolder(SiteListing& listing, const QString& remoteroot, const QString& folder, SftpChannel& channel)
{
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    const auto entries = channel.listDirectoryIfPresent(folder.isEmpty() ? remoteroot
                                                                          : remoteroot + QLatin1Char('/') + folder);
    if (!entries) {
        return;
    }
    for (const SftpChannel::Entry& entry : *entries) {
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String("..")) {
            continue;
        }
        listing.entries.insert(prefix + entry.name,
                               {kindOf(entry.kind), static_cast<qint64>(entry.size), entry.mtime});
    }
}

// Far beyond the record of any real blog; a longer file is cut and then fails to read as one.
constexpr qsizetype manifestLimit = 256 * 1024 * 1024;

QString remote(const QString& remoteroot, const QString& path)
{
    return remoteroot + QLatin1Char('/') + path;
}

void writeManifest(const QString& remoteroot, const SiteManifest& manifest, SftpChannel& channel)
{
    channel.uploadData(manifest.encode(), remote(remoteroot, SiteLayout::manifestName), 0644);
}

QString sizeText(qint64 bytes)
{
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

SiteListing listSite(const QString& remoteroot, SftpChannel& channel)
{
    SiteListing listing;
    addFolder(listing, remoteroot, QString(), channel);
    for (const QString& folder : {SiteLayout::articlesFolder, SiteLayout::imagesFolder}) {
        const SiteListing::Entry* entry = listing.find(folder);
        if (entry && (entry->kind == SiteListing::Kind::Folder || entry->kind == SiteListing::Kind::Link)) {
            addFolder(listing, remoteroot, folder, channel);
        }
    }
    return listing;
}

std::optional<SiteManifest> readManifest(const QString& remoteroot, SftpChannel& channel)
{
    const std::optional<QByteArray> bytes = channel.readFileIfPresent(remote(remoteroot, SiteLayout::manifestName), manifestLimit);
    if (!bytes) {
        debugLog(QStringLiteral("Site manifest not found: every file will be sent"));
        return std::nullopt;
    }
    std::optional<SiteManifest> manifest = SiteManifest::decode(*bytes);
    if (!manifest) {
        debugLog(QStringLiteral("Site manifest unreadable, ignored: every file will be sent"));
    }
    return manifest;
}

SiteChanges inspect(const QString& remoteroot, const SitePlan& plan, SftpChannel& channel)
{
    const SiteListing listing = listSite(remoteroot, channel);
    const std::optional<SiteManifest> manifest =
        listing.find(SiteLayout::manifestName) ? readManifest(remoteroot, channel) : std::nullopt;
    if (!listing.find(SiteLayout::manifestName)) {
        debugLog(QStringLiteral("Site manifest not found: every file will be sent"));
    }
    return diffSite(plan, manifest, listing);
}

namespace {

// Files sent beyond which listing the site again costs less than asking for each one.
constexpr qsizetype askedOneByOne = 64;

// What the server holds once the changes are made: the listing made before, with the files
// sent as the server now reports them and the ones removed gone.
SiteListing listingAfter(const QString& remoteroot, const SiteListing& before, const SiteChanges& changes,
                         const SitePlan& plan, SftpChannel& channel)
{
    if (changes.send.size() > askedOneByOne) {
        return listSite(remoteroot, channel);
    }
    SiteListing after = before;
    for (auto it = changes.remove.cbegin(); it != changes.remove.cend(); ++it) {
        after.entries.remove(it.key());
    }
    for (const qsizetype i : changes.send) {
        const QString& path = plan.files.at(i).path;
        if (const auto state = channel.lstatIfPresent(remote(remoteroot, path))) {
            after.entries.insert(path, {kindOf(state->kind), static_cast<qint64>(state->size), state->mtime});
        } else {
            after.entries.remove(path);
        }
    }
    return after;
}

void markInPlace(const SitePlan::File& file)
{
    if (file.article) {
        file.article->changed.needsPublishing = false;
        file.article->published = true;
    }
    if (file.support) {
        file.support->changed.needsPublishing = false;
    }
}

void logPlaced(const SitePlan::File& file, const QString& remoteroot)
{
    switch (file.kind) {
    case SitePlan::Kind::Article:
        debugLog(QStringLiteral("sendCurrentArticle done: ") + file.article->title);
        break;
    case SitePlan::Kind::Image:
        debugLog(QStringLiteral("Sending image ") + file.path.mid(SiteLayout::imagesFolder.size() + 1));
        break;
    default:
        debugLog(QStringLiteral("sendFile done: ") + remote(remoteroot, file.path));
        break;
    }
}

} // namespace

Result run(const Blog& blog, const SitePlan& plan, SftpChannel& channel, const Hooks& hooks)
{
    const QString& root = blog.remoteroot;
    RemoteSteps::createBlogFoldersOnSever(blog, channel, RemoteSteps::Leftovers::Keep);
    SiteListing listing = listSite(root, channel);
    for (const QString& path : RemoteSteps::removeUnfinishedUploads(root, listing.entries.keys(), channel)) {
        listing.entries.remove(path);
    }
    const std::optional<SiteManifest> manifest =
        listing.find(SiteLayout::manifestName) ? readManifest(root, channel) : std::nullopt;
    if (!listing.find(SiteLayout::manifestName)) {
        debugLog(QStringLiteral("Site manifest not found: every file will be sent"));
    }
    const SiteChanges changes = diffSite(plan, manifest, listing);

    Result result;
    if (!changes.drift.isEmpty()) {
        for (const SiteChanges::Drift& drift : changes.drift) {
            debugLog(QStringLiteral("Changed on the server since it was published: ") + drift.path);
        }
        if (hooks.confirmDrift && !hooks.confirmDrift(changes)) {
            debugLog(QStringLiteral("Sync cancelled: the changed files on the server were kept"));
            result.cancelled = true;
            return result;
        }
    }
    if (hooks.planned) {
        hooks.planned(changes);
    }
    debugLog(QStringLiteral("Sync plan: %1 to send (%2), %3 to remove, %4 unchanged")
                 .arg(changes.send.size())
                 .arg(sizeText(changes.sendBytes(plan)))
                 .arg(changes.remove.size())
                 .arg(changes.same.size()));

    for (const qsizetype i : changes.same) {
        markInPlace(plan.files.at(i));
    }
    if (!changes.isEmpty()) {
        // Should the run stop half-way, the next one knows which files may be old or new.
        writeManifest(root, pendingManifest(plan, changes, manifest), channel);
    }

    // Everything but the index first; the index names the articles, so it follows them.
    QList<qsizetype> first;
    QList<qsizetype> last;
    for (const qsizetype i : changes.send) {
        (plan.files.at(i).kind == SitePlan::Kind::Index ? last : first).append(i);
    }
    auto sendAll = [&](const QList<qsizetype>& files) {
        channel.uploadPipelined(
            files.size(), [&](qsizetype n) { return remote(root, plan.files.at(files.at(n)).path); },
            [&](qsizetype n) { return plan.files.at(files.at(n)).bytes; },
            [&](qsizetype n) {
                const SitePlan::File& file = plan.files.at(files.at(n));
                markInPlace(file);
                logPlaced(file, root);
                ++result.sent;
                result.sentBytes += file.bytes.size();
            },
            0644);
    };
    sendAll(first);

    // Deletions only once every upload went through; one that fails is logged, not fatal
    // (the file may have gone meanwhile), and the next run tries again.
    for (auto it = changes.remove.cbegin(); it != changes.remove.cend(); ++it) {
        try {
            channel.removeFile(remote(root, it.key()));
            debugLog(QStringLiteral("Removed from the server: ") + it.key());
            ++result.removed;
        } catch (const Error& e) {
            debugLog(QStringLiteral("Error removing from the server: ") + e.description());
        }
    }
    sendAll(last);

    if (!changes.isEmpty() || !manifest || manifest->entries.size() != plan.files.size()) {
        writeManifest(root, completedManifest(plan, listingAfter(root, listing, changes, plan, channel)), channel);
    }
    debugLog(QStringLiteral("Sync done: %1 sent (%2), %3 removed")
                 .arg(result.sent)
                 .arg(sizeText(result.sentBytes))
                 .arg(result.removed));
    return result;
}

void recordPlaced(const QString& remoteroot, const QList<std::pair<QString, QByteArray>>& placed,
                  const QStringList& unknown, SftpChannel& channel)
{
    // The index first: it is one of the files placed.
    QStringList keys;
    if (const auto entries = channel.listDirectoryIfPresent(remote(remoteroot, SiteLayout::articlesFolder))) {
        for (const SftpChannel::Entry& entry : *entries) {
            if (entry.kind == SftpChannel::Entry::Kind::File && SiteLayout::isArticleFileName(entry.name)) {
                keys.append(entry.name);
            }
        }
    }
    const QByteArray index = articleIndexText(keys);
    channel.uploadData(index, remote(remoteroot, SiteLayout::indexName), 0644);

    QList<std::pair<QString, QByteArray>> files = placed;
    files.append({SiteLayout::indexName, index});
    const bool present = channel.lstatIfPresent(remote(remoteroot, SiteLayout::manifestName)).has_value();
    SiteManifest manifest =
        (present ? readManifest(remoteroot, channel) : std::nullopt).value_or(SiteManifest());
    for (const auto& [path, bytes] : files) {
        SiteManifest::Entry entry{sha256Hex(bytes), bytes.size(), -1, -1};
        if (const auto state = channel.lstatIfPresent(remote(remoteroot, path))) {
            if (state->kind == SftpChannel::Entry::Kind::File) {
                entry.serverSize = static_cast<qint64>(state->size);
                entry.serverMtime = state->mtime;
            }
        }
        manifest.entries.insert(path, entry);
    }
    for (const QString& path : unknown) {
        manifest.entries.remove(path);
    }
    writeManifest(remoteroot, manifest, channel);
}

} // namespace SiteSync
