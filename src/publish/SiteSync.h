#pragma once

#include "publish/SiteDiff.h"
#include "publish/SiteManifest.h"
#include "publish/SitePlan.h"

#include <functional>
#include <optional>

class Blog;
class SftpChannel;

// The server side of publishing a whole blog as a sync: one listing of the site, the manifest
// of what this application placed there, the plan's changes sent (each file atomically), the
// orphans removed, and the manifest written last.
namespace SiteSync {

// What the server holds: the remoteroot, articles/ and images/ (read even through a link,
// never changed through one). Entries as the server reports them, links not followed.
SiteListing listSite(const QString& remoteroot, SftpChannel& channel);

// The manifest on the server. Nothing when there is none, or when it is not a manifest this
// version can read (both logged, differently); a failure to read it throws.
std::optional<SiteManifest> readManifest(const QString& remoteroot, SftpChannel& channel);

// Listing, manifest and diff together: what a sync would do now. Changes nothing.
SiteChanges inspect(const QString& remoteroot, const SitePlan& plan, SftpChannel& channel);

struct Hooks
{
    // Asked when files on the server changed since this application placed them; false
    // ends the sync before anything is changed.
    std::function<bool(const SiteChanges&)> confirmDrift;
    // Told once what will be sent and removed.
    std::function<void(const SiteChanges&)> planned;
};

struct Result
{
    bool cancelled = false;
    int sent = 0;
    qint64 sentBytes = 0;
    int removed = 0;
};

// Brings the site to the plan. Articles of the plan end published with their publishing mark
// cleared, support files with theirs cleared, once their file is in place (or found there).
Result run(const Blog& blog, const SitePlan& plan, SftpChannel& channel, const Hooks& hooks = {});

// After files were placed outside a sync (one article published): their server state and
// hashes go into the manifest, and the index of articles is rebuilt from articles/ and sent,
// so the engine keeps serving from it.
// Paths in `unknown` were replaced with bytes not at hand: their entries are dropped, so the
// next sync sends them without calling them changed by hand.
void recordPlaced(const QString& remoteroot, const QList<std::pair<QString, QByteArray>>& placed,
                  const QStringList& unknown, SftpChannel& channel);

} // namespace SiteSync
