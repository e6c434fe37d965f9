#pragma once

#include "publish/SiteSync.h"
#include "records/Records.h"

#include <future>

// The server operations. Each opens its own SSH connection to the blog's server, runs its
// steps on one SFTP channel, and closes it; each blocks until done and throws PublishError.
// Every change to a blog's site is a sync to a plan of what the site must hold afterwards.
class Publish final
{
public:
    Publish() = delete;

    // Brings the blog's site to the plan (see SiteSync::run).
    static SiteSync::Result syncSite(const BlogPtr& blog, const SitePlan& plan, const SiteSync::Hooks& hooks = {});
    // The same with a plan still being made (on another thread): the connection is set up
    // meanwhile. A plan that cannot be made fails the call with its own error, as when it is
    // made first.
    static SiteSync::Result syncSite(const BlogPtr& blog, const std::shared_future<SitePlan>& plan,
                                     const SiteSync::Hooks& hooks = {});
    // What syncSite would change now; changes nothing.
    static SiteChanges inspectSite(const BlogPtr& blog, const SitePlan& plan);
    // Takes what is left of the blog's site off its server (see SiteSync::tearDown).
    static void deleteBlogFolderFromServer(const BlogPtr& blog);
};
