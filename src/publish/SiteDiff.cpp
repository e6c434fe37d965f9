#include "publish/SiteDiff.h"

#include "publish/SiteLayout.h"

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

} // namespace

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
        if (recorded == manifest->entries.cend() || recorded->isPending()) {
            return;
        }
        const SiteListing::Entry* onServer = listing.find(path);
        if (matchesRecord(*recorded, onServer)) {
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
        if (manifest) {
            const auto recorded = manifest->entries.constFind(file.path);
            same = recorded != manifest->entries.cend() && recorded->sha256 == file.sha256 &&
                   matchesRecord(*recorded, listing.find(file.path));
        }
        if (same) {
            changes.same.append(i);
            continue;
        }
        noteDrift(file.path, false);
        changes.send.append(i);
        articlesChange = articlesChange || file.kind == SitePlan::Kind::Article;
    }

    for (const QString& folder : {SiteLayout::articlesFolder, SiteLayout::imagesFolder}) {
        // Through a link the folder may be anybody's: nothing in it is ever removed.
        if (!isRealFolder(listing, folder)) {
            continue;
        }
        const QString prefix = folder + QLatin1Char('/');
        for (auto it = listing.entries.lowerBound(prefix); it != listing.entries.cend() && it.key().startsWith(prefix);
             ++it) {
            if (it->kind != SiteListing::Kind::File || plan.indexOf(it.key()) >= 0 ||
                !SiteLayout::isOwnFileName(it.key())) {
                continue;
            }
            changes.remove.insert(it.key(), it->size);
            noteDrift(it.key(), true);
            articlesChange = articlesChange || folder == SiteLayout::articlesFolder;
        }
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

SiteManifest pendingManifest(const SitePlan& plan, const SiteChanges& changes,
                             const std::optional<SiteManifest>& manifest)
{
    SiteManifest pending;
    for (const qsizetype i : changes.same) {
        const SitePlan::File& file = plan.files.at(i);
        if (manifest && manifest->entries.contains(file.path)) {
            pending.entries.insert(file.path, manifest->entries.value(file.path));
        }
    }
    for (const qsizetype i : changes.send) {
        const SitePlan::File& file = plan.files.at(i);
        pending.entries.insert(file.path, SiteManifest::Entry{file.sha256, file.bytes.size(), -1, -1});
    }
    return pending;
}

SiteManifest completedManifest(const SitePlan& plan, const SiteListing& after)
{
    SiteManifest done;
    for (const SitePlan::File& file : plan.files) {
        SiteManifest::Entry entry{file.sha256, file.bytes.size(), -1, -1};
        const SiteListing::Entry* onServer = after.find(file.path);
        if (onServer && onServer->kind == SiteListing::Kind::File) {
            entry.serverSize = onServer->size;
            entry.serverMtime = onServer->mtime;
        }
        done.entries.insert(file.path, entry);
    }
    return done;
}
