/*
 * Counts workflows whose closing step is still pending and posts steps to the main thread. Each
 * ClosingStep raises a process-wide atomic count once. The deleter of its shared token lowers the
 * count when the last holder is destroyed: the step itself or a queued lambda. Posted steps keep
 * only a weak reference to the window's lifetime. The two store helpers write article changes and
 * show a failure instead of throwing it.
 */
#include "model/ClosingStep.h"

#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "records/Article.h"
#include "records/SqliteDB.h"

#include <atomic>

namespace {

std::atomic<int> runningTasks{0};

} // namespace

ClosingStep::ClosingStep(WindowOperations& window)
    : m_window(window.lifetime()),
      m_running(new int(0), [](const int* token) {
          delete token;
          --runningTasks;
      })
{
    ++runningTasks;
}

void ClosingStep::post(std::function<void()> step) const
{
    // The lambda copies the token, so the count stays raised until this step has run or been
    // dropped, even after the ClosingStep itself is gone.
    MainThread::post([window = m_window, running = m_running, step = std::move(step)] {
        if (window.expired()) {
            return;
        }
        step();
    });
}

int ClosingStep::running()
{
    return runningTasks.load();
}

void ClosingStep::storePublishedFlags(WindowOperations& window, const QList<ArticlePtr>& articles)
{
    if (articles.isEmpty()) {
        return;
    }
    try {
        window.model().db->savePublishedFlags(articles);
    } catch (const std::exception& e) {
        // For three articles where the first is titled "A", this shows "Error saving article A and
        // 2 more: …".
        window.showError(QStringLiteral("Error saving article ") + articles.first()->title +
                         (articles.size() > 1 ? QStringLiteral(" and ") + QString::number(articles.size() - 1) +
                                                    QStringLiteral(" more")
                                              : QString()) +
                         QStringLiteral(": ") + printedError(e));
    }
}

void ClosingStep::storeArticles(WindowOperations& window, const QList<ArticlePtr>& articles)
{
    if (articles.isEmpty()) {
        return;
    }
    // A single article goes through the window's own save.
    if (articles.size() == 1) {
        window.saveArticle(articles.first());
        return;
    }
    try {
        window.model().db->saveArticleRecords(articles);
    } catch (const std::exception& e) {
        window.showError(QStringLiteral("Error saving article ") + articles.first()->title +
                         QStringLiteral(" and ") + QString::number(articles.size() - 1) +
                         QStringLiteral(" more: ") + printedError(e));
    }
}
