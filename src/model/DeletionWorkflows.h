#pragma once

#include <functional>

class WindowOperations;

// The three commands that remove things: the current article (store and server), every
// article of the current blog from the server only, and the current blog everywhere. Call on
// the main thread; `window` must outlive the workflow.
class DeletionWorkflows final
{
public:
    DeletionWorkflows() = delete;

    // Runs on the main thread at the very end of a workflow that got past its confirmation.
    using Done = std::function<void()>;

    static void deleteArticle(WindowOperations& window, Done done = {});
    static void deleteAllArticlesFromServer(WindowOperations& window, Done done = {});
    // The blog leaves the screen at once; its server and store work runs as a task.
    static void deleteBlog(WindowOperations& window, Done done = {});
};
