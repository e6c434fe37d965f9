// The plan against the server's listing: what to send, what to remove, what changed meanwhile.
#include "publish/SiteDiff.h"

#include "publish/SiteLayout.h"
#include "records/File.h"

#include <QSet>

namespace {

// True only while the server still shows a regular file with exactly the size and mtime recorded
// after the last upload. A pending entry (-1 recorded) or a missing listing entry never matches,
// so such a file counts as unverified.
bool matchesRecord(const SiteManifest::Entry& entry, const SiteListing::Entry* onServer)
{
    return onServer && onServer->kind == SiteListing::Kind::File && !entry.isPending() &&
           onServer->size == entry.serverSize && onServer->mtime == entry.serverMtime;
}

// The listing does not follow links, so a link to a folder reports as Link and this returns false
// for it.
bool isRealFolder(const SiteListing& listing, const QString& path)
{
    const SiteListing::Entry* entry = listing.find(path);
    return entry && entry->kind == SiteListing::Kind::Folder;
}

// Only the first segment: "articles/x" gives "articles", "index.html" gives an empty string (the
// remoteroot).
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
    // A folder absent from the listing passes because it will be made; a link, file or other entry
    // of that name is refused.
    return !entry || entry->kind == SiteListing::Kind::Folder;
}

QString refusal(const SiteListing& listing, const QString& path)
{
    const QString folder = folderOf(path);
    const SiteListing::Entry* entry = listing.find(folder);
    // Any kind but Link, a missing entry included, is worded as "not a folder".
    const QString what = entry && entry->kind == SiteListing::Kind::Link
                             ? QStringLiteral("a symbolic link")
                             : QStringLiteral("not a folder");
    return path + QStringLiteral(" (") + folder + QStringLiteral(" on the server is ") + what + QLatin1Char(')');
}

} // namespace

// Regular files only. In the remoteroot, only the kept names and only with supportToo. Elsewhere
// the containing folder must be a real folder and the name must have the application's shape:
// "images/photo-<UUID>" passes, "images/photo.jpg" does not.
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

// Sums the plan's sizes, not the server's, over the indexes in send; those indexes must belong to
// this same plan.
qint64 SiteChanges::sendBytes(const SitePlan& plan) const
{
    qint64 total = 0;
    for (const qsizetype i : send) {
        total += plan.files.at(i).size;
    }
    return total;
}

namespace {

// Works out diffSite's changes one kind at a time.
class SiteDiffer final
{
public:
    // Holds references, so plan, manifest and listing must outlive the differ; diffSite uses it
    // only as a temporary.
    SiteDiffer(const SitePlan& plan, const std::optional<SiteManifest>& manifest, const SiteListing& listing)
        : m_plan(plan), m_manifest(manifest), m_listing(listing)
    {
        m_changes.manifestTrusted = manifest.has_value();
    }

    SiteChanges changes()
    {
        // sortPlannedFiles must run first: it finds the index file and starts m_articlesChange,
        // which the removal passes extend and sendIndexIfArticlesChange reads last. m_changes is
        // moved out, so changes is called once.
        sortPlannedFiles();
        removeOrphans();
        removeRequested();
        sendIndexIfArticlesChange();
        return std::move(m_changes);
    }

private:
    // A file this application placed that the server no longer holds as it recorded, or that
    // another store's application placed.
    void noteDrift(const QString& path, bool removing)
    {
        // Without a manifest nothing is known about who placed what, so no drift and no foreign
        // file is reported.
        if (!m_manifest) {
            return;
        }
        const auto recorded = m_manifest->entries.constFind(path);
        if (recorded == m_manifest->entries.cend()) {
            return;
        }
        const SiteListing::Entry* onServer = m_listing.find(path);
        const bool derived = path == SiteLayout::feedName || path == SiteLayout::indexName;
        // Foreign needs both stores known and different and the file still on the server. This
        // does not return, so a file can be listed both as foreign and as drift.
        if (!m_plan.store.isEmpty() && !recorded->store.isEmpty() && recorded->store != m_plan.store && !derived &&
            onServer) {
            m_changes.foreign.append({path, SiteChanges::Drift::What::Edited, removing});
        }
        if (recorded->isPending() || matchesRecord(*recorded, onServer)) {
            return;
        }
        // A folder or link where a file was recorded counts as Removed, as a missing entry does.
        const bool gone = !onServer || onServer->kind != SiteListing::Kind::File;
        m_changes.drift.append(
            {path, gone ? SiteChanges::Drift::What::Removed : SiteChanges::Drift::What::Edited, removing});
    }

    // Each file of the plan is the same on the server or is sent.
    void sortPlannedFiles()
    {
        for (qsizetype i = 0; i < m_plan.files.size(); ++i) {
            const SitePlan::File& file = m_plan.files.at(i);
            if (file.kind == SitePlan::Kind::Index) {
                m_indexFile = i;
            }
            bool same = false;
            // Same needs a manifest, no always flag, the recorded hash and a matching server
            // state. Recorded sha X, size 1200, mtime 1700 against a listing of 1200 and 1700 with
            // plan sha X gives same; any difference sends the file.
            if (m_manifest && !file.always) {
                const auto recorded = m_manifest->entries.constFind(file.path);
                same = recorded != m_manifest->entries.cend() && recorded->sha256 == file.sha256 &&
                       matchesRecord(*recorded, m_listing.find(file.path));
            }
            if (same) {
                m_changes.same.append(i);
                continue;
            }
            if (!mayWriteInto(m_listing, file.path)) {
                // The file still goes into send; the refused list alone is what stops the sync
                // from starting.
                m_changes.refused.append(refusal(m_listing, file.path));
            }
            noteDrift(file.path, false);
            m_changes.send.append(i);
            // Sending any article marks the index for sending.
            m_articlesChange = m_articlesChange || file.kind == SitePlan::Kind::Article;
        }
    }

    void removeIfAllowed(const QString& path)
    {
        // Skips a path already queued (an orphan also named as a removal), one the plan itself
        // holds, and one mayRemove forbids. supportToo stays false here, so no remoteroot file is
        // removed by this path.
        if (m_changes.remove.contains(path) || m_plan.indexOf(path) >= 0 || !mayRemove(m_listing, path)) {
            return;
        }
        // mayRemove has confirmed the entry exists, so find returns non-null here.
        m_changes.remove.insert(path, m_listing.find(path)->size);
        noteDrift(path, true);
        m_articlesChange = m_articlesChange || folderOf(path) == SiteLayout::articlesFolder;
    }

    // A whole plan's files in articles/ and images/ that it does not hold; with every article
    // going, the fragments.
    void removeOrphans()
    {
        for (const QString& folder : {SiteLayout::articlesFolder, SiteLayout::imagesFolder}) {
            // A whole plan clears both folders; a part plan clears only articles/, and only when
            // removeAllArticles is set.
            const bool orphans = m_plan.whole || (m_plan.removeAllArticles && folder == SiteLayout::articlesFolder);
            if (!orphans) {
                continue;
            }
            // Through a link the folder may be anybody's: nothing in it is ever removed.
            if (!isRealFolder(m_listing, folder)) {
                // Only a part plan reports the refusal, and only when something of that name
                // exists; a whole plan skips it silently.
                if (!m_plan.whole && m_listing.find(folder)) {
                    m_changes.refused.append(refusal(m_listing, folder + QStringLiteral("/*")));
                }
                continue;
            }
            const QString prefix = folder + QLatin1Char('/');
            // QMap is sorted, so lowerBound starts at the first key inside the folder and the loop
            // stops at the first key outside it.
            for (auto it = m_listing.entries.lowerBound(prefix);
                 it != m_listing.entries.cend() && it.key().startsWith(prefix); ++it) {
                if (m_plan.whole || SiteLayout::isArticleFileName(it.key().mid(prefix.size()))) {
                    removeIfAllowed(it.key());
                }
            }
        }
    }

    void removeRequested()
    {
        for (const SitePlan::Removal& removal : m_plan.removals) {
            const SiteListing::Entry* entry = m_listing.find(removal.path);
            // A named removal that exists under a link or non-folder is refused; a missing one
            // falls through to removeIfAllowed, which ignores it.
            if (entry && !isRealFolder(m_listing, folderOf(removal.path))) {
                m_changes.refused.append(refusal(m_listing, removal.path));
                continue;
            }
            removeIfAllowed(removal.path);
        }
    }

    void sendIndexIfArticlesChange()
    {
        if (!m_articlesChange || m_indexFile < 0 || m_changes.send.contains(m_indexFile)) {
            return;
        }
        m_changes.same.removeOne(m_indexFile);
        // Keep the plan's order: the index goes out after the fragments.
        qsizetype at = 0;
        // send is ascending because sortPlannedFiles appends in plan order. With send [0, 3, 7]
        // and the index at 5, it goes in at position 2, giving [0, 3, 5, 7].
        while (at < m_changes.send.size() && m_changes.send.at(at) < m_indexFile) {
            ++at;
        }
        m_changes.send.insert(at, m_indexFile);
    }

    const SitePlan& m_plan;
    const std::optional<SiteManifest>& m_manifest;
    const SiteListing& m_listing;
    SiteChanges m_changes;
    bool m_articlesChange = false;
    // -1 while the plan holds no index file.
    qsizetype m_indexFile = -1;
};

} // namespace

SiteChanges diffSite(const SitePlan& plan, const std::optional<SiteManifest>& manifest,
                     const SiteListing& listing)
{
    return SiteDiffer(plan, manifest, listing).changes();
}

QByteArray indexAfter(const SitePlan& plan, const SiteListing& listing)
{
    // Article keys from the listing's regular files of article shape, minus named removals, and
    // none at all when removeAllArticles meets a real folder; then the plan's articles not already
    // present. The list is in listing order, then plan order.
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
        // A plan article already on the server is not listed twice.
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
    // A whole plan gets an empty start, since every entry then comes from the plan. A part plan
    // starts from the old manifest minus the orphans found and the named removals, even those the
    // server lacked.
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
        // Unchanged files keep their recorded entry, server state and store included.
        if (manifest && manifest->entries.contains(file.path)) {
            pending.entries.insert(file.path, manifest->entries.value(file.path));
        }
    }
    for (const qsizetype i : changes.send) {
        const SitePlan::File& file = plan.files.at(i);
        // Server state -1/-1 marks each sent file pending: if the run stops midway, the next diff
        // sees isPending and sends it again without calling it drift.
        pending.entries.insert(file.path, SiteManifest::Entry{file.sha256, file.size, -1, -1, plan.store});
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
        // Files not sent keep the store that placed them; sent files take this plan's store.
        if (!sent.contains(i) && manifest && manifest->entries.contains(file.path)) {
            store = manifest->entries.value(file.path).store;
        }
        SiteManifest::Entry entry{file.sha256, file.size, -1, -1, store};
        const SiteListing::Entry* onServer = after.find(file.path);
        // When the later listing lacks the file or shows a non-file, the server state stays -1 and
        // the entry stays pending.
        if (onServer && onServer->kind == SiteListing::Kind::File) {
            entry.serverSize = onServer->size;
            entry.serverMtime = onServer->mtime;
        }
        done.entries.insert(file.path, entry);
    }
    return done;
}
