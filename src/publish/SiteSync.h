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

// The manifest on the server, when the listing shows it as a regular file of a sane size.
// Nothing when there is none, when something else has its name, or when it is not a manifest
// this version can read (each logged); a failure to read it throws.
std::optional<SiteManifest> readManifest(const QString& remoteroot, const SiteListing& listing, SftpChannel& channel);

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

// Brings the site to the plan: what it sends goes up under a temporary name and takes its
// place by a rename, what it removes goes only by the rule of mayRemove, and the manifest and
// the index of articles are brought up to date in the same run. A plan that needs a file
// changed through a link, or in something that is not a folder, fails before anything
// changes. Articles of the plan end published with their publishing mark cleared, support
// files with theirs cleared, once their file is in place (or found there); articles whose
// fragment a part plan removes end unpublished.
Result run(const Blog& blog, const SitePlan& plan, SftpChannel& channel, const Hooks& hooks = {});

// Takes a blog's site off its server once its articles are gone: the support files, the
// index and the manifest, then articles/ and images/ with what is left of this application's
// in them. The remoteroot and the feed stay, and so does any folder that holds someone
// else's files or is a link.
void tearDown(const Blog& blog, SftpChannel& channel);

} // namespace SiteSync
