#include "publish/SiteDiff.h"

#include "publish/SiteLayout.h"
#include "records/File.h"

#include <QSet>

namespace {

bool matchesRecord(const SiteManifest::Entry& entry, const SiteListing::Entry* onServer)
{
    return onServer && onServer->kind == SiteListing::Kind::File && !entry.isPending() &&
           onServer->size == entry.serverSize && onServer->mtime == entry.serverMtime;
}

bool isRealFolder(const SiteListing& listing, const QString& path)
{
    const SiteListing::Entry* entry = listing.find(path);
    return entry && entry->kind == SiteListing::Kind::Folder;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Files of the remoteroot this application keeps (taken away only when a blog goes).
bool isRootFile(const QString& path)
{
    return path == File::cssName || path == File::htmlName || path == File::engineName ||
           path == SiteLayout::indexName || path == SiteLayout::manifestName || path == SiteLayout::feedName;
}

// Where a plan may place a file: the remoteroot, or a folder that is really one (or that is
// not there yet and will be made).
bool mayWriteInto(const SiteListing& listing, const QString& path)
{
    const QString folder = folderOf(path);
    if (folder.isEmpty()) {
        return true;
    }
    const SiteListing::Entry* entry = listing.find(folder);
    return !entry || entry->kind == SiteListing::Kind::Folder;
}

QString refusal(const SiteListing& listing, const QString& path)
{
    const QString folder = folderOf(path);
    const SiteListing::Entry* entry = listing.find(folder);
    const QString what = entry && entry->kind == SiteListing::Kind::Link
                             ? QStringLiteral("a symbolic link")
                             : QStringLiteral("not a folder");
    return path + QStringLiteral(" (") + folder + QStringLiteral(" on the server is ") + what + QLatin1Char(')');
}

} // namespace

bool mayRemove(const SiteListing& listing, const QString& path, bool supportToo)
{
    const SiteListing::Entry* entry = listing.find(path);
    if (!entry || entry->kind != SiteListing::Kind::File) {
        return false;
    }
    if (folderOf(path).isEmpty()) {
        return supportToo && isRootFile(path);
    }
    return isRealFolder(listing, folderOf(path)) && SiteLayout::isOwnFileName(path);
}

qint64 SiteChanges::sendBytes(const SitePlan& plan) const
{
    qint64 total = 0;
    for (const qsizetype i : send) {
        total += plan.files.at(i).bytes.size();
    }
    return total;
}

SiteChanges diffSite(const SitePlan& plan, const std::optional<SiteManifest>& manifest,
                     const SiteListing& listing)
{
    SiteChanges changes;
    changes.manifestTrusted = manifest.has_value();

    auto noteDrift = [&](const QString& path, bool removing) {
        if (!manifest) {
            return;
        }
        const auto recorded = manifest->entries.constFind(path);
        if (recorded == manifest->entries.cend()) {
            return;
        }
        const SiteListing::Entry* onServer = listing.find(path);
        const bool derived = path == SiteLayout::feedName || path == SiteLayout::indexName;
        if (!plan.store.isEmpty() && !recorded->store.isEmpty() && recorded->store != plan.store && !derived &&
            onServer) {
            changes.foreign.append({path, SiteChanges::Drift::What::Edited, removing});
        }
        if (recorded->isPending() || matchesRecord(*recorded, onServer)) {
            return;
        }
        const bool gone = !onServer || onServer->kind != SiteListing::Kind::File;
        changes.drift.append({path, gone ? SiteChanges::Drift::What::Removed : SiteChanges::Drift::What::Edited,
                              removing});
    };

    bool articlesChange = false;
    qsizetype indexFile = -1;
    for (qsizetype i = 0; i < plan.files.size(); ++i) {
        const SitePlan::File& file = plan.files.at(i);
        if (file.kind == SitePlan::Kind::Index) {
            indexFile = i;
        }
        bool same = false;
        if (manifest && !file.always) {
            const auto recorded = manifest->entries.constFind(file.path);
            same = recorded != manifest->entries.cend() && recorded->sha256 == file.sha256 &&
                   matchesRecord(*recorded, listing.find(file.path));
        }
        if (same) {
            changes.same.append(i);
            continue;
        }
        if (!mayWriteInto(listing, file.path)) {
            changes.refused.append(refusal(listing, file.path));
        }
        noteDrift(file.path, false);
        changes.send.append(i);
        articlesChange = articlesChange || file.kind == SitePlan::Kind::Article;
    }

    auto removeIfAllowed = [&](const QString& path) {
        if (changes.remove.contains(path) || plan.indexOf(path) >= 0 || !mayRemove(listing, path)) {
            return;
        }
        changes.remove.insert(path, listing.find(path)->size);
        noteDrift(path, true);
        articlesChange = articlesChange || folderOf(path) == SiteLayout::articlesFolder;
    };

    for (const QString& folder : {SiteLayout::articlesFolder, SiteLayout::imagesFolder}) {
        const bool orphans = plan.whole || (plan.removeAllArticles && folder == SiteLayout::articlesFolder);
        if (!orphans) {
            continue;
        }
        // Through a link the folder may be anybody's: nothing in it is ever removed.
        if (!isRealFolder(listing, folder)) {
            if (!plan.whole && listing.find(folder)) {
                changes.refused.append(refusal(listing, folder + QStringLiteral("/*")));
            }
            continue;
        }
        const QString prefix = folder + QLatin1Char('/');
        for (auto it = listing.entries.lowerBound(prefix); it != listing.entries.cend() && it.key().startsWith(prefix);
             ++it) {
            if (plan.whole || SiteLayout::isArticleFileName(it.key().mid(prefix.size()))) {
                removeIfAllowed(it.key());
            }
        }
    }
    for (const SitePlan::Removal& removal : plan.removals) {
        const SiteListing::Entry* entry = listing.find(removal.path);
        if (entry && !isRealFolder(listing, folderOf(removal.path))) {
            changes.refused.append(refusal(listing, removal.path));
            continue;
        }
        removeIfAllowed(removal.path);
    }

    if (articlesChange && indexFile >= 0 && !changes.send.contains(indexFile)) {
        changes.same.removeOne(indexFile);
        // Keep the plan's order: the index goes out after the fragments.
        qsizetype at = 0;
        while (at < changes.send.size() && changes.send.at(at) < indexFile) {
            ++at;
        }
        changes.send.insert(at, indexFile);
    }
    return changes;
}

QByteArray indexAfter(const SitePlan& plan, const SiteListing& listing)
{
    QSet<QString> removed;
    for (const SitePlan::Removal& removal : plan.removals) {
        removed.insert(removal.path);
    }
    QStringList keys;
    const QString prefix = SiteLayout::articlesFolder + QLatin1Char('/');
    for (auto it = listing.entries.lowerBound(prefix); it != listing.entries.cend() && it.key().startsWith(prefix);
         ++it) {
        const QString name = it.key().mid(prefix.size());
        if (it->kind == SiteListing::Kind::File && SiteLayout::isArticleFileName(name) && !removed.contains(it.key()) &&
            !(plan.removeAllArticles && isRealFolder(listing, SiteLayout::articlesFolder))) {
            keys.append(name);
        }
    }
    for (const SitePlan::File& file : plan.files) {
        if (file.kind == SitePlan::Kind::Article && !keys.contains(file.path.mid(prefix.size()))) {
            keys.append(file.path.mid(prefix.size()));
        }
    }
    return articleIndexText(keys);
}

namespace {

// The entries a part plan leaves alone, or nothing for a whole plan.
SiteManifest untouched(const SitePlan& plan, const SiteChanges& changes, const std::optional<SiteManifest>& manifest)
{
    SiteManifest kept;
    if (plan.whole || !manifest) {
        return kept;
    }
    kept = *manifest;
    for (auto it = changes.remove.cbegin(); it != changes.remove.cend(); ++it) {
        kept.entries.remove(it.key());
    }
    for (const SitePlan::Removal& removal : plan.removals) {
        kept.entries.remove(removal.path);
    }
    return kept;
}

} // namespace

SiteManifest pendingManifest(const SitePlan& plan, const SiteChanges& changes,
                             const std::optional<SiteManifest>& manifest)
{
    SiteManifest pending = untouched(plan, changes, manifest);
    for (const qsizetype i : changes.same) {
        const SitePlan::File& file = plan.files.at(i);
        if (manifest && manifest->entries.contains(file.path)) {
            pending.entries.insert(file.path, manifest->entries.value(file.path));
        }
    }
    for (const qsizetype i : changes.send) {
        const SitePlan::File& file = plan.files.at(i);
        pending.entries.insert(file.path, SiteManifest::Entry{file.sha256, file.bytes.size(), -1, -1, plan.store});
    }
    return pending;
}

SiteManifest completedManifest(const SitePlan& plan, const SiteChanges& changes,
                               const std::optional<SiteManifest>& manifest, const SiteListing& after)
{
    SiteManifest done = untouched(plan, changes, manifest);
    QSet<qsizetype> sent(changes.send.cbegin(), changes.send.cend());
    for (qsizetype i = 0; i < plan.files.size(); ++i) {
        const SitePlan::File& file = plan.files.at(i);
        QString store = plan.store;
        if (!sent.contains(i) && manifest && manifest->entries.contains(file.path)) {
            store = manifest->entries.value(file.path).store;
        }
        SiteManifest::Entry entry{file.sha256, file.bytes.size(), -1, -1, store};
        const SiteListing::Entry* onServer = after.find(file.path);
        if (onServer && onServer->kind == SiteListing::Kind::File) {
            entry.serverSize = onServer->size;
            entry.serverMtime = onServer->mtime;
        }
        done.entries.insert(file.path, entry);
    }
    return done;
}
