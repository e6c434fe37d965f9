#pragma once

#include <QStringList>
#include <functional>

class WindowOperations;

// The three commands that send a blog to its server: the current article, every article of
// the current blog, and the blog's support files. Each checks and prepares on the main thread,
// runs the server work on a background task with a progress window, and closes on the main
// thread. Call on the main thread; `window` must outlive the workflow.
class PublishWorkflows final
{
public:
    PublishWorkflows() = delete;

    // Runs on the main thread at the very end of a workflow that got as far as its task
    // (tests wait for it). Not run when a check or the confirmation stops the workflow.
    using Done = std::function<void()>;

    // `alsoRemove`: paths of the site (relative to the blog's folder) that go in the same run,
    // as the article's file under its old date does.
    static void publishArticle(WindowOperations& window, Done done = {}, const QStringList& alsoRemove = {});
    static void publishAll(WindowOperations& window, Done done = {});
    static void uploadSupportFiles(WindowOperations& window, Done done = {});
    // What Publish All of the current blog would send, remove and overwrite, with sizes, shown
    // in a window of its own. Changes nothing on the server.
    static void showChanges(WindowOperations& window, Done done = {});
};
