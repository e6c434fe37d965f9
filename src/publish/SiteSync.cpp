#include "publish/SiteSync.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/RemoteSteps.h"
#include "publish/SftpChannel.h"
#include "publish/SftpUploader.h"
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

// Far beyond the record of any real blog (about 200 bytes a file); anything larger, or that is
// not a regular file, is not read at all and counts as no record.
constexpr qint64 manifestLimit = 64 * 1024 * 1024;

QString remote(const QString& remoteroot, const QString& path)
{
    return remoteroot + QLatin1Char('/') + path;
}

void writeManifest(const QString& remoteroot, const SiteListing& listing, const SiteManifest& manifest,
                   SftpChannel& channel)
{
    // A folder in its place cannot be replaced by a file: the record is left unwritten and the
    // next run, finding none, sends everything.
    const SiteListing::Entry* entry = listing.find(SiteLayout::manifestName);
    if (entry && entry->kind == SiteListing::Kind::Folder) {
        debugLog(QStringLiteral("Site manifest not written: a folder has its name"));
        return;
    }
    SftpUploader(channel).upload(manifest.encode(), remote(remoteroot, SiteLayout::manifestName), 0644);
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

std::optional<SiteManifest> readManifest(const QString& remoteroot, const SiteListing& listing, SftpChannel& channel)
{
    const SiteListing::Entry* entry = listing.find(SiteLayout::manifestName);
    if (!entry) {
        debugLog(QStringLiteral("Site manifest not found: every file will be sent"));
        return std::nullopt;
    }
    if (entry->kind != SiteListing::Kind::File || entry->size > manifestLimit) {
        debugLog(QStringLiteral("Site manifest is not a regular file of a sane size, ignored: every file will be sent"));
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes =
        channel.readFileIfPresent(remote(remoteroot, SiteLayout::manifestName), manifestLimit + 1);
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
    return diffSite(plan, readManifest(remoteroot, listing, channel), listing);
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

namespace {

// The temporary files of uploads a cut connection left, in the places uploads go: the
// remoteroot and its real folders (never inside a link).
QStringList unfinishedUploads(const SiteListing& listing)
{
    QStringList found;
    for (auto it = listing.entries.cbegin(); it != listing.entries.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (it->kind != SiteListing::Kind::File ||
            (slash >= 0 && listing.find(it.key().left(slash))->kind != SiteListing::Kind::Folder)) {
            continue;
        }
        found.append(it.key());
    }
    return found;
}

QString refusedText(const QStringList& refused)
{
    return QStringLiteral("Nothing was changed: Scrivlet changes no file through a link or in something that "
                          "is not a folder, and this would: ") +
           refused.join(QStringLiteral(", "));
}

template <typename Keep>
QList<qsizetype> filtered(const QList<qsizetype>& indexes, Keep keep)
{
    QList<qsizetype> kept;
    for (const qsizetype i : indexes) {
        if (keep(i)) {
            kept.append(i);
        }
    }
    return kept;
}

void logPlan(const SiteChanges& changes, const SitePlan& plan)
{
    debugLog(QStringLiteral("Sync plan: %1 to send (%2), %3 to remove, %4 unchanged")
                 .arg(changes.send.size())
                 .arg(sizeText(changes.sendBytes(plan)))
                 .arg(changes.remove.size())
                 .arg(changes.same.size()));
}

// One sync's plan, connection and tally, shared by its steps.
struct SyncRun
{
    const SitePlan& plan;
    const SiteChanges& changes;
    const SiteListing& listing;
    const QString& root;
    SftpChannel& channel;
    Result& result;
};

// A part plan gets the index of the articles the site will hold; a whole plan has it already.
const SitePlan& withIndex(const SitePlan& requested, const SiteListing& listing, SitePlan& holder)
{
    if (requested.whole) {
        return requested;
    }
    holder = requested;
    SitePlan::File index;
    index.path = SiteLayout::indexName;
    index.kind = SitePlan::Kind::Index;
    index.bytes = indexAfter(requested, listing);
    holder.add(std::move(index));
    return holder;
}

// Logs what changed on the server behind this copy's back and asks whether to replace it;
// false when the user keeps it.
bool confirmChanges(const SiteChanges& changes, const Hooks& hooks)
{
    if (changes.drift.isEmpty() && changes.foreign.isEmpty()) {
        return true;
    }
    for (const SiteChanges::Drift& drift : changes.drift) {
        debugLog(QStringLiteral("Changed on the server since it was published: ") + drift.path);
    }
    for (const SiteChanges::Drift& foreign : changes.foreign) {
        debugLog(QStringLiteral("Placed on the server by another copy of Scrivlet: ") + foreign.path);
    }
    if (hooks.confirmDrift && !hooks.confirmDrift(changes)) {
        debugLog(QStringLiteral("Sync cancelled: the changed files on the server were kept"));
        return false;
    }
    return true;
}

// Uploads the plan's files at these indexes, each into its place, marking and counting each.
void sendFiles(const SyncRun& run, const QList<qsizetype>& files)
{
    const SitePlan& plan = run.plan;
    SftpUploader(run.channel).upload(
        files.size(), [&](qsizetype n) { return remote(run.root, plan.files.at(files.at(n)).path); },
        [&](qsizetype n) { return plan.files.at(files.at(n)).content(); },
        [&](qsizetype n) {
            const SitePlan::File& file = plan.files.at(files.at(n));
            markInPlace(file);
            logPlaced(file, run.root);
            ++run.result.sent;
            run.result.sentBytes += file.size;
        },
        0644);
}

void logRemoved(const QString& path, const ArticlePtr& article)
{
    if (article) {
        debugLog(QStringLiteral("deleteArticleFromServer done: ") + article->title);
    } else if (path.startsWith(SiteLayout::imagesFolder + QLatin1Char('/'))) {
        debugLog(QStringLiteral("deleteImagesFromServer done: ") + path.mid(SiteLayout::imagesFolder.size() + 1));
    } else {
        debugLog(QStringLiteral("Removed from the server: ") + path);
    }
}

// Removals only once every upload went through. For a whole plan a failed removal is logged,
// not fatal (the orphan may have gone meanwhile), and the next run tries again; a removal the
// command asked for fails it. The articles whose fragments are gone are no longer published.
void removeFiles(const SyncRun& run)
{
    QHash<QString, ArticlePtr> removedArticles;
    for (const SitePlan::Removal& removal : run.plan.removals) {
        if (removal.article) {
            removedArticles.insert(removal.path, removal.article);
        }
    }
    for (auto it = run.changes.remove.cbegin(); it != run.changes.remove.cend(); ++it) {
        const ArticlePtr article = removedArticles.value(it.key());
        try {
            run.channel.removeFile(remote(run.root, it.key()));
            logRemoved(it.key(), article);
            ++run.result.removed;
        } catch (const Error& e) {
            if (!run.plan.whole || run.channel.stopped()) {
                throw;
            }
            debugLog(QStringLiteral("Error removing from the server: ") + e.description());
            continue;
        }
        if (article) {
            article->published = false;
        }
    }
    // The articles whose files were not there to begin with.
    for (const SitePlan::Removal& removal : run.plan.removals) {
        if (removal.article && !run.listing.find(removal.path)) {
            removal.article->published = false;
        }
    }
}

} // namespace

Result run(const Blog& blog, const SitePlan& requested, SftpChannel& channel, const Hooks& hooks)
{
    const QString& root = blog.remoteroot;
    RemoteSteps::createBlogFoldersOnSever(blog, channel);
    SiteListing listing = listSite(root, channel);
    for (const QString& path : RemoteSteps::removeUnfinishedUploads(root, unfinishedUploads(listing), channel)) {
        listing.entries.remove(path);
    }
    const std::optional<SiteManifest> manifest = readManifest(root, listing, channel);
    SitePlan holder;
    const SitePlan& plan = withIndex(requested, listing, holder);
    const SiteChanges changes = diffSite(plan, manifest, listing);

    Result result;
    if (!changes.refused.isEmpty()) {
        throw Error(refusedText(changes.refused));
    }
    if (!confirmChanges(changes, hooks)) {
        result.cancelled = true;
        return result;
    }
    if (hooks.planned) {
        hooks.planned(changes);
    }
    logPlan(changes, plan);
    for (const qsizetype i : changes.same) {
        markInPlace(plan.files.at(i));
    }
    if (!changes.isEmpty()) {
        // Should the run stop half-way, the next one knows which files may be old or new.
        writeManifest(root, listing, pendingManifest(plan, changes, manifest), channel);
    }

    // Everything but the index first; the index names the articles, so it follows them.
    const SyncRun sync{plan, changes, listing, root, channel, result};
    const auto isIndex = [&plan](qsizetype i) { return plan.files.at(i).kind == SitePlan::Kind::Index; };
    sendFiles(sync, filtered(changes.send, [&](qsizetype i) { return !isIndex(i); }));
    removeFiles(sync);
    sendFiles(sync, filtered(changes.send, isIndex));

    if (!changes.isEmpty() || !manifest || (plan.whole && manifest->entries.size() != plan.files.size())) {
        writeManifest(root, listing,
                      completedManifest(plan, changes, manifest, listingAfter(root, listing, changes, plan, channel)),
                      channel);
    }
    debugLog(QStringLiteral("Sync done: %1 sent (%2), %3 removed")
                 .arg(result.sent)
                 .arg(sizeText(result.sentBytes))
                 .arg(result.removed));
    return result;
}

void tearDown(const Blog& blog, SftpChannel& channel)
{
    const QString& root = blog.remoteroot;
    const SiteListing listing = listSite(root, channel);
    // The support files and the index and record that describe the site; the feed stays.
    for (const QString& name : {File::engineName, File::htmlName, File::cssName, SiteLayout::indexName,
                                SiteLayout::manifestName}) {
        if (mayRemove(listing, name, true)) {
            channel.removeFile(remote(root, name));
        }
    }
    // Then the two folders, with what is left in them of this application's; a folder that
    // still holds somebody else's files, or is a link, stays.
    for (const QString& folder : {SiteLayout::articlesFolder, SiteLayout::imagesFolder}) {
        const SiteListing::Entry* entry = listing.find(folder);
        if (!entry) {
            continue;
        }
        if (entry->kind != SiteListing::Kind::Folder) {
            debugLog(QStringLiteral("Left on the server: ") + remote(root, folder) +
                     QStringLiteral(" is not a folder of Scrivlet's"));
            continue;
        }
        bool foreign = false;
        const QString prefix = folder + QLatin1Char('/');
        for (auto it = listing.entries.lowerBound(prefix); it != listing.entries.cend() && it.key().startsWith(prefix);
             ++it) {
            if (mayRemove(listing, it.key()) || SftpUploader::isTemporaryName(it.key().mid(prefix.size()))) {
                channel.removeFile(remote(root, it.key()));
            } else {
                foreign = true;
            }
        }
        if (foreign) {
            debugLog(QStringLiteral("Left on the server: ") + remote(root, folder) +
                     QStringLiteral(" holds files Scrivlet did not place"));
            continue;
        }
        channel.removeDirectory(remote(root, folder));
    }
    debugLog(QStringLiteral("deleteBlogFolderFromServer done: ") + root);
}

} // namespace SiteSync
