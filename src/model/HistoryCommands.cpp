#include "model/HistoryCommands.h"

#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/Error.h"
#include "records/Article.h"

namespace HistoryCommands {

bool restoreVersion(WindowOperations& window, const ArticlePtr& article,
                    const HistoryStore::Version& version)
{
    Model& model = window.model();
    if (!model.history || !model.history->isAvailable()) {
        window.showError(QStringLiteral("Error restoring version: the history is not available"));
        return false;
    }
    // The editor's text first reaches the article (and the store, when it changed) ...
    const bool current = model.currentArticle == article;
    if (current) {
        window.saveCurrentEdits();
    }
    QString text;
    try {
        text = model.history->versionText(version.id);
    } catch (const std::exception& e) {
        window.showError(QStringLiteral("Error restoring version: ") + printedError(e));
        return false;
    }
    // ... and is kept as a version even when history began after its last save.
    model.history->recordArticle(*article);

    // The editor still shows the replaced text: it must not be read back into the article
    // by the save that showing the article again begins with.
    if (current) {
        model.currentArticle.reset();
    }
    article->markdowntext = text;
    article->title = version.title;
    article->author = version.author;
    article->changed.setBoth();
    window.saveArticle(article);
    if (current) {
        window.selectArticle(article);
    }
    window.updateWindowTitle();
    window.reloadOutline(article->owner());
    return true;
}

} // namespace HistoryCommands
