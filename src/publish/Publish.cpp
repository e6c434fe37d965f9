#include "publish/Publish.h"

#include "publish/PublishTask.h"
#include "records/Blog.h"

SiteSync::Result Publish::syncSite(const BlogPtr& blog, const SitePlan& plan, const SiteSync::Hooks& hooks)
{
    SiteSync::Result result;
    publishTask(blog, [&](const BlogPtr& b, SftpChannel& channel) { result = SiteSync::run(*b, plan, channel, hooks); });
    return result;
}

namespace {

// Leaves the server task when its plan could not be made; not an error of the server.
struct PlanNotMade
{
};

} // namespace

SiteSync::Result Publish::syncSite(const BlogPtr& blog, const std::shared_future<SitePlan>& plan,
                                   const SiteSync::Hooks& hooks)
{
    SiteSync::Result result;
    try {
        publishTask(blog, [&](const BlogPtr& b, SftpChannel& channel) {
            const SitePlan* made = nullptr;
            try {
                made = &plan.get();
            } catch (...) {
                throw PlanNotMade();
            }
            result = SiteSync::run(*b, *made, channel, hooks);
        });
    } catch (...) {
        plan.get(); // the plan's own failure comes first, as when it is made before connecting
        throw;
    }
    return result;
}

SiteChanges Publish::inspectSite(const BlogPtr& blog, const SitePlan& plan)
{
    SiteChanges changes;
    publishTask(blog, [&](const BlogPtr& b, SftpChannel& channel) {
        changes = SiteSync::inspect(b->remoteroot, plan, channel);
    });
    return changes;
}

void Publish::deleteBlogFolderFromServer(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { SiteSync::tearDown(*b, channel); });
}
